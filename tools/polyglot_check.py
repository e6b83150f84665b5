#!/usr/bin/env python3
"""Checks the engine's Polyglot books against other programs (see tools/README.md).

  compare BOOK.bin [-n 1000]   the engine's moves, weights and shares for positions of the
                               book against `polyglot dump-book` and python-chess's reader
  shares BOOK.bin [-n 2000]    the first book move chosen n times from the start position,
                               its shares against the weights' shares
  export OWN.dat               `book export` of an own book, read back by dump-book and
                               python-chess, and played from by polyglot as a UCI adapter
  probe BOOK.bin [-n 2000]     opening time, memory and the time of a probe of a large book

python-chess comes from PYTHONPATH (../shared/python-chess from the project root); Debian's
polyglot from /usr/games.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import chess
import chess.polyglot

POLYGLOT = shutil.which("polyglot") or "/usr/games/polyglot"
OWN_HEADER = "  move   played   +        -        =       score   learn   sortv"


def run_engine(engine, folder, ini, script):
    with open(os.path.join(folder, "velkoran.ini"), "w") as f:
        f.write(ini)
    done = subprocess.run([engine], cwd=folder, input=script, capture_output=True, text=True,
                          timeout=3600)
    return done.stdout


def bare(san):
    return san.rstrip("+#")


def standard(board, san):
    """The engine's SAN as python-chess writes it (the engine may name a knight's rank where
    the file would do)."""
    return bare(board.san(board.parse_san(san)))


def dump_positions(book, folder):
    """dump-book's shares: {fen: {san: percent}} for both colours, as it lists the lines."""
    found = {}
    for colour in ("white", "black"):
        out = os.path.join(folder, "dump-%s.txt" % colour)
        subprocess.run([POLYGLOT, "dump-book", "-bin", book, "-color", colour, "-out", out],
                       check=True, capture_output=True)
        with open(out) as f:
            for line in f:
                if not re.match(r"^\d+: ", line):
                    continue
                board = chess.Board()
                for word in line.split()[1:]:
                    if word.startswith("{"):
                        break  # "{trans: line=N, ply=P}": listed in an earlier line
                    if re.match(r"^\d+\.$", word):
                        continue
                    m = re.match(r"^(.+?)(\{(\d+)%\})?$", word)
                    san = m.group(1)
                    if m.group(3) is not None:
                        key = " ".join(board.fen().split()[:4])
                        found.setdefault(key, {})[bare(san)] = int(m.group(3))
                    board.push_san(san)
    return found


def engine_book_lines(engine, folder, book, fens, own=None):
    """The engine's "book" display for each position: {fen: [(san, weight, share)]} of the
    Polyglot book, or with own (a book file) the own book's rows [(san, played, +%, =%,
    learn)]."""
    script = "xboard\nforce\n" + "".join("setboard %s\nbook\n" % fen for fen in fens) + "quit\n"
    ini = "POLYGLOT_BOOK %s\n" % book if book else ""
    if own:
        ini += "BOOK_CACHE 64\nBOOK_PATH %s\n" % own
    out = run_engine(engine, folder, ini, script)
    blocks = out.split(OWN_HEADER + "\n")[1:]
    result = {}
    for fen, block in zip(fens, blocks):
        board = chess.Board(fen)
        rows = []
        lines = block.splitlines()
        if own:
            for line in lines:
                w = line.split()
                if len(w) == 8 and w[2].endswith("%"):
                    rows.append((standard(board, w[0]), int(w[1]), float(w[2][:-1]),
                                 float(w[4][:-1]), float(w[6])))
                else:
                    break
        else:
            start = next(i for i, l in enumerate(lines) if l.startswith("Polyglot book "))
            for line in lines[start + 2:]:
                w = line.split()
                if len(w) != 3 or not w[2].endswith("%"):
                    break
                rows.append((standard(board, w[0]), int(w[1]), float(w[2][:-1])))
        result[fen] = rows
    if len(result) != len(fens):
        sys.exit("the engine answered for %d of %d positions" % (len(result), len(fens)))
    return result


