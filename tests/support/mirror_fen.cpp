// The colour-mirrored FEN, shared by the suites that check that both colours are treated alike.
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace test {

// Reads the first four fields and drops any move counters. For example "4k3/8/8/8/8/8/4P3/4K3 w -
// -" becomes "4k3/4p3/8/8/8/8/8/4K3 b - -".
std::string mirror_fen(const std::string& fen) {
    std::istringstream in(fen);
    std::string placement, side, castling, ep;
    in >> placement >> side >> castling >> ep;
    std::vector<std::string> ranks;
    std::stringstream rows(placement);
    for (std::string row; std::getline(rows, row, '/');) {
        ranks.push_back(row);
    }
    std::string out;
    for (auto it = ranks.rbegin(); it != ranks.rend(); ++it) {
        for (char c : *it) {
            // The cctype functions need a value in unsigned char range; a negative char would be
            // undefined behaviour.
            const unsigned char u = static_cast<unsigned char>(c);
            out += std::isupper(u) ? char(std::tolower(u)) : char(std::toupper(u));
        }
        out += it + 1 == ranks.rend() ? "" : "/";
    }
    std::string rights;
    for (char c : castling) {
        const unsigned char u = static_cast<unsigned char>(c);
        // KQkq turns into kqKQ, so the order of the letters changes too.
        rights += c == '-' ? c : (std::isupper(u) ? char(std::tolower(u)) : char(std::toupper(u)));
    }
    // A lone "-" is left as it is, while e3 becomes e6.
    if (ep.size() == 2) {
        ep[1] = ep[1] == '3' ? '6' : '3';
    }
    return out + " " + (side == "w" ? "b" : "w") + " " + rights + " " + ep;
}

}  // namespace test
