/*
 * Reads and writes JPEG XL through libjxl as a toolkit image handler, and supplies the format's
 * header check, its quality-to-distance mapping, JPEG recompression and its row in the format
 * table. Loading and checking both read the whole stream into memory, test the signature, then
 * have libjxl parse only the basic information to get the shown size before anything is decoded.
 * The handler repeats that check itself before it decodes the first frame into 8-bit RGB or RGBA.
 * Saving and JPEG recompression each set up a fresh encoder, close its input, and pull the result
 * through Drain into the output stream.
 */
#include "formats/JxlFormat.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <jxl/decode.h>
#include <jxl/encode.h>

#include <wx/intl.h>
#include <wx/log.h>

#include "formats/CodecSupport.h"
#include "formats/FormatRows.h"
#include "formats/PixelLimits.h"

namespace mivora {

namespace {

// Deleters that let unique_ptr destroy libjxl's decoder and encoder on every return path, so an
// early failure leaves nothing allocated.
struct DecoderFree {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct EncoderFree {
    void operator()(JxlEncoder* e) const { JxlEncoderDestroy(e); }
};
using DecoderPtr = std::unique_ptr<JxlDecoder, DecoderFree>;
using EncoderPtr = std::unique_ptr<JxlEncoder, EncoderFree>;

// Accepts both a bare codestream and the box container; any other answer from JxlSignatureCheck,
// including one for too few bytes to decide, is a refusal.
bool HasSignature(const std::string& head) {
    const JxlSignature signature =
        JxlSignatureCheck(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

// The picture's size as it is shown (a transposing orientation swaps the
// sides), from the basic information of the codestream; false with
// `problem` when the file ends before it or is damaged.
bool ReadBasicInfo(const std::string& bytes, JxlBasicInfo& info, wxString& problem) {
    // A decoder subscribed only to the basic information stops as soon as the header is parsed, so
    // a large file's pixels are never decoded here.
    DecoderPtr decoder(JxlDecoderCreate(nullptr));
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS) {
        problem = "libjxl cannot start";
        return false;
    }
    JxlDecoderSetInput(decoder.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                       bytes.size());
    // Closing the input tells libjxl that no more bytes will come, so a file cut short inside its
    // header reports JXL_DEC_NEED_MORE_INPUT at once, and that status selects the message about
    // the file ending inside its header.
    JxlDecoderCloseInput(decoder.get());
    const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
    if (status != JXL_DEC_BASIC_INFO ||
        JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) {
        problem = status == JXL_DEC_NEED_MORE_INPUT ? _("the file ends inside its header")
                                                    : _("its header is damaged");
        return false;
    }
    return true;
}

// The 16-byte head is tested first so that other data is refused before libjxl parses it; substr
// copes with files shorter than 16 bytes.
HeaderCheck CheckBytes(const std::string& bytes) {
    if (!HasSignature(bytes.substr(0, 16)))
        return RefusedHeader("JPEG XL", _("it has no JPEG XL signature"));
    JxlBasicInfo info;
    wxString problem;
    if (!ReadBasicInfo(bytes, info, problem)) return RefusedHeader("JPEG XL", problem);
    // Orientations from JXL_ORIENT_TRANSPOSE upward exchange rows and columns: a 100 x 50
    // codestream with such an orientation is checked as 50 x 100.
    const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
    HeaderCheck check = SizedHeader(turned ? info.ysize : info.xsize,
                                    turned ? info.xsize : info.ysize);
    // A zero width is reported only when the size limits have passed the picture, so a limit
    // problem takes precedence.
    if (check.problem.empty() && info.xsize == 0)
        return RefusedHeader("JPEG XL", _("its picture has no pixels"));
    return check;
}

// Everything the encoder has made, into `out`.
bool Drain(JxlEncoder* encoder, wxOutputStream& out, wxString& problem) {
    // Each call of JxlEncoderProcessOutput fills the 64 KiB buffer from its start and lowers
    // `available` by what it wrote: 1000 bytes left means 64536 produced and written before the
    // next round.
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        std::uint8_t* next = buffer.data();
        std::size_t available = buffer.size();
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &available);
        const std::size_t produced = buffer.size() - available;
        out.Write(buffer.data(), produced);
        // A short write ends the drain at once, so a failing output stream is reported rather than
        // leaving a silently truncated file.
        if (out.LastWrite() != produced) {
            problem = "cannot write the encoded bytes";
            return false;
        }
        // Only JXL_ENC_NEED_MORE_OUTPUT continues the loop; success ends it after the last bytes
        // were written, and any other status puts libjxl's error code into the message.
        if (status == JXL_ENC_SUCCESS) return true;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) {
            problem = wxString::Format("libjxl cannot encode the picture (error %d)",
                                       static_cast<int>(JxlEncoderGetError(encoder)));
            return false;
        }
    }
}

// Each load reads the stream whole, checks it as CheckJxlHeader does, and decodes it; each save
// hands the image and its options to Encode.
class JxlHandler : public wxImageHandler {
public:
    JxlHandler() {
        SetName("JPEG XL file");
        SetExtension("jxl");
        SetType(kBitmapTypeJxl);
        SetMimeType("image/jxl");
    }

    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose, int index) override {
        if (index > 0) return false;  // the first frame is the picture
        std::string bytes;
        wxString problem;
        // The bytes are capped at kMaxContainerFileBytes, as the header states; a larger or
        // unreadable stream fills `problem`.
        if (!codec::ReadWhole(stream, bytes, problem)) {
            if (verbose) wxLogError("JPEG XL: %s", problem);
            return false;
        }
        // The caps again, for a caller that did not check the header.
        const HeaderCheck check = CheckBytes(bytes);
        if (!check.problem.empty()) {
            if (verbose) wxLogError("%s", check.problem);
            return false;
        }
        if (!Decode(bytes, *image, problem)) {
            if (verbose) wxLogError("JPEG XL: %s", problem);
            return false;
        }
        return true;
    }

