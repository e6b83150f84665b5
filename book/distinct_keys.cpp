// Counting distinct keys in bounded memory: sorted runs of unique keys, spilled to a
// temporary file, merged at the end.
#include "book/distinct_keys.h"

#include <algorithm>
#include <new>

#include "engine/platform.h"

namespace {

constexpr size_t FIRST_CAPACITY = 4096;  // most builds refuse few positions, or none
constexpr size_t CURSOR_KEYS    = 1024;  // keys read at a time from each run while merging

// One run being read during the merge: its keys not yet read from the file, and a chunk of
// them in memory. The buffer's own keys are a run that is all in memory already.
struct Cursor {
    const uint64_t* chunk = nullptr;
    size_t at             = 0;
    size_t loaded         = 0;
    uint64_t offset       = 0;  // in keys, of the next key still in the file
    uint64_t left         = 0;  // keys still in the file
    std::unique_ptr<uint64_t[]> storage;

    bool done() const { return at == loaded && left == 0; }
    uint64_t key() const { return chunk[at]; }
};

bool refill(Cursor& c, FILE* file) {
    if (c.at < c.loaded || c.left == 0) {
        return true;
    }
    const size_t n = c.left < CURSOR_KEYS ? static_cast<size_t>(c.left) : CURSOR_KEYS;
    if (fseeko(file, static_cast<off_t>(c.offset * sizeof(uint64_t)), SEEK_SET) != 0 ||
        fread(c.storage.get(), sizeof(uint64_t), n, file) != n) {
        return false;
    }
    c.chunk  = c.storage.get();
    c.at     = 0;
    c.loaded = n;
    c.offset += n;
    c.left -= n;
    return true;
}

// A binary heap of cursor indices, smallest current key on top.
void sift_down(size_t* heap, size_t size, size_t i, const Cursor* cursors) {
    for (;;) {
        size_t least = i;
        for (const size_t child : {2 * i + 1, 2 * i + 2}) {
            if (child < size && cursors[heap[child]].key() < cursors[heap[least]].key()) {
                least = child;
            }
        }
        if (least == i) {
            return;
        }
        std::swap(heap[i], heap[least]);
        i = least;
    }
}

}  // namespace

DistinctKeys::DistinctKeys(size_t buffer_keys) : max_keys(buffer_keys < 2 ? 2 : buffer_keys) {}

DistinctKeys::~DistinctKeys() {
    if (runs_file != nullptr) {
        fclose(runs_file);
    }
}

void DistinctKeys::add(uint64_t key) {
    if (used == capacity && !make_room()) {
        all_kept = false;
        return;
    }
    keys[used++] = key;
}

// Room for one more key: a larger buffer while the bound allows, then repeats dropped, then
// the buffer written out as a run; past the bound only when no run can be written.
bool DistinctKeys::make_room() {
    if (capacity == max_keys) {
        sort_buffer();
        if (used <= capacity / 2 || write_run()) {
            return true;
        }
    }
    const size_t wanted = capacity == 0         ? std::min(FIRST_CAPACITY, max_keys)
                          : capacity < max_keys ? std::min(2 * capacity, max_keys)
                                                : 2 * capacity;
    std::unique_ptr<uint64_t[]> larger(new (std::nothrow) uint64_t[wanted]);
    if (larger == nullptr) {
        sort_buffer();
        return used < capacity;
    }
    std::copy(keys.get(), keys.get() + used, larger.get());
    keys     = std::move(larger);
    capacity = wanted;
    return true;
}

// Sorting only what was added since the last time, then merging the two sorted parts, keeps
// a buffer of many repeats from being sorted whole again and again.
void DistinctKeys::sort_buffer() {
    uint64_t* first = keys.get();
    std::sort(first + sorted, first + used);
    std::inplace_merge(first, first + sorted, first + used);
    used   = static_cast<size_t>(std::unique(first, first + used) - first);
    sorted = used;
}

bool DistinctKeys::write_run() {
    if (runs_file == nullptr) {
        runs_file = temporary_file();
        if (runs_file == nullptr) {
            return false;
        }
    }
    if (runs == run_capacity) {
        const size_t wanted = run_capacity == 0 ? 16 : 2 * run_capacity;
        std::unique_ptr<uint64_t[]> larger(new (std::nothrow) uint64_t[wanted]);
        if (larger == nullptr) {
            return false;
        }
        std::copy(run_lengths.get(), run_lengths.get() + runs, larger.get());
        run_lengths  = std::move(larger);
        run_capacity = wanted;
    }
    if (fseeko(runs_file, 0, SEEK_END) != 0 ||
        fwrite(keys.get(), sizeof(uint64_t), used, runs_file) != used || fflush(runs_file) != 0) {
        return false;
    }
    run_lengths[runs++] = used;
    used                = 0;
    sorted              = 0;
    return true;
}

uint64_t DistinctKeys::count() {
    if (used > 0) {
        sort_buffer();
    }
    return runs == 0 ? used : merged_count();
}

// A k-way merge of the runs and the buffer, counting each key once.
uint64_t DistinctKeys::merged_count() {
    const size_t n = runs + 1;
    std::unique_ptr<Cursor[]> cursors(new (std::nothrow) Cursor[n]);
    std::unique_ptr<size_t[]> heap(new (std::nothrow) size_t[n]);
    if (cursors == nullptr || heap == nullptr) {
        all_kept = false;
        return used;
    }
    uint64_t offset = 0;
    for (size_t i = 0; i < runs; ++i) {
        const uint64_t chunk = run_lengths[i] < CURSOR_KEYS ? run_lengths[i] : CURSOR_KEYS;
        cursors[i].storage.reset(new (std::nothrow) uint64_t[chunk]);
        cursors[i].offset = offset;
        cursors[i].left   = run_lengths[i];
        offset += run_lengths[i];
        if (cursors[i].storage == nullptr || !refill(cursors[i], runs_file)) {
            all_kept = false;
            return used;
        }
    }
    cursors[runs].chunk  = keys.get();
    cursors[runs].loaded = used;

    size_t size = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!cursors[i].done()) {
            heap[size++] = i;
        }
    }
    for (size_t i = size; i-- > 0;) {
        sift_down(heap.get(), size, i, cursors.get());
    }
    uint64_t distinct = 0;
    uint64_t last     = 0;
    while (size > 0) {
        Cursor& c          = cursors[heap[0]];
        const uint64_t key = c.key();
        if (distinct == 0 || key != last) {
            ++distinct;
            last = key;
        }
        ++c.at;
        if (!refill(c, runs_file)) {
            all_kept = false;
            return distinct;
        }
        if (c.done()) {
            heap[0] = heap[--size];
        }
        sift_down(heap.get(), size, 0, cursors.get());
    }
    return distinct;
}
