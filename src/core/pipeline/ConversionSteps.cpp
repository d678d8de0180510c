#include "pipeline/ConversionSteps.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stream.h>
#include <wx/wfstream.h>

#include "pixels/ColorOptions.h"
#include "pixels/Flatten.h"
#include "pixels/Geometry.h"
#include "support/FileNames.h"
#include "pixels/ImageFilters.h"
#include "formats/DecodeDamage.h"
#include "formats/ImageHeader.h"
#include "support/LogCapture.h"
#include "formats/CodecSupport.h"
#include "formats/FormatTable.h"
#include "metadata/PhotoMetadata.h"
#include "pixels/ScaleNearest.h"
#include "pixels/ScaleSmooth.h"

namespace mivora {

namespace {

wxString KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return _("a folder");
    if (S_ISFIFO(mode)) return _("a named pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return _("a device");
    if (S_ISSOCK(mode)) return _("a socket");
    return _("a special file");
}

// Opens `path` for reading if, and only if, it is a regular file. stat()
// comes first, so a folder, FIFO or device is refused without being opened
// (opening a FIFO blocks until a writer appears, reading a device may never
// end); the descriptor's own fstat() confirms it, in case the name was
// replaced in between. -1 with a reason in `error` otherwise.
int OpenRegularFile(const wxString& path, wxString& error) {
    std::string name;
    if (!FileNameBytes(path, name)) {
        error = path.empty() ? wxString(_("no source file name"))
                             : wxString::Format(_("'%s' cannot be a file name"), DisplayFileName(path));
        return -1;
    }
    struct stat info;
    if (stat(name.c_str(), &info) != 0) {
        error = wxString::Format(_("cannot open '%s': %s"), DisplayFileName(path),
                                 wxSysErrorMsgStr(errno));
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        // TRANSLATORS: the second %s is "a folder", "a device", ...
        error = wxString::Format(_("'%s' is %s, not an image file"), DisplayFileName(path),
                                 KindOf(info.st_mode));
        return -1;
    }
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = wxString::Format(_("cannot open '%s': %s"), DisplayFileName(path),
                                 wxSysErrorMsgStr(errno));
        return -1;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = wxString::Format(_("'%s' is %s, not an image file"), DisplayFileName(path),
                                 KindOf(info.st_mode));
        close(fd);
        return -1;
    }
    return fd;
}

// All of `fd`'s bytes, or false (and `bytes` empty) when it cannot be read
// whole.
bool ReadAll(int fd, std::string& bytes) {
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_size < 0) return false;
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, &bytes[got], bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);  // a file cut short meanwhile: what there is
    return lseek(fd, 0, SEEK_SET) == 0;
}

std::atomic<unsigned long> s_decodes{0};

}  // namespace

unsigned long SourceDecodes() { return s_decodes.load(std::memory_order_relaxed); }

