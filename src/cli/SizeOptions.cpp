/*
 * Turns the text of the framing options, and of sizes given in cm, mm or in, into values of
 * RunSettings, and writes their usage text and error messages. Every number is checked by
 * ParseNumberIn against a row of the settings schema, so the help text, the messages and the
 * checks all take their bounds from the same rows. PrintSizeInPixels rewrites a size in print
 * units as pixel text, which the pixel parsers (ParseCrop here) then read. MapFramingOptions needs
 * the dpi and the size rule already set in the settings, and it stops at the first bad option with
 * its message in `error`.
 */
#include "SizeOptions.h"

#include <wx/cmdline.h>
#include <wx/intl.h>

#include <vector>

#include "batch/SettingChecks.h"
#include "formats/FormatTable.h"
#include "settings/Units.h"
#include "settings/SettingsSchema.h"
#include "support/FileNames.h"

namespace mivora::cli {

namespace {

// Gives the value of one hexadecimal digit in either case, or -1 for any other character;
// ParseColour treats -1 as a malformed colour.
int HexDigit(wxUniChar c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a') + 10;
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A') + 10;
    return -1;
}

}  // namespace

// Looks up the row by the member's name. The compound parsers and their messages take their low
// and high bounds from this row.
const SettingRow& RangeOf(const char* member) { return *FindSetting(member); }

bool ParseNumberIn(const wxString& digits, const SettingRow& row, int& out) {
    // More digits than any range holds would overflow the conversion.
    if (digits.empty() || digits.length() > 9) return false;
    // Only the characters 0 to 9 pass, so a sign, a space or a point makes the whole value fail.
    for (const wxUniChar c : digits)
        if (c < '0' || c > '9') return false;
    unsigned long value = 0;
    // Nine digits always fit in a long, so the casts keep the value. For example, "0300" with a
    // range of 1 to 5000 gives 300. A value outside low..high leaves `out` unchanged.
    if (!digits.ToULong(&value) || static_cast<long>(value) < row.low ||
        static_cast<long>(value) > row.high)
        return false;
    out = static_cast<int>(value);
    return true;
}

wxString PrintUnitOptions() {
    return _("with --dpi, --size, --fit, --fill, --pad, --long-edge and --crop also take cm, mm "
             "and in (for example --fill 10x15cm --dpi 300)");
}

namespace {

// `text` (WxH, WxH+X+Y or one length) with its lengths in print units as
// pixels at `dpi`; `printUnits` says whether it had any. False when it has
// print units and there is no dpi, or one of them is no length.
bool LengthsInPixels(const wxString& text, int dpi, wxString& pixels, bool& printUnits) {
    // W, H, X and Y of WxH, WxH+X+Y or a single length; a side without a
    // unit takes the unit of the size (10x15cm is 10 cm by 15 cm), an offset
    // its own or the size's.
    printUnits = false;
    // With '\0' as the escape, no character is special. An empty text gives no parts and is passed
    // back as it is.
    const wxArrayString parts = wxSplit(text, '+', '\0');
    if (parts.empty()) {
        pixels = text;
        return true;
    }
    wxArrayString sides;
    // Only the first part can hold the size, and 'X' is found as well as 'x'. Without either, the
    // first part is a single length.
    const int separator = parts[0].Lower().Find('x');
    if (separator == wxNOT_FOUND) {
        sides.Add(parts[0]);
    } else {
        sides.Add(parts[0].Left(separator));
        sides.Add(parts[0].Mid(separator + 1));
    }
    PrintUnit sizeUnit = PrintUnit::Pixels;
    std::vector<PrintUnit> units;
    wxArrayString numbers;
    // Walks the sides first, then the offsets (the parts after the first). "10x15cm+1+2" gives
    // four pieces, 10, 15, 1 and 2, with cm as the size's unit, because the last side that names a
    // unit sets it.
    for (std::size_t i = 0; i < sides.size() + parts.size() - 1; ++i) {
        wxString number = i < sides.size() ? sides[i] : parts[i - sides.size() + 1];
        const PrintUnit unit = TakePrintUnit(number);
        if (i < sides.size() && unit != PrintUnit::Pixels) sizeUnit = unit;
        units.push_back(unit);
        numbers.Add(number);
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        // A non-empty piece with no unit takes the size's unit. So 10x15cm is in cm on both sides,
        // and its offsets 1 and 2 are in cm too. An empty piece stays as it is.
        if (units[i] == PrintUnit::Pixels && !numbers[i].empty()) units[i] = sizeUnit;
        if (units[i] != PrintUnit::Pixels) printUnits = true;
    }
    // A value given only in pixels is returned exactly as typed, for the option's own parser to
    // judge.
    if (!printUnits) {
        pixels = text;
        return true;
    }
    // Print units without a dpi fail here. PrintSizeInPixels tells this case apart by looking at
    // the dpi.
    if (dpi <= 0) return false;
    wxArrayString converted;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // Empty pieces and pieces in pixels are copied as text. The other pieces become pixel
        // counts from PrintLengthPixels.
        if (numbers[i].empty() || units[i] == PrintUnit::Pixels) {
            converted.Add(numbers[i]);
            continue;
        }
        const long long value = PrintLengthPixels(numbers[i], units[i], dpi);
        // An offset of 0 cm is 0 pixels; any other length is at least one.
        if (value == 0 && !(i >= sides.size() && numbers[i].find_first_not_of("0.") == wxString::npos))
            return false;
        converted.Add(wxString::Format("%lld", value));
    }
    // Rebuilds the value in the same shape: the width, then "x" and the height when there were two
    // sides, then each offset after a '+'.
    pixels = converted[0];
    if (sides.size() == 2) pixels << "x" << converted[1];
    for (std::size_t i = sides.size(); i < converted.size(); ++i) pixels << "+" << converted[i];
    return true;
}

}  // namespace

