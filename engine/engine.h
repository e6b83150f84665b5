// The one Engine: every piece of mutable state of the program, and the operations on it,
// grouped by the file that defines them. main() creates exactly one, on the heap.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "board/board_types.h"
#include "book/book_types.h"
#include "engine/engine_types.h"
#include "eval/eval_types.h"
#include "search/search_types.h"

class Engine {
public:
    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- Position (board/position.cpp, make_move.cpp, fen.cpp) ----
    PieceNode* board[128] = {};
    PieceNode* piece_list[2][7] = {};
    int8_t side_to_move = WHITE;
    int8_t castle_rights = 0;  // bits: 1 white short, 2 white long, 4 black short, 8 black long
    int8_t ep_square = 0;      // square passed by a double push just played, 0 for none
    int8_t castled[2] = {};    // 0 not castled, 1 short, 2 long
    int16_t material[2] = {};
    uint64_t hash_key = 0;  // side to move is not part of it
    uint64_t pawn_key = 0;
    uint64_t occupied = 0;  // bit 8 x rank + file per occupied square
    int8_t pawn_count[2] = {};
    int8_t piece_units[2] = {};
    int8_t piece_count[2][7] = {};
    uint32_t piece_types[2] = {};
    // Per side and type, the bits (as in occupied) of its pieces: kept with the lists so the
    // attack test can skip every piece that is not on a line with its target.
    uint64_t piece_bits[2][7] = {};
    PieceNode node_pool[128];  // the board's nodes; set_fen hands out fresh ones from here

    // ---- Evaluation scratch (eval/evaluate.cpp) ----
    int32_t game_stage = STAGE_OPENING;
    int8_t root_castle_rights = 0;
    int32_t root_material = 0;
    int32_t eval_cuts = 0;
    int32_t tables_stage = STAGE_OPENING;  // stage the selectors below were chosen for
    const int8_t* current_pawn_pst = PAWN_PST_OPENING;
    const int8_t* current_king_pst = KING_PST;

    // ---- Pawn hash (eval/pawns.cpp) ----
    PawnHashTable pawn_hash;

    // ---- Tablebase counters (egtb/tablebase.cpp) ----
    int32_t tb_probes = 0;
    int32_t tb_hits = 0;

    // ---- Endgame recognizers (eval/recognizers.cpp) ----
    // recognizers[recognizer_slot(a, b)] for the material sets a and b; bit b of
    // recognizer_masks[a] is set when the pair (a, b) itself was entered. All empty until
    // init_recognizers, so an engine without the table simply finds no recognizer.
    Recognizer recognizers[64] = {};
    uint32_t recognizer_masks[32] = {};

    // ---- Game record (board/game.cpp); history[game_ply] is the current entry ----
    HistoryEntry history[MAX_HISTORY];
    int32_t game_ply = 0;
    int8_t first_ep_square = 0;  // ep_square of the first entry, restored when taking back to it

    // ---- Per-ply search records (search/move_picker.cpp); ply_records[ply] is current ----
    PlyRecord ply_records[MAX_PLY];
    int32_t ply = 0;

    // ---- Transposition table (search/hash_table.cpp) ----
    TranspositionTable hash_table;

    // ---- Move-ordering history, [from][to] over 0x88 indices (search/move_picker.cpp) ----
    int32_t history_scores[128][128] = {};

    // ---- Search and time control (search/think.cpp, search.cpp, input.cpp) ----
    int32_t depth_limit = 60;
    int32_t move_time_ms = 2000;
    int32_t limit_mode = LIMIT_MOVE_TIME;
    int32_t moves_per_control = 0;
    int32_t my_time_ms = 0;
    int32_t opp_time_ms = 0;
    int32_t increment_ms = 0;
    int32_t search_id = 0;
    int32_t start_time_ms = 0;
    int32_t last_score = 0;
    int32_t previous_score = 0;
    int16_t easy_move = 0;
    int32_t root_move_index = 0;
    int32_t think_post_mode = 0;
    int32_t root_alpha = 0;
    int32_t root_beta = 0;
    int32_t iteration_depth = 0;
    int32_t stop_search = 0;
    uint64_t next_poll = 0;
    SearchStats stats;
    int16_t pondering = 0;
    int16_t ponder_guessing = 0;
    int16_t analyzing = 0;