namespace {

// A source opened for the load step: its bytes in memory when the metadata
// is read from them (the file at most kMaxMetadataSourceBytes), else the
// file itself behind a buffer.
class OpenedSource {
public:
    // False, with the reason in `result`, when the file cannot be opened.
    // With `metadata`, the file is read into memory and its metadata into
    // `metadata`; its warnings go to `result`.
    bool Open(const wxString& path, FileResult& result, SourceMetadata* metadata,
              bool withBlocks, wxArrayString* blockWarnings) {
        wxString error;
        const int fd = OpenRegularFile(path, error);
        if (fd < 0) return Fail(result, error);
        m_file = std::make_unique<wxFileInputStream>(fd);  // owns and closes fd
        if (metadata) {
            struct stat info;
            if (fstat(fd, &info) == 0 && info.st_size <= kMaxMetadataSourceBytes) {
                m_inMemory = ReadAll(fd, m_bytes);
            } else {
                result.messages.Add(wxString::Format(
                    _("the file's metadata was not read: it is larger than %lld MiB"),
                    kMaxMetadataSourceBytes >> 20));
            }
            if (m_inMemory) {
                wxArrayString warnings;
                *metadata = ReadSourceMetadata(m_bytes.data(), m_bytes.size(), withBlocks, warnings);
                if (withBlocks && blockWarnings && !warnings.empty()) {
                    // The warnings of the picture's own facts (orientation,
                    // profile) are those of a read without the blocks; the
                    // rest are the blocks'.
                    wxArrayString own;
                    ReadSourceMetadata(m_bytes.data(), m_bytes.size(), false, own);
                    for (const wxString& warning : warnings) {
                        const int at = own.Index(warning);
                        if (at != wxNOT_FOUND) {
                            own.RemoveAt(static_cast<std::size_t>(at));
                            result.messages.Add(warning);
                        } else {
                            blockWarnings->Add(warning);
                        }
                    }
                } else {
                    for (const wxString& warning : warnings) result.messages.Add(warning);
                }
            }
        }
        if (m_inMemory)
            m_stream = std::make_unique<wxMemoryInputStream>(m_bytes.data(), m_bytes.size());
        else
            m_stream = std::make_unique<wxBufferedInputStream>(*m_file);
        return true;
    }
    wxInputStream& Stream() { return *m_stream; }

private:
    std::unique_ptr<wxFileInputStream> m_file;
    std::string m_bytes;
    bool m_inMemory = false;
    std::unique_ptr<wxInputStream> m_stream;
};

// The checked decode of `source` into `image`; the reasons of a failure (and
// `logSoFar` after them) fail `result`, the warnings of a success join it.
bool DecodeStep(OpenedSource& source, const wxString& path, wxImage& image, FileResult& result,
                const wxArrayString& logSoFar, const ReducedSize& reduce, bool allowDamaged) {
    wxArrayString reasons;
    s_decodes.fetch_add(1, std::memory_order_relaxed);
    if (!LoadImageChecked(source.Stream(), path, image, reasons, nullptr, kMaxImagePixels, reduce,
                          allowDamaged)) {
        for (const wxString& message : logSoFar) reasons.Add(message);
        return Fail(result, reasons[0], wxArrayString(reasons.begin() + 1, reasons.end()));
    }
    const wxString damage = TakeDamage(image);
    if (!damage.empty()) result.messages.Add(damage);  // written with a warning
    for (const wxString& message : reasons) result.messages.Add(message);  // warnings
    result.srcWidth = image.GetWidth();
    result.srcHeight = image.GetHeight();
    return true;
}

}  // namespace

// How many times the target's size a reduced decode for a smooth filter
// keeps at least.
constexpr long long kSmoothHeadroom = 2;

bool LoadStep(const wxString& path, wxImage& image, FileResult& result,
              const wxArrayString& logSoFar, SourceMetadata* metadata, bool withBlocks,
              const ConversionPlan* reduceFor, bool allowDamaged, std::size_t reduceCount,
              wxArrayString* blockWarnings) {
    OpenedSource source;
    if (!source.Open(path, result, metadata, withBlocks, blockWarnings)) return false;
    ReducedSize reduce;
    bool smooth = reduceFor != nullptr && reduceCount > 0;
    for (std::size_t i = 0; smooth && i < reduceCount; ++i)
        smooth = reduceFor[i].resize.filter != ResizeFilter::Nearest;
    if (smooth) {
        const int orientation = metadata ? metadata->orientation : 1;
        reduce = [reduceFor, reduceCount, orientation](long long width, long long height) {
            TargetSize largest;
            for (std::size_t i = 0; i < reduceCount; ++i) {
                const TargetSize size = StoredSizeFor(reduceFor[i], orientation, width, height);
                if (size.width <= 0 || size.height <= 0) return TargetSize{0, 0};  // whole
                largest.width = std::max(largest.width, size.width);
                largest.height = std::max(largest.height, size.height);
            }
            // Leaves the filter at least a halving of its own: a JPEG's
            // reduced decode averages each block's pixels alone, which a
            // smooth filter scaling the rest of the way cannot mend (a
            // long edge of 1280 from 5120 pixels, Lanczos 3 against a
            // linear-light reference: 42.1 dB decoded at 1/4, 44.8 dB at
            // 1/2; bench/README.md).
            largest.width *= kSmoothHeadroom;
            largest.height *= kSmoothHeadroom;
            return largest;
        };
    }
    return DecodeStep(source, path, image, result, logSoFar, reduce, allowDamaged);
}

