#include "settings/SettingsSchema.h"

#include <cstring>

#include "formats/FormatTable.h"
#include "pipeline/ConversionPlan.h"
#include "settings/Options.h"
#include "settings/Units.h"

namespace mivora {

wxString SettingRow::RangeText() const {
    return rangeShown ? wxString(rangeShown) : wxString::Format("%ld-%ld", low, high);
}

SettingRow TextRow(const char* member, wxString RunSettings::*text) {
    SettingRow row;
    row.member = member;
    row.type = SettingType::Text;
    row.text = text;
    return row;
}

wxString TextValue(const SettingRow& row, const RunSettings& settings) {
    return row.text ? settings.*(row.text) : wxString();
}

namespace {

const SettingRow* Rows(std::size_t& count) {
    using P = ConversionPlan;
    // The order is the settings file's and the plan record's.
    static const SettingRow rows[] = {
        // The panel.
        TextRow("outFolder", &RunSettings::outFolder)
            .Option("out", "output folder (required; it must exist)", OptionStyle::Custom)
            .Key("Panel/OutputFolder"),
        TextRow("affix", &RunSettings::affix)
            .Option("affix", "text added to every output name")
            .Key("Panel/Affix"),
        ChoiceRow<&RunSettings::affixPosition>("affixPosition", kAffixPositionCount)
            .Option("affix-pos", "where the affix goes")
            .Key("Panel/AffixPosition"),
        ChoiceRow<&RunSettings::formatIndex>("formatIndex", OutputFormats().size())
            .Option("format", "output format")
            .Key("Panel/Format"),
        ChoiceRow<&RunSettings::colorIndex>("colorIndex", kColorCount)
            .Option("color", "colour or orientation")
            .Key("Panel/Colour")
            .Plan<&P::colorIndex>(),
        FlagRow<&RunSettings::serial>("serial")
            .Option("serial", "name the files by serial number instead of by source name")
            .Key("Panel/Serial"),
        Row<&RunSettings::startNumber>("startNumber", 1, 10000)
            .Option("start", "first serial number")
            .Key("Panel/StartNumber"),
        Row<&RunSettings::digits>("digits", 1, 10000)
            .Option("digits", "serial number digits (zero-padded)")
            .Key("Panel/Digits"),
        Row<&RunSettings::ratio>("ratio", 1, 10000)
            .Option("ratio", "scale each source to this percentage", OptionStyle::Custom)
            .Key("Panel/Ratio")
            .Plan<&P::resize, &ResizeRule::ratio>(),
        Row<&RunSettings::width>("width", 1, 1000000)
            .Option("size", "the target width", OptionStyle::Custom)
            .Key("Panel/Width")
            .Plan<&P::resize, &ResizeRule::width>(),
        Row<&RunSettings::height>("height", 1, 1000000)
            .Option("size", "the target height", OptionStyle::Custom)
            .Key("Panel/Height")
            .Plan<&P::resize, &ResizeRule::height>(),
        // Chosen by --ratio, --size, --fit and --long-edge together.
        Row<&RunSettings::scaleMode>("scaleMode", 0, 1).Key("Panel/SizeMode"),
        // The 設定 menu.
        Row<&RunSettings::filter>("filter", 0, static_cast<long>(ResizeFilter::High))
            .Option("filter", "sampling")
            .Key("Menu/Filter")
            .Plan<&P::resize, &ResizeRule::filter>(),
        // Chosen by --fit and --long-edge.
        FlagRow<&RunSettings::keepAspect>("keepAspect").Key("Menu/KeepAspect"),
        FlagRow<&RunSettings::noEnlarge>("noEnlarge")
            .Option("no-enlarge",
                    "write a source that is already within the target size at its own size")
            .Key("Menu/NoEnlarge")
            .Plan<&P::resize, &ResizeRule::noEnlarge>(),
        Row<&RunSettings::jpegQuality>("jpegQuality", 1, 100)
            .Option("jpeg-quality", "JPEG quality")
            .DefaultText("the encoder's (75)")
            .Key("Menu/JpegQuality")
            .Plan<&P::encode, &EncodeOptions::jpegQuality>(),
        Row<&RunSettings::webpQuality>("webpQuality", 1, 100)
            .Option("webp-quality", "WebP quality")
            .DefaultText("libwebp's (75)")
            .Key("Menu/WebpQuality")
            .Plan<&P::encode, &EncodeOptions::webpQuality>(),
        FlagRow<&RunSettings::webpLossless>("webpLossless")
            .Option("lossless",
                    "write WebP and JPEG XL losslessly (every pixel kept exactly; a JPEG "
                    "converted to JPEG XL with nothing changed is recompressed reversibly)")
            .Key("Menu/WebpLossless")
            .Plan<&P::encode, &EncodeOptions::webpLossless>(),
        Row<&RunSettings::avifQuality>("avifQuality", 1, 100)
            .Option("avif-quality", "AVIF quality")
            .DefaultText("libheif's (50)")
            .Key("Menu/AvifQuality")
            .Plan<&P::encode, &EncodeOptions::avifQuality>(),
        // The output files themselves.
        Row<&RunSettings::maxBytes>("maxBytes", 1, kMaxByteSize)
            .Option("max-size",
                    "every output at most SIZE bytes, at the highest quality that fits, else "
                    "as a smaller picture (500K = 500 x 1024, 2M, 800KB = 800 x 1000, or bytes)",
                    OptionStyle::Custom)
            .RangeShown("1-1024G")
            .DefaultText("no limit")
            .Key("Menu/MaxSize")
            .Plan<&P::encode, &EncodeOptions::maxBytes>(),
        FlagRow<&RunSettings::jpegProgressive>("jpegProgressive")
            .Option("progressive",
                    "write progressive JPEG (with optimised Huffman tables): smaller files")
            .Key("Menu/JpegProgressive")
            .Plan<&P::encode, &EncodeOptions::jpegProgressive>(),
        FlagRow<&RunSettings::jpegOptimize>("jpegOptimize")
            .Option("jpeg-optimize", "JPEG Huffman tables computed for each picture")
            .Key("Menu/JpegOptimize")
            .Plan<&P::encode, &EncodeOptions::jpegOptimize>(),
        ChoiceRow<&RunSettings::jpegSubsampling>("jpegSubsampling", 3)
            .Option("jpeg-subsampling", "JPEG chroma subsampling")
            .Key("Menu/JpegSubsampling")
            .Plan<&P::encode, &EncodeOptions::jpegSubsampling>(),
        Row<&RunSettings::pngColors>("pngColors", 2, 256)
            .Option("png-colors",
                    "write a palette PNG of at most N colours (a picture with fewer colours "
                    "keeps them exactly)")
            .DefaultText("none (true colour)")
            .Key("Menu/PngColors")
            .Plan<&P::encode, &EncodeOptions::pngColors>(),
        Row<&RunSettings::ditherPercent>("ditherPercent", 0, 100)
            .Option("dither",
                    "dithering of a palette (PNG with --png-colors, GIF), from 0 (none) to 1 "
                    "(full)",
                    OptionStyle::Custom)
            .RangeShown("0-1")
            .DefaultText("1")
            .Key("Menu/DitherPercent")
            .Plan<&P::encode, &EncodeOptions::ditherPercent>(),
        Row<&RunSettings::jxlQuality>("jxlQuality", 1, 100)
            .Option("jxl-quality", "JPEG XL quality")
            .DefaultText("libjxl's (90)")
            .Key("Menu/JxlQuality")
            .Plan<&P::encode, &EncodeOptions::jxlQuality>(),
        // Given by --lossless with WebP's.
        FlagRow<&RunSettings::jxlLossless>("jxlLossless")
            .Option("lossless", "write JPEG XL losslessly", OptionStyle::Custom)
            .Key("Menu/JxlLossless")
            .Plan<&P::encode, &EncodeOptions::jxlLossless>(),
        Row<&RunSettings::dpi>("dpi", 1, 65535)
            .Option("dpi",
                    "the resolution written into the outputs (JPEG, PNG, TIFF, BMP); with it "
                    "--size and --fit take cm, mm or in (--fit 10x15cm)")
            .DefaultText("none written")
            .Key("Menu/Dpi")
            .Plan<&P::encode, &EncodeOptions::dpi>(),
        ChoiceRow<&RunSettings::keepDates>("keepDates", 3)
            .Option("keep-dates",
                    "give each output its source's modification time (--keep-dates=taken: the "
                    "EXIF date taken where there is one)",
                    OptionStyle::Custom)
            .Key("Menu/KeepDates")
            .Plan<&P::keepDates>(),
        FlagRow<&RunSettings::autoOrient>("autoOrient")
            .Option("no-auto-orient",
                    "keep pictures as stored instead of turning them upright by their EXIF "
                    "orientation")
            .Key("Menu/AutoOrient")
            .Plan<&P::autoOrient>(),
        FlagRow<&RunSettings::srgb>("srgb")
            .Option("srgb",
                    "convert the colours to sRGB and write no colour profile (the default "
                    "carries the source's profile into the output)")
            .Key("Menu/Srgb")
            .Plan<&P::srgb>(),
        FlagRow<&RunSettings::keepMetadata>("keepMetadata")
            .Option("keep-metadata",
                    "copy EXIF, XMP and IPTC (the date taken, the camera, a GPS position ...) "
                    "into the output; by default none is written")
            .Key("Menu/KeepMetadata")
            .Plan<&P::keepMetadata>(),
        FlagRow<&RunSettings::allowDamaged>("allowDamaged")
            .Option("allow-damaged",
                    "write a source the decoder could not read whole (a file cut short) as "
                    "far as it was decoded, with a warning; by default it fails")
            .Key("Menu/AllowDamaged")
            .Plan<&P::allowDamaged>(),
        // The command line's alone (not remembered by the window).
        Row<&RunSettings::pngLevel>("pngLevel", 0, 9)
            .Option("png-level", "PNG compression level")
            .DefaultText("the encoder's")
            .Plan<&P::encode, &EncodeOptions::pngLevel>(),
        FlagRow<&RunSettings::skipExisting>("skipExisting")
            .Option("skip-existing",
                    "leave an output that already exists alone (counted as kept), so that a run "
                    "started again converts only what is missing"),
        Row<&RunSettings::shard>("shard", 1, 1000000)
            .Option("shard", "this run's share", OptionStyle::Custom),
        Row<&RunSettings::shardCount>("shardCount", 1, 1000000)
            .Option("shard", "the number of shares", OptionStyle::Custom),
    };
    count = sizeof rows / sizeof rows[0];
    return rows;
}

}  // namespace

SettingRows AllSettings() {
    std::size_t count = 0;
    const SettingRow* rows = Rows(count);
    return SettingRows{rows, count};
}

const SettingRow* FindSetting(const char* member) {
    for (const SettingRow& row : AllSettings())
        if (std::strcmp(row.member, member) == 0) return &row;
    return nullptr;
}

const SettingRow* SettingOfOption(const char* option) {
    for (const SettingRow& row : AllSettings())
        if (row.option && row.style != OptionStyle::Custom && std::strcmp(row.option, option) == 0)
            return &row;
    return nullptr;
}

const SettingRow* QualitySetting(int formatIndex) {
    const FormatRow* format = OutputFormat(formatIndex);
    if (!format) return nullptr;
    for (const char* option : format->encoderSettings) {
        const SettingRow* row = SettingOfOption(option);
        if (row && row->type == SettingType::Number) return row;
    }
    return nullptr;
}

}  // namespace mivora
