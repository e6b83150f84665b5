#!/usr/bin/env python3
"""Random UCI and XBoard analysis sessions against the real binary, each judged as it goes.

UCI sessions set random options (Threads 1 to 8, MultiPV, Hash) and run random searches on
random positions: clocks down to a few milliseconds, fixed times, depths, "go mate",
"searchmoves", "go infinite" and pondering ended by "stop" or "ponderhit", with "isready" in
between. Every "go" must get exactly one "bestmove", legal in its position, with a ponder move
legal after it and taken from the last line shown for the best move; every variation shown
must be legal, and every line whose score is a mate must be that mate: 2N - 1 plies for
"mate N" (2N for "mate -N") ending in checkmate.

XBoard sessions analyse under "xboard" and "protover 2" while the script sends the GUI's
moves, "hint", "sd", "ping", ".", "undo" and "setboard" at random moments; then "exit" and
"fen" must show the position the script's own board has, every "ping" must get its "pong" in
order, and no legal move may be refused.

Either kind must end by itself after "quit" within its deadline, with a zero exit status and
nothing on standard error (so a sanitizer build's report counts as a fault). Needs python-chess
(Debian's python3-chess, pip, or a checkout on PYTHONPATH).

    taskset -c 0-3 tools/random_sessions.py -e build-tsan/velkoran --uci 2000 --xboard 0 -j 4
    taskset -c 0-3 tools/random_sessions.py -e build-sanitize/velkoran --uci 0 --xboard 500 \
        --threads 1 -j 4

A ThreadSanitizer build needs address randomisation off on some kernels: run the script under
`setarch "$(uname -m)" -R`. It prints one line per fault, with the seed that replays the
session (`--seed S --uci 1 --xboard 0`, or the other way round), and the totals at the end; the exit status is 1 when any session
failed.
"""
import argparse
import os
import queue
import random
import re
import select
import subprocess
import sys
import tempfile
import threading
import time

try:
    import chess
except ImportError:
    sys.exit("random_sessions.py needs python-chess (python3-chess, pip, or PYTHONPATH)")

POSITIONS = [
    chess.STARTING_FEN,
    "6rk/6pp/8/6N1/8/8/8/6K1 w - - 0 1",
    "k7/8/1K6/8/8/8/8/6Q1 w - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1",
    "r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1",
    "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
    "8/8/8/8/8/5k2/8/4K2R w K - 0 1",
    "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1",
    "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "2k5/8/1K6/8/8/8/8/7R w - - 0 1",
    "7k/5Q2/6K1/8/8/8/8/8 w - - 0 1",
    "8/8/8/8/8/2k5/1q6/K7 w - - 0 1",
    "1k6/ppp5/8/8/8/8/5PPP/3R2K1 b - - 0 1",
    "3r2k1/5ppp/8/8/8/8/5PPP/6K1 w - - 0 1",
]

MATE_LINE = re.compile(r" score mate (-?\d+)( lowerbound| upperbound)? .* pv((?: \S+)*)$")
INFO_PV = re.compile(r"^info depth \d+ .*multipv (\d+) .* pv((?: \S+)*)$")
XBOARD_FEN = re.compile(r"^[1-8pnbrqkPNBRQK/]+ [wb] ")


class Session:
    """One engine process on pipes, its output read by a thread into a queue of lines."""

    def __init__(self, binary, folder):
        self.proc = subprocess.Popen([binary], cwd=folder, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, bufsize=1)
        self.lines = queue.Queue()
        self.transcript = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.errors = []
        self.err_reader = threading.Thread(target=self._read_errors, daemon=True)
        self.err_reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def _read_errors(self):
        for line in self.proc.stderr:
            self.errors.append(line)

    def send(self, text):
        self.transcript.append("> " + text.rstrip("\n"))
        try:
            self.proc.stdin.write(text)
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            pass

    def read(self, timeout):
        """The next line, or None once the output ended; raises TimeoutError after timeout."""
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise TimeoutError
        if line is not None:
            self.transcript.append("< " + line)
        return line

    def read_until(self, predicate, timeout):
        """Lines up to and with the first that satisfies predicate."""
        deadline = time.monotonic() + timeout
        seen = []
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError
            line = self.read(left)
            if line is None:
                raise EOFError
            seen.append(line)
            if predicate(line):
                return seen

    def finish(self, timeout):
        """Closes the input and waits for the end; the exit status, or None after a timeout."""
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        self.reader.join(5)
        self.err_reader.join(5)
        return status


