// The main transposition table: sizing at start-up, clearing, and the probe and store rules
// with their two slots per side, mate-distance adjustment and search-age protection.
#include <algorithm>
#include <atomic>
#include <new>

#include "engine/engine.h"

namespace {

// Groups looked at for the UCI "hashfull" estimate.
constexpr uint32_t HASH_FULL_SAMPLE = 1000;

bool key_matches(const HashEntry& entry, uint32_t key_low, uint32_t key_high) {
    return entry.key_low == key_low && entry.key_high == key_high;
}

void write_entry(HashEntry& entry, uint32_t key_low, uint32_t key_high, int score, int depth,
                 const Move& move, uint8_t flags) {
    entry.key_low  = key_low;
    entry.key_high = key_high;
    entry.score    = static_cast<int16_t>(score);
    entry.depth    = static_cast<int8_t>(depth);
    entry.from     = move.from;
    entry.to       = move.to;
    entry.flags    = flags;
}

// The data word: score in bits 0-15, then depth, from, to, flags and age, a byte each.
uint64_t pack_data(const HashEntry& entry) {
    return uint64_t{static_cast<uint16_t>(entry.score)} |
           uint64_t{static_cast<uint8_t>(entry.depth)} << 16 |
           uint64_t{static_cast<uint8_t>(entry.from)} << 24 |
           uint64_t{static_cast<uint8_t>(entry.to)} << 32 | uint64_t{entry.flags} << 40 |
           uint64_t{static_cast<uint8_t>(entry.age)} << 48;
}

}  // namespace

// Relaxed order is enough: each word is read whole, and the key word tells whether the two
// belong together.
HashEntry HashSlot::load() const {
    const uint64_t data = data_word.load(std::memory_order_relaxed);
    const uint64_t key  = key_word.load(std::memory_order_relaxed) ^ data;
    HashEntry entry;
    entry.key_low  = static_cast<uint32_t>(key);
    entry.key_high = static_cast<uint32_t>(key >> 32);
    entry.score    = static_cast<int16_t>(data);
    entry.depth    = static_cast<int8_t>(data >> 16);
    entry.from     = static_cast<int8_t>(data >> 24);
    entry.to       = static_cast<int8_t>(data >> 32);
    entry.flags    = static_cast<uint8_t>(data >> 40);
    entry.age      = static_cast<int8_t>(data >> 48);
    return entry;
}

void HashSlot::store(const HashEntry& entry) {
    const uint64_t data = pack_data(entry);
    const uint64_t key  = uint64_t{entry.key_high} << 32 | entry.key_low;
    data_word.store(data, std::memory_order_relaxed);
    key_word.store(key ^ data, std::memory_order_relaxed);
}

void Engine::allocate_hash() {
    // 1. Fresh counter
    hash_table.hits = 0;

    // 2. Half a megabyte per unit, in 32 bits (which MAX_HASH_MB keeps the shift inside)
    int32_t size_mb = hash_table.size_mb;
    if (size_mb < 0) {
        size_mb = 0;
    } else if (size_mb > MAX_HASH_MB) {
        size_mb = MAX_HASH_MB;
    }
    const uint32_t request = static_cast<uint32_t>(size_mb) << 19;

    // 3-4. The smallest power of two of groups whose bytes exceed the request: the largest
    // power of two of megabytes not above size_mb
    uint64_t groups = 1;
    if (request >= sizeof(HashGroup)) {
        groups = 2;
        while (groups * sizeof(HashGroup) <= request) {
            groups <<= 1;
        }
    }

    // 5. Zeroed groups; a table that cannot be had shrinks to one group so probes stay safe
    hash_table.entries.reset(new (std::nothrow) HashGroup[groups]());
    if (!hash_table.entries) {
        print_message("Couldn't allocate memory for main hash table!\n");
        groups = 1;
        hash_table.entries.reset(new (std::nothrow) HashGroup[1]());
    }
    hash_table.group_mask = static_cast<uint32_t>(groups - 1);

    // 6. Size line
    print_message("MAIN HASH TABLE:%5d MB\n", static_cast<int>((groups * sizeof(HashGroup)) >> 20));
}

void Engine::clear_hash() {
    // A helper thread's engine borrows the table that other threads are searching with.
    if (hash_table.entries && hash_table.entries.get_deleter().owner) {
        const uint64_t groups = uint64_t{hash_table.group_mask} + 1;
        for (uint64_t i = 0; i < groups; ++i) {
            for (HashSlot& slot : hash_table.entries[i].slot) {
                slot.store(HashEntry{});
            }
        }
    }
}

