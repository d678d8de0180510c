// The files that contribute rows to the format table, in the order the
// table lists them: the toolkit's formats first (their handlers are
// registered first, by wxInitAllImageHandlers), then each codec of our own.
// A new codec declares its rows function here and adds it to the list.
#pragma once

#include <vector>

#include "formats/FormatTable.h"

namespace mivora {

std::vector<FormatRow> ToolkitFormatRows();  // formats/ToolkitFormats.cpp
std::vector<FormatRow> WebpFormatRows();     // formats/WebpFormat.cpp
std::vector<FormatRow> HeifFormatRows();     // formats/HeifFormat.cpp
std::vector<FormatRow> JxlFormatRows();      // formats/JxlFormat.cpp

inline constexpr std::vector<FormatRow> (*kFormatRowSources[])() = {
    ToolkitFormatRows,
    WebpFormatRows,
    HeifFormatRows,
    JxlFormatRows,
};

}  // namespace mivora
