// TIFF files that the toolkit's decoder reads wrong or refuses, read by our
// own decoder on libtiff's full interface: associated (premultiplied) alpha,
// which the toolkit leaves premultiplied; unassociated alpha and palettes
// with alpha, which its RGBA interface premultiplies (white comes out
// grey); samples of other sizes than 1, 2, 4, 8 and 16 bits (12, 24, 32),
// signed and floating-point ones, which it refuses or reads as unsigned;
// CIELab pictures, which it converts with a rough matrix (LittleCMS
// converts them here, from the file's white point, D50 when it gives none,
// to sRGB); CMYK of any depth (through the file's CMYK profile where it has
// one, else as the toolkit converts 8-bit ink); pictures in planes, which
// its RGBA interface reads a row of every plane at a time, out of the order
// compressed strips allow; and strips or tiles that are missing or cannot be
// read: their samples are left 0 (black in most pictures, transparent where
// there is alpha) and the picture is marked damaged, so that the load fails
// it unless damage is allowed. Every strip and tile is decoded whole, in
// the order libtiff allows. Grey, RGB, palette, CIELab and CMYK pictures in
// strips or tiles, in one plane or one per sample, are read here when they
// are one of those cases; every other TIFF is still the toolkit's, and so
// is writing.
//
// libtiff's errors, whichever decoder met them, make the picture damaged:
// libtiff goes on after them and returns a picture with parts missing.
//
// The toolkit's decoder applies the flips of the orientation tag (and for
// the values 5 to 8 only their flip, without the transposition; the
// metadata step turns the rest); this decoder does the same, so that both
// give the same picture.
#include "formats/TiffCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <lcms2.h>
#include <tiffio.h>
#include <wx/imagtiff.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "formats/DecodeDamage.h"
#include "formats/DecoderSupport.h"
#include "support/Repeats.h"

namespace mivora {

namespace {

// libtiff's client interface over a seekable input stream.
tsize_t ReadProc(thandle_t handle, tdata_t buffer, tsize_t size) {
    wxInputStream* stream = static_cast<wxInputStream*>(handle);
    stream->Read(buffer, static_cast<size_t>(size));
    return static_cast<tsize_t>(stream->LastRead());
}
tsize_t WriteProc(thandle_t, tdata_t, tsize_t) {
    return 0;
}
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    wxInputStream* stream = static_cast<wxInputStream*>(handle);
    const wxSeekMode mode = whence == SEEK_CUR   ? wxFromCurrent
                            : whence == SEEK_END ? wxFromEnd
                                                 : wxFromStart;
    stream->Reset();
    const wxFileOffset at = stream->SeekI(static_cast<wxFileOffset>(offset), mode);
    return at == wxInvalidOffset ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}
int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t handle) {
    const wxFileOffset length = static_cast<wxInputStream*>(handle)->GetLength();
    return length == wxInvalidOffset ? 0 : static_cast<toff_t>(length);
}
int MapProc(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, tdata_t, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// What libtiff reports while one file is read on this thread. libtiff goes
// on after most of its errors (a strip that does not decompress is left as
// its buffer was, and the toolkit's decoder still returns the picture), so
// an error is damage whatever the call returned. A message is kept once,
// however often libtiff repeats it (once a strip or a row, with that row's
// number).
class TiffReport {
public:
    TiffReport() : m_outer(t_current) { t_current = this; }
    ~TiffReport() { t_current = m_outer; }
    TiffReport(const TiffReport&) = delete;
    TiffReport& operator=(const TiffReport&) = delete;

    bool HadError() const { return m_errors > 0; }
    // The messages, each once, errors first; a last line counts those
    // left out past the first few.
    wxArrayString Messages() const {
        wxArrayString all;
        for (const wxString& m : m_messages) all.Add("TIFF: " + m);
        if (m_leftOut > 0)
            all.Add(wxString::Format(_("TIFF: %zu more messages of the library are left out"),
                                     m_leftOut));
        return all;
    }

    static void OnError(const char* module, const char* format, va_list args) {
        Report(true, module, format, args);
    }
    static void OnWarning(const char* module, const char* format, va_list args) {
        Report(false, module, format, args);
    }

private:
    static constexpr std::size_t kMostMessages = 8;

    static void Report(bool error, const char* module, const char* format, va_list args) {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, args);
        wxString message = wxString::FromUTF8(text);
        if (message.empty() && text[0]) message = wxString(text, wxConvISO8859_1);
        if (module && *module) {
            wxString name = wxString::FromUTF8(module);
            if (name.empty()) name = wxString(module, wxConvISO8859_1);
            message = name + ": " + message;
        }
        TiffReport* report = t_current;
        if (!report) {
            // Outside a load (the toolkit's encoder): the toolkit's way.
            if (error)
                wxLogError("TIFF: %s", message);
            else
                wxLogWarning("TIFF: %s", message);
            return;
        }
        if (error) ++report->m_errors;
        if (!report->m_said.First(message)) return;
        if (report->m_messages.size() >= kMostMessages) {
            ++report->m_leftOut;
            return;
        }
        if (error)
            report->m_messages.insert(report->m_messages.begin() + report->m_errorMessages++,
                                      message);
        else
            report->m_messages.push_back(message);
    }

    static thread_local TiffReport* t_current;
    TiffReport* m_outer;
    MessagesOnce m_said{Repeat::AllButNumbers};
    std::vector<wxString> m_messages;
    std::size_t m_errorMessages = 0, m_leftOut = 0, m_errors = 0;
};
thread_local TiffReport* TiffReport::t_current = nullptr;

