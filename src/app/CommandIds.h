// The window's command identifiers come from here, in named blocks laid end
// to end: each block declares its size and begins where the one before it
// ends, and each menu numbers its items from the start of its own block and
// checks that they fit. No two commands can share an identifier, and a menu
// that grows past its block stops the build instead of taking another
// menu's items. The presets' items, made at run time, draw from the last
// block, the largest, which nothing else uses.
#pragma once

#include <cstddef>
#include <iterator>

#include <wx/defs.h>

namespace mivora::app {

struct CommandBlock {
    int first;
    int size;
    constexpr int End() const { return first + size; }  // one past the last
    constexpr int Last() const { return End() - 1; }
    constexpr bool Holds(int id) const { return id >= first && id < End(); }
};

// A block of `size` identifiers right after `before`.
constexpr CommandBlock After(CommandBlock before, int size) { return {before.End(), size}; }

// 終了, Home and About, whose identifiers 6001-6003 are the window's oldest.
inline constexpr CommandBlock kFrameCommands{6001, 3};
// The ファイル menu's other items.
inline constexpr CommandBlock kFileCommands = After(kFrameCommands, 16);
// The source list's context menu.
inline constexpr CommandBlock kListCommands = After(kFileCommands, 16);
// The 設定 menu's own items (reading, sampling, remembering) and the naming items.
inline constexpr CommandBlock kSettingsCommands = After(kListCommands, 32);
// 設定 → サイズと画質's size rules (SizeMenus.h).
inline constexpr CommandBlock kSizeCommands = After(kSettingsCommands, 32);
// The output files' items (OutputMenu.h).
inline constexpr CommandBlock kOutputCommands = After(kSizeCommands, 32);
// The items of the output formats' settings in 出力形式の設定, made from the
// format table's declarations when the menu is built (OutputMenu.h).
inline constexpr CommandBlock kFormatCommands = After(kOutputCommands, 128);
// プリセット's save and delete.
inline constexpr CommandBlock kPresetMenuCommands = After(kFormatCommands, 8);
// One item a preset, made when the menu is built: the last block.
inline constexpr CommandBlock kPresetCommands = After(kPresetMenuCommands, 1000);

inline constexpr CommandBlock kCommandBlocks[] = {
    kFrameCommands,  kFileCommands,   kListCommands,       kSettingsCommands,
    kSizeCommands,   kOutputCommands, kFormatCommands,     kPresetMenuCommands,
    kPresetCommands,
};

// The ファイル menu's block in parts: the source list's items
// (SourceListEditing.h), the output folder's (OutputFolder.h), then the
// result preview's (ResultPreviewMenu.h).
inline constexpr CommandBlock kSourceFileCommands{kFileCommands.first, 6};
inline constexpr CommandBlock kOutFolderCommands = After(kSourceFileCommands, 5);
inline constexpr CommandBlock kResultPreviewCommands = After(kOutFolderCommands, 5);
static_assert(kResultPreviewCommands.End() == kFileCommands.End());

// The 設定 block in parts: the window's own items (Mivora.h), then the
// naming items (NamingMenu.h).
inline constexpr CommandBlock kFrameSettingsCommands{kSettingsCommands.first, 24};
inline constexpr CommandBlock kNamingCommands = After(kFrameSettingsCommands, 8);
static_assert(kNamingCommands.End() == kSettingsCommands.End());

// True when a block's enumeration, whose first member is the block's first
// identifier and whose member `end` follows its last, fits in it.
constexpr bool Fits(CommandBlock block, int end) { return end > block.first && end <= block.End(); }

namespace detail {
constexpr bool LaidEndToEnd() {
    for (std::size_t i = 0; i < std::size(kCommandBlocks); ++i) {
        if (kCommandBlocks[i].size <= 0) return false;
        if (i > 0 && kCommandBlocks[i].first != kCommandBlocks[i - 1].End()) return false;
    }
    return true;
}
}  // namespace detail

// Above the toolkit's own identifiers (wxID_OK and its kind) and below none
// of the ones it makes (those are negative).
static_assert(kCommandBlocks[0].first > wxID_HIGHEST);
static_assert(detail::LaidEndToEnd(), "command blocks overlap or leave a gap");
static_assert(kCommandBlocks[std::size(kCommandBlocks) - 1].first == kPresetCommands.first &&
                  kPresetCommands.size >= 1000,
              "the presets' block is the last and large");

}  // namespace mivora::app
