// The option tables behind the settings panel's combo boxes. An option is
// identified everywhere by its zero-based index in its table. The output
// formats are rows of the format table (formats/FormatTable.h:
// OutputFormats, in the order of their indices).
#pragma once

#include <cstddef>

#include "pixels/ColorOptions.h"

namespace mivora {

// Colour and orientation options (UTF-8).
inline constexpr const char* kColorNames[] = {
    "カラー変更なし",          // 0 no change
    "モノクロ(グレースケール)",  // 1 greyscale
    "淡い色",                  // 2 pale colours
    "色反転(ネガ)",            // 3 negative
    "左右反転",                // 4 mirror left-right
    "上下反転",                // 5 flip top-bottom
    "右90度回転",              // 6 quarter turn clockwise
};
static_assert(sizeof(kColorNames) / sizeof(kColorNames[0]) == kColorCount,
              "a name for every colour option");

// Where the affix goes (UTF-8).
inline constexpr const char* kAffixPositions[] = {"前へ", "後へ", "無し"};
inline constexpr std::size_t kAffixPositionCount = 3;

}  // namespace mivora