bool ProbeStep(const wxString& path, wxImage& image, FileResult& result,
               SourceMetadata& metadata, bool withBlocks, bool allowDamaged,
               wxArrayString* blockWarnings) {
    OpenedSource source;
    if (!source.Open(path, result, &metadata, withBlocks, blockWarnings)) return false;
    HeaderCheck header;
    wxArrayString reasons;
    if (!ProbeImageHeader(source.Stream(), header, reasons))
        return Fail(result, reasons[0], wxArrayString(reasons.begin() + 1, reasons.end()));
    // A format whose header does not give the size is decoded after all.
    if (!header.sized) return DecodeStep(source, path, image, result, {}, {}, allowDamaged);
    result.srcWidth = static_cast<int>(header.width);
    result.srcHeight = static_cast<int>(header.height);
    return true;
}

bool SourceSizeStep(const wxImage& image, FileResult& result) {
    // A JPEG decoded at a reduced size says what it was stored at.
    const bool reduced = image.HasOption(wxIMAGE_OPTION_ORIGINAL_WIDTH) &&
                         image.HasOption(wxIMAGE_OPTION_ORIGINAL_HEIGHT);
    result.srcWidth = reduced ? image.GetOptionInt(wxIMAGE_OPTION_ORIGINAL_WIDTH) : image.GetWidth();
    result.srcHeight =
        reduced ? image.GetOptionInt(wxIMAGE_OPTION_ORIGINAL_HEIGHT) : image.GetHeight();
    const wxString problem = PixelLimitProblem(result.srcWidth, result.srcHeight);
    if (problem.empty()) return true;
    return Fail(result,
                wxString::Format(_("the image is %d x %d, which %s"), result.srcWidth,
                                 result.srcHeight, problem));
}

wxImage Upright(const wxImage& image, int orientation) {
    if (!image.IsOk()) return image;
    switch (orientation) {
        case 2: return image.Mirror(true);
        case 3: return image.Rotate180();
        case 4: return image.Mirror(false);
        case 5: return image.Rotate90(true).Mirror(true);
        case 6: return image.Rotate90(true);
        case 7: return image.Rotate90(true).Mirror(false);
        case 8: return image.Rotate90(false);
        default: return image;
    }
}

void OrientStep(wxImage& image, int orientation, FileResult& result) {
    if (orientation < 2 || orientation > 8) return;
    image = Upright(image, orientation);
    if (orientation >= 5) std::swap(result.srcWidth, result.srcHeight);
}

bool TargetStep(const TargetSize& target, FileResult& result) {
    result.dstWidth = target.width;
    result.dstHeight = target.height;
    const wxString problem = TargetSizeProblem(target);
    return problem.empty() || Fail(result, problem);
}

bool TargetStep(const Placement& placement, FileResult& result) {
    if (!TargetStep(placement.canvas, result)) return false;
    const wxString problem = TargetSizeProblem(placement.scaled);
    return problem.empty() || Fail(result, problem);
}

namespace {

// `region` of a stored width x height picture, where it lies in `image`
// (decoded at that size, or reduced): the edges scaled and rounded out, at
// least a pixel.
wxRect InImage(const Region& region, int width, int height, const wxImage& image) {
    const long long iw = image.GetWidth(), ih = image.GetHeight();
    if (iw == width && ih == height) return wxRect(region.x, region.y, region.width, region.height);
    const auto low = [](long long v, long long part, long long whole) { return v * part / whole; };
    const auto high = [](long long v, long long part, long long whole) {
        return (v * part + whole - 1) / whole;
    };
    const long long x0 = std::min(iw - 1, low(region.x, iw, width));
    const long long y0 = std::min(ih - 1, low(region.y, ih, height));
    const long long x1 = std::clamp(high(region.x + region.width, iw, width), x0 + 1, iw);
    const long long y1 = std::clamp(high(region.y + region.height, ih, height), y0 + 1, ih);
    return wxRect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                  static_cast<int>(y1 - y0));
}

