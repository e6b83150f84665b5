// Replays the stored inputs of one fuzz target (a folder of tests/fuzz/corpus/) through the
// target's own entry points, without libFuzzer and with any compiler, so that every finding
// kept in the corpus stays a regression test of the ordinary suite, in every build. A failed
// check aborts as under the fuzzer; each input is named on standard error before it runs.
//     <target>_replay CORPUS_FOLDER
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    // Every input is read before the target starts, since its start may change directory.
    std::vector<std::pair<std::string, std::string>> inputs;
    std::error_code error;
    for (std::filesystem::directory_iterator it(argv[1], error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_regular_file()) {
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        inputs.emplace_back(it->path().string(),
                            std::string(std::istreambuf_iterator<char>(in), {}));
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], it->path().c_str());
            return 2;
        }
    }
    // An empty or missing folder would pass without testing anything.
    if (error || inputs.empty()) {
        std::fprintf(stderr, "%s: no inputs in %s\n", argv[0], argv[1]);
        return 2;
    }
    std::sort(inputs.begin(), inputs.end());
    LLVMFuzzerInitialize(&argc, &argv);
    for (const auto& [name, bytes] : inputs) {
        std::fprintf(stderr, "%s\n", name.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
    return 0;
}
