/*
 * Describes every RunSettings value once, as a SettingRow: its member name, its kind (text,
 * number, choice or flag), its range, the command-line option that sets it, the settings-file key
 * it is kept under and the ConversionPlan field it feeds. MakeRows builds the table once, in a
 * fixed order, and Rows keeps it for the program's life. AllSettings hands out a view of it, and
 * FindSetting and SettingOfOption search it by member name or by option name. The settings file is
 * read and written by walking the rows in this order, so a row whose setter reads another value
 * must come after that value's row.
 */
#include "settings/SettingsSchema.h"

#include <cstring>
#include <vector>

#include <wx/intl.h>

#include "formats/FormatTable.h"
#include "pipeline/ConversionPlan.h"
#include "settings/Options.h"
#include "settings/Units.h"

namespace mivora {

// A declared text wins. Otherwise the range is formatted from low and high: low 1 and high 10000
// give "1-10000". The maxBytes row declares "1-1024Gi", so users see that instead of the raw byte
// count of kMaxByteSize.
wxString SettingRow::RangeText() const {
    return rangeShown ? wxString(rangeShown) : wxString::Format("%ld-%ld", low, high);
}

// Sets no low, high, get or set. A text row is read and written only through the member pointer
// `text` (settings.*(row.text)), so a loop over the rows must check `type` before calling get or
// set.
SettingRow TextRow(const char* member, wxString RunSettings::*text) {
    SettingRow row;
    row.member = member;
    row.type = SettingType::Text;
    row.text = text;
    return row;
}

// Rows that are not text have no `text` pointer and give an empty string here instead of being
// dereferenced.
wxString TextValue(const SettingRow& row, const RunSettings& settings) {
    return row.text ? settings.*(row.text) : wxString();
}

namespace {

// The panel's ratio and size radio buttons: whether the box's rule is in
// force, a view of sizeRule that the settings file keeps as it did when
// there was one box rule. Setting it on takes boxRule, so it is read after it.
SettingRow BoxInForceRow() {
    SettingRow row;
    row.member = "boxInForce";
    row.type = SettingType::Flag;
    row.low = 0;
    row.high = 1;
    // Any rule other than Ratio counts as the box being in force. Exact, Fit and the rest all read
    // back as 1.
    row.get = +[](const RunSettings& settings) -> long {
        return settings.sizeRule != SizeRule::Ratio ? 1 : 0;
    };
    // Turning it off sets Ratio and leaves boxRule untouched, so the box's rule comes back when
    // the button is turned on again. Turning it on derives the rule from boxRule, so boxRule must
    // already have been set. This is why this row follows the boxRule row in MakeRows, because the
    // loader sets the rows in table order. The sizeRule row gets no file key here, so the settings
    // file keeps the rule only through this flag and boxRule.
    row.set = +[](RunSettings& settings, long on) {
        settings.sizeRule = on ? WindowBoxRule(settings.boxRule) : SizeRule::Ratio;
    };
    return row;
}

// These four adapters take the setting's member name as an extra argument. FieldGet and FieldSet
// bind that name, so each encoder row reaches its own value by name in settings.encoders or
// plan.encode.encoders, with no member pointer.
long EncoderGet(const RunSettings& settings, const char* member) {
    return settings.encoders.Get(member);
}
void EncoderSet(RunSettings& settings, long value, const char* member) {
    settings.encoders.Set(member, value);
}
long EncoderPlanGet(const ConversionPlan& plan, const char* member) {
    return plan.encode.encoders.Get(member);
}
void EncoderPlanSet(ConversionPlan& plan, long value, const char* member) {
    plan.encode.encoders.Set(member, value);
}

// The row of an encoder's setting, from its declaration.
SettingRow EncoderRow(const EncoderSetting& setting) {
    // Maps the encoder's own enums onto the schema's. Flag stays Flag, Choice stays Choice, and
    // any other value type becomes Number. Switch, Named and Fraction carry over as option styles,
    // and every other style becomes Value.
    SettingRow row;
    row.member = setting.member;
    row.type = setting.type == EncoderValueType::Flag     ? SettingType::Flag
               : setting.type == EncoderValueType::Choice ? SettingType::Choice
                                                          : SettingType::Number;
    row.low = setting.low;
    row.high = setting.high;
    // The option name, style and help are copied only when the encoder declares an option. Without
    // one the row has no option, so SettingOfOption never returns it.
    if (setting.option) {
        row.option = setting.option;
        row.style = setting.style == EncoderOption::Switch     ? OptionStyle::Switch
                    : setting.style == EncoderOption::Named    ? OptionStyle::Named
                    : setting.style == EncoderOption::Fraction ? OptionStyle::Fraction
                                                               : OptionStyle::Value;
        row.help = setting.help;
    }
    row.defaultText = setting.defaultText;
    row.rangeShown = setting.rangeShown;
    row.key = setting.key;
    row.get = FieldGet<RunSettings>(&EncoderGet, setting.member);
    row.set = FieldSet<RunSettings>(&EncoderSet, setting.member);
    row.planGet = FieldGet<ConversionPlan>(&EncoderPlanGet, setting.member);
    row.planSet = FieldSet<ConversionPlan>(&EncoderPlanSet, setting.member);
    // Keeps a pointer back to the declaration, which must therefore outlive the table. The rows
    // themselves live until the program ends.
    row.encoder = &setting;
    return row;
}

// The order is the settings file's and the plan record's.
std::vector<SettingRow> MakeRows() {
    using P = ConversionPlan;
    // Each builder call fills one part of the row. Option gives the command-line name and help,
    // Key the settings-file entry, and Plan the path into ConversionPlan. Rows given no Key are
    // skipped by the settings file's reader and writer. Examples are sizeRule, the crop and aspect
    // rows, animationMegapixels and the two shard rows. Several rows share one option name
    // ("size", "crop", "aspect", "shard"), and each of them is Custom.
    std::vector<SettingRow> rows = {
        // The panel.
        TextRow("outFolder", &RunSettings::outFolder)
            .Option("out", wxTRANSLATE("output folder (required; it must exist unless --mkdir)"), OptionStyle::Custom)
            .Key("Panel/OutputFolder"),
        TextRow("affix", &RunSettings::affix)
            .Option("affix", wxTRANSLATE("text added to every output name"))
            .Key("Panel/Affix"),
        ChoiceRow<&RunSettings::affixPosition>("affixPosition", kAffixPositionCount)
            .Option("affix-pos", wxTRANSLATE("where the affix goes"))
            .Key("Panel/AffixPosition"),
        ChoiceRow<&RunSettings::formatIndex>("formatIndex", OutputFormats().size())
            .Option("format", wxTRANSLATE("output format"))
            .Key("Panel/Format"),
        ChoiceRow<&RunSettings::colorIndex>("colorIndex", kColorCount)
            .Option("color", wxTRANSLATE("colour or orientation"))
            .Key("Panel/Colour")
            .Plan<&P::colorIndex>(),
        FlagRow<&RunSettings::serial>("serial")
            .Option("serial", wxTRANSLATE("name the files by serial number instead of by source name"))
            .Key("Panel/Serial"),
        Row<&RunSettings::startNumber>("startNumber", 1, 10000)
            .Option("start", wxTRANSLATE("first serial number"))
            .Key("Panel/StartNumber"),
        Row<&RunSettings::digits>("digits", 1, 10000)
            .Option("digits", wxTRANSLATE("serial number digits (zero-padded)"))
            .Key("Panel/Digits"),
        Row<&RunSettings::ratio>("ratio", 1, 10000)
            .Option("ratio", wxTRANSLATE("scale each source to this percentage"), OptionStyle::Custom)
            .Key("Panel/Ratio")
            .Plan<&P::resize, &ResizeRule::ratio>(),
        Row<&RunSettings::width>("width", 1, 1000000)
            .Option("size", wxTRANSLATE("the target width"), OptionStyle::Custom)
            .Key("Panel/Width")
            .Plan<&P::resize, &ResizeRule::width>(),
        Row<&RunSettings::height>("height", 1, 1000000)
            .Option("size", wxTRANSLATE("the target height"), OptionStyle::Custom)
            .Key("Panel/Height")
            .Plan<&P::resize, &ResizeRule::height>(),
        // Chosen by --ratio, --size, --fit, --long-edge, --fill and --pad.
        Row<&RunSettings::sizeRule>("sizeRule", 0, kLastSizeRule)
            .Plan<&P::resize, &ResizeRule::rule>(),
        // The window's サイズ指定の方法 (the rule of its 幅 x 縦 box), before
        // the radio buttons that read it.
        Row<&RunSettings::boxRule>("boxRule", static_cast<long>(SizeRule::Exact), kLastSizeRule)
            .Key("Menu/SizeRule"),
        BoxInForceRow().Key("Panel/SizeMode"),
        // The 設定 menu.
        Row<&RunSettings::filter>("filter", 0, static_cast<long>(ResizeFilter::Lanczos))
            .Option("filter", wxTRANSLATE("sampling"))
            .Key("Menu/Filter")
            .Plan<&P::resize, &ResizeRule::filter>(),
        // What shapes the picture around its size rule.
        Row<&RunSettings::framing, &Framing::gravity>("gravity", 0, kLastGravity)
            .Option("gravity",
                    wxTRANSLATE("the part a fill and an aspect keep, or where a pad puts the picture"))
            .Key("Menu/Gravity")
            .Plan<&P::resize, &ResizeRule::framing, &Framing::gravity>(),
        // Given by --background, a colour (0xRRGGBBAA).
        Row<&RunSettings::framing, &Framing::background>("background", 0, 0xffffffffL)
            .Key("Menu/Background")
            .Plan<&P::resize, &ResizeRule::framing, &Framing::background>(),
        Row<&RunSettings::framing, &Framing::trim>("trim", 0, 255)
            .Option("trim", wxTRANSLATE("the trim's tolerance in levels"), OptionStyle::Custom)
            .Key("Menu/Trim")
            .Plan<&P::resize, &ResizeRule::framing, &Framing::trim>(),
        Row<&RunSettings::framing, &Framing::sharpen>("sharpen", 1, 500)
            .Option("sharpen", wxTRANSLATE("the unsharp mask's amount in percent"), OptionStyle::Custom)
            .Key("Menu/Sharpen")
            .Plan<&P::resize, &ResizeRule::framing, &Framing::sharpen>(),
        Row<&RunSettings::framing, &Framing::crop, &Region::x>("cropX", 0, 1000000)
            .Option("crop", wxTRANSLATE("the crop's left edge"), OptionStyle::Custom)
            .Plan<&P::resize, &ResizeRule::framing, &Framing::crop, &Region::x>(),
        Row<&RunSettings::framing, &Framing::crop, &Region::y>("cropY", 0, 1000000)
            .Option("crop", wxTRANSLATE("the crop's top edge"), OptionStyle::Custom)
            .Plan<&P::resize, &ResizeRule::framing, &Framing::crop, &Region::y>(),
        Row<&RunSettings::framing, &Framing::crop, &Region::width>("cropWidth", 1, 1000000)
            .Option("crop", wxTRANSLATE("the crop's width"), OptionStyle::Custom)
            .Plan<&P::resize, &ResizeRule::framing, &Framing::crop, &Region::width>(),
        Row<&RunSettings::framing, &Framing::crop, &Region::height>("cropHeight", 1, 1000000)
            .Option("crop", wxTRANSLATE("the crop's height"), OptionStyle::Custom)
            .Plan<&P::resize, &ResizeRule::framing, &Framing::crop, &Region::height>(),
        Row<&RunSettings::framing, &Framing::aspectWidth>("aspectWidth", 1, 1000000)
            .Option("aspect", wxTRANSLATE("the aspect ratio's width"), OptionStyle::Custom)
            .Plan<&P::resize, &ResizeRule::framing, &Framing::aspectWidth>(),
        Row<&RunSettings::framing, &Framing::aspectHeight>("aspectHeight", 1, 1000000)
            .Option("aspect", wxTRANSLATE("the aspect ratio's height"), OptionStyle::Custom)
            .Plan<&P::resize, &ResizeRule::framing, &Framing::aspectHeight>(),
        FlagRow<&RunSettings::noEnlarge>("noEnlarge")
            .Option("no-enlarge",
                    wxTRANSLATE("write a source that is already within the target size at its own size"))
            .Key("Menu/NoEnlarge")
            .Plan<&P::resize, &ResizeRule::noEnlarge>(),
        FlagRow<&RunSettings::rotateBox>("rotateBox")
            .Option("rotate-box",
                    wxTRANSLATE("turn the box of --size, --fit, --fill and --pad a quarter turn for a "
                                "picture whose orientation differs from the box's (10x15cm prints "
                                "portraits and landscapes alike)"))
            .Key("Menu/RotateBox")
            .Plan<&P::resize, &ResizeRule::rotateBox>(),
    };
    // The encoders' settings, as their formats declare them.
    for (const EncoderSetting* setting : EncoderSettings()) rows.push_back(EncoderRow(*setting));
    // These rows are appended after the encoder rows. The file and plan order is therefore panel,
    // menu, encoders, then these. Moving a row between the groups changes the order in which the
    // loader sets values.
    const SettingRow files[] = {
        // The output files themselves.
        Row<&RunSettings::maxBytes>("maxBytes", 1, kMaxByteSize)
            .Option("max-size", wxTRANSLATE("every output at most SIZE bytes, at the highest quality that fits "
                    "down to --min-quality, else as a smaller picture (500K and 500KB = 500 x 1000, "
                    "500Ki = 500 x 1024, 2M = 2 x 1000000, 2Mi = 2 x 1048576, or bytes)"),
                    OptionStyle::Custom)
            .RangeShown("1-1024Gi")
            .DefaultText(wxTRANSLATE("no limit"))
            .Key("Menu/MaxSize")
            .Plan<&P::encode, &EncodeOptions::maxBytes>(),
        Row<&RunSettings::minQuality>("minQuality", 1, 100)
            .Option("min-quality",
                    wxTRANSLATE("the lowest quality --max-size may choose, on each lossy format's own "
                                "scale; where even it does not fit, the picture is made smaller"))
            .Key("Menu/MinQuality")
            .Plan<&P::encode, &EncodeOptions::minQuality>(),
        Row<&RunSettings::dpi>("dpi", 1, 65535)
            .Option("dpi", wxTRANSLATE("the resolution written into the outputs (JPEG, PNG, TIFF, BMP); with it "
                    "every size option takes cm, mm or in (--fill 10x15cm, --crop 5x5cm+1cm+1cm)"))
            .DefaultText(wxTRANSLATE("none written"))
            .Key("Menu/Dpi")
            .Plan<&P::encode, &EncodeOptions::dpi>(),
        ChoiceRow<&RunSettings::keepDates>("keepDates", 3)
            .Option("keep-dates", wxTRANSLATE("give each output its source's modification time (--keep-dates=taken: the "
                    "EXIF date taken where there is one)"),
                    OptionStyle::Custom)
            .Key("Menu/KeepDates")
            .Plan<&P::keepDates>(),
        FlagRow<&RunSettings::autoOrient>("autoOrient")
            .Option("no-auto-orient",
                    wxTRANSLATE("keep pictures as stored instead of turning them upright by their EXIF "
                    "orientation"))
            .Key("Menu/AutoOrient")
            .Plan<&P::autoOrient>(),
        FlagRow<&RunSettings::srgb>("srgb")
            .Option("srgb",
                    wxTRANSLATE("convert the colours to sRGB and write no colour profile (the default "
                    "carries the source's profile into the output)"))
            .Key("Menu/Srgb")
            .Plan<&P::srgb>(),
        FlagRow<&RunSettings::keepMetadata>("keepMetadata")
            .Option("keep-metadata",
                    wxTRANSLATE("copy EXIF, XMP and IPTC (the date taken, the camera, a GPS position ...) "
                    "into the output; by default none is written"))
            .Key("Menu/KeepMetadata")
            .Plan<&P::keepMetadata>(),
        FlagRow<&RunSettings::allowDamaged>("allowDamaged")
            .Option("allow-damaged",
                    wxTRANSLATE("write a source the decoder could not read whole (a file cut short) as "
                    "far as it was decoded, with a warning; by default it fails"))
            .Key("Menu/AllowDamaged")
            .Plan<&P::allowDamaged>(),
        FlagRow<&RunSettings::animated>("animated")
            .Option("animated",
                    wxTRANSLATE("write an animated GIF or WebP as an animation, every frame with "
                                "its delay and the loop count kept, when the output is GIF or "
                                "WebP; other formats get its first frame"))
            .Key("Menu/Animated")
            .Plan<&P::animated>(),
        Row<&RunSettings::animationMegapixels>("animationMegapixels", 1, 1000000)
            .Option("animation-megapixels",
                    wxTRANSLATE("the most pixels, in millions, that the frames of one animation "
                                "may hold together (frames x area); a larger one fails"))
            .Plan<&P::animationMegapixels>(),
        // Naming beyond the panel's rules, and what becomes of an output that
        // exists already (--skip-existing is the command line's alias of skip).
        TextRow("nameTemplate", &RunSettings::nameTemplate)
            .Option("name",
                    wxTRANSLATE("name the files by TEMPLATE instead of the affix: {name} {ext} {n} "
                                "{n:03} {w} {h} {date} {date:%Y%m%d} {folder} {format} {preset}, "
                                "{{ and }} for braces; the format's extension follows"))
            .Key("Menu/NameTemplate"),
        Row<&RunSettings::onConflict>("onConflict", 0, static_cast<long>(ConflictPolicy::Rename))
            .Option("on-conflict", wxTRANSLATE("an output that exists already"))
            .Key("Menu/OnConflict"),
        // The command line's alone (not remembered by the window).
        Row<&RunSettings::shard>("shard", 1, 1000000)
            .Option("shard", wxTRANSLATE("this run's share"), OptionStyle::Custom),
        Row<&RunSettings::shardCount>("shardCount", 1, 1000000)
            .Option("shard", wxTRANSLATE("the number of shares"), OptionStyle::Custom),
    };
    // Copied onto the end, after whatever number of encoder rows the formats declared.
    rows.insert(rows.end(), std::begin(files), std::end(files));
    return rows;
}

// Built on first use. A function-local static is initialised once even if several threads call
// this together. The vector is never changed afterwards, so pointers returned by FindSetting and
// SettingOfOption stay valid.
const std::vector<SettingRow>& Rows() {
    static const std::vector<SettingRow> rows = MakeRows();
    return rows;
}

}  // namespace

// A pointer and a count into the static vector. The rows are not copied, and the view stays valid
// for the program's life.
SettingRows AllSettings() {
    const std::vector<SettingRow>& rows = Rows();
    return SettingRows{rows.data(), rows.size()};
}

// A linear search comparing member names with strcmp; the first match wins, and a name not in the
// table gives nullptr. The settings loader dereferences FindSetting("boxRule") directly, so that
// row must stay in the table under that name.
const SettingRow* FindSetting(const char* member) {
    for (const SettingRow& row : AllSettings())
        if (std::strcmp(row.member, member) == 0) return &row;
    return nullptr;
}

// Rows with no option are skipped, and so are Custom rows. A Custom option name can belong to
// several rows: "size" covers both width and height, and "crop" covers four rows. A lookup by name
// could not pick one of them, so such options find nullptr here. Encoder options and plain ones
// like "affix" or "filter" return their single row.
const SettingRow* SettingOfOption(const char* option) {
    for (const SettingRow& row : AllSettings())
        if (row.option && row.style != OptionStyle::Custom && std::strcmp(row.option, option) == 0)
            return &row;
    return nullptr;
}

}  // namespace mivora