void Cut(wxImage& image, const wxRect& rect) {
    if (rect == wxRect(0, 0, image.GetWidth(), image.GetHeight())) return;
    wxImage part = image.GetSubImage(rect);
    image = std::move(part);
}

}  // namespace

bool CropStep(wxImage& image, const Framing& framing, int& width, int& height,
              FileResult& result) {
    if (framing.crop.Given()) {
        const Region crop = ClippedCrop(framing, width, height);
        if (!crop.Given())
            return Fail(result, wxString::Format(_("the crop %dx%d+%d+%d lies outside the "
                                                   "picture of %d x %d"),
                                                 framing.crop.width, framing.crop.height,
                                                 framing.crop.x, framing.crop.y, width, height));
        Cut(image, InImage(crop, width, height, image));
        width = crop.width;
        height = crop.height;
    }
    if (framing.trim >= 0) {
        // The picture is decoded whole for a trim (StoredSizeFor), so its
        // pixels are the stored ones.
        const wxRect kept = TrimRegion(image, framing.trim);
        Cut(image, kept);
        width = kept.width;
        height = kept.height;
    }
    return true;
}

namespace {

// The rw x rh part of a picture of stored size width x height, placed by
// `gravity`, cut out of `image` (decoded at that size or reduced).
void CutPlaced(wxImage& image, Gravity gravity, int width, int height, int rw, int rh) {
    Region part{0, 0, rw, rh};
    if (gravity == Gravity::Attention) {
        // Found on the picture as decoded, placed back in stored pixels.
        const wxRect inImage = InImage(part, width, height, image);
        const wxPoint at = AttentionOffset(image, inImage.width, inImage.height);
        part.x = static_cast<int>(static_cast<long long>(at.x) * width / image.GetWidth());
        part.y = static_cast<int>(static_cast<long long>(at.y) * height / image.GetHeight());
        part.x = std::min(part.x, width - rw);
        part.y = std::min(part.y, height - rh);
    } else {
        const wxPoint at = GravityOffset(gravity, width - rw, height - rh);
        part.x = at.x;
        part.y = at.y;
    }
    Cut(image, InImage(part, width, height, image));
}

}  // namespace

void AspectStep(wxImage& image, const Framing& framing, int width, int height,
                const TargetSize& region) {
    if (framing.aspectWidth <= 0 || framing.aspectHeight <= 0) return;
    if (region.width >= width && region.height >= height) return;
    CutPlaced(image, framing.gravity, width, height, static_cast<int>(region.width),
              static_cast<int>(region.height));
}

void PartStep(wxImage& image, const Framing& framing, const Placement& placement) {
    const TargetSize& region = placement.region;
    const TargetSize& part = placement.part;
    if (part.width >= region.width && part.height >= region.height) return;
    CutPlaced(image, framing.gravity, static_cast<int>(region.width),
              static_cast<int>(region.height), static_cast<int>(part.width),
              static_cast<int>(part.height));
}

bool CanvasStep(wxImage& image, const ResizeRule& rule, const TargetSize& canvas,
                FileResult& result) {
    const int cw = static_cast<int>(canvas.width), ch = static_cast<int>(canvas.height);
    if (image.GetWidth() == cw && image.GetHeight() == ch) return true;
    if (rule.rule == SizeRule::Fill) {
        const wxPoint at = PartOffset(image, cw, ch, rule.framing.gravity);
        Cut(image, wxRect(at.x, at.y, std::min(cw, image.GetWidth()),
                          std::min(ch, image.GetHeight())));
        return true;
    }
    if (rule.rule != SizeRule::Pad) return true;
    const wxPoint at =
        GravityOffset(rule.framing.gravity, cw - image.GetWidth(), ch - image.GetHeight());
    wxImage padded =
        ExtendCanvas(image, cw, ch, at.x, at.y, Rgba::FromPacked(rule.framing.background));
    image = wxImage();
    if (!padded.IsOk())
        return Fail(result, wxString::Format(_("cannot extend the image to %d x %d"), cw, ch));
    image = std::move(padded);
    return true;
}