    // ---- Protocol and driver (protocol/command_loop.cpp, driver.cpp) ----
    int16_t xboard_mode = 0;
    int32_t computer_side = BLACK;  // 2: force mode
    int32_t post_mode = 1;          // 0 none, 1 console, 2 XBoard
    int32_t ponder_enabled = 1;
    int16_t pv_depth = 5;
    int32_t resign_value = -1500;
    Move ponder_move;
    Move opponent_move;
    // A line the ponder poll read that belongs to the command loop; run before reading more.
    char pending_line[LINE_SIZE] = {};
    bool has_pending_line = false;
    // From an XBoard "analyze" to its "exit" the engine follows the GUI: the analysis poll
    // hands every line to the loop, which runs it and analyses the position it leaves.
    int16_t analysis_session = 0;
    int16_t analysis_due = 0;  // the session's search starts before the next line is read

    // ---- Log (engine/config.cpp) ----
    FILE* log_file = nullptr;

    // ---- Book (book/book_store.cpp) ----
    std::unique_ptr<BookEntry[]> book_tables[2];
    uint32_t book_mask = 0;
    int32_t book_cache_mb = 2;
    int16_t book_enabled = 0;
    char book_path[LINE_SIZE] = "book.dat";
    int32_t last_book_ply = 0;

    // ---- Tablebase settings (egtb/tablebase.cpp) ----
    int16_t tb_enabled = 0;
    char tb_path[LINE_SIZE] = {};
    int32_t egtb_cache_mb = 2;
    int32_t tb_max_men = 0;

    // ==== engine/engine.cpp ====
    void start_up();  // everything main does between construction and the command loop
    void new_game();  // start position and a fresh game record

    // ==== engine/config.cpp ====
    void initialise();     // settings, start values, tables, log, random seed
    void read_settings();  // "velkoran.ini", then the book tables' size
    void apply_setting_line(const char* line);  // one line (or 255-character piece) of it
    void allocate_book();

    // ==== board/position.cpp ====
    void rebuild_position();
    void set_ep_square(int sq);
    int king_square(int side) const;  // -1 (off the board) when the side has no king
    void list_insert(PieceNode* node);
    void list_remove(PieceNode* node);
    bool check_position();  // incremental fields equal a fresh rebuild (tests, debug builds)
    // Why the position cannot be played safely (no king, too many men, pawn on a back rank,
    // the side not to move in check...), or nullptr when it can.
    const char* position_problem() const;
    // Drops castling rights whose king and rook are not at home and an en-passant square that
    // no double push can have left; rebuilds the derived state when anything changed.
    void drop_unplayable_rights();

    // ==== board/movegen.cpp ====
    void generate_captures(Move* list, int& count) const;
    void generate_noncaptures(Move* list, int& count) const;
    void generate_legal_moves(Move* list, int& count);
    bool is_attacked(int side, int sq) const;
    bool castle_path_safe(int from, int to) const;
    bool is_move_valid(const Move& move) const;
    bool king_attacked(int side) const;  // side's king off the board or attacked by the other

    // ==== board/make_move.cpp ====
    void make_move(const Move& move);
    void unmake_move(const Move& move);

    // ==== board/notation.cpp ====
    bool parse_move(const char* text, Move& move);
    static void move_to_text(const Move& move, char* out);
    void move_to_san(const Move& move, char* out);
    Move move_from_squares(int from, int to, int promotion) const;

    // ==== board/fen.cpp ====
    void set_fen(const char* text);
    void get_fen(char* out) const;  // out holds at least 100 bytes
    void display_board(FILE* stream) const;
    void edit_board();

    // ==== board/game.cpp ====
    void reset_history();
    void play_move(const Move& move);
    void take_back();
    bool is_legal_move(int from, int to);
    int repetition_count() const;
    bool check_game_end();
    bool game_record_full() const;  // no room left for another game move and a search
    int record_ep_square() const;   // the en-passant square the record gives the side to move

