// --variant OUTPUT: several outputs of each source in one run. An OUTPUT is a
// comma-separated list of NAME=VALUE pairs of the long options of one
// output (its size rule, format, encoder settings, naming and out=DIR), a
// switch given by its name alone; "\," is a comma inside a value.
#pragma once

#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "settings/RunSettings.h"

namespace mivora::cli {

// `args` without its --variant OUTPUT and --variant=OUTPUT (before any "--"),
// whose OUTPUTs go to `outputs` in order; false with a usage error when a
// --variant has no OUTPUT.
bool TakeVariants(const wxArrayString& args, wxArrayString& rest, wxArrayString& outputs,
                  wxString& error);

// The pairs of `output` as the options they stand for ("--fill=320x320",
// "--lossless"); false with a usage error for an empty pair, a name that is
// not an option of an output (the run's own options: --jobs, --recursive,
// --shard ...), or a short one.
bool VariantArguments(const wxString& output, wxArrayString& options, wxString& error);

// The folder of a variant's out=DIR: under the run's output folder when it
// is relative.
wxString VariantFolder(const wxString& runFolder, const wxString& dir);

// A usage error when two of `variants` would write the same names into the
// same folder (the later would replace the earlier's files); empty when none.
wxString SameFilesProblem(const std::vector<RunSettings>& variants);

}  // namespace mivora::cli