int Engine::probe_hash(int side, uint64_t key, int depth, int ply_now, int alpha, int beta,
                       int& score, Move& move, int& threat, int* stored_depth) {
    if (!hash_table.entries) {
        return HASH_MISS;
    }

    // 1. Group and the two slots of this side
    const uint32_t key_low  = static_cast<uint32_t>(key);
    const uint32_t key_high = static_cast<uint32_t>(key >> 32);
    const HashGroup& group  = hash_table.entries[key_low & hash_table.group_mask];
    const HashEntry deep    = group.slot[2 + (side & 1)].load();
    const HashEntry always  = group.slot[side & 1].load();

    // 2. The depth-preferred slot first; only it reports its depth
    const HashEntry* entry = nullptr;
    if (key_matches(deep, key_low, key_high)) {
        entry = &deep;
        if (stored_depth != nullptr) {
            *stored_depth = deep.depth;
        }
    } else if (key_matches(always, key_low, key_high)) {
        entry = &always;
    } else {
        return HASH_MISS;
    }

    // 3. Count the hit
    ++hash_table.hits;

    // 4. Mates are stored as distance from the node that stored them
    int value = entry->score;
    if (value > MATE_THRESHOLD) {
        value -= ply_now;
    } else if (value < -MATE_THRESHOLD) {
        value += ply_now;
    }
    score = value;

    // 5. Move, threat and bound; the promotion sits in the top five bits of the signed byte
    move            = Move{};
    move.from       = entry->from;
    move.to         = entry->to;
    move.promotion  = static_cast<int8_t>(static_cast<int8_t>(entry->flags) >> 3);
    threat          = (entry->flags >> 2) & 1;
    const int bound = (entry->flags & 3) + 3;

    // 6. Deep enough for a cutoff
    const int entry_depth = entry->depth;
    if (entry_depth >= depth) {
        if (bound == BOUND_EXACT) {
            return BOUND_EXACT;
        }
        if (bound == BOUND_LOWER && value >= beta) {
            return BOUND_LOWER;
        }
        if (bound == BOUND_UPPER && alpha >= value) {
            return BOUND_UPPER;
        }
    } else if (bound == BOUND_EXACT && (value > MATE_THRESHOLD || value < -MATE_THRESHOLD)) {
        // 7. A proven mate holds at any depth
        return BOUND_EXACT;
    }

    // 8. A fail-low entry almost as deep as the null-move search would be
    const int reduction = depth > 8 ? 3 : 2;
    if (entry_depth >= depth - reduction && value < beta && bound == BOUND_UPPER) {
        return HASH_NO_NULL;
    }

    // 9. Found, no cutoff
    return HASH_FOUND;
}

void Engine::store_hash(int side, uint64_t key, int depth, int ply_now, int bound, int score,
                        const Move& move, int threat, int id) {
    if (!hash_table.entries) {
        return;
    }

    // 1. Group and the two slots of this side
    const uint32_t key_low  = static_cast<uint32_t>(key);
    const uint32_t key_high = static_cast<uint32_t>(key >> 32);
    HashGroup& group        = hash_table.entries[key_low & hash_table.group_mask];
    HashSlot& deep_slot     = group.slot[2 + (side & 1)];
    HashSlot& always_slot   = group.slot[side & 1];
    const HashEntry deep    = deep_slot.load();

    // 2. Mates as distance from this node
    int value = score;
    if (value > MATE_THRESHOLD) {
        value += ply_now;
    } else if (value < -MATE_THRESHOLD) {
        value -= ply_now;
    }

    // 3. Bound, threat and promotion packed into one byte
    const uint8_t flags = static_cast<uint8_t>(((bound - 3) & 3) | ((threat & 1) << 2) |
                                               ((move.promotion & 31) << 3));

    // 4. A deeper entry of this same search keeps its slot. Intentional: the age is compared
    // as the 8-bit value it is stored as, so the protection survives search id 127.
    const int8_t age = static_cast<int8_t>(id);
    if (depth < deep.depth && deep.age == age) {
        HashEntry always = always_slot.load();
        write_entry(always, key_low, key_high, value, depth, move, flags);
        always_slot.store(always);
        return;
    }

    // 5. Replace the depth-preferred entry, pushing the old one down unless it carried the
    // same move
    if (move.from != deep.from || move.to != deep.to) {
        HashEntry pushed = deep;
        pushed.age       = always_slot.load().age;
        always_slot.store(pushed);
    }
    HashEntry fresh = deep;
    write_entry(fresh, key_low, key_high, value, depth, move, flags);
    fresh.age = age;
    deep_slot.store(fresh);
}

int Engine::hash_full() const {
    if (!hash_table.entries) {
        return 0;
    }
    // Only the depth-preferred slots carry the id of the search that wrote them, so they are
    // the sample: both of each of the first thousand groups (fewer in a smaller table). An
    // empty slot has no key, which also keeps a fresh table at 0 when the id's low byte is 0.
    const uint32_t groups = std::min<uint32_t>(hash_table.group_mask, HASH_FULL_SAMPLE - 1) + 1;
    const int8_t age      = static_cast<int8_t>(search_id);
    int written           = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        for (int side = 0; side < 2; ++side) {
            const HashEntry deep = hash_table.entries[g].slot[2 + side].load();
            if (deep.age == age && (deep.key_low | deep.key_high) != 0) {
                ++written;
            }
        }
    }
    return static_cast<int>(static_cast<int64_t>(written) * 1000 / (2 * groups));
}
