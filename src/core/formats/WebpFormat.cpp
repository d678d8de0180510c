/*
 * Detects, checks, reads and writes WebP images for the format table using libwebp. Loading reads
 * the whole stream and asks WebPGetFeatures what the file is. A still picture is decoded straight
 * to RGB or RGBA, and an animation is composed to its first frame; either result goes through
 * ToImage. Writing encodes into a memory buffer and then, only when there is a profile or metadata
 * to embed, remuxes it with ICCP, EXIF and XMP chunks. The header check and the metadata reader
 * both walk the RIFF chunks with WalkWebpChunks, and WebpFormatRows ties these functions into one
 * row.
 */
#include "formats/WebpFormat.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <wx/intl.h>
#include <wx/log.h>

#include "formats/CodecSupport.h"
#include "formats/FormatRows.h"

namespace mivora {

namespace {

using namespace codec;

// Needs at least 12 bytes: "RIFF" at 0 and "WEBP" at 8. The size field at bytes 4 to 7 is not
// checked here.
bool IsWebp(const std::string& head) {
    return head.size() >= 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WEBP") == 0;
}

// Walks the RIFF chunks after the file header, calling `visit(fourcc, data,
// size)` for each one that lies wholly inside the file. False with `problem`
// when a chunk runs past the end or the walk stops being bounded.
template <typename Visit>
bool WalkWebpChunks(const Byte* data, std::size_t size, wxString& problem, Visit visit) {
    // The RIFF size bounds the chunks; a file may carry bytes after it.
    std::size_t end = size;
    // The end is the smaller of the file size and 8 plus the RIFF size. For example, a 1000-byte
    // file whose RIFF size is 500 ends the walk at 508, and a RIFF size larger than the file
    // leaves the end at the file size.
    if (size >= 8) end = std::min<std::size_t>(size, 8 + static_cast<std::size_t>(Le32(data + 4)));
    // Chunks begin after the 12 bytes of "RIFF", the size and "WEBP". A file shorter than 20 bytes
    // never enters the loop.
    std::size_t at = 12;
    while (at + 8 <= end) {
        const std::uint32_t length = Le32(data + at + 4);
        // Written as a subtraction so that a huge length cannot wrap; the loop condition keeps end
        // - at - 8 from underflowing. For example, end 100, at 80 and length 20 gives 20 > 12,
        // which is refused.
        if (length > end - at - 8) {
            problem = wxString::Format(_("a chunk at byte %zu claims %u bytes, past the end of the "
                                       "file"), at, length);
            return false;
        }
        // A visitor that returns false stops the walk early, and the walk still counts as a
        // success.
        if (!visit(std::string(reinterpret_cast<const char*>(data + at), 4), data + at + 8,
                   static_cast<std::size_t>(length)))
            return true;
        // Odd-length chunks carry one pad byte, so length 5 moves on by 8 + 5 + 1 = 14. A step
        // past the end simply ends the loop.
        at += 8 + length + (length & 1);
    }
    return true;
}

// Image handler for kBitmapTypeWebp. It loads only the first picture, and it saves without any
// profile or metadata, because the save path passes an empty EmbeddedMetadata.
class WebpHandler : public wxImageHandler {
public:
    WebpHandler() {
        SetName("WebP file");
        SetExtension("webp");
        SetType(kBitmapTypeWebp);
        SetMimeType("image/webp");
    }

    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose, int index) override {
        // Index 0 and the default index both load the first frame; any later index is refused.
        if (index > 0) return false;  // the first frame is the picture
        std::string bytes;
        wxString problem;
        if (!ReadWhole(stream, bytes, problem)) {
            if (verbose) wxLogError(_("WebP: %s"), problem);
            return false;
        }
        const Byte* data = reinterpret_cast<const Byte*>(bytes.data());
        WebPBitstreamFeatures features;
        // Reads only the header. It fails on data that is not WebP and on a header that is cut
        // short.
        if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) {
            if (verbose) wxLogError(_("WebP: the file is not a WebP image or is damaged"));
            return false;
        }
        if (features.has_animation) return LoadFirstFrame(image, data, bytes.size(), verbose);

        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) return false;
        const bool alpha = features.has_alpha != 0;
        // Without alpha the decoder writes 3 bytes a pixel instead of 4, and `alpha` tells ToImage
        // which layout it gets.
        config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
        config.options.use_threads = 0;
        const VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
        // Owns the decoder's output buffer from this point on, so the buffer is freed both when
        // decoding failed and after ToImage has copied the pixels.
        std::unique_ptr<WebPDecBuffer, void (*)(WebPDecBuffer*)> output(&config.output,
                                                                        WebPFreeDecBuffer);
        if (status != VP8_STATUS_OK) {
            if (verbose) wxLogError(_("WebP: the picture cannot be decoded (status %d)"), status);
            return false;
        }
        const WebPRGBABuffer& rgba = config.output.u.RGBA;
        return ToImage(rgba.rgba, config.output.width, config.output.height,
                       static_cast<std::size_t>(rgba.stride), alpha, *image);
    }

    bool SaveFile(wxImage* image, wxOutputStream& stream, bool verbose) override {
        wxArrayString log;
        // Messages collected in `log` reach the user only when `verbose` is set.
        const bool saved = SaveWithMetadata(*image, kBitmapTypeWebp, stream, EmbeddedMetadata(), log);
        if (!saved && verbose)
            for (const wxString& message : log) wxLogError("%s", message);
        return saved;
    }

