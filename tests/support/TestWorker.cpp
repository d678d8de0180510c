#include <cstdlib>

#include "TestHelpers.h"

namespace mivora::test {

void UseTestWorker() {
    // The shipped worker has no failure hooks; the tests drive the test
    // build of it, unless a run names another (the sanitizer stage does).
    setenv("MIVORA_WORKER", MIVORA_TEST_WORKER, 0);
}

}  // namespace mivora::test