// LengthsInPixels fails only after it has found print units. So when a dpi is present, the second
// message covers a length that comes to zero pixels or that PrintLengthPixels refuses.
bool PrintSizeInPixels(const char* name, const wxString& text, int dpi, wxString& pixels,
                       wxString& error) {
    bool printUnits = false;
    if (LengthsInPixels(text, dpi, pixels, printUnits)) return true;
    if (printUnits && dpi <= 0) {
        error = wxString::Format(_("option '--%s': '%s' is in print units, which need --dpi; "
                                   "%s"),
                                 name, text, PrintUnitOptions());
        return false;
    }
    error = wxString::Format(_("option '--%s': '%s' is not a size in print units (for "
                               "example 10x15cm, 100x150mm or 4x6in)"),
                             name, text);
    return false;
}

bool ParseColour(const wxString& text, Rgba& colour) {
    // The colour names match in either case. "transparent" is white with zero alpha.
    if (text.IsSameAs("white", false)) return colour = Rgba{255, 255, 255, 255}, true;
    if (text.IsSameAs("black", false)) return colour = Rgba{0, 0, 0, 255}, true;
    if (text.IsSameAs("transparent", false)) return colour = Rgba{255, 255, 255, 0}, true;
    // Only #rrggbb (7 characters) and #rrggbbaa (9 characters) pass. Alpha stays 255 when it is
    // left out.
    if (!text.StartsWith("#") || (text.length() != 7 && text.length() != 9)) return false;
    unsigned char channels[4] = {0, 0, 0, 255};
    // Reads the digit pairs at positions 1-2, 3-4 and so on until the text ends: three channels
    // for 7 characters, four for 9. For example, "#ff8000" gives 255, 128 and 0, with alpha 255.
    for (std::size_t i = 0; 1 + 2 * i < text.length(); ++i) {
        const int high = HexDigit(text[1 + 2 * i]), low = HexDigit(text[2 + 2 * i]);
        if (high < 0 || low < 0) return false;
        channels[i] = static_cast<unsigned char>(16 * high + low);
    }
    // `colour` is written only after every digit has proved valid.
    colour = Rgba{channels[0], channels[1], channels[2], channels[3]};
    return true;
}

bool ParseCrop(const wxString& text, Region& crop) {
    // WxH+X+Y: the size before the first '+', the offsets after it.
    const wxArrayString parts = wxSplit(text, '+', '\0');
    // The value must have exactly one size and two offsets, so "800x600+100" and a value with a
    // fourth part both fail.
    if (parts.size() != 3) return false;
    const int x = parts[0].Lower().Find('x');
    if (x == wxNOT_FOUND) return false;
    // Parses into a local, so `crop` keeps its old value when any of the four numbers is outside
    // its row's range.
    Region parsed;
    if (!ParseNumberIn(parts[0].Left(x), RangeOf("cropWidth"), parsed.width) ||
        !ParseNumberIn(parts[0].Mid(x + 1), RangeOf("cropHeight"), parsed.height) ||
        !ParseNumberIn(parts[1], RangeOf("cropX"), parsed.x) ||
        !ParseNumberIn(parts[2], RangeOf("cropY"), parsed.y))
        return false;
    crop = parsed;
    return true;
}

