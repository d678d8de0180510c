// The option tables behind the settings panel's combo boxes. An option is
// identified everywhere by its zero-based index in its table.
#pragma once

#include <cstddef>

namespace mivora {

// Output formats: display names and the extensions that select the saver.
inline constexpr const char* kFormatNames[] = {"PNG", "JPEG", "BITMAP", "TIFF", "WebP", "AVIF"};
inline constexpr const char* kFormatExts[] = {"png", "jpg", "bmp", "tif", "webp", "avif"};
inline constexpr std::size_t kFormatCount = 6;
// Whether the output format of `index` holds transparency (PNG, TIFF, WebP,
// AVIF do; JPEG and BMP are flattened onto white).
inline constexpr bool FormatHoldsAlpha(int index) { return index != 1 && index != 2; }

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
inline constexpr std::size_t kColorCount = 7;

// Where the affix goes (UTF-8).
inline constexpr const char* kAffixPositions[] = {"前へ", "後へ", "無し"};
inline constexpr std::size_t kAffixPositionCount = 3;

}  // namespace mivora