class Fault(Exception):
    pass


def ended(s, timescale):
    """The session's end after "quit": by itself, with status 0 and a silent standard error."""
    status = s.finish(30 * timescale)
    if status is None:
        raise Fault("no end after quit")
    if status != 0:
        raise Fault("exit status %d" % status)
    if s.errors:
        raise Fault("standard error: %s" % "".join(s.errors[:20]))


def check_line(board, moves, what):
    """Plays the UCI moves on a copy of board; the copy, or a Fault for an illegal move."""
    b = board.copy(stack=False)
    for text in moves:
        try:
            move = chess.Move.from_uci(text)
        except ValueError:
            raise Fault("%s: %s is no move" % (what, text))
        if move not in b.legal_moves:
            raise Fault("%s: %s is not legal in %s" % (what, text, b.fen()))
        b.push(move)
    return b


def check_mate_line(board, line):
    m = MATE_LINE.search(line)
    if not m:
        return
    n = int(m.group(1))
    bound = m.group(2)
    moves = m.group(3).split()
    # An upper bound on a mate says the mate is at most that good: there may be none.
    if bound == " upperbound" and n > 0 or bound == " lowerbound" and n < 0:
        return
    plies = 2 * n - 1 if n > 0 else -2 * n
    end = check_line(board, moves, "mate line")
    if len(moves) != plies or not end.is_checkmate():
        raise Fault("mate %d line is no mate in %d plies: %s" % (n, plies, line))


def random_position(rng):
    if rng.random() < 0.7:
        return chess.Board(rng.choice(POSITIONS))
    board = chess.Board()
    for _ in range(rng.randrange(1, 40)):
        moves = list(board.legal_moves)
        if not moves or board.is_game_over():
            break
        board.push(rng.choice(moves))
    if board.is_game_over():
        board.pop()
    return board


def uci_session(binary, folder, rng, threads_max, timescale, held):
    s = Session(binary, folder)
    held.append(s)
    try:
        s.send("uci\n")
        s.read_until(lambda l: l == "uciok", 30 * timescale)
        threads = rng.randrange(1, threads_max + 1)
        multipv = rng.choice([1, 1, 1, 2, 3, 4])
        s.send("setoption name Threads value %d\n" % threads)
        s.send("setoption name MultiPV value %d\n" % multipv)
        s.send("setoption name Hash value %d\n" % rng.choice([1, 4, 16]))
        if rng.random() < 0.3:
            s.send("setoption name Move Overhead value %d\n" % rng.choice([0, 10, 30, 100]))
        s.send("isready\n")
        s.read_until(lambda l: l == "readyok", 30 * timescale)
        searches = rng.randrange(2, 6)
        for _ in range(searches):
            if rng.random() < 0.2:
                s.send("ucinewgame\n")
            board = random_position(rng)
            s.send("position fen %s\n" % board.fen())
            go_once(s, board, rng, timescale)
        s.send("isready\n")
        s.read_until(lambda l: l == "readyok", 30 * timescale)
        answers = sum(1 for line in s.transcript if line.startswith("< bestmove"))
        if answers != searches:
            raise Fault("%d answers to %d searches" % (answers, searches))
        s.send("quit\n")
    finally:
        ended(s, timescale)


