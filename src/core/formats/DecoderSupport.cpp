/*
 * Gives our decoders a buffered byte reader over a wxInputStream, allocation of the target wxImage
 * under the pixel limit, replacement of a registered toolkit handler by ours, and the wording of
 * their failure reasons. RunDecoder wraps each decode: it empties the image and, on failure, keeps
 * the reason in a per-thread slot that TakeDecoderProblem hands out once.
 */
#include "formats/DecoderSupport.h"

#include <algorithm>
#include <cstring>

#include <wx/intl.h>
#include <wx/log.h>

#include "formats/DecodeDamage.h"
#include "formats/PixelLimits.h"

namespace mivora {

// Adds the old window's length to m_consumed before resetting, so Offset() keeps counting bytes
// read; false at end of stream or when a read brings 0 bytes.
bool ByteStream::Fill() {
    if (!m_stream.IsOk() || m_stream.Eof()) return false;
    m_buffer.resize(1 << 16);
    m_consumed += m_length;
    m_at = m_length = 0;
    m_stream.Read(m_buffer.data(), m_buffer.size());
    m_length = m_stream.LastRead();
    return m_length > 0;
}

std::size_t ByteStream::ReadUpTo(void* out, std::size_t n) {
    unsigned char* dst = static_cast<unsigned char*>(out);
    std::size_t got = 0;
    while (got < n) {
        // Refills only when the window is used up; a failed refill ends the loop with fewer than
        // `n` bytes.
        if (m_at == m_length && !Fill()) break;
        const std::size_t take = std::min(n - got, m_length - m_at);
        std::memcpy(dst + got, m_buffer.data() + m_at, take);
        m_at += take;
        got += take;
    }
    return got;
}

bool ByteStream::Skip(std::size_t n) {
    while (n > 0) {
        if (m_at == m_length && !Fill()) return false;
        const std::size_t take = std::min(n, m_length - m_at);
        m_at += take;
        n -= take;
    }
    return true;
}

long long StreamBytesLeft(wxInputStream& stream) {
    const wxFileOffset at = stream.TellI(), length = stream.GetLength();
    // -1 when either position is unknown, or the length lies before the position.
    if (at == wxInvalidOffset || length == wxInvalidOffset || length < at) return -1;
    return static_cast<long long>(length - at);
}

bool CreatePicture(wxImage& image, long long width, long long height, bool alpha,
                   wxString& problem) {
    if (width <= 0 || height <= 0) {
        problem = wxString::Format(_("the picture is %lld x %lld pixels"), width, height);
        return false;
    }
    const wxString limit = PixelLimitProblem(width, height);
    if (!limit.empty()) {
        problem = wxString::Format(_("the image is %lld x %lld, which %s"), width, height, limit);
        return false;
    }
    image.Create(static_cast<int>(width), static_cast<int>(height), false);
    if (image.IsOk() && alpha) image.SetAlpha();
    // SetAlpha can fail to allocate, so HasAlpha is checked too; a half-made image is destroyed.
    if (!image.IsOk() || (alpha && !image.HasAlpha())) {
        image.Destroy();
        problem = _("out of memory");
        return false;
    }
    return true;
}

void ReplaceImageHandler(wxImageHandler* replacement) {
    wxList& handlers = wxImage::GetHandlers();
    for (wxList::compatibility_iterator node = handlers.GetFirst(); node; node = node->GetNext()) {
        wxImageHandler* old = static_cast<wxImageHandler*>(node->GetData());
        if (old->GetType() != replacement->GetType()) continue;
        // Already registered: nothing to replace, and deleting it would free the replacement.
        if (old == replacement) return;
        node->SetData(replacement);
        delete old;
        return;
    }
    wxImage::AddHandler(replacement);
}


wxString Unsupported(const wxString& what) {
    return wxString::Format(_("this variant of the format is not supported (%s)"), what);
}

wxString Damaged(const wxString& what) {
    return wxString::Format(_("the file is damaged (%s)"), what);
}

wxString CutShort() { return CutShortReason(); }

namespace {
// Per thread, so decoders on different threads keep their own reasons.
thread_local wxString t_decoderProblem;
}  // namespace

wxString TakeDecoderProblem() {
    wxString problem;
    // The swap leaves the slot empty.
    problem.swap(t_decoderProblem);
    return problem;
}

bool RunDecoder(wxImage& image, const char* format, bool verbose,
                const std::function<bool(wxImage&, wxString&)>& decode) {
    image.Destroy();
    wxString problem;
    // A decode that reports success but leaves no valid image still fails, with whatever reason it
    // set.
    if (decode(image, problem) && image.IsOk()) return true;
    image.Destroy();
    t_decoderProblem = problem;
    if (verbose) wxLogError("%s: %s", format, problem);
    return false;
}

bool Rewind(wxInputStream& stream, wxFileOffset start) {
    // Reset clears the error and end states left by earlier reads so that SeekI can work.
    stream.Reset();
    return start != wxInvalidOffset && stream.SeekI(start) != wxInvalidOffset;
}

}  // namespace mivora