void SharpenStep(wxImage& image, const Framing& framing, const Placement& placement) {
    if (framing.sharpen <= 0) return;
    const bool smaller = (placement.scaled.width < placement.part.width &&
                          placement.scaled.height <= placement.part.height) ||
                         (placement.scaled.height < placement.part.height &&
                          placement.scaled.width <= placement.part.width);
    if (smaller) Sharpen(image, framing.sharpen);
}

wxImageHandler* EncoderStep(const wxString& outName, FileResult& result) {
    const wxString ext = outName.AfterLast('.').Lower();
    wxImageHandler* handler = wxImage::FindHandler(ext, wxBITMAP_TYPE_ANY);
    if (!handler) Fail(result, wxString::Format(_("no image format has the extension '%s'"), ext));
    return handler;
}

bool ColourStep(wxImage& image, int colorIndex, const ImageFilters& filters, FileResult& result) {
    wxImage work = ApplyColorOption(image, colorIndex, filters);
    image = wxImage();  // shared with `work` for option 0, freed otherwise
    if (!work.IsOk()) return Fail(result, _("the colour option gave no image"));
    image = std::move(work);
    return true;
}

bool ResizeStep(wxImage& image, const TargetSize& target, ResizeFilter filter,
                FileResult& result) {
    const int width = static_cast<int>(target.width), height = static_cast<int>(target.height);
    wxImage scaled = filter == ResizeFilter::Nearest ? ScaleNearest(image, width, height)
                                                     : ScaleSmooth(image, width, height, filter);
    image = wxImage();
    if (!scaled.IsOk())
        return Fail(result, wxString::Format(_("cannot scale the image to %lld x %lld"), target.width,
                                             target.height));
    image = std::move(scaled);
    return true;
}

bool SrgbStep(wxImage& image, const ConversionPlan& plan, const SourceMetadata& metadata,
              wxBitmapType format, FileResult& result) {
    if (metadata.iccProfile.empty() || (!plan.srgb && FormatHoldsProfile(format))) return false;
    wxArrayString warnings;
    const bool converted = ConvertToSrgb(image, metadata.iccProfile, warnings);
    for (const wxString& warning : warnings) result.messages.Add(warning);
    return converted;
}

namespace {

AttachOptions AttachOptionsFor(const ConversionPlan& plan, const SourceMetadata& metadata,
                               bool converted) {
    AttachOptions options;
    options.profile = !converted && !plan.srgb;
    options.blocks = plan.keepMetadata;
    options.turned = plan.autoOrient && metadata.orientation != 1;
    return options;
}

}  // namespace

EmbeddedMetadata EmbedStep(const wxImage& image, wxBitmapType format, const ConversionPlan& plan,
                           const SourceMetadata& metadata, bool converted, FileResult& result) {
    if (!EncoderEmbedsMetadata(format)) return EmbeddedMetadata();
    wxArrayString warnings;
    EmbeddedMetadata embed = MetadataToEmbed(metadata, AttachOptionsFor(plan, metadata, converted),
                                             image.GetWidth(), image.GetHeight(), warnings);
    for (const wxString& warning : warnings) result.messages.Add(warning);
    return embed;
}

void MetadataStep(wxMemoryOutputStream& encoded, wxBitmapType format, const ConversionPlan& plan,
                  const SourceMetadata& metadata, bool converted, FileResult& result) {
    if (EncoderEmbedsMetadata(format)) return;  // the encoder wrote them (EmbedStep)
    const AttachOptions options = AttachOptionsFor(plan, metadata, converted);
    const bool anything = (options.profile && !metadata.iccProfile.empty()) ||
                          (options.blocks && (!metadata.exif.empty() || !metadata.xmp.empty() ||
                                              !metadata.iptc.empty()));
    if (!anything || !FormatHoldsProfile(format)) return;
    std::string bytes(static_cast<std::size_t>(encoded.GetLength()), '\0');
    encoded.CopyTo(bytes.data(), bytes.size());
    wxArrayString warnings;
    const bool attached = AttachMetadata(bytes, format, metadata, options, warnings);
    for (const wxString& warning : warnings) result.messages.Add(warning);
    if (!attached) return;
    // The stream now holds the file with its metadata.
    encoded.SeekO(0);
    encoded.Write(bytes.data(), bytes.size());
    encoded.GetOutputStreamBuffer()->Truncate();
}