def go_once(s, board, rng, timescale):
    legal = [m.uci() for m in board.legal_moves]
    words = []
    kind = rng.choice(["clock", "clock", "movetime", "depth", "mate", "infinite", "ponder",
                       "nodes"])
    if kind == "clock":
        me = rng.choice([1, 5, 20, 50, 100, 300, 500, 1000, 3000])
        words += ["wtime", str(me if board.turn else 4555), "btime",
                  str(4555 if board.turn else me)]
        if rng.random() < 0.3:
            words += ["winc" if board.turn else "binc", str(rng.choice([0, 10, 100]))]
    elif kind == "movetime":
        words += ["movetime", str(rng.choice([0, 1, 10, 30, 100, 300]))]
    elif kind == "depth":
        words += ["depth", str(rng.randrange(1, 6))]
    elif kind == "mate":
        words += ["mate", str(rng.randrange(1, 4))]
        if rng.random() < 0.5:
            words += ["movetime", "500"]
    elif kind == "nodes":
        words += ["nodes", str(rng.choice([1, 100, 5000, 50000]))]
    elif kind == "infinite":
        words += ["infinite"]
    else:
        words += ["ponder", "movetime", str(rng.choice([50, 200]))]
    if legal and rng.random() < 0.3:
        words += ["searchmoves"] + rng.sample(legal, rng.randrange(1, min(4, len(legal)) + 1))
    s.send("go %s\n" % " ".join(words))
    if kind in ("infinite", "ponder"):
        time.sleep(rng.choice([0, 0.01, 0.05, 0.2, 0.5]))
        if rng.random() < 0.3:
            s.send("isready\n")
        s.send("ponderhit\n" if kind == "ponder" and rng.random() < 0.5 else "stop\n")
    elif rng.random() < 0.2:
        s.send("isready\n")
    deadline = 60 * timescale
    lines = s.read_until(lambda l: l.startswith("bestmove"), deadline)
    last_first = None
    for line in lines:
        m = INFO_PV.match(line)
        if m:
            check_line(board, m.group(2).split(), "variation")
            check_mate_line(board, line)
            if m.group(1) == "1":
                last_first = m.group(2).split()
    answer = lines[-1].split()
    if len(answer) < 2:
        raise Fault("bestmove without a move: %s" % lines[-1])
    if answer[1] == "0000":
        if legal:
            raise Fault("no move with legal moves on the board")
        return
    after = check_line(board, [answer[1]], "bestmove")
    if legal and "searchmoves" in words:
        chosen = words[words.index("searchmoves") + 1:]
        if answer[1] not in chosen:
            raise Fault("bestmove %s is not among searchmoves %s" % (answer[1], chosen))
    if len(answer) >= 4 and answer[2] == "ponder":
        check_line(after, [answer[3]], "ponder move")
        if last_first and last_first[0] == answer[1] and len(last_first) >= 2 and \
                last_first[1] != answer[3]:
            raise Fault("ponder %s is not from the last line shown for %s: %s" %
                        (answer[3], answer[1], " ".join(last_first)))


