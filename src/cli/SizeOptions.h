// The values of the command line's options that shape the picture around
// its size rule: colours, crops, aspect ratios, and the optional values of
// --trim and --sharpen. (The gravity is a named setting of CommandLine.cpp.)
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include "pixels/SizeRule.h"
#include "settings/RunSettings.h"
#include "settings/SettingsSchema.h"

class wxCmdLineParser;

namespace mivora::cli {

// The range of the schema's row of `member`: the compound values (WxH, K/N,
// W:H, N%) are checked, and their messages written, with the ranges the
// rows give.
const SettingRow& RangeOf(const char* member);

// Decimal digits only (no sign, no spaces), within `row`'s range.
bool ParseNumberIn(const wxString& digits, const SettingRow& row, int& out);

// #rrggbb, #rrggbbaa (hexadecimal, either case), white, black, transparent.
bool ParseColour(const wxString& text, Rgba& colour);

// WxH+X+Y: a size and an offset, in the ranges of the crop's rows.
bool ParseCrop(const wxString& text, Region& crop);

// W:H, each in the range of the aspect's rows.
bool ParseAspect(const wxString& text, int& width, int& height);

// The default values of the options whose value may be left out.
inline constexpr int kDefaultTrimTolerance = 10;
inline constexpr int kDefaultSharpenAmount = 50;

// `args` with a bare --trim or --sharpen (before any "--") given its default
// value (--trim=10), so that the parser, which knows no optional values,
// takes them; a value is given with '=' (--trim=20), as with getopt's
// optional arguments.
wxArrayString WithOptionalValues(const wxArrayString& args);

// What the messages that refuse a size add: the options that take print
// units, and the units.
wxString PrintUnitOptions();

// The value of a size option (--size, --fit, --fill, --pad, --long-edge,
// --crop: WxH, WxH+X+Y or one length) with its lengths in cm, mm or in
// turned into pixels at `dpi` (10x15cm: each side in cm; an offset in its
// own unit or the size's); a value in pixels is left as it is, one that is
// no size at all for the option's own message. False with a usage error for
// print units without --dpi, or a length in them that is none.
bool PrintSizeInPixels(const char* name, const wxString& text, int dpi, wxString& pixels,
                       wxString& error);

// The options of the size rules that cut and extend (--fill, --pad) and
// those that shape the picture around any rule (--gravity, --background,
// --crop, --aspect, --trim, --sharpen), for the usage text.
void DescribeFramingOptions(wxCmdLineParser& parser);
// Their values into `settings` (its format and size rule already chosen),
// or false with a usage error: a malformed value, a background without
// --pad, or a transparent one for a format without alpha.
bool MapFramingOptions(const wxCmdLineParser& parser, RunSettings& settings, wxString& error);

// The usage error of the first problem the core's checks find in
// `settings` (batch/SettingChecks.h), which the window refuses too; empty
// when there is none.
wxString SettingsProblem(const RunSettings& settings);

}  // namespace mivora::cli
