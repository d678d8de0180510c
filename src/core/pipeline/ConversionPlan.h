// Everything a conversion of one source needs, as one plain value: what the
// front end settles before a file is converted (from the panel, the command
// line or a preview request) and a worker process receives as one record.
//
// The steps of a conversion read it in this order (the load step, then the
// list in pipeline/StepList.cpp, which is the order's one statement; a
// preview runs those that do not only serve a file):
//   load     the source (format by content, header checks and caps, decode,
//            with a smooth filter a JPEG reduced by 1/2, 1/4 or 1/8 where
//            that still covers the target) and what it says about itself
//            (orientation, colour profile, EXIF, XMP, IPTC)
//   size     the stored size of the source
//   orient   upright by its EXIF orientation (autoOrient)
//   crop     resize.framing's crop and trim, on the upright picture
//   target   the placement of `resize` (the part it sees, the scaled size,
//            the canvas), refused before any pixel is touched when it
//            cannot be made
//   encoder  file only: the encoder of outName's extension
//   colour   colorIndex (a quarter turn swaps the sides a ratio or a box
//            sees)
//   aspect   the region of resize.framing's aspect ratio
//   resize   sampled to the scaled size by resize.filter
//   canvas   cut to the canvas (Fill) or extended onto it (Pad)
//   sharpen  resize.framing's sharpening after a downscale
//   sRGB     file only: the pixels converted from the source's profile
//            (srgb, or an encoder that cannot store a profile)
//   flatten  file only: alpha onto white for an encoder without transparency
//   embed    file only: the profile and metadata for an encoder that writes
//            them itself (WebP, AVIF)
//   encode   file only: `encode`'s settings (the encoders' defaults when
//            unset); under maxBytes the size limit's search; a JPEG to
//            lossless JPEG XL with nothing changed recompressed instead
//   metadata file only: the source's profile and, with keepMetadata, its
//            EXIF, XMP and IPTC attached to the encoded file
// then the commit, outside these steps: a temporary file in tempFolder,
// renamed into place in list order and given the modification time that
// keepDates chose (batch/FileCommit.h; with workers, the worker writes the
// file and its batch renames it).
// A preview of the result takes every step but the commit and hands back
// what the file would be (its size in bytes, the quality chosen) with a
// picture of it.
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
#include "pixels/SizeRule.h"

namespace mivora {

// The version of the plan record as the worker protocol carries it; a
// worker refuses a plan of another version instead of misreading it.
inline constexpr std::uint32_t kPlanVersion = 13;

struct ResizeRule {
    SizeRule rule = SizeRule::Ratio;
    int ratio = 50;     // percent, Ratio
    int width = 100;    // the box of the other rules
    int height = 100;
    bool noEnlarge = false;  // a source within the target keeps its size
    bool rotateBox = false;  // the box turned to the picture's orientation
    ResizeFilter filter = ResizeFilter::Nearest;
    Framing framing;         // crop, trim, aspect, gravity, background, sharpening
};

struct EncodeOptions {
    // The settings the output formats declare for their encoders
    // (formats/EncoderSettings.h); the encode step applies them.
    EncoderValues encoders;
    int dpi = 0;           // the resolution written where the format has a place; 0: none
    long long maxBytes = 0;  // each output at most this many bytes; 0: no limit
    // The size limit's lowest quality (1 ... 100), on the scale of the
    // quality the format declares.
    int minQuality = kDefaultQualityFloor;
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
                     // pixels decoded and nothing written (a header-only dry run)
        Encoded = 3, // every step of File to the encoded bytes, nothing written:
                     // their count, the quality chosen, and the bytes decoded
                     // again, fitted into the thumbnail's box (the preview
                     // of the result)
        Check = 4,   // decoded and shaped as a File plan is, its encoder found,
                     // but nothing encoded or written (a dry run)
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
    // An animated GIF or WebP is written as an animation, every frame
    // through the steps with one geometry, when the output is GIF or WebP;
    // other outputs get its first frame, with a warning.
    bool animated = false;
    // The most pixels (in millions) the frames of an animation hold
    // together, frames x screen area; beyond it the file fails.
    int animationMegapixels = 5000;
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
