// Kept apart from the other fixtures so that suites which never start a whole engine do not
// link every subsystem.
#include "tests/support/test_support.h"

namespace test {

std::unique_ptr<Engine> started_engine() {
    auto engine = std::make_unique<Engine>();
    StdoutCapture capture;
    engine->start_up();
    capture.text();
    return engine;
}

}  // namespace test
