// Output names in name mode and serial mode.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "batch/OutputNaming.h"

namespace {

// Decodes each literal as UTF-8, so the Japanese rows reach the naming code as the intended
// characters.
wxString U(const char* utf8) { return wxString::FromUTF8(utf8); }

// The source extension is always replaced by ext. Position 0 puts the affix before the stem,
// position 1 puts it after the stem, and position 2 leaves it out. Positions 3 and -1 yield an
// empty name. For example, "photo.jpeg" with "s_" at position 1 becomes "photo" + "s_" + ".jpg",
// which gives "photos_.jpg".
TEST(OutputNaming, NameModeCases) {
    struct Case {
        const char* path;
        const char* ext;
        const char* affix;
        int position;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"/pics/photo.jpeg", "png", "s_", 0, "s_photo.png"},
        {"/pics/photo.jpeg", "jpg", "s_", 1, "photos_.jpg"},
        {"/pics/photo.jpeg", "tif", "s_", 2, "photo.tif"},
        {"/pics/photo.jpeg", "png", "s_", 3, ""},
        {"/pics/photo.jpeg", "png", "s_", -1, ""},
        // An empty affix makes the three positions agree.
        {"/pics/photo.jpeg", "png", "", 0, "photo.png"},
        {"/pics/photo.jpeg", "png", "", 1, "photo.png"},
        {"/pics/photo.jpeg", "png", "", 2, "photo.png"},
        // Only the last dot starts the extension; a dot in a folder does not count.
        {"/a/archive.tar.gz", "bmp", "", 2, "archive.tar.bmp"},
        {"/a/archive.tar.gz", "bmp", "x_", 1, "archive.tarx_.bmp"},
        {"/some.dir/README", "png", "s_", 0, "s_README.png"},
        {"photo.jpeg", "png", "s_", 0, "s_photo.png"},
        // A leading dot is part of the name for the toolkit, not an extension.
        {"/home/u/.hidden", "png", "s_", 0, "s_.hidden.png"},
        {"/my pics/holiday photo.PNG", "jpg", " small", 1, "holiday photo small.jpg"},
        {"/写真/猫 の 写真.jpeg", "png", "s_", 0, "s_猫 の 写真.png"},
        {"/写真/猫 の 写真.jpeg", "tif", "_縮小", 1, "猫 の 写真_縮小.tif"},
        {"/写真/猫 の 写真.jpeg", "bmp", "縮小", 2, "猫 の 写真.bmp"},
    };
    for (const Case& c : cases) {
        // Labels any failure with its row, since every row runs inside this one test.
        SCOPED_TRACE(std::string(c.path) + " affix '" + c.affix + "' position " +
                     std::to_string(c.position));
        const wxString name = mivora::NameModeFileName(U(c.path), U(c.ext), U(c.affix), c.position);
        // Compares UTF-8 bytes, so the expectations can stay plain char literals.
        EXPECT_EQ(name.utf8_string(), c.expected);
    }
}

// Numbers are zero-padded to at least `digits` characters, and the minus sign counts toward the
// width: -5 with 3 digits gives "-05". A width of zero or below pads nothing, and a number wider
// than `digits` is never cut.
TEST(OutputNaming, SerialNumberTextPadsLikePrintf) {
    struct Case {
        long long n;
        int digits;
        const char* expected;
    };
    // The INT_MIN and LLONG_MIN rows check that the most negative values still print in full.
    const std::vector<Case> cases = {
        {1, 2, "01"},     {98, 2, "98"},   {100, 2, "100"},  {7, 1, "7"},
        {0, 3, "000"},    {0, 1, "0"},     {5, 0, "5"},      {5, -4, "5"},
        {-5, 3, "-05"},   {-5, 2, "-5"},   {-5, 1, "-5"},    {-123, 2, "-123"},
        {INT_MAX, 12, "002147483647"},     {INT_MIN, 1, "-2147483648"},
        {LLONG_MIN, 1, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " with " + std::to_string(c.digits) + " digits");
        EXPECT_EQ(mivora::SerialNumberText(c.n, c.digits).ToStdString(), c.expected);
    }
    // Same text as the "%0<d>i" pattern wherever printf can be trusted with it.
    for (int n : {0, 1, 9, 10, 99, 12345, -1, -42, INT_MAX, INT_MIN})
        for (int digits = 1; digits <= 24; ++digits)
            EXPECT_EQ(mivora::SerialNumberText(n, digits), wxString::Format("%0*i", digits, n))
                << n << " with " << digits << " digits";
}

// With 10000 digits, 123 gets 9997 leading zeros, so its first non-zero character is at index
// 9997. For -7, the "-" and the "7" leave 9998 zeros between them.
TEST(OutputNaming, SerialNumberTextHandlesHugeDigitCounts) {
    const wxString text = mivora::SerialNumberText(123, 10000);
    ASSERT_EQ(text.length(), 10000u);
    EXPECT_EQ(text.find_first_not_of('0'), 9997u);
    EXPECT_TRUE(text.EndsWith("123"));

    const wxString negative = mivora::SerialNumberText(-7, 10000);
    ASSERT_EQ(negative.length(), 10000u);
    EXPECT_TRUE(negative.StartsWith("-0"));
    EXPECT_TRUE(negative.EndsWith("07"));
}

// The zero-padded counter takes the place of the source stem, and the affix follows the name-mode
// positions. Positions 2, 3 and -1 give the bare number. Starting at 98 with 2 digits yields "98",
// "99" and then "100", which grows past the digit count.
TEST(OutputNaming, SerialModeRuns) {
    struct Run {
        int start;
        int digits;
        const char* affix;
        int position;
        const char* ext;
        std::vector<const char*> expected;  // one name per file, counter + 1 each
    };
    const std::vector<Run> runs = {
        {1, 2, "s_", 0, "png", {"s_01.png", "s_02.png", "s_03.png"}},
        {98, 2, "s_", 2, "png", {"98.png", "99.png", "100.png"}},
        {7, 1, "_x", 1, "jpg", {"7_x.jpg"}},
        {9, 3, "", 0, "bmp", {"009.bmp", "010.bmp"}},
        {1, 2, "s_", 3, "tif", {"01.tif"}},
        {1, 2, "s_", -1, "tif", {"01.tif"}},
        {5, 2, "猫 の 写真 ", 0, "png", {"猫 の 写真 05.png"}},
        {5, 2, "_縮小", 1, "jpg", {"05_縮小.jpg"}},
    };
    for (const Run& r : runs) {
        for (std::size_t i = 0; i < r.expected.size(); ++i) {
            // The counter for the i-th file is start + i, widened to long long before the
            // addition.
            const long long n = r.start + static_cast<long long>(i);
            SCOPED_TRACE("number " + std::to_string(n) + " digits " + std::to_string(r.digits) +
                         " affix '" + r.affix + "' position " + std::to_string(r.position));
            const wxString name =
                mivora::SerialModeFileName(n, r.digits, U(r.affix), r.position, U(r.ext));
            EXPECT_EQ(name.utf8_string(), r.expected[i]);
        }
    }
}

}  // namespace
