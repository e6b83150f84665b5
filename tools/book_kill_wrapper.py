#!/usr/bin/env python3
# Stands between xboard and Velkoran in the book-save kill soak (tools/book_kill_soak.sh):
# passes every line both ways unchanged, and after the engine's Nth move sends it
# "book save book.dat" and kills it with SIGKILL a random few milliseconds later, in the middle
# of the game. Set by the environment: VELKORAN_REAL (the engine binary), KILL_AFTER_MOVES,
# KILL_DELAY_MAX_MS and KILL_LOG (a file that gets one line about the kill).
import os
import random
import signal
import subprocess
import sys
import threading
import time

signal.signal(signal.SIGINT, signal.SIG_IGN)  # xboard interrupts its engine with every move
engine = subprocess.Popen([os.environ["VELKORAN_REAL"]], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, bufsize=0)
after_moves = int(os.environ.get("KILL_AFTER_MOVES", "10"))
delay_ms = random.uniform(0.0, float(os.environ.get("KILL_DELAY_MAX_MS", "150")))
to_engine = threading.Lock()


def send(line):
    with to_engine:
        try:
            engine.stdin.write(line)
        except (BrokenPipeError, ValueError):
            pass


def from_gui():
    for line in sys.stdin.buffer:
        send(line)


threading.Thread(target=from_gui, daemon=True).start()
moves = 0
killed = False
for line in engine.stdout:
    sys.stdout.buffer.write(line)
    sys.stdout.buffer.flush()
    if killed or not line.startswith(b"move "):
        continue
    moves += 1
    if moves == after_moves:
        send(b"book save book.dat\n")
        time.sleep(delay_ms / 1000.0)
        engine.kill()
        killed = True
        with open(os.environ.get("KILL_LOG", "kill.log"), "a") as log:
            log.write("killed after move %d, %.1f ms after book save\n" % (moves, delay_ms))
engine.wait()
