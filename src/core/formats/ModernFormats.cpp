/*
 * Adds WebP, HEIF and AVIF to the toolkit's image handlers through libwebp and libheif, together
 * with the header checks, encoders and metadata reader the rest of the program calls. Every load
 * and check first reads the whole stream into memory, capped at kMaxContainerFileBytes, and works
 * on that copy. HEIF data also passes a walk over its boxes that refuses self-referring or looping
 * item references and oversized grids before libheif parses it. Saving WebP and AVIF goes through
 * SaveWithMetadata, which embeds a colour profile, Exif and XMP when the caller supplies them; the
 * handlers' own SaveFile passes none. The handlers exist only once InitImageHandlers has added
 * them.
 */
#include "formats/ModernFormats.h"

#include "formats/CodecSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <libheif/heif.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <wx/intl.h>
#include <wx/log.h>

#include "pipeline/TargetSize.h"

namespace mivora {

namespace {

using Byte = unsigned char;

// Little-endian, as RIFF sizes are stored: bytes 01 02 03 04 give 0x04030201. Each byte is widened
// before its shift so the top byte cannot shift into an int's sign bit.
std::uint32_t Le32(const Byte* p) {
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}
// Big-endian, as ISO box sizes and HEIF fields are stored: bytes 01 02 03 04 give 0x01020304.
std::uint32_t Be32(const Byte* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The first `n` bytes of `stream` (fewer when it ends first), the stream put
// back where it was.
std::string Peek(wxInputStream& stream, std::size_t n) {
    // The string starts at `n` bytes and is cut to what the read returned, so peeking 12 bytes of
    // a 5-byte stream yields 5.
    std::string bytes(n, '\0');
    stream.Read(&bytes[0], n);
    bytes.resize(stream.LastRead());
    // Reset clears the end-of-file state a short read leaves before the stream seeks back by the
    // number of bytes taken.
    stream.Reset();
    stream.SeekI(-static_cast<wxFileOffset>(bytes.size()), wxFromCurrent);
    return bytes;
}

// The rest of `stream`, at most kMaxContainerFileBytes; false (with `problem`)
// when there is more. The stream is put back where it was when it can seek.
bool ReadWhole(wxInputStream& stream, std::string& bytes, wxString& problem) {
    // When the stream knows both its position and its length, the cap is tested before reading and
    // the string is reserved once; otherwise only the running total in the loop enforces the cap.
    const wxFileOffset start = stream.TellI();
    const wxFileOffset length = stream.GetLength();
    if (start != wxInvalidOffset && length != wxInvalidOffset) {
        if (length - start > kMaxContainerFileBytes) {
            // Shifting by 20 expresses the byte cap in whole MiB for the message.
            problem = wxString::Format(_("the file is larger than %lld MiB"),
                                       kMaxContainerFileBytes >> 20);
            return false;
        }
        bytes.reserve(static_cast<std::size_t>(std::max<wxFileOffset>(0, length - start)));
    }
    char buffer[65536];
    while (true) {
        stream.Read(buffer, sizeof buffer);
        const std::size_t got = stream.LastRead();
        if (got == 0) break;
        // Checked before each append, so a stream of unknown length still stops at the cap instead
        // of growing without bound.
        if (bytes.size() + got > static_cast<std::size_t>(kMaxContainerFileBytes)) {
            problem = wxString::Format(_("the file is larger than %lld MiB"),
                                       kMaxContainerFileBytes >> 20);
            return false;
        }
        bytes.append(buffer, got);
    }
    // A stream that reported its position is sent back there, so a header check leaves it ready
    // for the decoder that follows.
    if (start != wxInvalidOffset) {
        stream.Reset();
        stream.SeekI(start);
    }
    return true;
}

// Copies interleaved 8-bit RGB or RGBA rows into a new image.
bool ToImage(const Byte* pixels, int width, int height, std::size_t stride, bool alpha,
             wxImage& image) {
    // `stride` lets the source rows carry padding, while wxImage's own data is packed at width x 3
    // bytes a row; Create is told not to clear since every byte is written.
    if (!image.Create(width, height, false)) return false;
    Byte* rgb = image.GetData();
    Byte* a = nullptr;
    if (alpha) {
        image.SetAlpha();
        a = image.GetAlpha();
    }
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        const Byte* row = pixels + static_cast<std::size_t>(y) * stride;
        // Opaque rows have the same layout on both sides and are copied whole.
        if (!alpha) {
            std::memcpy(rgb + static_cast<std::size_t>(y) * width * 3, row,
                        static_cast<std::size_t>(width) * 3);
            continue;
        }
        // RGBA rows are split: the three colour bytes go to the RGB data, the fourth to the alpha
        // plane at the same pixel index.
        for (int x = 0; x < width; ++x) {
            const Byte* p = row + static_cast<std::size_t>(x) * channels;
            Byte* q = rgb + (static_cast<std::size_t>(y) * width + x) * 3;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            a[static_cast<std::size_t>(y) * width + x] = p[3];
        }
    }
    return true;
}

// The pixels of `source` as interleaved RGB or RGBA (a mask becomes alpha).
std::vector<Byte> Interleaved(const wxImage& source, bool& alpha) {
    // The copy shares the source's data; a masked image is deep-copied first so that InitAlpha,
    // which turns the mask into alpha, never alters the caller's image.
    wxImage image = source;
    if (image.HasMask()) {
        image = source.Copy();
        image.InitAlpha();
    }
    alpha = image.HasAlpha();
    const std::size_t pixels = static_cast<std::size_t>(image.GetWidth()) * image.GetHeight();
    const Byte* rgb = image.GetData();
    // Without alpha, wxImage's RGB data is already interleaved and is returned as a copy.
    if (!alpha) return std::vector<Byte>(rgb, rgb + pixels * 3);
    const Byte* a = image.GetAlpha();
    std::vector<Byte> out(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        out[4 * i] = rgb[3 * i];
        out[4 * i + 1] = rgb[3 * i + 1];
        out[4 * i + 2] = rgb[3 * i + 2];
        out[4 * i + 3] = a[i];
    }
    return out;
}

// 0 stands for both an unset and an out-of-range option, and the encoders read it as the library's
// default: 150 checked against 1 ... 100 gives 0.
int IntOption(const wxImage& image, const char* name, int lo, int hi) {
    if (!image.HasOption(name)) return 0;
    const int value = image.GetOptionInt(name);
    return value >= lo && value <= hi ? value : 0;
}

// ------------------------------------------------------------------ WebP

bool IsWebp(const std::string& head) {
    // A RIFF header whose form type is WEBP; the size field between them is not looked at here.
    return head.size() >= 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WEBP") == 0;
}

// Walks the RIFF chunks after the file header, calling `visit(fourcc, data,
// size)` for each one that lies wholly inside the file. False with `problem`
// when a chunk runs past the end or the walk stops being bounded.
template <typename Visit>
bool WalkWebpChunks(const Byte* data, std::size_t size, wxString& problem, Visit visit) {
    // The RIFF size bounds the chunks; a file may carry bytes after it.
    std::size_t end = size;
    // The file may be shorter than its RIFF size claims, so the walk ends at the smaller of the
    // two: a RIFF size of 1000 in a 600-byte file walks only 600 bytes.
    if (size >= 8) end = std::min<std::size_t>(size, 8 + static_cast<std::size_t>(Le32(data + 4)));
    std::size_t at = 12;
    while (at + 8 <= end) {
        const std::uint32_t length = Le32(data + at + 4);
        // Written as a subtraction from `end` so that a huge length cannot overflow a sum; the
        // loop condition keeps the subtraction from wrapping below zero.
        if (length > end - at - 8) {
            problem = wxString::Format("a chunk at byte %zu claims %u bytes, past the end of the "
                                       "file", at, length);
            return false;
        }
        // A visitor returning false stops the walk early, and that still counts as success.
        if (!visit(std::string(reinterpret_cast<const char*>(data + at), 4), data + at + 8,
                   static_cast<std::size_t>(length)))
            return true;
        // Chunk bodies are padded to an even length: a 5-byte chunk moves the walk by 8 + 5 + 1 =
        // 14 bytes.
        at += 8 + length + (length & 1);
    }
    return true;
}

// Loads the first picture of a WebP file, still or animated, and saves through EncodeWebp without
// metadata; the whole file is read into memory because libwebp decodes from a buffer.
class WebpHandler : public wxImageHandler {
public:
    WebpHandler() {
        SetName("WebP file");
        SetExtension("webp");
        SetType(kBitmapTypeWebp);
        SetMimeType("image/webp");
    }

    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose, int index) override {
        if (index > 0) return false;  // the first frame is the picture
        std::string bytes;
        wxString problem;
        if (!ReadWhole(stream, bytes, problem)) {
            if (verbose) wxLogError("WebP: %s", problem);
            return false;
        }
        const Byte* data = reinterpret_cast<const Byte*>(bytes.data());
        WebPBitstreamFeatures features;
        // WebPGetFeatures parses only the headers, and its alpha and animation flags choose the
        // decoding path below.
        if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) {
            if (verbose) wxLogError("WebP: the file is not a WebP image or is damaged");
            return false;
        }
        if (features.has_animation) return LoadFirstFrame(image, data, bytes.size(), verbose);

        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) return false;
        const bool alpha = features.has_alpha != 0;
        // Decoding straight to RGB or RGBA gives the layouts ToImage copies; threads are turned
        // off so the decode stays on the calling thread.
        config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
        config.options.use_threads = 0;
        const VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
        // Owns the decoded pixels from here on, so they are freed once ToImage has copied them and
        // also when the decode failed.
        std::unique_ptr<WebPDecBuffer, void (*)(WebPDecBuffer*)> output(&config.output,
                                                                        WebPFreeDecBuffer);
        if (status != VP8_STATUS_OK) {
            if (verbose) wxLogError("WebP: the picture cannot be decoded (status %d)", status);
            return false;
        }
        const WebPRGBABuffer& rgba = config.output.u.RGBA;
        return ToImage(rgba.rgba, config.output.width, config.output.height,
                       static_cast<std::size_t>(rgba.stride), alpha, *image);
    }

    bool SaveFile(wxImage* image, wxOutputStream& stream, bool verbose) override {
        wxArrayString log;
        // An empty EmbeddedMetadata makes EncodeWebp write the bare bitstream; callers that have a
        // profile or Exif call SaveWithMetadata themselves.
        const bool saved = SaveWithMetadata(*image, kBitmapTypeWebp, stream, EmbeddedMetadata(), log);
        if (!saved && verbose)
            for (const wxString& message : log) wxLogError("%s", message);
        return saved;
    }