void FlattenStep(wxImage& image, wxBitmapType format) {
    // A format without transparency would otherwise show whatever colour the
    // transparent pixels happen to hold (often black, or the mask colour).
    if (FlattensTransparency(format)) FlattenOntoWhite(image);
}

namespace {

// Whether a JPEG holds EXIF, XMP or IPTC (an APP1 or APP13 segment) before
// its first scan.
bool JpegHasMetadata(const std::string& jpeg) {
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const unsigned marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (marker == 0xDA || marker == 0xD9) return false;  // the scan, or the end
        if (marker == 0xE1 || marker == 0xED) return true;
        const std::size_t length = static_cast<unsigned char>(jpeg[at + 2]) << 8 |
                                   static_cast<unsigned char>(jpeg[at + 3]);
        at += 2 + length;
    }
    return true;  // not understood: assume there is
}

}  // namespace

bool JpegRecompressionStep(const ConversionPlan& plan, const TargetSize& target,
                           wxBitmapType format, wxMemoryOutputStream& encoded,
                           FileResult& result) {
    const EncodeOptions& e = plan.encode;
    const FormatRow* row = FindFormat(format);
    if (!row || !row->recompressJpeg || !row->takesJpeg(e.encoders) || plan.colorIndex != 0 ||
        plan.srgb ||
        e.maxBytes > 0 || e.dpi > 0 || target.width != result.srcWidth ||
        target.height != result.srcHeight)
        return false;
    wxString error;
    const int fd = OpenRegularFile(plan.sourcePath, error);
    if (fd < 0) return false;
    std::string jpeg;
    struct stat info;
    const bool read = fstat(fd, &info) == 0 && info.st_size <= kMaxContainerFileBytes &&
                      ReadAll(fd, jpeg);
    close(fd);
    if (!read || jpeg.size() < 4 || jpeg.compare(0, 3, "\xFF\xD8\xFF") != 0) return false;
    // The recompressed file keeps every segment; metadata that the output
    // would otherwise leave out rules it out.
    if (!plan.keepMetadata && JpegHasMetadata(jpeg)) return false;
    wxMemoryOutputStream out;
    if (!row->recompressJpeg(jpeg, out, error)) {
        result.messages.Add(wxString::Format(
            _("the JPEG was not recompressed reversibly (%s); its pixels were encoded instead"),
            error));
        return false;
    }
    const wxStreamBuffer* buffer = out.GetOutputStreamBuffer();
    encoded.Write(buffer->GetBufferStart(), static_cast<std::size_t>(out.GetLength()));
    result.quality = 100;
    return true;
}

namespace {

// The toolkit's PNG encoder writes a picture that has a palette (as GIF,
// ICO and other palette sources load) as a palette PNG, the mask colour
// first as its transparent entry; it fills that entry in only from a pixel
// of the mask colour, so with none its colour is whatever its stack held. A
// mask that no pixel shows is dropped: the same pixels, defined bytes, one
// entry fewer.
void DropUnusedMask(wxImage& image) {
    if (!image.IsOk() || !image.HasMask() || image.HasAlpha()) return;
    const unsigned char r = image.GetMaskRed(), g = image.GetMaskGreen(), b = image.GetMaskBlue();
    const unsigned char* rgb = image.GetData();
    const long long pixels = static_cast<long long>(image.GetWidth()) * image.GetHeight();
    for (long long i = 0; i < pixels; ++i, rgb += 3)
        if (rgb[0] == r && rgb[1] == g && rgb[2] == b) return;
    image.SetMask(false);
}

}  // namespace

