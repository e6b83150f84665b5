#!/usr/bin/env python3
"""Parallel search benchmark: nodes per second and time to a fixed depth on the bench
positions (search/bench.cpp), for 1, 2, 4 and 8 threads, through the real binary's UCI front
end.

Every thread count gets a fresh engine process; before each position "ucinewgame" empties
the tables, so each search starts cold and the times compare. Pin the run to the cores it
may use with taskset; the script prints how many it sees.

    taskset -c 2-9 tools/smp_bench.py [-e build/velkoran] [-d 10] [-t 1,2,4,8] [-H 64]
                                      [-r runs] [--vs older/velkoran]

With --vs every count is run with an older build too, one run after the other, so that both
see the same machine; each build's multiples are of its own first count.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def read_positions(path):
    """The bench positions: the quoted FENs of the engine's own list (search/bench.cpp), or
    the first four fields of each line of an EPD file."""
    positions = []
    with open(path) as f:
        text = f.read()
    if path.endswith('.cpp'):
        body = text[text.index('BENCH_FENS'):]
        body = body[:body.index('};')]
        return re.findall(r'"([^"]+)"', body)
    for line in text.splitlines():
        fields = line.split()
        if len(fields) >= 4 and not fields[0].startswith('#'):
            positions.append(' '.join(fields[:4]))
    return positions


class Engine:
    def __init__(self, binary, workdir):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     cwd=workdir, text=True, bufsize=1)

    def send(self, line):
        self.proc.stdin.write(line + '\n')
        self.proc.stdin.flush()

    def until(self, prefix):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit('engine ended unexpectedly')
            lines.append(line.rstrip('\n'))
            if line.startswith(prefix):
                return lines

    def close(self):
        self.send('quit')
        self.proc.wait(timeout=30)


def last_nodes(lines):
    nodes = 0
    for line in lines:
        words = line.split()
        if words[:1] == ['info'] and 'nodes' in words:
            nodes = int(words[words.index('nodes') + 1])
    return nodes


def run(binary, threads, positions, depth, hash_mb):
    with tempfile.TemporaryDirectory(prefix='velkoran-smp-') as workdir:
        engine = Engine(binary, workdir)
        engine.send('uci')
        engine.until('uciok')
        engine.send('setoption name Threads value %d' % threads)
        engine.send('setoption name Hash value %d' % hash_mb)
        engine.send('isready')
        engine.until('readyok')
        total_nodes = 0
        total_seconds = 0.0
        for fen in positions:
            engine.send('ucinewgame')
            engine.send('position fen %s' % fen)
            engine.send('isready')
            engine.until('readyok')
            start = time.monotonic()
            engine.send('go depth %d' % depth)
            lines = engine.until('bestmove')
            total_seconds += time.monotonic() - start
            total_nodes += last_nodes(lines)
        engine.close()
    return total_nodes, total_seconds


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('-e', '--engine', default=os.path.join(HERE, '..', 'build', 'velkoran'))
    parser.add_argument('-d', '--depth', type=int, default=10)
    parser.add_argument('-t', '--threads', default='1,2,4,8')
    parser.add_argument('-H', '--hash', type=int, default=64, help='megabytes')
    parser.add_argument('-p', '--positions', help='an EPD file instead of the bench positions',
                        default=os.path.join(HERE, '..', 'search', 'bench.cpp'))
    parser.add_argument('-r', '--runs', type=int, default=1,
                        help='runs of each count; the median time is the figure')
    parser.add_argument('--vs', metavar='BINARY',
                        help='an older build measured side by side: every run of a count is '
                             'made with both, one after the other')
    args = parser.parse_args()

    builds = [('new', os.path.abspath(args.engine))]
    if args.vs:
        builds = [('old', os.path.abspath(args.vs))] + builds
    positions = read_positions(args.positions)
    counts = [int(t) for t in args.threads.split(',')]
    usable = len(os.sched_getaffinity(0)) if hasattr(os, 'sched_getaffinity') else os.cpu_count()
    print('machine cores: %d, usable by this run: %d' % (os.cpu_count(), usable))
    print('%d positions, depth %d, hash %d MB, tables cleared before each position, '
          'median of %d run(s)' % (len(positions), args.depth, args.hash, args.runs))
    label = '%5s ' % 'build' if args.vs else ''
    print('%s%7s %14s %10s %12s %9s %12s' % (label, 'threads', 'nodes', 'seconds', 'nodes/s',
                                             'nps x', 'time-to-depth x'))
    base = {}
    seconds_of = {}
    for threads in counts:
        runs = {name: [] for name, _ in builds}
        for _ in range(max(args.runs, 1)):
            for name, binary in builds:
                runs[name].append(run(binary, threads, positions, args.depth, args.hash))
        for name, _ in builds:
            nodes = int(median([n for n, _ in runs[name]]))
            seconds = median([t for _, t in runs[name]])
            nps = nodes / seconds if seconds > 0 else 0.0
            base.setdefault(name, (nps, seconds))
            seconds_of[(name, threads)] = seconds
            print('%s%7d %14d %10.2f %12.0f %9.2f %12.2f' % (
                '%5s ' % name if args.vs else '', threads, nodes, seconds, nps,
                nps / base[name][0] if base[name][0] else 0.0,
                base[name][1] / seconds if seconds else 0.0))
        if threads > usable:
            print('        (more threads than usable cores: the figure says little)')
    if args.vs:
        print('time to depth, old / new:')
        for threads in counts:
            new = seconds_of[('new', threads)]
            print('%7d threads: %.2f' % (threads, seconds_of[('old', threads)] / new if new else 0))


if __name__ == '__main__':
    main()