bool ParseAspect(const wxString& text, int& width, int& height) {
    // Splits at the first colon, so "16:9:1" fails because "9:1" is not all digits.
    const int colon = text.Find(':');
    if (colon == wxNOT_FOUND) return false;
    int w = 0, h = 0;
    if (!ParseNumberIn(text.Left(colon), RangeOf("aspectWidth"), w) ||
        !ParseNumberIn(text.Mid(colon + 1), RangeOf("aspectHeight"), h))
        return false;
    // Both outputs are set together, and only on success.
    width = w;
    height = h;
    return true;
}

wxArrayString WithOptionalValues(const wxArrayString& args) {
    wxArrayString out;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const wxString& arg = args[i];
        // The first argument is always copied. After "--", every argument, including the "--"
        // itself, is copied unchanged, so a file named --trim is never rewritten.
        if (i > 0 && options && arg == "--") options = false;
        // Only the bare forms are rewritten. "--trim=20" passes as given, but "--trim 20" becomes
        // "--trim=10" followed by 20 as a separate argument, so a value needs '='.
        if (i > 0 && options && arg == "--trim")
            out.Add(wxString::Format("--trim=%d", kDefaultTrimTolerance));
        else if (i > 0 && options && arg == "--sharpen")
            out.Add(wxString::Format("--sharpen=%d", kDefaultSharpenAmount));
        else
            out.Add(arg);
    }
    return out;
}

namespace {

// The outputs whose format holds transparency, by their first names, listed
// in the user's language.
wxString FormatsWithAlpha() { return mivora::FormatsWithAlpha(false, _(", ")); }

}  // namespace

void DescribeFramingOptions(wxCmdLineParser& parser) {
    // The help texts insert the schema's range text, so they show the same bounds that the parsers
    // enforce.
    const auto range = [](const char* member) { return RangeOf(member).RangeText(); };
    parser.AddOption("", "fill",
                     _("scale to cover WxH keeping the aspect ratio, then cut to exactly WxH (the "
                       "part --gravity says), e.g. 320x320"));
    parser.AddOption("", "pad",
                     _("fit inside WxH keeping the aspect ratio, then extend to exactly WxH with "
                       "--background, placed by --gravity"));
    parser.AddOption("", "background",
                     // TRANSLATORS: %s lists the formats that hold transparency.
                     wxString::Format(_("the colour --pad extends with: #rrggbb, #rrggbbaa, "
                                        "white, black, transparent (transparency needs %s); "
                                        "default white"),
                                      FormatsWithAlpha()));
    parser.AddOption("", "crop",
                     // TRANSLATORS: the ranges of the sides, then of the offsets.
                     wxString::Format(_("first cut WxH+X+Y (pixels of the upright source; sides "
                                        "%s, offsets %s) out of each source, e.g. "
                                        "800x600+100+50"),
                                      range("cropWidth"), range("cropX")));
    parser.AddOption("", "aspect",
                     wxString::Format(_("cut the largest part of the ratio W:H (each %s, e.g. "
                                        "16:9), placed by --gravity, before the size rule"),
                                      range("aspectWidth")));
    parser.AddOption("", "trim",
                     // TRANSLATORS: the range of the tolerance, then its default.
                     wxString::Format(_("cut away the border of the top-left corner's colour "
                                        "before the size rule; --trim=N: within N levels (%s; "
                                        "default %d)"),
                                      range("trim"), kDefaultTrimTolerance));
    parser.AddOption("", "sharpen",
                     // TRANSLATORS: the range of the amount, then its default.
                     wxString::Format(_("a mild unsharp mask after a downscale; --sharpen=N: its "
                                        "amount in percent (%s; default %d)"),
                                      range("sharpen"), kDefaultSharpenAmount));
}