bool EncodeStep(wxImage& image, wxImageHandler& encoder, const EncodeOptions& options,
                wxMemoryOutputStream& encoded, FileResult& result, const EmbeddedMetadata& embed) {
    // Only what was asked for is set, so that unset settings give exactly
    // the toolkit's (and each library's) default output.
    ApplyImageOptions(image, options.encoders);
    if (options.dpi > 0) {
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONX, options.dpi);
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONY, options.dpi);
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
    }
    wxArrayString log;
    bool saved;
    {
        LogCapture capture(log);
        wxString error;
        if (encoder.GetType() == wxBITMAP_TYPE_PNG) DropUnusedMask(image);
        // An encoder of the format's own (JPEG with settings the toolkit
        // lacks, palette PNG, GIF), else the handler's saver.
        const FormatRow* row = FindFormat(encoder.GetType());
        const int own = row && row->encodeOwn
                            ? row->encodeOwn(image, options.encoders, options.dpi, encoded, error)
                            : -1;
        if (own >= 0) {
            saved = own == 1;
            if (!saved) log.Insert(error, 0);
        } else if (EncoderEmbedsMetadata(encoder.GetType())) {
            saved = SaveWithMetadata(image, encoder.GetType(), encoded, embed, log);
        } else {
            saved = image.SaveFile(encoded, encoder.GetType());
        }
    }
    if (!saved || encoded.GetLength() <= 0)
        return Fail(result, wxString::Format(_("cannot encode the image as %s"), encoder.GetName()),
                    log);
    for (const wxString& message : log) result.messages.Add(message);
    return true;
}

void ResultPictureStep(const wxMemoryOutputStream& encoded, wxBitmapType format,
                       const ConversionPlan& plan, FileResult& result, wxImage& picture) {
    picture = wxImage();
    result.encodedBytes = static_cast<long long>(encoded.GetLength());
    result.encodedWidth = result.encodedHeight = 0;
    const wxStreamBuffer* buffer = encoded.GetOutputStreamBuffer();
    wxMemoryInputStream bytes(buffer->GetBufferStart(), encoded.GetLength());
    wxImage decoded;
    {
        // The decoder's complaints about our own bytes say only that they
        // cannot be shown; the warning below says so once.
        wxArrayString ignored;
        LogCapture capture(ignored);
        if (!decoded.LoadFile(bytes, format) || !decoded.IsOk()) decoded = wxImage();
    }
    if (!decoded.IsOk()) {
        result.messages.Add(_("the result cannot be shown: its bytes do not decode again"));
        return;
    }
    result.encodedWidth = decoded.GetWidth();
    result.encodedHeight = decoded.GetHeight();
    const int width = decoded.GetWidth(), height = decoded.GetHeight();
    double scale = 1.0;
    if (plan.thumbnailWidth > 0) scale = std::min(scale, double(plan.thumbnailWidth) / width);
    if (plan.thumbnailHeight > 0) scale = std::min(scale, double(plan.thumbnailHeight) / height);
    if (scale >= 1.0) {
        picture = std::move(decoded);
        return;
    }
    const int toWidth = std::max(1, static_cast<int>(width * scale + 0.5));
    const int toHeight = std::max(1, static_cast<int>(height * scale + 0.5));
    picture = ScaleSmooth(decoded, toWidth, toHeight, ResizeFilter::High);
}

void KeptTimeStep(const ConversionPlan& plan, const SourceMetadata& metadata, FileResult& result) {
    long long taken = 0;
    if (plan.keepDates == KeepDates::Taken && ExifDateTaken(metadata.exif, taken)) {
        result.keepTime = true;
        result.keptSeconds = taken;
        result.keptNanoseconds = 0;
        return;
    }
    std::string name;
    struct stat info;
    if (!FileNameBytes(plan.sourcePath, name) || stat(name.c_str(), &info) != 0) return;
    result.keepTime = true;
    result.keptSeconds = static_cast<long long>(info.st_mtim.tv_sec);
    result.keptNanoseconds = info.st_mtim.tv_nsec;
}

}  // namespace mivora
