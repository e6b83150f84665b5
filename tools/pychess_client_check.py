#!/usr/bin/env python3
"""The engine as python-chess drives it for scripts and bots, over XBoard and over UCI: start,
ping, analyse with a depth, a time and a mate limit, play on a fixed time, a clock, a depth and
a node limit, quit. Any exception from python-chess is a fault and ends the run.

    PYTHONPATH=/path/to/python-chess tools/pychess_client_check.py build/velkoran
"""
import sys
import time

import chess
import chess.engine

path = sys.argv[1] if len(sys.argv) > 1 else "build/velkoran"
def run(proto):
    t0 = time.time()
    eng = (chess.engine.SimpleEngine.popen_xboard if proto == "xboard" else chess.engine.SimpleEngine.popen_uci)(path, timeout=30)
    print(proto, "started:", eng.id.get("name"))
    eng.ping(); print(proto, "ping ok")
    b = chess.Board()
    i = eng.analyse(b, chess.engine.Limit(depth=8)); print(proto, "analyse depth=8:", i.get("depth"), i.get("score"), i.get("pv", [])[:3])
    i = eng.analyse(b, chess.engine.Limit(time=0.5)); print(proto, "analyse time=0.5:", i.get("depth"), i.get("score"))
    m2 = chess.Board("k7/8/2K5/8/8/8/8/7R w - - 0 1")
    i = eng.analyse(m2, chess.engine.Limit(mate=2)); print(proto, "analyse mate=2:", i.get("depth"), i.get("score"), i.get("pv"))
    m1 = chess.Board("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1")
    # An analysis ends at a found mate: a depth beyond it would never come, so a time goes with it.
    i = eng.analyse(m1, chess.engine.Limit(depth=10, time=2)); print(proto, "analyse depth=10 time=2 on a mate in 1:", i.get("depth"), i.get("score"))
    r = eng.play(b, chess.engine.Limit(time=0.5)); print(proto, "play time=0.5:", r.move)
    r = eng.play(b, chess.engine.Limit(white_clock=10, black_clock=10, white_inc=0.1, black_inc=0.1)); print(proto, "play clock 10s+0.1:", r.move)
    r = eng.play(b, chess.engine.Limit(depth=4)); print(proto, "play depth=4:", r.move)
    r = eng.play(b, chess.engine.Limit(nodes=1000), info=chess.engine.INFO_ALL); print(proto, "play nodes=1000:", r.move, "nodes", r.info.get("nodes"))
    eng.quit(); print(proto, "quit; %.1f s in all" % (time.time() - t0))
for p in ("xboard", "uci"):
    run(p)
