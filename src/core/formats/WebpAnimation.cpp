// WebP animations: read through libwebp's demuxer and animation decoder
// (which composites each frame on the canvas, blending and disposing as the
// file says), written frame by frame through its muxer.
#include "formats/Animation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <wx/intl.h>

#include "formats/DecoderSupport.h"

namespace mivora {

namespace {

// Deleter for the animation decoder, so that the unique_ptr in WebpReader frees it through
// libwebp.
struct AnimDecoderFree {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
struct DemuxFree {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// Reads an animated WebP one composited canvas at a time. Open must succeed before Next is called,
// and Rewind restarts from the first frame.
class WebpReader : public AnimationReader {
public:
    // m_data points into the caller's string without copying it. The demuxer and decoder read from
    // those bytes, so the string must outlive the reader.
    WebpReader(const std::string& bytes, bool allowDamaged)
        : m_data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
          m_allowDamaged(allowDamaged) {}

    // Returns true with no problem for a file that is not animated or has fewer than two frames.
    // In that case the decoder is not created, and OpenWebpAnimation discards the reader.
    bool Open(const AnimationLimits& limits, wxString& problem) {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(m_data.bytes, m_data.size, &features) != VP8_STATUS_OK) {
            problem = Damaged(_("its header cannot be read"));
            return false;
        }
        if (!features.has_animation) return true;
        // The demuxer's view first: it reads the chunks only, so the limits
        // are checked before the decoder allocates its canvases.
        {
            // The block scope frees this demuxer before the decoder is built. The decoder makes
            // its own demuxer over the same bytes.
            std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemux(&m_data));
            if (!demux) {
                problem = Damaged(_("its chunks cannot be read"));
                return false;
            }
            m_info.width = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
            m_info.height = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
            m_info.frames = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
            m_info.plays = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_LOOP_COUNT));
        }
        // A one-frame file is not checked against the limits, because it is never decoded as an
        // animation here.
        if (m_info.frames < 2) return true;
        problem = AnimationLimitProblem(m_info, limits);
        if (!problem.empty()) return false;
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) return false;
        // MODE_RGBA gives four bytes per pixel, in the order the copy loop in Next splits into
        // wxImage's planes.
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        m_decoder.reset(WebPAnimDecoderNew(&m_data, &options));
        if (!m_decoder) {
            problem = Damaged(_("the animation cannot be decoded"));
            return false;
        }
        return true;
    }

    bool Next(AnimationFrame& frame) override {
        // Once a problem or damage is recorded, every later call returns false until Rewind clears
        // them.
        if (!m_problem.empty() || !m_damage.empty()) return false;
        if (!WebPAnimDecoderHasMoreFrames(m_decoder.get())) return false;
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(m_decoder.get(), &canvas, &timestamp)) {
            const wxString reason = Damaged(wxString::Format(_("frame %lld cannot be decoded"),
                                                             m_index + 1));
            // A failure on the first frame is always a problem. A failure on a later frame becomes
            // damage only when damaged files are allowed, so the frames already returned can
            // stand.
            if (m_allowDamaged && m_index > 0)
                m_damage = reason;
            else
                m_problem = reason;
            return false;
        }
        // The frame's own duration: timestamps are sums, which would hide
        // nothing, but the demuxer's value is the file's.
        frame.delayMs = timestamp - m_lastTimestamp;
        WebPIterator iterator;
        // Demuxer frames are numbered from one, and m_index has not yet been incremented, so
        // m_index + 1 is the frame just decoded. If the lookup fails, the timestamp difference
        // stays as the delay. For durations of 100 and 40 ms, the timestamps are 100 and 140, and
        // the differences are 100 and 40.
        if (WebPDemuxGetFrame(WebPAnimDecoderGetDemuxer(m_decoder.get()),
                              static_cast<int>(m_index + 1), &iterator)) {
            frame.delayMs = iterator.duration;
            WebPDemuxReleaseIterator(&iterator);
        }
        m_lastTimestamp = timestamp;
        ++m_index;
        wxString problem;
        if (!CreatePicture(frame.image, m_info.width, m_info.height, true, problem)) {
            m_problem = problem;
            return false;
        }
        // The decoder's canvas is width × height × 4 bytes. Pixel i = 2 takes canvas bytes 8–10
        // into rgb 6–8, and byte 11 into alpha[2].
        unsigned char* rgb = frame.image.GetData();
        unsigned char* alpha = frame.image.GetAlpha();
        const std::size_t count = static_cast<std::size_t>(m_info.width) * m_info.height;
        for (std::size_t i = 0; i < count; ++i) {
            rgb[3 * i] = canvas[4 * i];
            rgb[3 * i + 1] = canvas[4 * i + 1];
            rgb[3 * i + 2] = canvas[4 * i + 2];
            alpha[i] = canvas[4 * i + 3];
        }
        return true;
    }

    // Resets the decoder and both error strings, so a replay after damage reads from the first
    // frame again.
    bool Rewind() override {
        WebPAnimDecoderReset(m_decoder.get());
        m_index = 0;
        m_lastTimestamp = 0;
        m_problem.clear();
        m_damage.clear();
        return true;
    }

