// Test entry for the command-line program's tests: the toolkit's base and its
// image handlers, for making the source images and reading the results.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/init.h>

#include "Locale.h"

int main(int argc, char** argv) {
    mivora::EnsureUtf8Locale();
    ::testing::InitGoogleTest(&argc, argv);
    wxInitializer init;
    if (!init.IsOk()) return 2;
    wxInitAllImageHandlers();
    return RUN_ALL_TESTS();
}
