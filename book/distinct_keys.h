// A count of distinct 64-bit keys in bounded memory, for the positions a book build could not
// store: a collection of millions of games can refuse tens of millions of positions, far more
// than should be held in memory at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

class DistinctKeys {
public:
    // Keys gather in a buffer of at most buffer_keys; a full one is sorted, its repeats are
    // dropped, and unless that freed half of it, it goes to a temporary file as a sorted run.
    // count() merges the runs and counts each key once.
    explicit DistinctKeys(size_t buffer_keys = 1u << 20);
    ~DistinctKeys();
    DistinctKeys(const DistinctKeys&)            = delete;
    DistinctKeys& operator=(const DistinctKeys&) = delete;

    void add(uint64_t key);
    uint64_t count();
    // False once keys had to be dropped (no memory and no temporary file): count() is then
    // only a lower bound.
    bool exact() const { return all_kept; }

private:
    bool make_room();
    void sort_buffer();
    bool write_run();
    uint64_t merged_count();

    size_t max_keys;
    std::unique_ptr<uint64_t[]> keys;
    size_t capacity = 0;
    size_t used     = 0;
    size_t sorted   = 0;  // keys[0..sorted) are sorted and without repeats
    FILE* runs_file = nullptr;
    std::unique_ptr<uint64_t[]> run_lengths;  // keys in each run, the runs one after another
    size_t run_capacity = 0;
    size_t runs         = 0;
    bool all_kept       = true;
};