protected:
    // Peek puts the 12 bytes back, so the stream is where it was for the load that follows.
    bool DoCanRead(wxInputStream& stream) override { return IsWebp(Peek(stream, 12)); }

private:
    // An animation: its first frame as the canvas shows it.
    static bool LoadFirstFrame(wxImage* image, const Byte* data, std::size_t size, bool verbose) {
        // The animation decoder composes each frame onto the full canvas, so the first GetNext
        // gives the first frame as the canvas shows it, always in RGBA.
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) return false;
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        const WebPData input{data, size};
        std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
            WebPAnimDecoderNew(&input, &options), WebPAnimDecoderDelete);
        WebPAnimInfo info;
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) ||
            !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
            if (verbose) wxLogError("WebP: the animation's first frame cannot be decoded");
            return false;
        }
        // The canvas belongs to the decoder and is copied here, before the decoder is deleted at
        // the end of this scope; its rows are packed at width x 4 bytes.
        return ToImage(canvas, static_cast<int>(info.canvas_width),
                       static_cast<int>(info.canvas_height),
                       static_cast<std::size_t>(info.canvas_width) * 4, true, *image);
    }
};

// Encodes with libwebp into memory and, when there is metadata, rebuilds the file through the
// muxer; a failure to embed metadata still writes the picture and returns the stream's state,
// leaving a message in `log`.
bool EncodeWebp(const wxImage& image, wxOutputStream& out, const EmbeddedMetadata& embed,
                wxArrayString& log) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) return false;
    const int quality = IntOption(image, kOptionWebpQuality, 1, 100);
    const bool lossless = IntOption(image, kOptionWebpLossless, 1, 1) == 1;
    // Options that IntOption left at 0 keep the defaults WebPConfigInit set.
    if (quality > 0) config.quality = static_cast<float>(quality);
    if (lossless) config.lossless = 1;
    config.thread_level = 0;  // one core a worker
    if (!WebPValidateConfig(&config)) return false;

    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return false;
    std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> owned(&picture, WebPPictureFree);
    picture.width = image.GetWidth();
    picture.height = image.GetHeight();
    // Lossless encoding works on ARGB pixels; with 0 the import converts to YUV for the lossy
    // encoder.
    picture.use_argb = lossless ? 1 : 0;
    bool alpha = false;
    const std::vector<Byte> pixels = Interleaved(image, alpha);
    // The stride is the packed row length, 4 bytes a pixel with alpha and 3 without, as
    // Interleaved builds it.
    const int imported = alpha ? WebPPictureImportRGBA(&picture, pixels.data(), picture.width * 4)
                               : WebPPictureImportRGB(&picture, pixels.data(), picture.width * 3);
    if (!imported) {
        log.Add("WebP: out of memory importing the picture");
        return false;
    }
    // The memory writer collects the encoder's output; its owner below frees that buffer on every
    // return path.
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    std::unique_ptr<WebPMemoryWriter, void (*)(WebPMemoryWriter*)> ownedWriter(&writer,
                                                                               WebPMemoryWriterClear);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (!WebPEncode(&config, &picture)) {
        log.Add(wxString::Format(_("WebP: the encoder failed (error %d)"), picture.error_code));
        return false;
    }
    // Without metadata the encoder's bytes are the whole file.
    if (embed.Empty()) {
        out.Write(writer.mem, writer.size);
        return out.IsOk();
    }
    // The profile and the blocks as chunks of their own; the muxer writes
    // the extended header that announces them.
    const WebPData encoded{writer.mem, writer.size};
    // The 0 tells the muxer not to copy the bitstream, so it reads `writer.mem`; `ownedWriter` was
    // declared earlier and is destroyed after `mux`, so the buffer outlives the mux.
    std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxCreate(&encoded, 0), WebPMuxDelete);
    bool ok = mux != nullptr;
    // Each chunk is copied into the mux (the final 1); empty blocks are skipped, and once one
    // chunk fails the rest are not attempted.
    const auto add = [&](const char* fourcc, const std::string& bytes) {
        if (!ok || bytes.empty()) return;
        const WebPData chunk{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
        ok = WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) == WEBP_MUX_OK;
    };
    add("ICCP", embed.iccProfile);
    add("EXIF", embed.exif);
    add("XMP ", embed.xmp);
    WebPData assembled;
    WebPDataInit(&assembled);
    if (ok) ok = WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK;
    // Metadata that cannot be added does not fail the save: the plain encoding is written instead.
    if (!ok) {
        WebPDataClear(&assembled);
        log.Add("WebP: the colour profile and metadata cannot be added; written without");
        out.Write(writer.mem, writer.size);
        return out.IsOk();
    }
    out.Write(assembled.bytes, assembled.size);
    WebPDataClear(&assembled);
    return out.IsOk();
}

