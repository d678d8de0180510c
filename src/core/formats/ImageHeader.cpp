#include "formats/ImageHeader.h"

#include <algorithm>

#include <wx/filename.h>
#include <wx/intl.h>

#include "formats/FormatTable.h"
#include "pipeline/TargetSize.h"
#include "support/LogCapture.h"

namespace mivora {

HeaderCheck CheckImageHeader(wxBitmapType type, wxInputStream& stream) {
    const FormatRow* row = FindFormat(type);
    return row && row->checkHeader ? row->checkHeader(stream) : HeaderCheck();
}

int JpegReduction(long long width, long long height, long long leastWidth, long long leastHeight) {
    if (leastWidth <= 0 || leastHeight <= 0) return 1;
    for (int scale = 8; scale > 1; scale /= 2)
        if (width / scale >= std::max(leastWidth, 2LL) && height / scale >= std::max(leastHeight, 2LL))
            return scale;
    return 1;
}

namespace {

// Asks the JPEG decoder for 1 / scale of the picture. The toolkit's decoder
// doubles its denominator while the floor of a side over it exceeds the
// maximum, and the image loader halves again whatever comes out above it;
// libjpeg's output is the ceiling of each side over the denominator, so
// that ceiling is the maximum that stops both exactly at `scale`.
void AskForReducedJpeg(wxImage& image, long long width, long long height, int scale) {
    image.SetOption(wxIMAGE_OPTION_MAX_WIDTH, static_cast<int>((width + scale - 1) / scale));
    image.SetOption(wxIMAGE_OPTION_MAX_HEIGHT, static_cast<int>((height + scale - 1) / scale));
}

}  // namespace

bool LoadImageChecked(wxInputStream& stream, const wxString& sourceName, wxImage& image,
                      wxArrayString& reasons, HeaderCheck* header, long long maxPixels,
                      const ReducedSize& reduce) {
    stream.Reset();
    const wxFileOffset start = stream.TellI();
    const wxFileOffset length = stream.GetLength();
    const bool knownLength = start != wxInvalidOffset && length != wxInvalidOffset;
    wxArrayString log;
    bool recognised = false;
    for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node;
         node = node->GetNext()) {
        wxImageHandler* handler = static_cast<wxImageHandler*>(node->GetData());
        // The TGA handler's recogniser reads an 18-byte header without
        // checking that it got one, and judges a shorter file by whatever the
        // rest of its buffer held; such a file is no TGA.
        if (handler->GetType() == wxBITMAP_TYPE_TGA && (!knownLength || length - start < 18))
            continue;
        stream.Reset();
        if (start != wxInvalidOffset) stream.SeekI(start);
        bool canRead;
        {
            LogCapture capture(log);
            canRead = handler->CanRead(stream);
        }
        if (!canRead) continue;
        recognised = true;
        HeaderCheck check = CheckImageHeader(handler->GetType(), stream);
        if (check.problem.empty() && check.sized && maxPixels < kMaxImagePixels &&
            check.width * check.height > maxPixels)
            check.problem = wxString::Format(_("the image is %lld x %lld, more than the %lld pixels "
                                               "allowed here"),
                                             check.width, check.height, maxPixels);
        if (!check.problem.empty()) {
            reasons.Add(check.problem);
            return false;
        }
        stream.Reset();
        if (start != wxInvalidOffset) stream.SeekI(start);
        // A fresh image for every decoder: the loader reads its size limits
        // from the image's options, which must not carry over to the next.
        image = wxImage();
        if (reduce && handler->GetType() == wxBITMAP_TYPE_JPEG && check.sized) {
            const TargetSize least = reduce(check.width, check.height);
            const int scale = JpegReduction(check.width, check.height, least.width, least.height);
            if (scale > 1) AskForReducedJpeg(image, check.width, check.height, scale);
        }
        bool loaded;
        {
            LogCapture capture(log);
            loaded = image.LoadFile(stream, handler->GetType());
        }
        if (loaded && image.IsOk()) {
            if (!sourceName.empty())
                image.SetOption(wxIMAGE_OPTION_FILENAME, wxFileName(sourceName).GetName());
            for (const wxString& message : log) reasons.Add(message);
            if (header) *header = check;
            return true;
        }
        // Like the toolkit, a file one decoder fails on is offered to the
        // next one that recognises it.
    }
    image = wxImage();
    // One reason of ours; the toolkit's messages follow it.
    reasons.Add(recognised ? _("cannot load the image")
                           : _("cannot load the image: no image format recognises the data"));
    for (const wxString& message : log) reasons.Add(message);
    return false;
}

}  // namespace mivora