// A tile this decoder reads at once is bounded, and so is a strip (of every
// plane together): the largest picture allowed in one strip of 16-bit RGBA
// fits.
constexpr std::uint64_t kMaxTileBytes = 64u << 20;
constexpr std::uint64_t kMaxStripBytes = 2048ull << 20;
// A pixel of one plane holds at most this many bits (16 samples of 32 bits):
// the samples past the colours and alpha are not used, but a strip or tile
// holds them all, and a small file can claim a picture of thousands of
// samples a pixel.
constexpr std::uint64_t kMaxPixelBits = 512;

// What the first directory says about the pixels.
struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t photometric = 0, bits = 1, samples = 1, format = SAMPLEFORMAT_UINT;
    std::uint16_t planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    int colours = 1;   // colour samples: 1 (grey, palette), 3 (RGB, CIELab) or 4 (CMYK)
    std::uint16_t inks = INKSET_CMYK;
    int alphaAt = -1;  // the sample that is alpha, or -1
    int used = 1;      // the samples read: the colours, then alpha if there is one
    bool premultiplied = false;
    bool tiled = false;
};

bool ReadLayout(TIFF* tif, Layout& l) {
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height) ||
        !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &l.orientation);
    l.tiled = TIFFIsTiled(tif) != 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &l.inks);
    l.colours = l.photometric == PHOTOMETRIC_RGB || l.photometric == PHOTOMETRIC_CIELAB ? 3
                : l.photometric == PHOTOMETRIC_SEPARATED                                 ? 4
                                                                                         : 1;
    std::uint16_t extras = 0;
    std::uint16_t* kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0 && kinds &&
        (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA) &&
        l.samples > l.colours) {
        l.alphaAt = l.colours;
        l.premultiplied = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    l.used = l.alphaAt >= 0 ? l.alphaAt + 1 : l.colours;
    return true;
}

bool KnownPhotometric(const Layout& l) {
    return l.photometric == PHOTOMETRIC_MINISWHITE || l.photometric == PHOTOMETRIC_MINISBLACK ||
           l.photometric == PHOTOMETRIC_RGB || l.photometric == PHOTOMETRIC_PALETTE ||
           l.photometric == PHOTOMETRIC_CIELAB ||
           (l.photometric == PHOTOMETRIC_SEPARATED && l.inks == INKSET_CMYK);
}