    bool SaveFile(wxImage* image, wxOutputStream& stream, bool verbose) override {
        wxString problem;
        if (Encode(*image, stream, problem)) return true;
        if (verbose) wxLogError("JPEG XL: %s", problem);
        return false;
    }

protected:
    // Only the first 16 bytes are read; HasSignature gets as many as the stream gave, so a shorter
    // stream is judged on what it has.
    bool DoCanRead(wxInputStream& stream) override {
        char head[16];
        stream.Read(head, sizeof head);
        return HasSignature(std::string(head, stream.LastRead()));
    }

private:
    // Drives libjxl's event loop over a file already in memory: the basic information sets the
    // channel count, frame events are counted against kMaxJxlFrames, the request for an output
    // buffer is answered with one of the size libjxl names, and the first full image is converted
    // and returned, so later frames are never decoded.
    static bool Decode(const std::string& bytes, wxImage& image, wxString& problem) {
        DecoderPtr decoder(JxlDecoderCreate(nullptr));
        if (!decoder ||
            JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FRAME |
                                                         JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS) {
            problem = "libjxl cannot start";
            return false;
        }
        JxlDecoderSetInput(decoder.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           bytes.size());
        JxlDecoderCloseInput(decoder.get());
        JxlBasicInfo info{};
        // Eight bits a channel, native byte order and no row alignment make the buffer packed,
        // which ToImage relies on when it steps `channels` bytes a pixel; the channel count is
        // replaced once the basic information is known.
        JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        std::vector<std::uint8_t> pixels;
        long long frames = 0;
        for (;;) {
            const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
            switch (status) {
                case JXL_DEC_BASIC_INFO:
                    if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) {
                        problem = _("its header is damaged");
                        return false;
                    }
                    // Three channels for an opaque picture avoid an alpha plane wxImage would not
                    // need; four when the file has alpha bits.
                    format.num_channels = info.alpha_bits > 0 ? 4 : 3;
                    break;
                case JXL_DEC_FRAME:
                    if (++frames > kMaxJxlFrames) {
                        problem = wxString::Format(_("it has more than %lld frames"), kMaxJxlFrames);
                        return false;
                    }
                    break;
                case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                    std::size_t size = 0;
                    // The size follows from `format` and the picture's shown sides, e.g. 100 x 50
                    // in RGB gives 15000 bytes; `pixels` stays alive until the full-image event
                    // has been converted.
                    if (JxlDecoderImageOutBufferSize(decoder.get(), &format, &size) !=
                        JXL_DEC_SUCCESS) {
                        problem = "libjxl gives no size for the picture";
                        return false;
                    }
                    pixels.resize(size);
                    if (JxlDecoderSetImageOutBuffer(decoder.get(), &format, pixels.data(),
                                                    size) != JXL_DEC_SUCCESS) {
                        problem = "libjxl refuses the picture's buffer";
                        return false;
                    }
                    break;
                }
                case JXL_DEC_FULL_IMAGE: {
                    // The first frame, as shown (the decoder applied the
                    // orientation, which swaps the sides of a transposition).
                    const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
                    const int width = static_cast<int>(turned ? info.ysize : info.xsize);
                    const int height = static_cast<int>(turned ? info.xsize : info.ysize);
                    return ToImage(pixels.data(), width, height, format.num_channels, image,
                                   problem);
                }
                // Input was closed before the loop, so needing more means the file is cut short,
                // not that more bytes are coming.
                case JXL_DEC_NEED_MORE_INPUT:
                    problem = _("the file ends before its picture");
                    return false;
                // Success before any full-image event means the decoder finished without producing
                // a picture.
                case JXL_DEC_SUCCESS:
                    problem = _("the file holds no picture");
                    return false;
                case JXL_DEC_ERROR:
                default:
                    problem = _("the picture cannot be decoded");
                    return false;
            }
        }
    }

    // Splits the packed RGB or RGBA buffer into wxImage's separate RGB data and alpha plane;
    // Create is told not to clear the data, since every byte is overwritten.
    static bool ToImage(const std::uint8_t* pixels, int width, int height, int channels,
                        wxImage& image, wxString& problem) {
        if (!image.Create(width, height, false)) {
            problem = _("no memory for the picture");
            return false;
        }
        unsigned char* rgb = image.GetData();
        unsigned char* alpha = nullptr;
        if (channels == 4) {
            // SetAlpha with no data makes wxImage allocate its own alpha plane, which the loop
            // below fills.
            image.SetAlpha();
            alpha = image.GetAlpha();
        }
        // Computed in size_t so that width times height cannot overflow int for large pictures.
        const std::size_t count = static_cast<std::size_t>(width) * height;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = pixels + i * channels;
            rgb[3 * i] = p[0];
            rgb[3 * i + 1] = p[1];
            rgb[3 * i + 2] = p[2];
            if (alpha) alpha[i] = p[3];
        }
        return true;
    }

    // Sets up one encoder from the image's options: lossless only when that option is exactly 1, a
    // quality only when it lies within 1 ... 100 (otherwise kDefaultJxlQuality, so 0 and 150 both
    // give 90), and 8-bit sRGB with an alpha channel when the image has alpha or a mask.
    static bool Encode(const wxImage& image, wxOutputStream& out, wxString& problem) {
        if (!image.IsOk()) {
            problem = "no picture to encode";
            return false;
        }
        const bool lossless =
            image.HasOption(kOptionJxlLossless) && image.GetOptionInt(kOptionJxlLossless) == 1;
        int quality = kDefaultJxlQuality;
        if (image.HasOption(kOptionJxlQuality)) {
            const int q = image.GetOptionInt(kOptionJxlQuality);
            if (q >= 1 && q <= 100) quality = q;
        }
        EncoderPtr encoder(JxlEncoderCreate(nullptr));
        if (!encoder) {
            problem = "libjxl cannot start";
            return false;
        }
        const bool alpha = image.HasAlpha() || image.HasMask();
        JxlBasicInfo info;
        JxlEncoderInitBasicInfo(&info);
        info.xsize = static_cast<std::uint32_t>(image.GetWidth());
        info.ysize = static_cast<std::uint32_t>(image.GetHeight());
        info.bits_per_sample = 8;
        info.num_color_channels = 3;
        info.alpha_bits = alpha ? 8 : 0;
        info.num_extra_channels = alpha ? 1 : 0;
        // libjxl's lossless mode needs the original colour profile kept; for lossy frames
        // JXL_FALSE lets the encoder work in its own XYB space instead.
        info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
        JxlColorEncoding colour;
        // The second argument says the colour is not greyscale, which matches the three colour
        // channels declared above.
        JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
        JxlEncoderFrameSettings* settings = nullptr;
        if (JxlEncoderSetBasicInfo(encoder.get(), &info) != JXL_ENC_SUCCESS ||
            JxlEncoderSetColorEncoding(encoder.get(), &colour) != JXL_ENC_SUCCESS ||
            !(settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr))) {
            problem = "libjxl refuses the picture's description";
            return false;
        }
        if (lossless) {
            JxlEncoderSetFrameLossless(settings, JXL_TRUE);
        } else {
            // With the default quality of 90 the distance is 1.0.
            JxlEncoderSetFrameDistance(settings, JxlDistanceFor(quality));
        }
        bool hasAlpha = false;
        // The pixel format's channel count follows what Interleaved reports, so the buffer's
        // layout and the format given to libjxl agree.
        std::vector<unsigned char> pixels = codec::Interleaved(image, hasAlpha);
        const JxlPixelFormat format{hasAlpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        if (JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) !=
            JXL_ENC_SUCCESS) {
            problem = "libjxl cannot take the picture";
            return false;
        }
        // Closing the input marks this frame as the last one, which libjxl needs before it can
        // finish the file.
        JxlEncoderCloseInput(encoder.get());
        return Drain(encoder.get(), out, problem);
    }
};

}  // namespace

