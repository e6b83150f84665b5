#!/usr/bin/env python3
"""The engine's Syzygy values against /usr/games/fathom on random legal positions.

Draws random legal positions of every ending whose tables are in the folder (both sides to
move, and positions with an en-passant capture for the endings with pawns on both sides),
asks build/syzygy_values (the engine's probing code) and fathom for each one's WDL and DTZ,
and prints the counts and every position where they differ. Needs python-chess on PYTHONPATH
for the legality of the positions (PYTHONPATH=../shared/python-chess). Pin it to a few cores:

    taskset -c 0-3 tools/syzygy_compare.py -d ../shared/syzygy -n 10000
"""
import argparse
import concurrent.futures
import os
import random
import re
import subprocess
import sys

import chess

WDL_NAMES = {"Loss": -2, "BlessedLoss": -1, "Draw": 0, "CursedWin": 1, "Win": 2}
PIECES = {"Q": chess.QUEEN, "R": chess.ROOK, "B": chess.BISHOP, "N": chess.KNIGHT, "P": chess.PAWN}


def endings(folder):
    names = sorted(f[:-5] for f in os.listdir(folder) if f.endswith(".rtbw"))
    return [n for n in names if os.path.exists(os.path.join(folder, n + ".rtbz"))]


def random_position(ending, rng, turn):
    """A random legal position of the ending with that side to move, or None."""
    white, black = ending.split("v")
    board = chess.Board(None)
    squares = list(chess.SQUARES)
    rng.shuffle(squares)
    for colour, side in ((chess.WHITE, white), (chess.BLACK, black)):
        for letter in side:
            piece = chess.KING if letter == "K" else PIECES[letter]
            while True:
                square = squares.pop()
                if piece != chess.PAWN or 1 <= chess.square_rank(square) <= 6:
                    break
            board.set_piece_at(square, chess.Piece(piece, colour))
    board.turn = turn
    if not board.is_valid() or board.is_checkmate() or board.is_stalemate():
        return None
    return board


def en_passant_position(ending, rng, turn):
    """A position where the side to move may capture en passant, or None."""
    board = random_position(ending, rng, turn)
    if board is None:
        return None
    mover = board.turn
    # Our pawn on the fifth rank (from our side), theirs just past it on a file beside.
    ours = [s for s in board.pieces(chess.PAWN, mover)]
    theirs = [s for s in board.pieces(chess.PAWN, not mover)]
    if not ours or not theirs:
        return None
    rank = 4 if mover == chess.WHITE else 3
    step = 1 if mover == chess.WHITE else -1
    ours_at = chess.square(rng.randrange(8), rank)
    file = chess.square_file(ours_at) + rng.choice((-1, 1))
    if not 0 <= file <= 7:
        return None
    theirs_at = chess.square(file, rank)
    passed = chess.square(file, rank + step)
    start = chess.square(file, rank + 2 * step)
    moved = board.copy()
    moved.remove_piece_at(ours[0])
    moved.remove_piece_at(theirs[0])
    if any(moved.piece_at(s) for s in (ours_at, theirs_at, passed, start)):
        return None
    moved.set_piece_at(ours_at, chess.Piece(chess.PAWN, mover))
    moved.set_piece_at(theirs_at, chess.Piece(chess.PAWN, not mover))
    moved.ep_square = passed
    if not moved.is_valid() or not moved.has_legal_en_passant() or moved.is_checkmate():
        return None
    return moved


def fathom_values(fathom, folder, fen):
    out = subprocess.run([fathom, "--path=" + folder, fen], capture_output=True, text=True).stdout
    wdl = re.search(r'\[WDL "(\w+)"\]', out)
    dtz = re.search(r'\[DTZ "(-?\d+)"\]', out)
    return (WDL_NAMES.get(wdl.group(1)) if wdl else None, int(dtz.group(1)) if dtz else None)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("-d", "--tables", required=True, help="folder of the Syzygy tables")
    parser.add_argument("-n", "--positions", type=int, default=10000)
    parser.add_argument("-e", "--values", default="build/syzygy_values")
    parser.add_argument("-f", "--fathom", default="/usr/games/fathom")
    parser.add_argument("-j", "--jobs", type=int, default=4, help="fathom processes at once")
    parser.add_argument("-s", "--seed", type=int, default=34)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    names = endings(args.tables)
    with_ep = [n for n in names if "P" in n.split("v")[0] and "P" in n.split("v")[1]]
    per_ending = args.positions // len(names) + 1
    positions = []  # (ending, fen, en passant)
    for name in names:
        got = 0
        while got < per_ending:
            board = random_position(name, rng, chess.WHITE if got % 2 == 0 else chess.BLACK)
            if board is not None:
                positions.append((name, board.fen(en_passant="legal"), False))
                got += 1
        ep_wanted = per_ending // 2 if name in with_ep else 0
        got = 0
        while got < ep_wanted:
            board = en_passant_position(name, rng, chess.WHITE if got % 2 == 0 else chess.BLACK)
            if board is not None:
                positions.append((name, board.fen(en_passant="legal"), True))
                got += 1

    feed = "".join(fen + "\n" for _, fen, _ in positions)
    lines = subprocess.run([args.values, args.tables], input=feed, capture_output=True,
                           text=True, check=True).stdout.splitlines()
    engine = {}
    for line in lines:
        parts = line.split(";")
        if len(parts) == 3:
            engine[parts[0]] = tuple(None if v == "-" else int(v) for v in parts[1:])

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        reference = list(pool.map(lambda p: fathom_values(args.fathom, args.tables, p[1]),
                                  positions))

    counts = {}
    differ = []
    for (name, fen, ep), ref in zip(positions, reference):
        mine = engine.get(fen, (None, None))
        c = counts.setdefault(name, [0, 0, 0, 0])
        c[0] += 1
        c[1] += ep
        c[2] += mine[0] == ref[0] and mine[0] is not None
        c[3] += mine[1] == ref[1] and mine[1] is not None
        if mine != ref:
            differ.append((fen, mine, ref))
    print(f"{'ending':8} {'positions':>9} {'ep':>5} {'WDL equal':>10} {'DTZ equal':>10}")
    for name in names:
        c = counts[name]
        print(f"{name:8} {c[0]:9} {c[1]:5} {c[2]:10} {c[3]:10}")
    total = [sum(c[i] for c in counts.values()) for i in range(4)]
    print(f"{'all':8} {total[0]:9} {total[1]:5} {total[2]:10} {total[3]:10}")
    for fen, mine, ref in differ:
        print(f"differs: {fen}: engine WDL {mine[0]} DTZ {mine[1]}, fathom WDL {ref[0]} DTZ {ref[1]}")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