// Whether any strip or tile is missing: an offset of 0, a byte count of 0,
// or bytes past the end of the file.
bool BlockMissing(TIFF* tif, std::uint32_t block, toff_t fileSize) {
    int error = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, block, &error);
    const std::uint64_t count = error ? 0 : TIFFGetStrileByteCountWithErr(tif, block, &error);
    return error || offset == 0 || count == 0 || offset > fileSize || count > fileSize - offset;
}

bool SomeBlockMissing(TIFF* tif, toff_t fileSize) {
    const std::uint32_t blocks =
        TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (std::uint32_t i = 0; i < blocks; ++i)
        if (BlockMissing(tif, i, fileSize)) return true;
    return false;
}

// Whether this decoder reads the picture rather than the toolkit's.
bool Ours(TIFF* tif, const Layout& l, toff_t fileSize) {
    if (!KnownPhotometric(l) || l.samples < l.colours) return false;
    if (l.photometric == PHOTOMETRIC_CIELAB || l.alphaAt >= 0) return true;
    // CMYK of every depth, through the file's own profile where it has one.
    if (l.photometric == PHOTOMETRIC_SEPARATED) return true;
    // The toolkit's RGBA interface reads a file of planes a row of every
    // plane at a time, which compressed strips do not allow.
    if (l.planar == PLANARCONFIG_SEPARATE && l.samples > 1) return true;
    const bool usual = l.format == SAMPLEFORMAT_UINT &&
                       (l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8 || l.bits == 16);
    return !usual || SomeBlockMissing(tif, fileSize);
}

class Decoder {
public:
    Decoder(TIFF* tif, const Layout& l, toff_t fileSize)
        : m_tif(tif), m_l(l), m_fileSize(fileSize) {}

    bool Decode(wxImage& image, wxString& problem) {
        const Layout& l = m_l;
        const bool floating = l.format == SAMPLEFORMAT_IEEEFP && (l.bits == 32 || l.bits == 64);
        const bool integer = (l.format == SAMPLEFORMAT_UINT || l.format == SAMPLEFORMAT_INT) &&
                             l.bits >= 1 && l.bits <= 32;
        if (!floating && !integer)
            return Fail(problem, Unsupported(wxString::Format(_("samples of %u bits in format %u"),
                                                              l.bits, l.format)));
        const bool planes = l.planar == PLANARCONFIG_SEPARATE;
        if (static_cast<std::uint64_t>(planes ? 1 : l.samples) * l.bits > kMaxPixelBits)
            return Fail(problem, Unsupported(wxString::Format(
                                     _("pixels of %llu bits in %u samples"),
                                     static_cast<unsigned long long>(l.samples) * l.bits, l.samples)));
        if (l.photometric == PHOTOMETRIC_PALETTE && (floating || l.bits > 16))
            return Fail(problem,
                        Unsupported(_("palette indices that are not whole numbers of up to 16 bits")));
        if (l.photometric == PHOTOMETRIC_CIELAB && !PrepareLab(problem)) return false;
        if (l.photometric == PHOTOMETRIC_PALETTE && !ReadPalette(problem)) return false;
        if (l.photometric == PHOTOMETRIC_SEPARATED) PrepareCmyk();
        if (!CreatePicture(image, l.width, l.height, l.alphaAt >= 0, problem)) return false;
        m_rgb = image.GetData();
        m_alpha = image.GetAlpha();
        const bool read = l.tiled ? ReadTiles(problem) : ReadStrips(problem);
        if (!read) {
            image.Destroy();
            return false;
        }
        Orient(image);
        // A block that is not in the file says more than one that is there
        // but does not decode.
        MarkDamaged(image, m_missing     ? CutShortReason()
                           : m_undecoded ? CorruptDataReason()
                                         : wxString());
        return true;
    }

private:
    // Whether block `block` (a strip or tile) is in the file and has not
    // failed already; the caller leaves the samples of one that is not 0.
    // The last block that failed is remembered, so that the rest of its rows
    // are not tried again.
    bool Readable(std::uint32_t block) {
        if (block == m_failedBlock) return false;
        if (BlockMissing(m_tif, block, m_fileSize)) {
            m_missing = true;
            m_failedBlock = block;
            return false;
        }
        return true;
    }
    void Undecoded(std::uint32_t block) {
        m_undecoded = true;
        m_failedBlock = block;
    }
    static bool Fail(wxString& problem, const wxString& why) {
        problem = why;
        return false;
    }