// Checks a WebP file in memory against the size limits and, for an animation, its frame count,
// before libwebp decodes anything.
HeaderCheck CheckWebpBytes(const std::string& bytes) {
    const Byte* data = reinterpret_cast<const Byte*>(bytes.data());
    // An extended file states its canvas first; libwebp refuses some
    // canvases on its own, the limits here name the size.
    if (bytes.size() >= 30 && bytes.compare(12, 4, "VP8X") == 0) {
        // VP8X stores the canvas width and height minus one as 24-bit little-endian numbers at
        // file offsets 24 and 27: bytes FF FF 00 give a width of 65536, and the largest possible
        // side is 16777216.
        const long long width = 1 + (data[24] | data[25] << 8 | data[26] << 16);
        const long long height = 1 + (data[27] | data[28] << 8 | data[29] << 16);
        const HeaderCheck canvas = SizedHeader(width, height);
        if (!canvas.problem.empty()) return canvas;
    }
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK)
        return RefusedHeader("WebP", "its header cannot be read");
    if (features.has_animation) {
        long long frames = 0;
        wxString problem;
        WalkWebpChunks(data, bytes.size(), problem,
                       [&frames](const std::string& fourcc, const Byte*, std::size_t) {
                           if (fourcc == "ANMF") ++frames;
                           return frames <= kMaxWebpFrames;
                       });
        if (frames > kMaxWebpFrames)
            return RefusedHeader("WebP", wxString::Format("it is an animation of more than %lld "
                                                          "frames",
                                                          kMaxWebpFrames));
        // An animation flag without any ANMF chunk leaves the animation decoder nothing to show.
        if (frames == 0) return RefusedHeader("WebP", "it is an animation without frames");
    }
    // The size checked last is the one libwebp reports from the headers.
    return SizedHeader(features.width, features.height);
}

// ------------------------------------------------------------------ HEIF

struct HeifDeleter {
    // One deleter with an overload for each libheif type lets the single HeifPtr template own any
    // of them.
    void operator()(heif_context* p) const { heif_context_free(p); }
    void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
    void operator()(heif_image* p) const { heif_image_release(p); }
    void operator()(heif_encoder* p) const { heif_encoder_release(p); }
    void operator()(heif_decoding_options* p) const { heif_decoding_options_free(p); }
};
template <typename T>
using HeifPtr = std::unique_ptr<T, HeifDeleter>;

enum class HeifKind { Heif, Avif };