private:
    WebPData m_data;
    bool m_allowDamaged;
    std::unique_ptr<WebPAnimDecoder, AnimDecoderFree> m_decoder;
    long long m_index = 0;
    // The end time of the previous frame, from which each frame's delay is derived.
    int m_lastTimestamp = 0;
};

struct MuxFree {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// Collects frames into a WebP muxer and assembles the file in Finish. Each frame after the first
// is stored as the rectangle that changed since the previous one.
class WebpWriter : public AnimationWriter {
public:
    explicit WebpWriter(const AnimationWriteOptions& options)
        : m_options(options), m_mux(WebPMuxNew()) {}

    // Every frame must have the canvas size from the options. A failed Add leaves m_previous
    // unchanged, so the next frame is compared with the last frame that was added.
    bool Add(const wxImage& frame, int delayMs, wxString& error) override {
        const int w = m_options.width, h = m_options.height;
        if (frame.GetWidth() != w || frame.GetHeight() != h) {
            error = "a frame of another size than the animation's";
            return false;
        }
        if (!m_mux) {
            error = _("WebP: out of memory importing the picture");
            return false;
        }
        std::vector<uint8_t> rgba = Rgba(frame);
        // The rectangle that changed, at even offsets as WebP places frames;
        // a frame that changes nothing is kept as one pixel, with its delay.
        int left = 0, top = 0, right = w - 1, bottom = h - 1;
        // The first frame is written whole. Later frames scan every pixel, and a pixel that is
        // fully transparent in both frames counts as unchanged, whatever its colour.
        if (!m_previous.empty()) {
            left = w, top = h, right = -1, bottom = -1;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
                    const bool clear = rgba[i + 3] == 0 && m_previous[i + 3] == 0;
                    if (clear || std::memcmp(&rgba[i], &m_previous[i], 4) == 0) continue;
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            // With no change at all, the rectangle becomes the single pixel at (0,0), so the
            // frame's delay is still recorded.
            if (right < 0) left = top = right = bottom = 0;
            // Only left and top are rounded down, so the rectangle grows to cover the changed
            // pixels. For a change at x = 5..7, left becomes 4, and fw = 7 − 4 + 1 = 4.
            left &= ~1;
            top &= ~1;
        }
        const int fw = right - left + 1, fh = bottom - top + 1;

        WebPConfig config;
        if (!WebPConfigInit(&config)) return false;
        // A quality of zero or less keeps libwebp's default quality.
        if (m_options.quality > 0) config.quality = static_cast<float>(m_options.quality);
        if (m_options.lossless) config.lossless = 1;
        config.thread_level = 0;
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) return false;
        std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> owned(&picture, WebPPictureFree);
        picture.width = fw;
        picture.height = fh;
        picture.use_argb = m_options.lossless ? 1 : 0;
        const uint8_t* first = &rgba[(static_cast<std::size_t>(top) * w + left) * 4];
        // The stride is the full frame's row, w * 4, so only fw × fh pixels are imported, starting
        // at the rectangle's top-left byte.
        if (!WebPPictureImportRGBA(&picture, first, w * 4)) {
            error = _("WebP: out of memory importing the picture");
            return false;
        }
        WebPMemoryWriter writer;
        WebPMemoryWriterInit(&writer);
        std::unique_ptr<WebPMemoryWriter, void (*)(WebPMemoryWriter*)> ownedWriter(
            &writer, WebPMemoryWriterClear);
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &writer;
        if (!WebPEncode(&config, &picture)) {
            error = wxString::Format(_("WebP: the encoder failed (error %d)"), picture.error_code);
            return false;
        }
        WebPMuxFrameInfo info;
        std::memset(&info, 0, sizeof info);
        info.bitstream = WebPData{writer.mem, writer.size};
        info.x_offset = left;
        info.y_offset = top;
        info.duration = std::max(delayMs, 0);
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        // Since the rectangle replaces pixels rather than blending, its transparent pixels
        // overwrite what lay beneath. Because dispose is none, everything outside the rectangle
        // keeps the previous frame.
        info.blend_method = WEBP_MUX_NO_BLEND;  // the rectangle replaces what was there
        // The third argument asks the muxer to copy the bitstream, which makes it fine for
        // ownedWriter to free writer's buffer on return.
        if (WebPMuxPushFrame(m_mux.get(), &info, 1) != WEBP_MUX_OK) {
            error = _("WebP: the frame cannot be added to the animation");
            return false;
        }
        // m_previous is empty only until a frame succeeds, which is what Finish relies on to
        // detect an animation with no frames.
        m_previous = std::move(rgba);
        return true;
    }