protected:
    // Only the first 12 bytes are needed to recognise the file.
    bool DoCanRead(wxInputStream& stream) override { return IsWebp(Peek(stream, 12)); }

private:
    // An animation: its first frame as the canvas shows it.
    static bool LoadFirstFrame(wxImage* image, const Byte* data, std::size_t size, bool verbose) {
        WebPAnimDecoderOptions options;
        // The animation decoder composes every frame onto a full canvas. The first
        // WebPAnimDecoderGetNext returns the canvas as it looks after frame one.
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
            if (verbose) wxLogError(_("WebP: the animation's first frame cannot be decoded"));
            return false;
        }
        // The canvas belongs to the decoder. It stays valid here because the return expression is
        // evaluated before `decoder` is destroyed. The stride is the canvas width times 4 bytes of
        // RGBA.
        return ToImage(canvas, static_cast<int>(info.canvas_width),
                       static_cast<int>(info.canvas_height),
                       static_cast<std::size_t>(info.canvas_width) * 4, true, *image);
    }
};

// Encodes `image` in memory and writes it to `out`, embedding `embed` when it is not empty.
// Returns false on failure, with a reason in `log` where one is known.
bool EncodeWebp(const wxImage& image, wxOutputStream& out, const EmbeddedMetadata& embed,
                wxArrayString& log) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) return false;
    const int quality = IntOption(image, kOptionWebpQuality, 1, 100);
    const bool lossless = IntOption(image, kOptionWebpLossless, 1, 1) == 1;
    // Only a positive quality replaces the default that WebPConfigInit set.
    if (quality > 0) config.quality = static_cast<float>(quality);
    if (lossless) config.lossless = 1;
    config.thread_level = 0;  // one core a worker
    // Refuses a configuration with values outside libwebp's ranges.
    if (!WebPValidateConfig(&config)) return false;

    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return false;
    std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> owned(&picture, WebPPictureFree);
    picture.width = image.GetWidth();
    picture.height = image.GetHeight();
    // Lossless encoding works from ARGB and lossy encoding from YUV, so the import fills the form
    // the encoder will use.
    picture.use_argb = lossless ? 1 : 0;
    bool alpha = false;
    // Interleaved reports through `alpha` whether the rows are RGBA (4 bytes a pixel) or RGB (3
    // bytes), which picks the import and its stride below.
    const std::vector<Byte> pixels = Interleaved(image, alpha);
    const int imported = alpha ? WebPPictureImportRGBA(&picture, pixels.data(), picture.width * 4)
                               : WebPPictureImportRGB(&picture, pixels.data(), picture.width * 3);
    if (!imported) {
        log.Add(_("WebP: out of memory importing the picture"));
        return false;
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    // Frees the encoded bytes on every return path.
    std::unique_ptr<WebPMemoryWriter, void (*)(WebPMemoryWriter*)> ownedWriter(&writer,
                                                                               WebPMemoryWriterClear);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (!WebPEncode(&config, &picture)) {
        log.Add(wxString::Format(_("WebP: the encoder failed (error %d)"), picture.error_code));
        return false;
    }
    if (embed.Empty()) {
        out.Write(writer.mem, writer.size);
        return out.IsOk();
    }
    // The profile and the blocks as chunks of their own; the muxer writes
    // the extended header that announces them.
    const WebPData encoded{writer.mem, writer.size};
    // With copy_data 0 the mux refers to writer.mem without copying it. `mux` is declared after
    // `ownedWriter`, so it is destroyed first while those bytes still exist.
    std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxCreate(&encoded, 0), WebPMuxDelete);
    bool ok = mux != nullptr;
    // Skips empty parts, and after the first failure it adds nothing more. Each chunk is copied
    // into the mux (copy_data 1).
    const auto add = [&](const char* fourcc, const std::string& bytes) {
        if (!ok || bytes.empty()) return;
        const WebPData chunk{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
        ok = WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) == WEBP_MUX_OK;
    };
    add("ICCP", embed.iccProfile);
    add("EXIF", embed.exif);
    add("XMP ", embed.xmp);
    WebPData assembled;
    // Initialised so that WebPDataClear is harmless when assembly never ran.
    WebPDataInit(&assembled);
    if (ok) ok = WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK;
    // A failed mux or chunk does not lose the picture: the plain encoded bytes are written and
    // only a message is logged.
    if (!ok) {
        WebPDataClear(&assembled);
        log.Add(_("WebP: the colour profile and metadata cannot be added; written without"));
        out.Write(writer.mem, writer.size);
        return out.IsOk();
    }
    out.Write(assembled.bytes, assembled.size);
    WebPDataClear(&assembled);
    return out.IsOk();
}

