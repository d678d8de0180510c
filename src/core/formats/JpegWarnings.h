// Every warning libjpeg gives on a JPEG's data. libjpeg prints only the first
// warning of a decoding (unless traced), and the toolkit's decoder, whose
// library object is out of reach, leaves it so: a harmless first warning
// (stray bytes before a marker) hid the corrupt data or the end of the file
// that came after it. The checked load reads a JPEG that warned once more
// through this reader, which keeps them all.
#pragma once

#include <wx/arrstr.h>
#include <wx/stream.h>
#include <wx/string.h>

namespace mivora {

struct JpegWarnings {
    bool read = false;      // the data could be read to its end (or to where it stops)
    wxArrayString messages; // libjpeg's texts, each once, in the order given
    // CutShortReason() when the decoder asked for data past the end of the
    // file,
    // CorruptDataReason() for data that does not decode, else empty: the
    // warnings leave the picture whole (stray bytes, a bad ICC marker, an
    // unknown JFIF revision or Adobe transform).
    wxString damage;
};

// Decodes the JPEG at the stream's position at 1/8 of its size, which reads
// all of its entropy-coded data at a fraction of a full decoding's cost, and
// gathers the warnings. At most `mostMessages` distinct texts are kept.
JpegWarnings ReadJpegWarnings(wxInputStream& stream, int mostMessages);

}  // namespace mivora