    // Sample `i` (the pixel's sample `k`) of a row of samples packed at
    // `bits` bits, as a fraction of its range (integers; signed ones are
    // moved to start at 0) or clamped to 0 ... 1 (floating point); palette
    // indices are left whole.
    double Sample(const unsigned char* row, std::size_t i, int k) const {
        const int bits = m_l.bits;
        if (m_l.format == SAMPLEFORMAT_IEEEFP) {
            double v;
            if (bits == 32) {
                float f;
                std::memcpy(&f, row + 4 * i, 4);
                v = f;
            } else {
                std::memcpy(&v, row + 8 * i, 8);
            }
            return std::isnan(v) ? 0.0 : std::min(1.0, std::max(0.0, v));
        }
        std::uint32_t raw;
        if (bits == 8)
            raw = row[i];
        else if (bits == 16) {
            std::uint16_t v;
            std::memcpy(&v, row + 2 * i, 2);
            raw = v;
        } else if (bits == 32)
            std::memcpy(&raw, row + 4 * i, 4);
        else {
            // Packed most significant bit first, across byte boundaries.
            raw = 0;
            const std::uint64_t first = static_cast<std::uint64_t>(i) * bits;
            for (int b = 0; b < bits; ++b) {
                const std::uint64_t at = first + b;
                raw = raw << 1 | (row[at / 8] >> (7 - at % 8) & 1);
            }
        }
        const double max = bits >= 32 ? 4294967295.0 : static_cast<double>((1ull << bits) - 1);
        if (m_l.photometric == PHOTOMETRIC_PALETTE && k == 0) return raw;
        if (m_l.format == SAMPLEFORMAT_INT) {
            const std::uint64_t half = 1ull << (bits - 1);
            return static_cast<double>((raw + half) & static_cast<std::uint64_t>(max)) / max;
        }
        return raw / max;
    }

    // One pixel from its samples (each a fraction, see Sample).
    void Put(std::uint32_t x, std::uint32_t y, const double* s) {
        const std::size_t o = static_cast<std::size_t>(y) * m_l.width + x;
        unsigned char* rgb = m_rgb + 3 * o;
        const double alpha = m_l.alphaAt >= 0 ? s[m_l.alphaAt] : 1.0;
        auto byte = [](double v) {
            return static_cast<unsigned char>(std::lround(std::min(1.0, std::max(0.0, v)) * 255.0));
        };
        double c[3];
        switch (m_l.photometric) {
            case PHOTOMETRIC_PALETTE: {
                const std::size_t index = static_cast<std::size_t>(s[0]);
                for (int k = 0; k < 3; ++k) c[k] = index < m_map[k].size() ? m_map[k][index] : 0.0;
                break;
            }
            case PHOTOMETRIC_MINISWHITE:
                c[0] = c[1] = c[2] = 1.0 - s[0];
                break;
            case PHOTOMETRIC_MINISBLACK:
                c[0] = c[1] = c[2] = s[0];
                break;
            default:
                c[0] = s[0];
                c[1] = s[1];
                c[2] = s[2];
                break;
        }
        if (m_l.premultiplied && m_l.photometric != PHOTOMETRIC_CIELAB &&
            m_l.photometric != PHOTOMETRIC_SEPARATED) {
            for (double& v : c) v = alpha > 0 ? v / alpha : 0.0;
        }
        if (m_l.photometric == PHOTOMETRIC_SEPARATED) {
            CmykToRgb(s, rgb);
        } else if (m_l.photometric == PHOTOMETRIC_CIELAB) {
            LabToRgb(s, rgb);
        } else {
            for (int k = 0; k < 3; ++k) rgb[k] = byte(c[k]);
        }
        if (m_alpha) m_alpha[o] = byte(alpha);
    }