def reference(book, fen):
    """python-chess's entries of the position, merged by move: {san: weight}."""
    board = chess.Board(fen)
    weights = {}
    with chess.polyglot.open_reader(book) as reader:
        for entry in reader.find_all(board, minimum_weight=0):
            san = bare(board.san(entry.move))
            weights[san] = weights.get(san, 0) + entry.weight
    return weights


def spread(items, n):
    items = list(items)
    if len(items) <= n:
        return items
    return [items[i * (len(items) - 1) // (n - 1)] for i in range(n)]


def compare(args):
    with tempfile.TemporaryDirectory() as folder:
        book = os.path.abspath(args.book)
        dumped = dump_positions(book, folder)
        fens = spread(dumped.keys(), args.n)
        shown = engine_book_lines(args.engine, folder, book, fens)
        bad = 0
        entries = 0
        for fen in fens:
            mine = {san: (weight, share) for san, weight, share in shown[fen]}
            weights = reference(book, fen)
            shares = dumped[fen]
            entries += len(mine)
            problems = []
            if {s: w for s, (w, _) in mine.items()} != weights:
                problems.append("weights %s, python-chess %s" % (mine, weights))
            # dump-book leaves out moves of weight 0 and rounds the shares to whole percent
            listed = {s for s, w in weights.items() if w > 0}
            if set(shares) != listed:
                problems.append("moves %s, dump-book %s" % (sorted(mine), sorted(shares)))
            for san, pct in shares.items():
                if san in mine and abs(mine[san][1] - pct) > 0.5 + 1e-9:
                    problems.append("%s share %.2f, dump-book %d%%" % (san, mine[san][1], pct))
            if problems:
                bad += 1
                print("%s: %s" % (fen, "; ".join(problems)))
        print("%s: %d positions of %d dump-book lists, %d moves: %d differ" %
              (args.book, len(fens), len(dumped), entries, bad))
        return 1 if bad else 0


def shares(args):
    book = os.path.abspath(args.book)
    weights = reference(book, chess.STARTING_FEN)
    total = sum(weights.values())
    with tempfile.TemporaryDirectory() as folder:
        out = run_engine(args.engine, folder, "USE_BOOK 1\nPOLYGLOT_BOOK %s\n" % book,
                         "xboard\neasy\n" + "new\ngo\n" * args.n + "quit\n")
    board = chess.Board()
    played = {}
    for m in re.findall(r"^move (\S+)$", out, re.M):
        san = bare(board.san(chess.Move.from_uci(m)))
        played[san] = played.get(san, 0) + 1
    count = sum(played.values())
    print("%d choices of the first move from %s" % (count, args.book))
    print("  move   weight  weight share  chosen  chosen share  difference")
    worst = 0.0
    for san in sorted(set(weights) | set(played), key=lambda s: -weights.get(s, 0)):
        w = weights.get(san, 0)
        p = played.get(san, 0)
        diff = 100.0 * p / count - 100.0 * w / total
        worst = max(worst, abs(diff))
        print("%6s %8d %12.2f%% %7d %12.2f%% %+10.2f" % (san, w, 100.0 * w / total, p,
                                                          100.0 * p / count, diff))
    print("largest difference: %.2f points" % worst)
    return 0 if count == args.n and worst <= 2.0 else 1


def walk(book):
    """Every position of the book reached from the start through its moves:
    {fen: {san: weight}}."""
    found = {}
    board = chess.Board()
    with chess.polyglot.open_reader(book) as reader:
        def visit():
            key = " ".join(board.fen().split()[:4])
            if key in found:
                return
            entries = list(reader.find_all(board, minimum_weight=0))
            if not entries:
                return
            found[key] = {bare(board.san(e.move)): e.weight for e in entries}
            for e in entries:
                board.push(e.move)
                visit()
                board.pop()
        visit()
    return found


def expected_weights(rows):
    values = {}
    for san, played, plus, draws, learn in rows:
        wins = round(played * plus / 100)
        drawn = round(played * draws / 100)
        points = 2 * wins + drawn
        value = points * round(learn * 100) // 100
        values[san] = 1 if value == 0 and points and learn else value
    largest = max(values.values(), default=0)
    if largest > 65535:
        values = {s: max(1, v * 65535 // largest) if v else 0 for s, v in values.items()}
    return values


def export(args):
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        own = os.path.abspath(args.own)
        out = os.path.join(folder, "export.bin")
        said = run_engine(args.engine, folder, "BOOK_CACHE 64\n",
                          "xboard\nbook load %s\nbook export %s\nquit\n" % (own, out))
        print("engine: " + " / ".join(l for l in said.splitlines() if "written" in l or
                                      "not reached" in l))
        exported = walk(out)
        moves = sum(len(m) for m in exported.values())
        print("python-chess reads %d positions, %d moves" % (len(exported), moves))
        # dump-book: every position and move, with shares that round the weights'
        dumped = dump_positions(out, folder)
        listed = {f: {s for s, w in m.items() if w > 0} for f, m in exported.items()}
        listed = {f: m for f, m in listed.items() if m}
        same = {f: set(m) for f, m in dumped.items()} == listed
        print("dump-book lists %d positions, %d moves: %s" %
              (len(dumped), sum(len(m) for m in dumped.values()),
               "the same" if same else "DIFFERENT"))
        failures += 0 if same else 1
        # the own book's rows for each position: the same moves, the weights from its counts
        rows = engine_book_lines(args.engine, folder, None, list(exported), own=own)
        differ = 0
        for fen, moves_weights in exported.items():
            rows_here = rows[fen]
            if expected_weights(rows_here) != moves_weights:
                differ += 1
                if differ <= 5:
                    print("%s: own book %s, exported %s" % (fen, rows_here, moves_weights))
        print("own book display against the export: %d of %d positions differ" %
              (differ, len(exported)))
        failures += 1 if differ else 0
        failures += play_through_adapter(args, out, exported, folder)
    return 1 if failures else 0


def play_through_adapter(args, book, exported, folder):
    """polyglot as a UCI adapter with its own book options plays the exported book: each game
    it plays White from the book until the book has no move, the replies drawn from the book
    too; every book move it makes must be one of the book's, and it must not ask the engine."""
    ini = os.path.join(folder, "adapter.ini")
    log = os.path.join(folder, "adapter.log")
    with open(ini, "w") as f:
        f.write("[PolyGlot]\nEngineCommand = %s\nEngineDir = %s\nBook = true\nBookFile = %s\n"
                "Log = true\nLogFile = %s\n[Engine]\n" % (os.path.abspath(args.engine), folder,
                                                         book, log))
    import random
    rng = random.Random(1)
    book_moves = 0
    wrong = 0
    for game in range(args.games):
        board = chess.Board()
        proc = subprocess.Popen([POLYGLOT, ini], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                text=True, bufsize=1, cwd=folder)
        proc.stdin.write("xboard\nprotover 2\n")
        while "done=1" not in proc.stdout.readline():
            pass
        proc.stdin.write("new\nforce\ngo\n")
        while True:
            line = proc.stdout.readline()
            if not line.startswith("move "):
                if line == "":
                    break
                continue
            move = chess.Move.from_uci(line.split()[1])
            key = " ".join(board.fen().split()[:4])
            san = bare(board.san(move))
            if key not in exported:
                break  # out of the book: the engine searched this one
            book_moves += 1
            if san not in exported[key]:
                wrong += 1
            board.push(move)
            key = " ".join(board.fen().split()[:4])
            replies = [s for s, w in exported.get(key, {}).items() if w > 0]
            if not replies:
                break
            reply = board.parse_san(rng.choice(replies))
            proc.stdin.write("usermove %s\n" % reply.uci())
            board.push(reply)
        proc.stdin.write("quit\n")
        proc.stdin.close()
        proc.wait(timeout=30)
    with open(log) as f:
        asked = sum(1 for l in f if "Adapter->Engine: go" in l)
    print("polyglot as adapter: %d games, %d book moves played, %d not in the book, "
          "%d searches asked of the engine" % (args.games, book_moves, wrong, asked))
    return 1 if wrong else 0


def probe(args):
    """Opening time and memory, and the time of a probe, measured by the engine itself through
    its "book" display in a console session (the polyglot book alone, no own book)."""
    book = os.path.abspath(args.book)
    with tempfile.TemporaryDirectory() as folder:
        fens = book_positions(book, args.n)
        base = run_timed(args.engine, folder, "", "xboard\nquit\n")
        opened = run_timed(args.engine, folder, "POLYGLOT_BOOK %s\n" % book, "xboard\nquit\n")
        script = "xboard\nforce\n" + "".join("setboard %s\nbook\n" % f for f in fens) + "quit\n"
        idle = run_timed(args.engine, folder, "", script)
        probing = run_timed(args.engine, folder, "POLYGLOT_BOOK %s\n" % book, script)
    size = os.path.getsize(book)
    print("book %s: %.1f MB, %d entries" % (args.book, size / 1e6, size // 16))
    print("start-up without the book %.1f ms, %d kB; with it %.1f ms, %d kB" %
          (base[0] * 1e3, base[1], opened[0] * 1e3, opened[1]))
    print("%d book displays of %d positions: %.1f ms without the book, %.1f ms with it: "
          "%.1f us more a position" % (len(fens) and args.n, len(fens), idle[0] * 1e3,
                                       probing[0] * 1e3, (probing[0] - idle[0]) / len(fens) * 1e6))
    return 0


def book_positions(book, n):
    """Up to n positions of the book, nearest the start first, as a breadth-first walk of its
    moves finds them (so the probes spread over the file)."""
    fens = []
    seen = set()
    queue = [chess.Board()]
    with chess.polyglot.open_reader(book) as reader:
        while queue and len(fens) < n:
            board = queue.pop(0)
            key = chess.polyglot.zobrist_hash(board)
            if key in seen:
                continue
            seen.add(key)
            fens.append(board.fen())
            for entry in reader.find_all(board):
                child = board.copy(stack=False)
                child.push(entry.move)
                queue.append(child)
    return fens


def run_timed(engine, folder, ini, script):
    """Wall time and peak resident memory (kB) of one run, the best of five."""
    best = None
    for _ in range(5):
        with open(os.path.join(folder, "velkoran.ini"), "w") as f:
            f.write(ini)
        start = time.perf_counter()
        # a fresh process each time, so the peak is this run's
        done = subprocess.run(["/usr/bin/time", "-f", "%M", engine], cwd=folder, input=script,
                              capture_output=True, text=True)
        elapsed = time.perf_counter() - start
        peak = int(done.stderr.strip().splitlines()[-1])
        if best is None or elapsed < best[0]:
            best = (elapsed, peak)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-e", "--engine", default="build/velkoran")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("compare")
    p.add_argument("book")
    p.add_argument("-n", type=int, default=1000)
    p = sub.add_parser("shares")
    p.add_argument("book")
    p.add_argument("-n", type=int, default=2000)
    p = sub.add_parser("export")
    p.add_argument("own")
    p.add_argument("-g", "--games", type=int, default=20)
    p = sub.add_parser("probe")
    p.add_argument("book")
    p.add_argument("-n", type=int, default=2000)
    args = parser.parse_args()
    args.engine = os.path.abspath(args.engine)
    return {"compare": compare, "shares": shares, "export": export, "probe": probe}[
        args.command](args)


if __name__ == "__main__":
    sys.exit(main())