// Each call makes a new handler; whoever receives it owns it.
wxImageHandler* NewJxlHandler() { return new JxlHandler(); }

// Reads the stream whole, refusing it when it is too large, and checks the bytes exactly as the
// handler does before decoding.
HeaderCheck CheckJxlHeader(wxInputStream& stream) {
    std::string bytes;
    wxString problem;
    if (!codec::ReadWhole(stream, bytes, problem)) return RefusedHeader("JPEG XL", problem);
    return CheckBytes(bytes);
}

// Worked values: 100 gives distance 0 (lossless); 90 gives 0.1 + 10 x 0.09 = 1.0; 30 gives 0.1 +
// 70 x 0.09 = 6.4; below 30 the distance grows as a power of 2.5, so 25 gives 6.4 + 2.5 / 6.25 =
// 6.8.
float JxlDistanceFor(int quality) {
    // As libjxl's own tools map a quality to a distance.
    if (quality >= 100) return 0.0f;
    if (quality >= 30) return 0.1f + (100 - quality) * 0.09f;
    return 6.4f + std::pow(2.5f, (30 - quality) / 5.0f) / 6.25f;
}

// Storing the JPEG reconstruction data puts into the output what is needed to rebuild the input
// JPEG exactly; the JPEG frame is added as it is, without decoding it to pixels first.
bool RecompressJpeg(const std::string& jpeg, wxOutputStream& out, wxString& error) {
    EncoderPtr encoder(JxlEncoderCreate(nullptr));
    JxlEncoderFrameSettings* settings = nullptr;
    if (!encoder || JxlEncoderStoreJPEGMetadata(encoder.get(), JXL_TRUE) != JXL_ENC_SUCCESS ||
        !(settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr))) {
        error = "libjxl cannot start";
        return false;
    }
    if (JxlEncoderAddJPEGFrame(settings, reinterpret_cast<const std::uint8_t*>(jpeg.data()),
                               jpeg.size()) != JXL_ENC_SUCCESS) {
        error = _("libjxl cannot recompress this JPEG");
        return false;
    }
    JxlEncoderCloseInput(encoder.get());
    return Drain(encoder.get(), out, error);
}

