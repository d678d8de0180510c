// The settings a batch reads when it starts: a plain value, captured once from
// the settings panel (or the command line) and handed to the conversion core.
#pragma once

#include <wx/string.h>

#include "formats/EncoderSettings.h"
#include "pixels/SizeRule.h"

namespace mivora {

enum AffixPosition { AffixBefore = 0, AffixAfter = 1, AffixNone = 2 };

// What becomes of an output whose file exists already (left by an earlier
// run): replaced, left alone (its source counted as kept), or the new one
// written beside it as "name (2).ext", "name (3).ext" ...
enum class ConflictPolicy : unsigned char { Replace = 0, Skip = 1, Rename = 2 };

struct RunSettings {
    wxString outFolder;           // output folder, as typed or chosen
    wxString affix = "s_";        // affix text
    int affixPosition = AffixBefore;  // 0 before, 1 after, 2 none
    int formatIndex = 0;          // index into the output formats (formats/FormatTable.h)
    int colorIndex = 0;           // index into the colour-option table (0 ... 6)
    bool serial = false;          // serial numbering instead of source names
    int startNumber = 1;          // first serial number (1 ... 10000)
    int digits = 2;               // serial digit count (1 ... 10000)
    int ratio = 50;               // scale percentage (1 ... 10000)
    int width = 100;              // fixed target width (1 ... 1000000)
    int height = 100;             // fixed target height (1 ... 1000000)
    // The size rule at capture time (width x height is the box of the rules
    // other than Ratio; for Fit a side of 0 is no bound, only one may be 0).
    // A desktop batch asks for the rule again before every file (its ratio
    // and size radio buttons); other front ends use this value throughout.
    SizeRule sizeRule = SizeRule::Ratio;
    // The window's サイズ指定の方法: the rule its size radio button stands
    // for, kept while the ratio is in force so that it is remembered.
    SizeRule boxRule = SizeRule::Exact;
    // Crop, trim and aspect before the rule; the gravity and background of a
    // fill or pad; sharpening after a downscale.
    Framing framing;
    // A source already within its target (a ratio of 100 % or more, both
    // sides within the size or the box) keeps its own size.
    bool noEnlarge = false;
    // The box turned a quarter turn for a picture whose orientation (portrait
    // or landscape) differs from the box's, so that one paper size prints
    // both.
    bool rotateBox = false;
    ResizeFilter filter = ResizeFilter::Nearest;
    // The encoders' settings, as their formats declare them (their
    // defaults leave each encoder's own).
    EncoderValues encoders;
    int dpi = 0;                   // 1 ... 65535; 0: no resolution written
    long long maxBytes = 0;        // each output at most this many bytes; 0: no limit
    // The lowest quality the size limit gives a lossy format, on its own
    // scale; below it the picture is made smaller instead.
    int minQuality = kDefaultQualityFloor;
    // The outputs' modification times: 0 when written, 1 the source's, 2 the
    // EXIF date taken (else the source's).
    int keepDates = 0;
    // Photographs: turn each picture upright by its EXIF orientation before
    // every other step.
    bool autoOrient = true;
    // Convert the pixels to sRGB and write no colour profile, instead of
    // carrying the source's profile into the output beside unchanged pixels.
    bool srgb = false;
    // Copy the source's EXIF, XMP and IPTC into the output (orientation and
    // pixel dimensions corrected, thumbnail removed); off: none, as a copy
    // for sharing should leak no GPS position.
    bool keepMetadata = false;
    // A source the decoder could not read whole (a file cut short) is
    // written as far as it was decoded, with a warning; off: it fails.
    bool allowDamaged = false;
    // Animated GIFs and WebPs keep every frame with its delay and the loop
    // count when written as GIF or WebP; off: their first frame, as a still.
    bool animated = false;
    // The most pixels, in millions, the frames of one animation hold
    // together (frames x screen area).
    int animationMegapixels = 5000;
    // The batch, not the picture: an output that already exists is replaced,
    // left alone (Skip: a run started again converts only what is missing) or
    // kept beside a renamed new one. Rename also keeps apart the sources of
    // one run that would share a name.
    ConflictPolicy onConflict = ConflictPolicy::Replace;
    // Names from a template (batch/NameTemplate.h) instead of the affix and
    // serial rules; empty: those rules.
    wxString nameTemplate;
    // The preset the run's settings came from, for the {preset} token.
    wxString presetName;
    // This run converts only the sources whose 0-based index i in the whole
    // list has i mod shardCount == shard - 1, with the names and serial
    // numbers the whole run gives them: shardCount runs together write the
    // files of one run.
    int shard = 1;       // 1 ... shardCount
    int shardCount = 1;  // at least 1
};

}  // namespace mivora