// HEIF's file type box names the brands; AVIF is HEIF with AV1 pictures.
bool IsHeif(const std::string& head, HeifKind kind) {
    // The ftyp box type sits at bytes 4 to 7, after the box's 32-bit size.
    if (head.size() < 12 || head.compare(4, 4, "ftyp") != 0) return false;
    const Byte* data = reinterpret_cast<const Byte*>(head.data());
    const int len = static_cast<int>(head.size());
    // A major brand that names only the container (mif1, msf1) gets a
    // "maybe": such a file is taken, and libheif, behind the box checks,
    // decides whether it holds a picture it decodes.
    const heif_filetype_result type = heif_check_filetype(data, len);
    // Anything libheif does not call supported or possibly HEIF is refused here.
    if (type != heif_filetype_yes_supported && type != heif_filetype_maybe) return false;
    // An avif or avis compatible brand marks AVIF; the kind must match, so the HEIF handler
    // refuses AVIF files and the AVIF handler refuses other HEIF files.
    const bool avif = heif_has_compatible_brand(data, len, "avif") == 1 ||
                      heif_has_compatible_brand(data, len, "avis") == 1;
    return (kind == HeifKind::Avif) == avif;
}

// What libheif would trust from the boxes, found here before it reads them:
// references between items (an `iref` box) that name the item itself or form
// a loop, which send its decoder round for ever, and grids whose output or
// tile count is past the limits (it allocates the grid's stated size before
// it decodes a tile). Returns a problem, or empty.
wxString HeifReferenceProblem(const Byte* data, std::size_t size);

// A context on `bytes` (kept alive by the caller) and its primary image, or
// a problem.
bool OpenHeif(const std::string& bytes, HeifPtr<heif_context>& context,
              HeifPtr<heif_image_handle>& primary, wxString& problem) {
    // Runs before libheif reads any box, because what it finds are structures libheif would act on
    // while reading.
    const wxString references =
        HeifReferenceProblem(reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
    if (!references.empty()) {
        problem = references;
        return false;
    }
    context.reset(heif_context_alloc());
    if (!context) {
        problem = "out of memory";
        return false;
    }
    // The sizes are checked against the limits after reading (libheif's own
    // limit is only the last line of defence); tiles are decoded one after
    // another, never in threads of their own (each worker uses one core).
    heif_context_set_maximum_image_size_limit(context.get(), 1 << 20);
    heif_context_set_max_decoding_threads(context.get(), 0);
    // Without a copy, libheif reads from `bytes` in place, which is why the caller must keep them
    // alive as long as `context` is used.
    heif_error error =
        heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr);
    if (error.code != heif_error_Ok) {
        problem = wxString::FromUTF8(error.message);
        return false;
    }
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &handle);
    // A null handle is refused even with an Ok code; `primary` is set only on success, so the
    // caller's pointer is either valid or empty.
    if (error.code != heif_error_Ok || !handle) {
        problem = wxString::FromUTF8(error.message);
        return false;
    }
    primary.reset(handle);
    return true;
}

HeaderCheck CheckHeifBytes(const std::string& bytes, const char* format) {
    HeifPtr<heif_context> context;
    HeifPtr<heif_image_handle> primary;
    wxString problem;
    if (!OpenHeif(bytes, context, primary, problem)) return RefusedHeader(format, problem);
    // The stored size (before the rotation) and the shown one both count.
    const long long storedWidth = heif_image_handle_get_ispe_width(primary.get());
    const long long storedHeight = heif_image_handle_get_ispe_height(primary.get());
    const HeaderCheck stored = SizedHeader(storedWidth, storedHeight);
    if (!stored.problem.empty()) return stored;
    return SizedHeader(heif_image_handle_get_width(primary.get()),
                       heif_image_handle_get_height(primary.get()));
}

// One class serves both kinds; `m_kind` picks the names, the brand test in DoCanRead, the label in
// messages, and whether saving is allowed.
class HeifHandler : public wxImageHandler {
public:
    explicit HeifHandler(HeifKind kind) : m_kind(kind) {
        if (kind == HeifKind::Avif) {
            SetName("AVIF file");
            SetExtension("avif");
            SetType(kBitmapTypeAvif);
            SetMimeType("image/avif");
        } else {
            SetName("HEIF file");
            SetExtension("heic");
            SetAltExtensions(wxArrayString(1, "heif"));
            SetType(kBitmapTypeHeif);
            SetMimeType("image/heic");
        }
    }

    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose, int index) override {
        if (index > 0) return false;
        const char* format = m_kind == HeifKind::Avif ? "AVIF" : "HEIF";
        std::string bytes;
        wxString problem;
        if (!ReadWhole(stream, bytes, problem)) {
            if (verbose) wxLogError("%s: %s", format, problem);
            return false;
        }
        HeifPtr<heif_context> context;
        HeifPtr<heif_image_handle> primary;
        if (!OpenHeif(bytes, context, primary, problem)) {
            if (verbose) wxLogError("%s: %s", format, problem);
            return false;
        }
        // The decode asks for RGBA only when the primary image has an alpha channel, so ToImage's
        // alpha flag matches the layout it receives.
        const bool alpha = heif_image_handle_has_alpha_channel(primary.get()) != 0;
        HeifPtr<heif_decoding_options> options(heif_decoding_options_alloc());
        // The check on the options' version guards the field convert_hdr_to_8bit, which makes
        // high-bit-depth pictures come out at 8 bits, as the test below requires.
        if (options && options->version >= 2) options->convert_hdr_to_8bit = 1;
        heif_image* decoded = nullptr;
        const heif_error error =
            heif_decode_image(primary.get(), &decoded, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              options.get());
        // Taken into ownership before the error test so that a picture returned along with an
        // error is still released.
        HeifPtr<heif_image> picture(decoded);
        if (error.code != heif_error_Ok || !picture) {
            if (verbose)
                wxLogError("%s: the picture cannot be decoded: %s", format,
                           wxString::FromUTF8(error.message));
            return false;
        }
        int stride = 0;
        const Byte* pixels =
            heif_image_get_plane_readonly(picture.get(), heif_channel_interleaved, &stride);
        const int width = heif_image_get_width(picture.get(), heif_channel_interleaved);
        const int height = heif_image_get_height(picture.get(), heif_channel_interleaved);
        // ToImage copies 8 bits a channel, so any other depth, an empty size or a missing plane is
        // refused rather than misread.
        if (!pixels || width <= 0 || height <= 0 ||
            heif_image_get_bits_per_pixel_range(picture.get(), heif_channel_interleaved) != 8) {
            if (verbose) wxLogError("%s: the decoder gave no 8-bit picture", format);
            return false;
        }
        // libheif's stride may include padding; ToImage steps the rows by it.
        return ToImage(pixels, width, height, static_cast<std::size_t>(stride), alpha, *image);
    }

    bool SaveFile(wxImage* image, wxOutputStream& stream, bool verbose) override {
        // Only AVIF reaches SaveWithMetadata; HEIC saving is refused with a message.
        if (m_kind != HeifKind::Avif) {
            if (verbose) wxLogError("HEIC files are read, not written");
            return false;
        }
        wxArrayString log;
        const bool saved = SaveWithMetadata(*image, kBitmapTypeAvif, stream, EmbeddedMetadata(), log);
        if (!saved && verbose)
            for (const wxString& message : log) wxLogError("%s", message);
        return saved;
    }

