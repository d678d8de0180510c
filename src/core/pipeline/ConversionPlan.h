// Everything a conversion of one source needs, as one plain value: what the
// front end settles before a file is converted (from the panel, the command
// line or a preview request) and a worker process receives as one record.
//
// The steps of a conversion read it in this order:
//   load     the source (format by content, header checks and caps, decode)
//            and what it says about itself (orientation, colour profile,
//            EXIF, XMP, IPTC)
//   orient   upright by its EXIF orientation (autoOrient)
//   colour   colourIndex, on the upright picture
//   resize   `resize`, the target computed from the picture as the colour
//            step leaves it (a quarter turn swaps the sides a ratio or a box
//            sees), sampled by its filter; with a smooth filter a JPEG is
//            decoded at 1/2, 1/4 or 1/8 of its size when that still covers
//            the target
//   sRGB     the pixels converted from the source's profile (srgb, or an
//            encoder that cannot store a profile)
//   flatten  alpha onto white for an encoder without transparency
//   encode   the encoder chosen by outName's extension, with `encode`'s
//            settings (the toolkit's defaults when unset)
//   metadata the source's profile and, with keepMetadata, its EXIF, XMP and
//            IPTC attached to the encoded file
//   commit   a temporary file in tempFolder, renamed into place in list order
// A preview stops after resize and hands back the pixels instead; a preview
// of the result takes every step but the commit and hands back what the file
// would be (its size in bytes, the quality chosen) with a picture of it.
//
// An encoder's setting needs nothing here: its format declares it
// (formats/EncoderSettings.h) and its value travels in encode.encoders. Any
// other new option is a field here, named by its row of the settings schema
// (settings/SettingsSchema.cpp, which carries it into the plan and its
// record in the worker protocol), kPlanVersion bumped, and a branch in the
// step that reads it.
#pragma once

#include <cstdint>
#include <string>

#include <wx/string.h>

#include "formats/EncoderSettings.h"
#include "pipeline/SizeRule.h"
#include "settings/RunSettings.h"

namespace mivora {

// The version of the plan record as the worker protocol carries it; a
// worker refuses a plan of another version instead of misreading it.
inline constexpr std::uint32_t kPlanVersion = 11;

struct ResizeRule {
    SizeRule rule = SizeRule::Ratio;
    int ratio = 50;     // percent, Ratio
    int width = 100;    // the box of the other rules
    int height = 100;
    bool noEnlarge = false;  // a source within the target keeps its size
    ResizeFilter filter = ResizeFilter::Nearest;
    Framing framing;         // crop, trim, aspect, gravity, background, sharpening
};

struct EncodeOptions {
    // The settings the output formats declare for their encoders
    // (formats/EncoderSettings.h); the encode step applies them.
    EncoderValues encoders;
    int dpi = 0;           // the resolution written where the format has a place; 0: none
    long long maxBytes = 0;  // each output at most this many bytes; 0: no limit
};

// What an output's modification time is.
enum class KeepDates : std::uint8_t {
    None = 0,    // the time it is written
    Source = 1,  // the source file's modification time
    Taken = 2,   // the EXIF date taken, else the source's modification time
};

struct ConversionPlan {
    enum class Output : std::uint8_t {
        File = 0,    // encode, and write a file (the batch)
        Pixels = 1,  // hand back the resized picture itself (the preview)
        Probe = 2,   // the source's size from its header and the target, no
                     // pixels decoded and nothing written (a dry run)
        Encoded = 3, // every step of File to the encoded bytes, nothing written:
                     // their count, the quality chosen, and the bytes decoded
                     // again, fitted into the thumbnail's box (the preview
                     // of the result)
    };
    wxString sourcePath;
    int colorIndex = 0;  // the colour-option table's index; outside it: none
    ResizeRule resize;
    EncodeOptions encode;
    bool autoOrient = true;
    bool srgb = false;
    bool keepMetadata = false;
    // A source the decoder could not read whole is written as far as it was
    // decoded, with a warning, instead of failing.
    bool allowDamaged = false;
    KeepDates keepDates = KeepDates::None;
    // Report the EXIF date taken (FileResult::dateTaken), for names that
    // hold it; the metadata blocks are read for it, not attached.
    bool readDate = false;
    Output output = Output::File;
    wxString outName;    // File: the output's name; its extension picks the encoder
    wxString tempFolder; // File, in a worker: where the finished bytes are written
    // Encoded: the box the decoded output's picture is scaled into, its
    // proportions kept and never enlarged; a side of 0 is no bound.
    int thumbnailWidth = 0, thumbnailHeight = 0;
};

// The plan of a batch's file: `settings` with the size rule in force for it.
ConversionPlan PlanForFile(const RunSettings& settings, SizeRule rule, const wxString& sourcePath,
                           const wxString& outName);

// The plan of a preview: the source as loaded (upright when `autoOrient`),
// to exactly width x height with nearest sampling, as pixels; a damaged
// source shows what could be decoded of it.
ConversionPlan PlanForPreview(const wxString& sourcePath, int width, int height,
                              bool autoOrient = true);

// The plan of a look at a source as it is: loaded (upright when
// `autoOrient`), fitted into width x height with smooth sampling and never
// enlarged, as pixels; a damaged source shows what could be decoded of it.
ConversionPlan PlanForSourceView(const wxString& sourcePath, int width, int height,
                                 bool autoOrient);

// The plan of a preview of the result: `file` (a batch's plan of the file)
// as an Encoded plan whose picture fits width x height. Nothing is written,
// so no folder is named.
ConversionPlan PlanForResultPreview(const ConversionPlan& file, int width, int height);

}  // namespace mivora