    // ==== board/perft.cpp ====
    uint64_t perft(int depth);
    // perft's walk: the legal moves of the position at dot_ply print a dot (-1: none).
    uint64_t perft_walk(int depth, int dot_ply);
    void perft_command(int depth);
    void perf_command();

    // ==== search/hash_table.cpp ====
    void allocate_hash();
    void clear_hash();
    int probe_hash(int side, uint64_t key, int depth, int ply_now, int alpha, int beta,
                   int& score, Move& move, int& threat, int* stored_depth = nullptr);
    void store_hash(int side, uint64_t key, int depth, int ply_now, int bound, int score,
                    const Move& move, int threat, int id);

    // ==== search/move_picker.cpp ====
    void init_picker(MovePicker& picker, const Move& hash_move, bool in_check);
    // Next move of the node at the current ply; false when every stage is exhausted.
    // score receives the ordering score the move carried (for the hash move, the capture
    // score it would have had in the capture stage, or its quiet score; 0 for a killer).
    bool next_move(MovePicker& picker, Move& move, int64_t& score);
    void pick_best(PlyRecord& record, int index);
    void record_cutoff(const Move& move, int depth);
    int capture_score(const Move& move, bool exchange_victim);

    // ==== search/quiesce.cpp ====
    int quiesce(int alpha, int beta);
    int see(const Move& move) const;

    // ==== search/search.cpp ====
    int search(int alpha, int beta, int depth, int null_ok);

    // ==== search/think.cpp ====
    Move think(int post);
    int root_search(int alpha, int beta, int depth);

    // ==== search/input.cpp ====
    void poll_input();
    void set_move_time();

    // ==== search/output.cpp ====
    void print_search_header();
    void print_root_progress(const Move& move, int number);
    void print_pv(int score, int flag, FILE* stream);
    void print_search_stats();

    // ==== eval/evaluate.cpp ====
    int evaluate(int alpha, int beta);
    void prepare_evaluation();
    void select_stage_tables();

    // ==== eval/pawns.cpp ====
    void allocate_pawn_hash();
    void clear_pawn_hash();
    int evaluate_pawns(PawnInfo& info);

    // ==== eval/recognizers.cpp ====
    void init_recognizers();
    void register_recognizer(Recognizer function, uint32_t a, uint32_t b);
    // Verdict of the recognizer of the material on the board; NO_VERDICT when it has none.
    int recognize(int& score) const;
    int no_recognizer(int& score) const;
    int recognize_kk(int& score) const;
    int recognize_knk(int& score) const;
    int recognize_kbk(int& score) const;
    int recognize_kbnk(int& score) const;
    int recognize_kqkp(int& score) const;
    int recognize_knkp(int& score) const;
    int recognize_kbp(int& score) const;
    int recognize_kpk(int& score) const;

    // ==== egtb/tablebase.cpp ====
    int init_tablebases();
    int probe_tablebases(int& score, int ply_now);

    // ==== protocol/command_loop.cpp ====
    void command_loop();
    int dispatch_command(const char* line);
    Move read_user_move(const char* text);  // the legal move a typed text names, or empty

    // ==== protocol/driver.cpp ====
    void engine_turn();
    int ponder(int post);
    static bool is_resign_score(int score, int threshold);  // -MATE_THRESHOLD..threshold

    // ==== book/book_store.cpp ====
    void clear_book();
    void clear_learning();
    bool load_book(const char* path);
    void save_book(const char* path);
    void merge_books(const char* path1, const char* path2);

    // ==== book/book_probe.cpp ====
    Move choose_book_move();  // weights the root moves of ply_records[0]; empty when none
    void show_book_moves();
    void learn_from_result(int outcome);  // 1 White won, 2 Black won, 3 a draw

    // ==== book/book_build.cpp ====
    void build_from_pgn(const char* path);    // "book cpgn": a new book from PGN games
    void build_from_lines(const char* path);  // "book cline": a new book from opening lines
};

// Shared move helpers (search/input.cpp).
bool same_move(const Move& a, const Move& b);  // from, to and promotion equal
bool input_waiting();                          // a line (or end of input) is waiting
// Reads one line from standard input without reading past its newline; at most size - 1
// characters (a longer line arrives in pieces). Returns the length, or -1 at end of input.
int read_line(char* buf, int size);