def xboard_session(binary, folder, rng, threads_max, timescale, held):
    s = Session(binary, folder)
    held.append(s)
    board = chess.Board()
    pings = 0
    pongs = []
    try:
        s.send("xboard\nprotover 2\n")
        s.read_until(lambda l: "done=1" in l and "setboard=1" in l, 30 * timescale)
        threads = rng.randrange(1, threads_max + 1)
        if threads > 1:
            s.send("cores %d\n" % threads)
        s.send("new\nforce\npost\n")
        if rng.random() < 0.5:
            board = chess.Board(random_position(rng).fen())
            s.send("setboard %s\n" % board.fen())
        s.send("analyze\n")
        for _ in range(rng.randrange(3, 15)):
            time.sleep(rng.choice([0, 0, 0.001, 0.01, 0.05, 0.1, 0.3]))
            action = rng.random()
            moves = list(board.legal_moves)
            if action < 0.4 and moves and not board.is_game_over():
                move = rng.choice(moves)
                board.push(move)
                s.send(move.uci() + "\n")
            elif action < 0.5:
                s.send("hint\n")
            elif action < 0.6:
                s.send("sd %d\n" % rng.choice([1, 2, 3, 5, 99999]))
            elif action < 0.72:
                pings += 1
                s.send("ping %d\n" % pings)
            elif action < 0.8:
                s.send(".\n")
            elif action < 0.88 and board.move_stack:
                board.pop()
                s.send("undo\n")
            elif action < 0.93:
                # A set-up position has no moves to take back.
                board = chess.Board(random_position(rng).fen())
                s.send("setboard %s\n" % board.fen())
        s.send("exit\nfen\n")
        pings += 1
        s.send("ping %d\n" % pings)
        s.read_until(lambda l: l == "pong %d" % pings, 60 * timescale)
        fens = []
        for line in s.transcript:
            if line.startswith("< pong "):
                pongs.append(int(line[7:]))
            if line.startswith("< ") and XBOARD_FEN.match(line[2:]):
                fens.append(line[2:])
            if line.startswith("< Illegal move") or line.startswith("< Error"):
                raise Fault("refused: %s" % line[2:])
        if pongs != list(range(1, pings + 1)):
            raise Fault("pongs %s for %d pings" % (pongs, pings))
        # The engine names the square a double push passed, whether or not a capture can
        # use it; python-chess only when one can.
        want = " ".join(board.fen().split()[:3])
        if not fens or " ".join(fens[-1].split()[:3]) != want:
            raise Fault("fen %s, the GUI has %s" % (fens[-1] if fens else None, want))
        s.send("quit\n")
    finally:
        ended(s, timescale)


def run_one(kind, seed, args):
    rng = random.Random("%s %d" % (kind, seed))
    held = []
    with tempfile.TemporaryDirectory(prefix="velkoran-session-") as folder:
        try:
            run = uci_session if kind == "uci" else xboard_session
            run(args.engine, folder, rng, args.threads, args.timescale, held)
            return None
        except TimeoutError:
            fault = "timeout"
        except EOFError:
            fault = "output ended early"
        except Fault as f:
            fault = str(f)
    if args.verbose and held:
        fault += "\n    " + "\n    ".join(held[0].transcript[-args.verbose:])
    return fault


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-e", "--engine", default="build/velkoran")
    parser.add_argument("--uci", type=int, default=2000, help="UCI sessions")
    parser.add_argument("--xboard", type=int, default=500, help="XBoard analysis sessions")
    parser.add_argument("--threads", type=int, default=8, help="most threads a session uses")
    parser.add_argument("--seed", type=int, default=1, help="seed of the first session")
    parser.add_argument("-j", "--jobs", type=int, default=4, help="sessions at once")
    parser.add_argument("-v", "--verbose", type=int, default=0,
                        help="with a fault, the last lines of its transcript")
    parser.add_argument("--timescale", type=float, default=3.0,
                        help="deadlines' factor (a sanitizer build is slow)")
    args = parser.parse_args()
    args.engine = os.path.abspath(args.engine)

    work = [("uci", args.seed + i) for i in range(args.uci)]
    work += [("xboard", args.seed + i) for i in range(args.xboard)]
    results = {"uci": [0, 0], "xboard": [0, 0]}
    lock = threading.Lock()
    todo = queue.Queue()
    for item in work:
        todo.put(item)

    def worker():
        while True:
            try:
                kind, seed = todo.get_nowait()
            except queue.Empty:
                return
            fault = run_one(kind, seed, args)
            with lock:
                results[kind][0] += 1
                if fault:
                    results[kind][1] += 1
                    print("FAULT %s session, seed %d: %s" % (kind, seed, fault), flush=True)

    started = time.monotonic()
    workers = [threading.Thread(target=worker) for _ in range(args.jobs)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for kind in ("uci", "xboard"):
        done, faults = results[kind]
        if done:
            print("%s sessions: %d, faults: %d" % (kind, done, faults))
    print("%.0f s" % (time.monotonic() - started))
    sys.exit(1 if results["uci"][1] or results["xboard"][1] else 0)


if __name__ == "__main__":
    main()