protected:
    // 256 bytes give the brand checks room for the ftyp box's list of compatible brands.
    bool DoCanRead(wxInputStream& stream) override { return IsHeif(Peek(stream, 256), m_kind); }

private:
    HeifKind m_kind;
};

// libheif's writer callback: `userdata` is the wxOutputStream passed to heif_context_write, and a
// failed write is handed back as an encoding error so that heif_context_write reports it.
heif_error WriteToStream(heif_context*, const void* data, size_t size, void* userdata) {
    wxOutputStream& out = *static_cast<wxOutputStream*>(userdata);
    out.Write(data, size);
    heif_error result{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    if (!out.IsOk()) result = {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data,
                               "cannot write the file"};
    return result;
}

// Builds an AVIF file: an AV1 encoder from libheif, an interleaved 8-bit RGB or RGBA image filled
// row by row, the profile attached to the image before encoding, Exif and XMP attached to the
// encoded handle after it, then the whole context written through WriteToStream.
bool EncodeAvif(const wxImage& image, wxOutputStream& out, const EmbeddedMetadata& embed,
                wxArrayString& log) {
    HeifPtr<heif_context> context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    if (!context ||
        heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &rawEncoder).code !=
            heif_error_Ok) {
        // Without an AV1 encoder in libheif the save ends here with a message in `log`.
        log.Add(_("AVIF: this system's libheif has no AV1 encoder"));
        return false;
    }
    HeifPtr<heif_encoder> encoder(rawEncoder);
    // One thread: a batch runs one worker a core.
    heif_encoder_set_parameter_integer(encoder.get(), "threads", 1);
    const int quality = IntOption(image, kOptionAvifQuality, 1, 100);
    // Without a valid quality the encoder keeps its own default.
    if (quality > 0) heif_encoder_set_lossy_quality(encoder.get(), quality);

    bool alpha = false;
    const std::vector<Byte> pixels = Interleaved(image, alpha);
    const int width = image.GetWidth(), height = image.GetHeight();
    heif_image* rawPicture = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          &rawPicture)
            .code != heif_error_Ok) {
        log.Add("AVIF: out of memory");
        return false;
    }
    HeifPtr<heif_image> picture(rawPicture);
    if (heif_image_add_plane(picture.get(), heif_channel_interleaved, width, height, 8).code !=
        heif_error_Ok) {
        log.Add("AVIF: out of memory");
        return false;
    }
    int stride = 0;
    Byte* plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
    // libheif's rows may be padded, so each packed source row is copied to the start of its plane
    // row: a 3-pixel RGB row is 9 bytes, placed at y x stride.
    const std::size_t row = static_cast<std::size_t>(width) * (alpha ? 4 : 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + static_cast<std::size_t>(y) * stride, pixels.data() + y * row, row);
    // The raw ICC profile is stored under the 'prof' type, so the file carries it as its colour
    // profile.
    if (!embed.iccProfile.empty())
        heif_image_set_raw_color_profile(picture.get(), "prof", embed.iccProfile.data(),
                                         embed.iccProfile.size());
    heif_image_handle* rawHandle = nullptr;
    heif_error error =
        heif_context_encode_image(context.get(), picture.get(), encoder.get(), nullptr, &rawHandle);
    HeifPtr<heif_image_handle> handle(rawHandle);
    if (error.code != heif_error_Ok) {
        log.Add(_("AVIF: the encoder failed: ") + wxString::FromUTF8(error.message));
        return false;
    }
    // Exif and XMP attach to the encoded handle, so they can only follow a successful encode; a
    // failure to add either is logged, not fatal.
    if (!embed.exif.empty() &&
        heif_context_add_exif_metadata(context.get(), handle.get(), embed.exif.data(),
                                       static_cast<int>(embed.exif.size()))
                .code != heif_error_Ok)
        log.Add("AVIF: the EXIF data cannot be added; written without");
    if (!embed.xmp.empty() &&
        heif_context_add_XMP_metadata(context.get(), handle.get(), embed.xmp.data(),
                                      static_cast<int>(embed.xmp.size()))
                .code != heif_error_Ok)
        log.Add("AVIF: the XMP data cannot be added; written without");
    // The 1 is the writer API version this callback follows.
    heif_writer writer{1, WriteToStream};
    error = heif_context_write(context.get(), &writer, &out);
    if (error.code != heif_error_Ok) {
        log.Add("AVIF: " + wxString::FromUTF8(error.message));
        return false;
    }
    // The result is the stream's state after the whole write.
    return out.IsOk();
}

// ---- HEIF boxes, for the references only

struct Box {
    // The four-character box type, such as "meta" or "iref".
    std::string type;
    const Byte* body = nullptr;  // after the header
    std::size_t size = 0;        // of the body
};

