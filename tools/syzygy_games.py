#!/usr/bin/env python3
"""Endgames from the tables played out against Stockfish: does Velkoran convert and hold?

Chooses start positions from the Syzygy tables with python-chess's prober (the won positions
with the most moves to conversion among random samples of each ending; drawn positions of the
defending side), plays each against Stockfish at 10 s + 0.1 s a move (Velkoran on the winning
or the defending side, Stockfish without tables), once with Velkoran's SyzygyPath set and, with
--both, once without, and prints per ending how many wins were converted within the fifty-move
rule (a mate before 100 half-moves without a capture or pawn move) and how many draws held.
Needs python-chess on PYTHONPATH (PYTHONPATH=../shared/python-chess). Each game uses two
engines, one thinking at a time; run as many games at once as cores given:

    taskset -c 0-3 tools/syzygy_games.py -d ../shared/syzygy -j 4 --both -o /tmp/syzygy-games
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import sys
import tempfile
import time

import chess
import chess.engine
import chess.pgn
import chess.syzygy

WON = ["KRvK", "KQvKR", "KBNvK", "KPvK", "KRvKP"]  # Velkoran has the first side
DRAWN = [("KRvKB", False), ("KBvKN", True), ("KBvKN", False)]  # (ending, Velkoran the first side)
PIECES = {"Q": chess.QUEEN, "R": chess.ROOK, "B": chess.BISHOP, "N": chess.KNIGHT, "P": chess.PAWN}


def random_board(ending, rng):
    white, black = ending.split("v")
    while True:
        board = chess.Board(None)
        squares = rng.sample(chess.SQUARES, 64)
        for colour, side in ((chess.WHITE, white), (chess.BLACK, black)):
            for letter in side:
                piece = chess.KING if letter == "K" else PIECES[letter]
                square = squares.pop()
                while piece == chess.PAWN and chess.square_rank(square) in (0, 7):
                    square = squares.pop()
                board.set_piece_at(square, chess.Piece(piece, colour))
        board.turn = rng.choice((chess.WHITE, chess.BLACK))
        if board.is_valid() and not board.is_checkmate() and not board.is_stalemate():
            return board


def start_positions(tables, rng, won_each, drawn_each, samples):
    """(ending, fen, Velkoran's colour, expected) for every game."""
    games = []
    for ending in WON:
        found = []
        while len(found) < samples:
            board = random_board(ending, rng)
            # The strong side to move, winning within the rule, no capture at once.
            if board.turn != chess.WHITE or tables.probe_wdl(board) != 2:
                continue
            found.append((tables.probe_dtz(board), board.fen()))
        found.sort(reverse=True)
        games += [(ending, fen, chess.WHITE, "win") for _, fen in found[:won_each]]
    for ending, first_side in DRAWN:
        got = 0
        while got < drawn_each:
            board = random_board(ending, rng)
            if tables.probe_wdl(board) != 0:
                continue
            # The side Velkoran plays is to move about half the time.
            games.append((ending, board.fen(), chess.WHITE if first_side else chess.BLACK,
                          "draw"))
            got += 1
    return games


def play(velkoran_path, stockfish_path, tables_dir, use_tables, game, seconds, increment):
    ending, fen, colour, expected = game
    board = chess.Board(fen)
    work = tempfile.mkdtemp(prefix="syzygy-game-")
    ours = chess.engine.SimpleEngine.popen_uci(os.path.abspath(velkoran_path), cwd=work)
    theirs = chess.engine.SimpleEngine.popen_uci(stockfish_path)
    try:
        ours.configure({"Threads": 1, "Hash": 16,
                        "SyzygyPath": os.path.abspath(tables_dir) if use_tables else "<empty>"})
        theirs.configure({"Threads": 1, "Hash": 16})
        clock = {chess.WHITE: seconds, chess.BLACK: seconds}
        result = None
        while result is None:
            engine = ours if board.turn == colour else theirs
            limit = chess.engine.Limit(white_clock=clock[chess.WHITE],
                                       black_clock=clock[chess.BLACK],
                                       white_inc=increment, black_inc=increment)
            started = time.monotonic()
            move = engine.play(board, limit).move
            clock[board.turn] -= time.monotonic() - started
            if clock[board.turn] < 0:
                result = "time " + ("Velkoran" if board.turn == colour else "Stockfish")
                break
            clock[board.turn] += increment
            board.push(move)
            if board.is_checkmate():
                result = "mate by " + ("Velkoran" if board.turn != colour else "Stockfish")
            elif board.is_stalemate() or board.is_insufficient_material():
                result = "draw"
            elif board.halfmove_clock >= 100:
                result = "draw (fifty moves)"
            elif board.can_claim_threefold_repetition():
                result = "draw (repetition)"
    finally:
        ours.quit()
        theirs.quit()
        shutil.rmtree(work, ignore_errors=True)
    ok = result == "mate by Velkoran" if expected == "win" else result.startswith("draw")
    pgn = chess.pgn.Game.from_board(board)
    pgn.headers["White"] = "Velkoran" if colour == chess.WHITE else "Stockfish"
    pgn.headers["Black"] = "Stockfish" if colour == chess.WHITE else "Velkoran"
    pgn.headers["Event"] = f"{ending} {'with' if use_tables else 'without'} tables"
    pgn.headers["Termination"] = result
    return ending, expected, use_tables, ok, result, board.ply(), str(pgn)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("-d", "--tables", required=True)
    parser.add_argument("-e", "--engine", default="build/velkoran")
    parser.add_argument("-s", "--stockfish", default="/usr/games/stockfish")
    parser.add_argument("-j", "--jobs", type=int, default=4)
    parser.add_argument("-w", "--won", type=int, default=10, help="won positions per ending")
    parser.add_argument("-r", "--drawn", type=int, default=7, help="drawn positions per kind")
    parser.add_argument("--samples", type=int, default=400, help="random positions per ending")
    parser.add_argument("--both", action="store_true", help="play the won games without tables too")
    parser.add_argument("--seed", type=int, default=34)
    parser.add_argument("-o", "--out", default=".")
    parser.add_argument("-t", "--tc", default="10+0.1", help="seconds+increment")
    args = parser.parse_args()
    seconds, increment = (float(x) for x in args.tc.split("+"))
    rng = random.Random(args.seed)
    with chess.syzygy.open_tablebase(args.tables) as tables:
        games = start_positions(tables, rng, args.won, args.drawn, args.samples)
    runs = [(g, True) for g in games]
    if args.both:
        runs += [(g, False) for g in games if g[3] == "win"]
    os.makedirs(args.out, exist_ok=True)
    results = []
    with open(os.path.join(args.out, "games.pgn"), "w") as pgn_file, \
            concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = [pool.submit(play, args.engine, args.stockfish, args.tables, tables_on, g,
                               seconds, increment) for g, tables_on in runs]
        for future in concurrent.futures.as_completed(futures):
            r = future.result()
            results.append(r)
            print(f"{r[0]:6} {r[1]:4} {'with' if r[2] else 'without':7} tables: "
                  f"{'ok ' if r[3] else 'NOT'} {r[4]} after {r[5]} plies", flush=True)
            pgn_file.write(r[6] + "\n\n")
            pgn_file.flush()
    print(f"\n{'ending':6} {'aim':4} {'tables':7} {'games':>5} {'ok':>4} {'mean plies':>10}")
    keys = sorted({(r[0], r[1], r[2]) for r in results})
    for key in keys:
        rs = [r for r in results if (r[0], r[1], r[2]) == key]
        ok = sum(r[3] for r in rs)
        plies = sum(r[5] for r in rs) / len(rs)
        print(f"{key[0]:6} {key[1]:4} {'with' if key[2] else 'without':7} {len(rs):5} {ok:4} "
              f"{plies:10.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