// One row describes the format to the shared table: its names and MIME type, its handler and
// header check, and two encoder settings that map a command-line option and a menu key each onto
// the image options Encode reads.
std::vector<FormatRow> JxlFormatRows() {
    return {{
        .label = "JPEG XL",
        .names = {"jxl"},
        .extensions = {"jxl"},
        .mimeTypes = {"image/jxl"},
        .type = kBitmapTypeJxl,
        .outputIndex = 7,
        .alpha = true,
        // Its pixels are written as sRGB: a source's profile converts them.
        .encoderSettings =
            {
                {.member = "jxlQuality", .low = 1, .high = 100, .option = "jxl-quality",
                 .help = wxTRANSLATE("JPEG XL quality"),
                 .defaultText = wxTRANSLATE("libjxl's (90)"), .key = "Menu/JxlQuality",
                 .imageOption = kOptionJxlQuality, .quality = kDefaultJxlQuality},
                // Given by --lossless with WebP's.
                {.member = "jxlLossless", .type = EncoderValueType::Flag, .low = 0, .high = 1,
                 .option = "lossless", .style = EncoderOption::Switch,
                 .help = wxTRANSLATE("write JPEG XL losslessly"), .key = "Menu/JxlLossless",
                 .imageOption = kOptionJxlLossless, .lossless = true, .menu = MenuItem::Check,
                 .menuLabel = "JPEG XL を可逆圧縮で保存"},
            },
        .menuGroup = 2,
        .checkHeader = CheckJxlHeader,
        .makeHandler = NewJxlHandler,
        // A JPEG kept exactly: its own bytes, recompressed.
        .takesJpeg = [](const EncoderValues& values) { return values.Get("jxlLossless") != 0; },
        .recompressJpeg = RecompressJpeg,
    }};
}

}  // namespace mivora