// The boxes in [data, data + size), or false when one runs past the end.
bool Boxes(const Byte* data, std::size_t size, std::vector<Box>& boxes) {
    // Walks one level of sibling boxes; children are found by calling it again on a body.
    std::size_t at = 0;
    while (at + 8 <= size) {
        std::uint64_t length = Be32(data + at);
        std::size_t header = 8;
        // A size of 1 means a 64-bit size follows the type, making a 16-byte header, so a 24-byte
        // box then has an 8-byte body; a size of 0 means the box runs to the end of the range.
        if (length == 1) {
            if (at + 16 > size) return false;
            length = static_cast<std::uint64_t>(Be32(data + at + 8)) << 32 | Be32(data + at + 12);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        // A size smaller than its own header or reaching past the range ends the walk with false;
        // the boxes read before it stay in `boxes`.
        if (length < header || length > size - at) return false;
        boxes.push_back({std::string(reinterpret_cast<const char*>(data + at + 4), 4),
                         data + at + header, static_cast<std::size_t>(length - header)});
        at += static_cast<std::size_t>(length);
        // More than 100000 sibling boxes stops the walk, which bounds the work on a file made of
        // tiny boxes.
        if (boxes.size() > 100000) return false;
    }
    return true;
}

// A big-endian number of `bytes` (0, 4 or 8) bytes at `at` of `box`, or
// false past its end.
bool Number(const Box& box, std::size_t& at, int bytes, std::uint64_t& value) {
    // `at` advances only on success; a width of 0 reads nothing and yields 0, as iloc needs for
    // its absent fields.
    value = 0;
    if (bytes < 0 || at + static_cast<std::size_t>(bytes) > box.size) return false;
    for (int i = 0; i < bytes; ++i) value = value << 8 | box.body[at++];
    return true;
}

// The grid items (their IDs, from iinf) and where their data lies (from
// iloc: file offsets, or offsets into idat), as far as the boxes can be read.
struct GridItem {
    std::uint32_t id = 0;
    bool inIdat = false;
    std::uint64_t offset = 0, length = 0;
    bool located = false;
};

// Two passes over the meta box's children: iinf names the items of type grid, then iloc supplies
// where each of those items' data lies.
std::vector<GridItem> GridItems(const std::vector<Box>& meta) {
    std::vector<GridItem> grids;
    for (const Box& iinf : meta) {
        if (iinf.type != "iinf" || iinf.size < 6) continue;
        // A version 0 iinf has a 16-bit entry count after its version and flags and later versions
        // a 32-bit one, hence 6 or 8 bytes to skip.
        const std::size_t skip = iinf.body[0] == 0 ? 6 : 8;
        if (skip > iinf.size) continue;
        std::vector<Box> entries;
        Boxes(iinf.body + skip, iinf.size - skip, entries);
        for (const Box& infe : entries) {
            // Only infe versions 2 and up carry an item type; version 2 has a 16-bit item ID and
            // later ones a 32-bit ID, then a 16-bit protection index and the four-character type.
            if (infe.type != "infe" || infe.size < 4 || infe.body[0] < 2) continue;
            std::size_t at = 4;
            std::uint64_t id = 0, protection = 0, type = 0;
            if (Number(infe, at, infe.body[0] == 2 ? 2 : 4, id) && Number(infe, at, 2, protection) &&
                Number(infe, at, 4, type) && type == 0x67726964u /* grid */)
                grids.push_back({static_cast<std::uint32_t>(id)});
        }
    }
    for (const Box& iloc : meta) {
        if (iloc.type != "iloc" || iloc.size < 6) continue;
        const int version = iloc.body[0];
        // Byte 4 packs the offset and length widths and byte 5 the base-offset width and, from
        // version 1, the index width, each a nibble giving a width in bytes.
        const int offsetSize = iloc.body[4] >> 4, lengthSize = iloc.body[4] & 15;
        const int baseSize = iloc.body[5] >> 4, indexSize = version >= 1 ? iloc.body[5] & 15 : 0;
        std::size_t at = 6;
        std::uint64_t count = 0;
        // Item counts and IDs are 16-bit before version 2 and 32-bit from it.
        if (!Number(iloc, at, version < 2 ? 2 : 4, count)) continue;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t id = 0, method = 0, reference = 0, base = 0, extents = 0;
            if (!Number(iloc, at, version < 2 ? 2 : 4, id)) break;
            // From version 1 a 16-bit field holds the construction method in its low four bits;
            // method 1 places the data in idat rather than in the file.
            if (version >= 1 && !Number(iloc, at, 2, method)) break;
            if (!Number(iloc, at, 2, reference) || !Number(iloc, at, baseSize, base) ||
                !Number(iloc, at, 2, extents))
                break;
            std::uint64_t offset = 0, length = 0, index = 0;
            bool ok = true;
            for (std::uint64_t e = 0; e < extents && ok; ++e)
                ok = Number(iloc, at, indexSize, index) && Number(iloc, at, offsetSize, offset) &&
                     Number(iloc, at, lengthSize, length);
            if (!ok) break;
            // Only single-extent grids are located, so grid data split into several pieces is
            // never read here.
            for (GridItem& grid : grids)
                if (grid.id == id && extents == 1) {
                    grid.inIdat = (method & 15) == 1;
                    grid.offset = base + offset;
                    grid.length = length;
                    grid.located = true;
                }
        }
    }
    return grids;
}