    bool Finish(wxOutputStream& out, wxString& error) override {
        if (!m_mux || m_previous.empty()) {
            error = "an animation without frames";
            return false;
        }
        WebPMuxAnimParams params;
        params.bgcolor = 0;  // transparent
        // The loop count is clamped to 0–65535 before it is passed to the muxer.
        params.loop_count = std::clamp(m_options.plays, 0, 65535);
        WebPData assembled;
        WebPDataInit(&assembled);
        const bool ok =
            WebPMuxSetAnimationParams(m_mux.get(), &params) == WEBP_MUX_OK &&
            WebPMuxSetCanvasSize(m_mux.get(), m_options.width, m_options.height) == WEBP_MUX_OK &&
            WebPMuxAssemble(m_mux.get(), &assembled) == WEBP_MUX_OK;
        if (!ok) {
            WebPDataClear(&assembled);
            error = _("WebP: the animation cannot be assembled");
            return false;
        }
        out.Write(assembled.bytes, assembled.size);
        // The output is treated as failed unless the stream accepted every assembled byte.
        const bool written = out.LastWrite() == assembled.size;
        WebPDataClear(&assembled);
        if (!written) error = "cannot write the encoded bytes";
        return written;
    }

private:
    // Builds the unpadded RGBA buffer that Add compares and imports. Without an alpha plane, alpha
    // is 255, and any pixel equal to the mask colour gets alpha 0.
    static std::vector<uint8_t> Rgba(const wxImage& image) {
        const std::size_t count = static_cast<std::size_t>(image.GetWidth()) * image.GetHeight();
        const unsigned char* rgb = image.GetData();
        const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
        unsigned char mr = 0, mg = 0, mb = 0;
        const bool mask = image.HasMask() && image.GetOrFindMaskColour(&mr, &mg, &mb);
        std::vector<uint8_t> rgba(count * 4);
        for (std::size_t i = 0; i < count; ++i) {
            rgba[4 * i] = rgb[3 * i];
            rgba[4 * i + 1] = rgb[3 * i + 1];
            rgba[4 * i + 2] = rgb[3 * i + 2];
            std::uint8_t a = alpha ? alpha[i] : 255;
            if (mask && rgb[3 * i] == mr && rgb[3 * i + 1] == mg && rgb[3 * i + 2] == mb) a = 0;
            rgba[4 * i + 3] = a;
        }
        return rgba;
    }

    AnimationWriteOptions m_options;
    std::unique_ptr<WebPMux, MuxFree> m_mux;
    std::vector<uint8_t> m_previous;  // RGBA of the last frame added
};

}  // namespace

// Returns null in two cases. When reading fails or a limit is exceeded, problem is set. For a
// still or one-frame file, Open leaves problem untouched.
std::unique_ptr<AnimationReader> OpenWebpAnimation(const std::string& bytes,
                                                   const AnimationLimits& limits,
                                                   bool allowDamaged, wxString& problem) {
    auto reader = std::make_unique<WebpReader>(bytes, allowDamaged);
    if (!reader->Open(limits, problem)) return nullptr;
    if (reader->Info().frames < 2) return nullptr;
    return reader;
}

// The options' width and height become the canvas, and every frame passed to Add must match them.
std::unique_ptr<AnimationWriter> MakeWebpAnimationWriter(const AnimationWriteOptions& options) {
    return std::make_unique<WebpWriter>(options);
}

}  // namespace mivora