    // Strip by strip, each decoded whole (libtiff decompresses a strip only
    // from its start): the strips of every plane that hold the same rows
    // together, then their rows.
    bool ReadStrips(wxString& problem) {
        const Layout& l = m_l;
        const std::uint64_t rowBytes = TIFFScanlineSize64(m_tif);
        if (rowBytes == 0) return Fail(problem, Damaged(_("its rows have no size")));
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(m_tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        if (rowsPerStrip == 0 || rowsPerStrip > l.height) rowsPerStrip = l.height;
        // The planes of the samples used; the others are not read.
        const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.used : 1;
        const std::uint64_t stripBytes = rowBytes * rowsPerStrip;
        if (stripBytes / rowsPerStrip != rowBytes || stripBytes > kMaxStripBytes / planes)
            return Fail(problem, Unsupported(wxString::Format(_("strips of %u rows of %llu bytes"),
                                                              rowsPerStrip,
                                                              static_cast<unsigned long long>(rowBytes))));
        std::vector<std::vector<unsigned char>> strips(planes);
        std::vector<double> s(l.used);
        for (std::uint32_t top = 0; top < l.height; top += rowsPerStrip) {
            const std::uint32_t rows = std::min(rowsPerStrip, l.height - top);
            const tmsize_t wanted = static_cast<tmsize_t>(rowBytes * rows);
            for (int p = 0; p < planes; ++p) {
                strips[p].assign(static_cast<std::size_t>(wanted) + 8, 0);
                const std::uint32_t strip =
                    TIFFComputeStrip(m_tif, top, static_cast<std::uint16_t>(p));
                // A strip that is not in the file, or does not decode, stays
                // zero.
                if (Readable(strip) &&
                    TIFFReadEncodedStrip(m_tif, strip, strips[p].data(), wanted) < 0) {
                    strips[p].assign(strips[p].size(), 0);
                    Undecoded(strip);
                }
            }
            for (std::uint32_t y = 0; y < rows; ++y)
                for (std::uint32_t x = 0; x < l.width; ++x) {
                    for (int k = 0; k < l.used; ++k)
                        s[k] = l.planar != PLANARCONFIG_SEPARATE
                                   ? Sample(strips[0].data() + y * rowBytes,
                                            static_cast<std::size_t>(x) * l.samples + k, k)
                                   : Sample(strips[k].data() + y * rowBytes, x, k);
                    Put(x, top + y, s.data());
                }
        }
        return true;
    }

    bool ReadTiles(wxString& problem) {
        const Layout& l = m_l;
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(m_tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(m_tif, TIFFTAG_TILELENGTH, &th);
        const std::uint64_t tileBytes = TIFFTileSize64(m_tif);
        if (tw == 0 || th == 0 || tileBytes == 0)
            return Fail(problem, Damaged(_("its tiles have no size")));
        if (tileBytes > kMaxTileBytes)
            return Fail(problem, Unsupported(wxString::Format(_("tiles of %u x %u pixels"), tw, th)));
        const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.used : 1;
        const std::size_t rowBytes = static_cast<std::size_t>(TIFFTileRowSize64(m_tif));
        std::vector<std::vector<unsigned char>> tiles(planes);
        std::vector<double> s(l.used);
        for (std::uint32_t ty = 0; ty < l.height; ty += th)
            for (std::uint32_t tx = 0; tx < l.width; tx += tw) {
                for (int p = 0; p < planes; ++p) {
                    tiles[p].assign(static_cast<std::size_t>(tileBytes) + 8, 0);
                    const std::uint32_t tile =
                        TIFFComputeTile(m_tif, tx, ty, 0, static_cast<std::uint16_t>(p));
                    if (Readable(tile) && TIFFReadEncodedTile(m_tif, tile, tiles[p].data(),
                                                              static_cast<tmsize_t>(tileBytes)) < 0) {
                        tiles[p].assign(tiles[p].size(), 0);
                        Undecoded(tile);
                    }
                }
                for (std::uint32_t y = 0; y < th && ty + y < l.height; ++y)
                    for (std::uint32_t x = 0; x < tw && tx + x < l.width; ++x) {
                        for (int k = 0; k < l.used; ++k)
                            s[k] = l.planar != PLANARCONFIG_SEPARATE
                                       ? Sample(tiles[0].data() + y * rowBytes,
                                                static_cast<std::size_t>(x) * l.samples + k, k)
                                       : Sample(tiles[k].data() + y * rowBytes, x, k);
                        Put(tx + x, ty + y, s.data());
                    }
            }
        return true;
    }

    // The colour map: three tables of 2^bits 16-bit entries; files whose
    // entries all fit in 8 bits were written by programs that stored them
    // so, and are read so, as libtiff's own RGBA interface does.
    bool ReadPalette(wxString& problem) {
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(m_tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
            return Fail(problem, Damaged(_("its palette is missing")));
        const std::size_t n = std::size_t{1} << m_l.bits;
        bool eight = true;
        for (std::size_t i = 0; i < n && eight; ++i) eight = r[i] < 256 && g[i] < 256 && b[i] < 256;
        const double max = eight ? 255.0 : 65535.0;
        const std::uint16_t* tables[3] = {r, g, b};
        for (int k = 0; k < 3; ++k) {
            m_map[k].resize(n);
            for (std::size_t i = 0; i < n; ++i) m_map[k][i] = tables[k][i] / max;
        }
        return true;
    }

    // CIELab: L* from 0 to 100 over the range of the first sample, a* and
    // b* as signed 8- or 16-bit numbers (16-bit ones in 1/256 units).
    bool PrepareLab(wxString& problem) {
        if (m_l.format != SAMPLEFORMAT_UINT || (m_l.bits != 8 && m_l.bits != 16))
            return Fail(problem, Unsupported(_("CIELab samples of other than 8 or 16 bits")));
        float* white = nullptr;
        cmsCIExyY whitePoint = *cmsD50_xyY();
        if (TIFFGetField(m_tif, TIFFTAG_WHITEPOINT, &white) && white && white[1] > 0 &&
            white[0] > 0 && white[0] + white[1] < 1) {
            whitePoint.x = white[0];
            whitePoint.y = white[1];
            whitePoint.Y = 1.0;
        }
        cmsHPROFILE lab = cmsCreateLab4Profile(&whitePoint);
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (lab && srgb)
            m_lab = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_8,
                                       INTENT_RELATIVE_COLORIMETRIC, 0);
        if (lab) cmsCloseProfile(lab);
        if (srgb) cmsCloseProfile(srgb);
        if (!m_lab) return Fail(problem, Damaged(_("its CIELab colours cannot be converted")));
        return true;
    }

    void LabToRgb(const double* s, unsigned char* rgb) const {
        // Sample() gave fractions of the unsigned range; a* and b* are
        // signed in the file.
        const double range = m_l.bits == 8 ? 255.0 : 65535.0;
        auto signedOf = [&](double fraction) {
            const double raw = std::round(fraction * range);
            const double value = raw > range / 2 ? raw - (range + 1) : raw;
            return m_l.bits == 8 ? value : value / 256.0;
        };
        const cmsCIELab lab{s[0] * 100.0, signedOf(s[1]), signedOf(s[2])};
        cmsDoTransform(m_lab, &lab, rgb, 1);
    }

    // CMYK through the file's profile (a CMYK one LittleCMS reads), to sRGB;
    // without one, as libtiff's RGBA interface converts 8-bit ink.
    void PrepareCmyk() {
        std::uint32_t size = 0;
        void* data = nullptr;
        if (!TIFFGetField(m_tif, TIFFTAG_ICCPROFILE, &size, &data) || !data || size == 0) return;
        cmsHPROFILE cmyk = cmsOpenProfileFromMem(data, size);
        if (!cmyk) return;
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (cmsGetColorSpace(cmyk) == cmsSigCmykData && srgb)
            m_cmyk = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        cmsCloseProfile(cmyk);
        if (srgb) cmsCloseProfile(srgb);
    }

    void CmykToRgb(const double* s, unsigned char* rgb) const {
        if (m_cmyk) {
            const double ink[4] = {s[0] * 100.0, s[1] * 100.0, s[2] * 100.0, s[3] * 100.0};
            cmsDoTransform(m_cmyk, ink, rgb, 1);
            return;
        }
        auto byte = [](double v) {
            return static_cast<unsigned>(std::lround(std::min(1.0, std::max(0.0, v)) * 255.0));
        };
        const unsigned white = 255 - byte(s[3]);
        for (int k = 0; k < 3; ++k)
            rgb[k] = static_cast<unsigned char>(white * (255 - byte(s[k])) / 255);
    }

    // The flips the toolkit's decoder applies for the orientation tag.
    void Orient(wxImage& image) const {
        const int o = m_l.orientation;
        const bool horizontal = o == 2 || o == 3 || o == 6 || o == 7;
        const bool vertical = o == 3 || o == 4 || o == 7 || o == 8;
        if (horizontal) image = image.Mirror(true);
        if (vertical) image = image.Mirror(false);
    }

public:
    ~Decoder() {
        if (m_lab) cmsDeleteTransform(m_lab);
        if (m_cmyk) cmsDeleteTransform(m_cmyk);
    }

private:
    TIFF* m_tif;
    const Layout& m_l;
    toff_t m_fileSize;
    unsigned char* m_rgb = nullptr;
    unsigned char* m_alpha = nullptr;
    std::vector<double> m_map[3];
    cmsHTRANSFORM m_lab = nullptr, m_cmyk = nullptr;
    // Blocks that are not in the file, or whose data does not decode.
    bool m_missing = false, m_undecoded = false;
    std::uint32_t m_failedBlock = UINT32_MAX;
};

class TiffHandler : public wxTIFFHandler {
public:
    // The toolkit's constructor has installed its handlers, which log
    // libtiff's errors as errors of the load and go on; ours collect them.
    TiffHandler() {
        TIFFSetErrorHandler(TiffReport::OnError);
        TIFFSetWarningHandler(TiffReport::OnWarning);
    }

    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose, int index) override {
        TiffReport report;
        const bool loaded = Load(image, stream, verbose, index);
        // Every message once: for a picture returned, warnings; an error is
        // damage, whatever the call that met it returned.
        for (const wxString& message : report.Messages()) {
            if (loaded)
                wxLogWarning("%s", message);
            else if (verbose)
                wxLogError("%s", message);
        }
        if (loaded && report.HadError()) MarkDamaged(*image, CorruptDataReason());
        return loaded;
    }

private:
    bool Load(wxImage* image, wxInputStream& stream, bool verbose, int index) {
        const wxFileOffset start = stream.TellI();
        if (index <= 0 && start != wxInvalidOffset) {
            TiffPtr tif(TIFFClientOpen("image", "rm", &stream, ReadProc, WriteProc, SeekProc,
                                       CloseProc, SizeProc, MapProc, UnmapProc));
            Layout layout;
            if (tif && ReadLayout(tif.get(), layout) && Ours(tif.get(), layout, SizeProc(&stream)))
                return RunDecoder(*image, "TIFF", verbose, [&](wxImage& out, wxString& problem) {
                    return Decoder(tif.get(), layout, SizeProc(&stream)).Decode(out, problem);
                });
        }
        if (!Rewind(stream, start)) return false;
        return wxTIFFHandler::LoadFile(image, stream, verbose, index);
    }
};

}  // namespace

wxImageHandler* MakeTiffHandler() { return new TiffHandler; }

}  // namespace mivora