// A grid that would make libheif allocate more than the limits allow: its
// output size, and the number of its tiles.
wxString GridProblem(const Byte* file, std::size_t fileSize, const std::vector<Box>& meta) {
    // When several idat boxes exist, the last one is taken.
    const Box* idat = nullptr;
    for (const Box& box : meta)
        if (box.type == "idat") idat = &box;
    for (const GridItem& grid : GridItems(meta)) {
        if (!grid.located) continue;
        const Byte* base = grid.inIdat ? (idat ? idat->body : nullptr) : file;
        const std::size_t limit = grid.inIdat ? (idat ? idat->size : 0) : fileSize;
        // Fewer than 8 bytes cannot hold the grid header and two 16-bit sizes.
        if (!base || grid.offset > limit || grid.length > limit - grid.offset || grid.length < 8)
            continue;  // libheif refuses what it cannot read
        const Box data{"grid", base + grid.offset, static_cast<std::size_t>(grid.length)};
        // version, flags (bit 0: 32-bit sizes), rows - 1, columns - 1, sizes
        const int sizeBytes = (data.body[1] & 1) ? 4 : 2;
        // Rows and columns are stored minus one: bytes 255 and 255 give 256 x 256 = 65536 tiles.
        const long long rows = data.body[2] + 1LL, columns = data.body[3] + 1LL;
        std::size_t at = 4;
        std::uint64_t width = 0, height = 0;
        if (!Number(data, at, sizeBytes, width) || !Number(data, at, sizeBytes, height)) continue;
        const HeaderCheck size = SizedHeader(static_cast<long long>(width),
                                             static_cast<long long>(height));
        // The message keeps SizedHeader's reason without its first three words, after a prefix
        // naming the grid item's ID.
        if (!size.problem.empty())
            return wxString::Format("its grid item %u is ", grid.id) +
                   size.problem.AfterFirst(' ').AfterFirst(' ').AfterFirst(' ');
        if (rows * columns > kMaxHeifGridTiles)
            return wxString::Format("its grid item %u has %lld x %lld tiles, more than %lld",
                                    grid.id, rows, columns, kMaxHeifGridTiles);
    }
    return wxString();
}

wxString HeifReferenceProblem(const Byte* data, std::size_t size) {
    std::vector<Box> top;
    Boxes(data, size, top);  // what lies past a damaged box is libheif's to refuse
    for (const Box& meta : top) {
        // meta is a full box, so its 4 bytes of version and flags come before the children.
        if (meta.type != "meta" || meta.size < 4) continue;
        std::vector<Box> inner;
        Boxes(meta.body + 4, meta.size - 4, inner);
        const wxString grid = GridProblem(data, size, inner);
        if (!grid.empty()) return grid;
        for (const Box& iref : inner) {
            if (iref.type != "iref" || iref.size < 4) continue;
            const bool wide = iref.body[0] != 0;  // version 1: 32-bit item IDs
            std::vector<Box> references;
            Boxes(iref.body + 4, iref.size - 4, references);
            // Edges from an item to the ones it is derived from.
            std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
            for (const Box& ref : references) {
                // Each reference box holds the source item's ID, a 16-bit count and that many
                // target IDs, each 2 or 4 bytes wide.
                const std::size_t id = wide ? 4 : 2;
                if (ref.size < id + 2) continue;
                const auto item = [&](const Byte* p) {
                    return wide ? Be32(p) : static_cast<std::uint32_t>(p[0] << 8 | p[1]);
                };
                const std::uint32_t from = item(ref.body);
                const std::size_t count = static_cast<std::size_t>(ref.body[id] << 8 | ref.body[id + 1]);
                // The count comes from the file, so each target is read only while it lies wholly
                // inside the box.
                for (std::size_t i = 0; i < count && id + 2 + (i + 1) * id <= ref.size; ++i) {
                    const std::uint32_t to = item(ref.body + id + 2 + i * id);
                    // An item derived from itself is reported at once, with the reference type in
                    // the message.
                    if (to == from)
                        return wxString::Format("item %u refers to itself ('%s')", from, ref.type);
                    edges.emplace_back(from, to);
                }
            }
            // A loop through several items: follow the edges from each item
            // at most as many steps as there are edges.
            std::sort(edges.begin(), edges.end());
            edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
            // A cap on distinct edges bounds the sorting and searching below.
            if (edges.size() > 200000) return "its items refer to each other too often";
            std::vector<std::uint32_t> state;  // 0 unseen, 1 on the path, 2 done
            std::vector<std::uint32_t> ids;
            for (const auto& e : edges) {
                ids.push_back(e.first);
                ids.push_back(e.second);
            }
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            state.assign(ids.size(), 0);
            // Maps an item ID to its slot in the sorted, unique `ids`; every end of every edge is
            // in `ids`, so the lookup finds an exact match.
            const auto index = [&ids](std::uint32_t id) {
                return static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), id) -
                                                ids.begin());
            };
            // Depth-first, without recursion.
            for (std::size_t start = 0; start < ids.size(); ++start) {
                if (state[start] != 0) continue;
                // Each stack entry is a node and how many of its outgoing edges have been tried;
                // since `edges` is sorted, a node's edges are the run starting at its lower bound.
                std::vector<std::pair<std::size_t, std::size_t>> stack{{start, 0}};
                state[start] = 1;
                while (!stack.empty()) {
                    auto& [node, next] = stack.back();
                    const auto first = std::lower_bound(
                        edges.begin(), edges.end(), std::make_pair(ids[node], std::uint32_t(0)));
                    auto edge = first + static_cast<std::ptrdiff_t>(next);
                    if (edge == edges.end() || edge->first != ids[node]) {
                        state[node] = 2;
                        stack.pop_back();
                        continue;
                    }
                    ++next;
                    const std::size_t to = index(edge->second);
                    // Reaching a node still on the current path closes a cycle: with edges 1 to 2,
                    // 2 to 3 and 3 to 1, the walk from 1 meets 3 to 1 while 1 is on the path and
                    // reports items 3 and 1.
                    if (state[to] == 1)
                        return wxString::Format("its items %u and %u refer to each other in a loop",
                                                ids[node], edge->second);
                    // Finished nodes (state 2) are not entered again, so each edge is followed at
                    // most once over all starting points.
                    if (state[to] == 0) {
                        state[to] = 1;
                        stack.emplace_back(to, 0);
                    }
                }
            }
        }
    }
    return wxString();
}

}  // namespace

// The toolkit's own handlers and the program's decoders go in first; each of the three here is
// added only when no handler for its type is registered yet.
void InitImageHandlers() {
    wxInitAllImageHandlers();
    RegisterOwnDecoders();
    if (!wxImage::FindHandler(kBitmapTypeWebp)) wxImage::AddHandler(new WebpHandler);
    if (!wxImage::FindHandler(kBitmapTypeHeif)) wxImage::AddHandler(new HeifHandler(HeifKind::Heif));
    if (!wxImage::FindHandler(kBitmapTypeAvif)) wxImage::AddHandler(new HeifHandler(HeifKind::Avif));
}

