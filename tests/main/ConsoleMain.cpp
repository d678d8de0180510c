// Test entry for the tests that need no display (the core's and the
// command-line program's): initialises the toolkit's base and every image
// handler, then runs the GoogleTest cases.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/init.h>

#include "formats/ModernFormats.h"
#include "support/Locale.h"
#include "TestHelpers.h"

int main(int argc, char** argv) {
    mivora::EnsureUtf8Locale();
    mivora::test::UseTestWorker();
    ::testing::InitGoogleTest(&argc, argv);
    wxInitializer init;
    if (!init.IsOk()) return 2;
    mivora::InitImageHandlers();
    return RUN_ALL_TESTS();
}
