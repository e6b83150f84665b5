#!/usr/bin/env python3
"""tbhits, nodes per second and time to a fixed depth on endgame positions, with and without
the Syzygy tables.

Runs the real binary over UCI (a fresh engine per setting, "ucinewgame" before every
position, one thread), searches each position to the depth given, and prints per position and
setting the last info line's depth, nodes, nps, time and tbhits, and the totals. The two
settings alternate position by position, so that a change in the machine's load touches both.
Pin it to one idle core:

    taskset -c 5 tools/syzygy_speed.py -d ../shared/syzygy -D 14
"""
import argparse
import re
import shutil
import subprocess
import sys
import tempfile

# Endgames with a capture or a pawn move into the tables close to the root, and one in them.
POSITIONS = [
    ("KRPvKR", "8/8/4k3/8/2KRP3/8/8/5r2 w - - 0 1"),
    ("KQPvKQ", "8/8/3k4/8/1Q3P2/8/5K2/7q b - - 0 1"),
    ("KRBvKR", "8/3k4/8/3B4/8/2K5/1R6/6r1 w - - 0 1"),
    ("KPPvKP", "8/8/3k4/3p4/2P1P3/8/3K4/8 w - - 0 1"),
    ("KRvKNP", "8/8/5k2/3n4/5p2/8/2KR4/8 w - - 0 1"),
    ("KQvKR", "8/8/8/3k4/8/8/1r6/K2Q4 w - - 0 1"),
]


def search(engine, fen, depth):
    engine.stdin.write(f"ucinewgame\nposition fen {fen}\ngo depth {depth}\n")
    engine.stdin.flush()
    last = None
    for line in engine.stdout:
        if line.startswith("info depth"):
            last = line
        if line.startswith("bestmove"):
            break
    fields = dict(re.findall(r" (depth|nodes|nps|time|tbhits) (\d+)", last))
    return {k: int(v) for k, v in fields.items()}


def start(binary, tables):
    work = tempfile.mkdtemp(prefix="syzygy-speed-")
    engine = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              cwd=work)
    engine.args_work = work
    engine.stdin.write("uci\nsetoption name Hash value 64\n")
    if tables:
        engine.stdin.write(f"setoption name SyzygyPath value {tables}\n")
    engine.stdin.write("isready\n")
    engine.stdin.flush()
    for line in engine.stdout:
        if line.startswith("readyok"):
            break
    return engine


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("-d", "--tables", required=True)
    parser.add_argument("-e", "--engine", default="build/velkoran")
    parser.add_argument("-D", "--depth", type=int, default=14)
    args = parser.parse_args()
    engines = {"without": start(args.engine, None), "with": start(args.engine, args.tables)}
    totals = {k: {"nodes": 0, "time": 0, "tbhits": 0} for k in engines}
    print(f"{'ending':7} {'tables':7} {'depth':>5} {'nodes':>10} {'nps':>9} {'time ms':>8} "
          f"{'tbhits':>8}")
    for name, fen in POSITIONS:
        for setting, engine in engines.items():
            r = search(engine, fen, args.depth)
            for k in totals[setting]:
                totals[setting][k] += r.get(k, 0)
            print(f"{name:7} {setting:7} {r['depth']:5} {r['nodes']:10} {r['nps']:9} "
                  f"{r['time']:8} {r.get('tbhits', 0):8}")
    for setting, t in totals.items():
        nps = t["nodes"] * 1000 // max(t["time"], 1)
        print(f"{'all':7} {setting:7} {'':5} {t['nodes']:10} {nps:9} {t['time']:8} {t['tbhits']:8}")
    for engine in engines.values():
        engine.stdin.write("quit\n")
        engine.stdin.flush()
        engine.wait()
        shutil.rmtree(engine.args_work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
