// Everything a conversion of one source needs, as one plain value: what the
// front end settles before a file is converted (from the panel, the command
// line or a preview request) and a worker process receives as one record.
//
// The steps of a conversion read it in this order:
//   load     the source (format by content, header checks and caps, decode)
//   colour   colourIndex, on the picture as loaded
//   resize   `resize`, the target computed from the loaded picture's size
//   flatten  alpha onto white for an encoder without transparency
//   encode   the encoder chosen by outName's extension, default settings
//   commit   a temporary file in tempFolder, renamed into place in list order
// A preview stops after resize and hands back the pixels instead.
//
// A new option is a field here, a line in its encoding (WorkerProtocol.cpp,
// which bumps kPlanVersion) and a branch in the step that reads it.
#pragma once

#include <cstdint>
#include <string>

#include <wx/string.h>

#include "RunSettings.h"

namespace mivora {

// The version of the plan record as the worker protocol carries it; a
// worker refuses a plan of another version instead of misreading it.
inline constexpr std::uint32_t kPlanVersion = 1;

struct ResizeRule {
    enum class Kind : std::uint8_t {
        Ratio = 0,  // each side times ratio * 0.01, truncated
        Fixed = 1,  // exactly width x height, proportions not kept
    };
    Kind kind = Kind::Ratio;
    int ratio = 50;     // percent, Ratio
    int width = 100;    // Fixed
    int height = 100;   // Fixed
};

struct ConversionPlan {
    enum class Output : std::uint8_t {
        File = 0,    // encode, and write a file (the batch)
        Pixels = 1,  // hand back the resized picture itself (the preview)
    };
    wxString sourcePath;
    int colorIndex = 0;  // the colour-option table's index; outside it: none
    ResizeRule resize;
    Output output = Output::File;
    wxString outName;    // File: the output's name; its extension picks the encoder
    wxString tempFolder; // File, in a worker: where the finished bytes are written
};

// The plan of a batch's file: `settings` with the scale mode in force for it.
ConversionPlan PlanForFile(const RunSettings& settings, ScaleMode mode, const wxString& sourcePath,
                           const wxString& outName);

// The plan of a preview: the source as loaded, to exactly width x height with
// nearest sampling, as pixels.
ConversionPlan PlanForPreview(const wxString& sourcePath, int width, int height);

}  // namespace mivora