// Checks the canvas size and, for an animation, the frame count before any full decode.
HeaderCheck CheckWebpBytes(const std::string& bytes) {
    const Byte* data = reinterpret_cast<const Byte*>(bytes.data());
    // An extended file states its canvas first; libwebp refuses some
    // canvases on its own, the limits here name the size.
    if (bytes.size() >= 30 && bytes.compare(12, 4, "VP8X") == 0) {
        // Each side is a 24-bit little-endian field stored minus one. For example, the bytes ff 03
        // 00 give 1023 + 1 = 1024, so each side ranges from 1 to 16777216.
        const long long width = 1 + (data[24] | data[25] << 8 | data[26] << 16);
        const long long height = 1 + (data[27] | data[28] << 8 | data[29] << 16);
        const HeaderCheck canvas = SizedHeader(width, height);
        if (!canvas.problem.empty()) return canvas;
    }
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK)
        return RefusedHeader("WebP", _("its header cannot be read"));
    if (features.has_animation) {
        long long frames = 0;
        wxString problem;
        // The walk's own failure is ignored: frames counted before a bad chunk still count.
        WalkWebpChunks(data, bytes.size(), problem,
                       [&frames](const std::string& fourcc, const Byte*, std::size_t) {
                           if (fourcc == "ANMF") ++frames;
                           // Stops the walk as soon as the count passes the limit, so frames
                           // reaches at most kMaxWebpFrames + 1.
                           return frames <= kMaxWebpFrames;
                       });
        if (frames > kMaxWebpFrames)
            return RefusedHeader("WebP", wxString::Format(_("it is an animation of more than %lld "
                                                          "frames"),
                                                          kMaxWebpFrames));
        if (frames == 0) return RefusedHeader("WebP", _("it is an animation without frames"));
    }
    return SizedHeader(features.width, features.height);
}

// Returns an empty result with `recognised` unset for data that is not WebP. Otherwise it keeps
// the first ICCP, EXIF and XMP chunk it finds; a bad chunk sets `problem`, and whatever was found
// before it is kept.
ContainerMetadata ReadWebpMetadata(const void* data, std::size_t size) {
    ContainerMetadata found;
    const Byte* bytes = static_cast<const Byte*>(data);
    if (!IsWebp(std::string(static_cast<const char*>(data), std::min<std::size_t>(size, 12))))
        return found;
    found.recognised = true;
    WalkWebpChunks(bytes, size, found.problem,
                   [&](const std::string& fourcc, const Byte* body, std::size_t length) {
                       const std::string chunk(reinterpret_cast<const char*>(body), length);
                       if (fourcc == "ICCP" && found.iccProfile.empty()) found.iccProfile = chunk;
                       // EXIF passes through ExifFrom, while the profile and XMP are kept as their
                       // raw chunk bytes.
                       if (fourcc == "EXIF" && found.exif.empty()) found.exif = ExifFrom(body, length);
                       if (fourcc == "XMP " && found.xmp.empty()) found.xmp = chunk;
                       return true;
                   });
    return found;
}

}  // namespace

// Reads the whole stream, because counting frames needs every chunk.
HeaderCheck CheckWebpHeader(wxInputStream& stream) {
    std::string bytes;
    wxString problem;
    if (!ReadWhole(stream, bytes, problem)) return RefusedHeader("WebP", problem);
    return CheckWebpBytes(bytes);
}

// One row. Quality is bounded to 1 to 100 with 75 as the default, and the lossless setting is a 0
// or 1 switch.
std::vector<FormatRow> WebpFormatRows() {
    return {{
        .label = "WebP",
        .names = {"webp"},
        .extensions = {"webp"},
        .mimeTypes = {"image/webp"},
        .type = kBitmapTypeWebp,
        .outputIndex = 4,
        .alpha = true,
        .profile = true,
        .metadata = true,
        .metadataWriting = MetadataWriting::Embedded,
        .encoderSettings =
            {
                {.member = "webpQuality", .low = 1, .high = 100, .option = "webp-quality",
                 .help = wxTRANSLATE("WebP quality"),
                 .defaultText = wxTRANSLATE("libwebp's (75)"), .key = "Menu/WebpQuality",
                 .imageOption = kOptionWebpQuality, .quality = 75},
                {.member = "webpLossless", .type = EncoderValueType::Flag, .low = 0, .high = 1,
                 .option = "lossless", .style = EncoderOption::Switch,
                 .help = wxTRANSLATE("write WebP and JPEG XL losslessly (every pixel kept "
                                     "exactly; a JPEG converted to JPEG XL with nothing "
                                     "changed is recompressed reversibly)"),
                 .key = "Menu/WebpLossless", .imageOption = kOptionWebpLossless,
                 .lossless = true, .menu = MenuItem::Check,
                 .menuLabel = "WebP を可逆圧縮で保存"},
            },
        .menuGroup = 3,
        .checkHeader = CheckWebpHeader,
        .makeHandler = []() -> wxImageHandler* { return new WebpHandler; },
        .encodeWithMetadata = EncodeWebp,
        .readMetadata = ReadWebpMetadata,
    }};
}

}  // namespace mivora