// The whole file is needed because an animation's frames are counted across all its chunks;
// ReadWhole sends a seekable stream back afterwards.
HeaderCheck CheckWebpHeader(wxInputStream& stream) {
    std::string bytes;
    wxString problem;
    if (!ReadWhole(stream, bytes, problem)) return RefusedHeader("WebP", problem);
    return CheckWebpBytes(bytes);
}

HeaderCheck CheckHeifHeader(wxInputStream& stream) {
    // The peek only chooses the name used in messages; the check itself is the same for both
    // kinds.
    const bool avif = IsHeif(Peek(stream, 256), HeifKind::Avif);
    const char* format = avif ? "AVIF" : "HEIF";
    std::string bytes;
    wxString problem;
    if (!ReadWhole(stream, bytes, problem)) return RefusedHeader(format, problem);
    return CheckHeifBytes(bytes, format);
}

// True for the two formats SaveWithMetadata encodes; for any other it returns false.
bool EncoderEmbedsMetadata(wxBitmapType format) {
    return format == kBitmapTypeWebp || format == kBitmapTypeAvif;
}

bool SaveWithMetadata(wxImage& image, wxBitmapType format, wxOutputStream& out,
                      const EmbeddedMetadata& embed, wxArrayString& log) {
    if (!image.IsOk()) return false;
    if (format == kBitmapTypeWebp) return EncodeWebp(image, out, embed, log);
    if (format == kBitmapTypeAvif) return EncodeAvif(image, out, embed, log);
    return false;
}

// Finds the colour profile, Exif and XMP of a WebP, HEIF or AVIF file in memory; `recognised`
// stays false for other data, and the first block of each kind found is the one kept.
ContainerMetadata ReadContainerMetadata(const void* data, std::size_t size) {
    ContainerMetadata found;
    const Byte* bytes = static_cast<const Byte*>(data);
    const std::string head(static_cast<const char*>(data), std::min<std::size_t>(size, 256));
    // Exif blocks may begin with the JPEG segment's "Exif\0\0".
    const auto exifFrom = [](const Byte* p, std::size_t n) {
        // The JPEG segment's prefix is dropped so the block starts at its TIFF header in both
        // branches.
        if (n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) {
            p += 6;
            n -= 6;
        }
        return std::string(reinterpret_cast<const char*>(p), n);
    };
    // WebP metadata come straight from the ICCP, EXIF and "XMP " chunks; a chunk that runs past
    // the end leaves its reason in `found.problem`.
    if (IsWebp(head)) {
        found.recognised = true;
        WalkWebpChunks(bytes, size, found.problem,
                       [&](const std::string& fourcc, const Byte* body, std::size_t length) {
                           const std::string chunk(reinterpret_cast<const char*>(body), length);
                           if (fourcc == "ICCP" && found.iccProfile.empty()) found.iccProfile = chunk;
                           if (fourcc == "EXIF" && found.exif.empty()) found.exif = exifFrom(body, length);
                           if (fourcc == "XMP " && found.xmp.empty()) found.xmp = chunk;
                           return true;
                       });
        return found;
    }
    if (!IsHeif(head, HeifKind::Heif) && !IsHeif(head, HeifKind::Avif)) return found;
    found.recognised = true;
    // libheif applies the file's rotation and mirroring when it decodes, so for HEIF and AVIF the
    // orientation is already in the pixels.
    found.orientationApplied = true;
    // A copy of the data, because OpenHeif has libheif read from the string without copying it, so
    // it must outlive the context.
    const std::string file(static_cast<const char*>(data), size);
    HeifPtr<heif_context> context;
    HeifPtr<heif_image_handle> primary;
    if (!OpenHeif(file, context, primary, found.problem)) return found;
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(primary.get());
    // Only raw ICC profiles are taken; an nclx colour description carries no ICC bytes.
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        const std::size_t length = heif_image_handle_get_raw_color_profile_size(primary.get());
        std::string icc(length, '\0');
        if (length > 0 &&
            heif_image_handle_get_raw_color_profile(primary.get(), &icc[0]).code == heif_error_Ok)
            found.iccProfile = std::move(icc);
    }
    // At most 16 metadata blocks of the primary image are looked at.
    heif_item_id ids[16];
    const int blocks = heif_image_handle_get_list_of_metadata_block_IDs(primary.get(), nullptr, ids, 16);
    for (int i = 0; i < blocks; ++i) {
        const std::string type = heif_image_handle_get_metadata_type(primary.get(), ids[i]);
        const char* content = heif_image_handle_get_metadata_content_type(primary.get(), ids[i]);
        const bool exif = type == "Exif";
        const bool xmp = type == "mime" && content && std::strcmp(content, "application/rdf+xml") == 0;
        if (!exif && !xmp) continue;
        const std::size_t length = heif_image_handle_get_metadata_size(primary.get(), ids[i]);
        // Empty blocks and those over 16 MiB are skipped.
        if (length == 0 || length > (16u << 20)) continue;
        std::string block(length, '\0');
        if (heif_image_handle_get_metadata(primary.get(), ids[i], &block[0]).code != heif_error_Ok)
            continue;
        if (xmp && found.xmp.empty()) found.xmp = std::move(block);
        if (exif && found.exif.empty() && length >= 4) {
            // A 4-byte offset to the TIFF header comes first.
            const std::size_t offset = Be32(reinterpret_cast<const Byte*>(block.data()));
            // An offset past the block leaves `exif` empty; with a 100-byte block and offset 6,
            // the 90 bytes from byte 10 onward are kept, and exifFrom strips a leading "Exif\0\0"
            // if one is still there.
            if (offset <= length - 4)
                found.exif = exifFrom(reinterpret_cast<const Byte*>(block.data()) + 4 + offset,
                                      length - 4 - offset);
        }
    }
    return found;
}

}  // namespace mivora