wxString SettingsProblem(const RunSettings& settings) {
    const SettingCheck check = CheckRunSettings(settings);
    // Turns the first problem reported by CheckRunSettings into a usage message.
    // SettingProblem::None falls through to the empty result.
    switch (check.problem) {
        case SettingProblem::None:
            break;
        case SettingProblem::OutOfRange: {
            const SettingRow& row = RangeOf(check.member);
            // The offending value is read back from the settings through the row's getter. A row
            // that has an option is named as --option; a row without one (a setting from a preset)
            // is named by its member.
            const long value = row.get(settings);
            if (row.option)
                return wxString::Format(_("option '--%s' must be %ld to %ld, not %ld"),
                                        row.option, row.low, row.high, value);
            // TRANSLATORS: a setting's name (from a preset), its range and its value.
            return wxString::Format(_("the setting '%s' must be %ld to %ld, not %ld"), row.member,
                                    row.low, row.high, value);
        }
        case SettingProblem::AffixSeparator:
            return wxString::Format(_("option '--affix': '%s' contains '/'; the affix is a part "
                                      "of the file name, not a folder"),
                                    DisplayFileName(settings.affix));
        case SettingProblem::NameTemplate:
            // The template's own problem text comes from the check's detail.
            return wxString::Format(_("option '--%s': %s"), "name", check.detail);
        case SettingProblem::TransparentPad:
            // The format's label comes from the output format chosen by `formatIndex`.
            return wxString::Format(_("option '--background': the format %s holds no "
                                      "transparency; choose %s, or an opaque colour"),
                                    OutputFormat(settings.formatIndex)->label,
                                    FormatsWithAlpha());
    }
    return wxString();
}

bool MapFramingOptions(const wxCmdLineParser& parser, RunSettings& settings, wxString& error) {
    Framing& framing = settings.framing;
    wxString value;
    // Options are mapped in a fixed order, and the first bad one stops the rest; fields mapped
    // before it keep their new values. ParseAspect sets the sides only on success.
    if (parser.Found("aspect", &value) &&
        !ParseAspect(value, framing.aspectWidth, framing.aspectHeight)) {
        error = wxString::Format(_("option '--aspect': '%s' is not W:H with each side %ld to "
                                   "%ld (for example 16:9)"),
                                 value, RangeOf("aspectWidth").low, RangeOf("aspectWidth").high);
        return false;
    }
    if (parser.Found("background", &value)) {
        Rgba colour;
        // A malformed colour is reported before a missing --pad. The --pad check relies on
        // `sizeRule` having been mapped already.
        if (!ParseColour(value, colour)) {
            error = wxString::Format(_("option '--background': '%s' is not a colour (#rrggbb, "
                                       "#rrggbbaa, white, black or transparent)"),
                                     value);
            return false;
        }
        if (settings.sizeRule != SizeRule::Pad) {
            error = _("option '--background' is the colour of --pad, which is not given");
            return false;
        }
        // The colour is stored packed. Whether it suits the output format is judged by the
        // TransparentPad case of SettingsProblem.
        framing.background = colour.Packed();
    }
    wxString crop, unitError;
    // Print units are first turned into pixels with the dpi already in the settings, and the pixel
    // text in `crop` is then parsed.
    if (parser.Found("crop", &value) &&
        (!PrintSizeInPixels("crop", value, settings.dpi, crop, unitError) ||
         !ParseCrop(crop, framing.crop))) {
        // `unitError` is set only when the conversion failed, so its message wins. Otherwise the
        // message shows the crop's ranges, followed by the print-units hint.
        if (!unitError.empty()) {
            error = unitError;
            return false;
        }
        error = wxString::Format(_("option '--crop': '%s' is not WxH+X+Y with each side %ld to "
                                   "%ld and each offset %ld to %ld (for example "
                                   "800x600+100+50)"),
                                 value, RangeOf("cropWidth").low, RangeOf("cropWidth").high,
                                 RangeOf("cropX").low, RangeOf("cropX").high) +
                "; " + PrintUnitOptions();
        return false;
    }
    // ParseNumberIn writes framing.trim only when the value is valid. The same holds for
    // framing.sharpen below.
    if (parser.Found("trim", &value) && !ParseNumberIn(value, RangeOf("trim"), framing.trim)) {
        error = wxString::Format(_("option '--trim': '%s' is not a tolerance from %ld to %ld"),
                                 value, RangeOf("trim").low, RangeOf("trim").high);
        return false;
    }
    if (parser.Found("sharpen", &value) &&
        !ParseNumberIn(value, RangeOf("sharpen"), framing.sharpen)) {
        error = wxString::Format(_("option '--sharpen': '%s' is not an amount from %ld to %ld"),
                                 value, RangeOf("sharpen").low, RangeOf("sharpen").high);
        return false;
    }
    return true;
}

}  // namespace mivora::cli
