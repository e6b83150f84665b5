#!/usr/bin/env python3
"""Games refereed by python-chess: Velkoran and an opponent, both driven as python-chess drives
engines for scripts and bots (SimpleEngine.popen_xboard or popen_uci), with a clock the referee
keeps. Every move is checked on python-chess's own board; a fault is anything a client would
trip over: an exception from python-chess, an illegal or missing move, a move after the flag.

Put python-chess on PYTHONPATH. For example:

    tools/pychess_match.py -g 10 -e build/velkoran -O fairymax --tc 20+0.2
    tools/pychess_match.py -g 10 -e build/velkoran -u -O stockfish --tc 10+0.1
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

import chess
import chess.engine
import chess.pgn

# Fairy-Max says setboard=0, which python-chess refuses outright, although games from the start
# position never need it: the filter shows python-chess a setboard=1 it will not use.
FAIRYMAX_FILTER = "exec {binary} | sed -u 's/setboard=0/setboard=1/'"


def opponent_command(name):
    if name == "fairymax":
        binary = shutil.which("fairymax") or "/usr/games/fairymax"
        return ["sh", "-c", FAIRYMAX_FILTER.format(binary=binary)], "xboard"
    if name == "stockfish":
        return [shutil.which("stockfish") or "/usr/games/stockfish"], "uci"
    return [name], "xboard"


def open_engine(command, protocol, cwd):
    opener = (chess.engine.SimpleEngine.popen_xboard if protocol == "xboard"
              else chess.engine.SimpleEngine.popen_uci)
    return opener(command, cwd=cwd, timeout=30)


def play_game(engines, names, base, increment, max_plies, game_id):
    """Returns (result, reason, faults, pgn game)."""
    board = chess.Board()
    clocks = [base, base]  # by colour: chess.WHITE is True (index 1)
    faults = []
    while not board.is_game_over(claim_draw=True) and board.ply() < max_plies:
        side = board.turn
        engine = engines[side]
        limit = chess.engine.Limit(white_clock=clocks[chess.WHITE], black_clock=clocks[chess.BLACK],
                                   white_inc=increment, black_inc=increment, clock_id=game_id)
        start = time.monotonic()
        try:
            played = engine.play(board, limit, game=game_id)
        except (chess.engine.EngineError, chess.engine.EngineTerminatedError,
                TimeoutError) as error:
            faults.append(f"{names[side]}: {type(error).__name__}: {error}")
            return ("0-1" if side else "1-0"), "exception", faults, board
        clocks[side] -= time.monotonic() - start
        if clocks[side] < 0:
            faults.append(f"{names[side]}: flag fell at ply {board.ply()}")
            return ("0-1" if side else "1-0"), "time forfeit", faults, board
        clocks[side] += increment
        if played.resigned:
            return ("0-1" if side else "1-0"), f"{names[side]} resigns", faults, board
        if played.move is None or not board.is_legal(played.move):
            faults.append(f"{names[side]}: illegal or no move {played.move} in {board.fen()}")
            return ("0-1" if side else "1-0"), "illegal move", faults, board
        board.push(played.move)
    if board.ply() >= max_plies and not board.is_game_over(claim_draw=True):
        return "1/2-1/2", "adjudicated after %d plies" % max_plies, faults, board
    outcome = board.outcome(claim_draw=True)
    return outcome.result(), outcome.termination.name.lower(), faults, board


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-g", "--games", type=int, default=10)
    parser.add_argument("-e", "--engine", default="build/velkoran")
    parser.add_argument("-u", "--uci", action="store_true", help="drive Velkoran over UCI")
    parser.add_argument("-O", "--opponent", default="fairymax")
    parser.add_argument("--tc", default="20+0.2", help="seconds per game + increment")
    parser.add_argument("--max-plies", type=int, default=300)
    parser.add_argument("-o", "--out", help="folder for games.pgn and the engine's files")
    args = parser.parse_args()

    base, _, inc = args.tc.partition("+")
    base, inc = float(base), float(inc or 0)
    out = args.out or tempfile.mkdtemp(prefix="velkoran-pychess-")
    os.makedirs(os.path.join(out, "velkoran"), exist_ok=True)
    os.makedirs(os.path.join(out, "opponent"), exist_ok=True)
    engine_path = os.path.abspath(args.engine)
    command, protocol = opponent_command(args.opponent)

    velkoran = open_engine(engine_path, "uci" if args.uci else "xboard",
                           os.path.join(out, "velkoran"))
    opponent = open_engine(command, protocol, os.path.join(out, "opponent"))
    score = 0.0
    all_faults = []
    reasons = {}
    with open(os.path.join(out, "games.pgn"), "w") as pgn:
        for number in range(args.games):
            velkoran_white = number % 2 == 0
            engines = {chess.WHITE: velkoran if velkoran_white else opponent,
                       chess.BLACK: opponent if velkoran_white else velkoran}
            names = {chess.WHITE: "Velkoran" if velkoran_white else args.opponent,
                     chess.BLACK: args.opponent if velkoran_white else "Velkoran"}
            result, reason, faults, board = play_game(engines, names, base, inc, args.max_plies,
                                                      number)
            points = {"1-0": 1.0, "0-1": 0.0}.get(result, 0.5)
            score += points if velkoran_white else 1.0 - points
            reasons[reason] = reasons.get(reason, 0) + 1
            all_faults += [f"game {number + 1}: {fault}" for fault in faults]
            game = chess.pgn.Game.from_board(board)
            game.headers.update(White=names[chess.WHITE], Black=names[chess.BLACK],
                                Result=result, Round=str(number + 1), Termination=reason)
            print(game, file=pgn, end="\n\n")
            print(f"game {number + 1}: {names[chess.WHITE]} - {names[chess.BLACK]} {result}"
                  f" ({reason}, {board.ply()} plies)", flush=True)
    velkoran.quit()
    opponent.quit()
    print(f"Velkoran {score}/{args.games}; results: {reasons}")
    print(f"faults: {len(all_faults)}")
    for fault in all_faults:
        print("  " + fault)
    print(f"games in {os.path.join(out, 'games.pgn')}")
    return 1 if all_faults else 0


if __name__ == "__main__":
    sys.exit(main())
