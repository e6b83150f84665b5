// Text helpers shared by the suites that build large inputs from small fixtures.
#include "tests/support/test_support.h"

namespace test {

std::string repeated(const std::string& text, int times) {
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

}  // namespace test
