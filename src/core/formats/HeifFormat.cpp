/*
 * Reads HEIF and AVIF pictures through libheif and encodes AVIF. Before libheif parses a file,
 * OpenHeif walks its boxes with a parser of its own (Boxes, GridItems, GridProblem,
 * HeifReferenceProblem). That walk refuses item references that name themselves or form a loop,
 * and grids whose output size or tile count is past the limits. The header check, the handler's
 * LoadFile and the metadata reader all open files through OpenHeif, so they all get the same
 * checks and limits. HeifFormatRows registers one HEIF and one AVIF row; the two share the header
 * check and metadata reader, and only AVIF has an encoder.
 */
#include "formats/HeifFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <libheif/heif.h>

#include <wx/intl.h>
#include <wx/log.h>

#include "formats/CodecSupport.h"
#include "formats/FormatRows.h"
#include "formats/PixelLimits.h"

namespace mivora {

namespace {

using namespace codec;

// One deleter with an overload per libheif type lets HeifPtr<T> pick the matching release call;
// std::unique_ptr never invokes it on a null pointer.
struct HeifDeleter {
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
    // Twelve bytes cover the box size, the "ftyp" type and the major brand that libheif inspects.
    if (head.size() < 12 || head.compare(4, 4, "ftyp") != 0) return false;
    const Byte* data = reinterpret_cast<const Byte*>(head.data());
    const int len = static_cast<int>(head.size());
    // A major brand that names only the container (mif1, msf1) gets a
    // "maybe": such a file is taken, and libheif, behind the box checks,
    // decides whether it holds a picture it decodes.
    const heif_filetype_result type = heif_check_filetype(data, len);
    // Any other verdict, such as not HEIF at all or an unsupported HEIF, is rejected.
    if (type != heif_filetype_yes_supported && type != heif_filetype_maybe) return false;
    const bool avif = heif_has_compatible_brand(data, len, "avif") == 1 ||
                      heif_has_compatible_brand(data, len, "avis") == 1;
    // A file that declares an avif or avis brand counts as AVIF only, and any other accepted file
    // as HEIF only. No file matches both kinds.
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
    // The box walk runs on the raw bytes before libheif parses anything, so files that would trap
    // its decoder never reach it.
    const wxString references =
        HeifReferenceProblem(reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
    if (!references.empty()) {
        problem = references;
        return false;
    }
    context.reset(heif_context_alloc());
    if (!context) {
        problem = _("out of memory");
        return false;
    }
    // The sizes are checked against the limits after reading (libheif's own
    // limit is only the last line of defence); tiles are decoded one after
    // another, never in threads of their own (each worker uses one core).
    heif_context_set_maximum_image_size_limit(context.get(), 1 << 20);
    heif_context_set_max_decoding_threads(context.get(), 0);
    // The context points into `bytes` rather than copying them, so `bytes` must outlive `context`.
    // In LoadFile and ReadHeifMetadata the string is declared before the context, and is therefore
    // destroyed after it.
    heif_error error =
        heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr);
    if (error.code != heif_error_Ok) {
        problem = wxString::FromUTF8(error.message);
        return false;
    }
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &handle);
    // A null handle with an Ok code also fails here; `primary` takes ownership only on success.
    if (error.code != heif_error_Ok || !handle) {
        problem = wxString::FromUTF8(error.message);
        return false;
    }
    primary.reset(handle);
    return true;
}

// The stored (ispe) size is checked first and its refusal returned. Otherwise the check of the
// displayed size, which may be swapped by a rotation, is returned, e.g. 100 x 200 stored as 200 x
// 100 shown.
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

class HeifHandler : public wxImageHandler {
public:
    explicit HeifHandler(HeifKind kind) : m_kind(kind) {
        // Only HEIF gets an alternative extension, "heif" beside "heic".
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
        // Only the primary image is loaded, so any index past 0 fails.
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
        // The chroma requested below follows this flag, giving 3 or 4 bytes per pixel.
        const bool alpha = heif_image_handle_has_alpha_channel(primary.get()) != 0;
        HeifPtr<heif_decoding_options> options(heif_decoding_options_alloc());
        // The convert_hdr_to_8bit field exists only from version 2 of the options struct. Setting
        // it asks for deeper samples scaled to 8 bits, which the bit-depth test further down
        // requires.
        if (options && options->version >= 2) options->convert_hdr_to_8bit = 1;
        heif_image* decoded = nullptr;
        const heif_error error =
            heif_decode_image(primary.get(), &decoded, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              options.get());
        // The wrapper owns the picture even when decoding failed, so a partial result is released
        // too.
        HeifPtr<heif_image> picture(decoded);
        if (error.code != heif_error_Ok || !picture) {
            if (verbose)
                wxLogError(_("%s: the picture cannot be decoded: %s"), format,
                           wxString::FromUTF8(error.message));
            return false;
        }
        int stride = 0;
        const Byte* pixels =
            heif_image_get_plane_readonly(picture.get(), heif_channel_interleaved, &stride);
        const int width = heif_image_get_width(picture.get(), heif_channel_interleaved);
        const int height = heif_image_get_height(picture.get(), heif_channel_interleaved);
        if (!pixels || width <= 0 || height <= 0 ||
            heif_image_get_bits_per_pixel_range(picture.get(), heif_channel_interleaved) != 8) {
            if (verbose) wxLogError(_("%s: the decoder gave no 8-bit picture"), format);
            return false;
        }
        // The stride is passed on because libheif's rows may be padded beyond width times the
        // pixel size.
        return ToImage(pixels, width, height, static_cast<std::size_t>(stride), alpha, *image);
    }

    // HEIC writing is refused; AVIF goes through SaveWithMetadata with empty metadata, and its log
    // is printed only when `verbose` is set.
    bool SaveFile(wxImage* image, wxOutputStream& stream, bool verbose) override {
        if (m_kind != HeifKind::Avif) {
            if (verbose) wxLogError(_("HEIC files are read, not written"));
            return false;
        }
        wxArrayString log;
        const bool saved = SaveWithMetadata(*image, kBitmapTypeAvif, stream, EmbeddedMetadata(), log);
        if (!saved && verbose)
            for (const wxString& message : log) wxLogError("%s", message);
        return saved;
    }

protected:
    // Recognition uses the first 256 bytes of the stream and the handler's own kind.
    bool DoCanRead(wxInputStream& stream) override { return IsHeif(Peek(stream, 256), m_kind); }

private:
    HeifKind m_kind;
};

// libheif's writer callback: `userdata` is the output stream that EncodeAvif passes to
// heif_context_write. A failed write is detected afterwards through the stream's state and
// reported as an encoding error.
heif_error WriteToStream(heif_context*, const void* data, size_t size, void* userdata) {
    wxOutputStream& out = *static_cast<wxOutputStream*>(userdata);
    out.Write(data, size);
    heif_error result{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    if (!out.IsOk()) result = {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data,
                               "cannot write the file"};
    return result;
}

bool EncodeAvif(const wxImage& image, wxOutputStream& out, const EmbeddedMetadata& embed,
                wxArrayString& log) {
    HeifPtr<heif_context> context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    if (!context ||
        heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &rawEncoder).code !=
            heif_error_Ok) {
        log.Add(_("AVIF: this system's libheif has no AV1 encoder"));
        return false;
    }
    HeifPtr<heif_encoder> encoder(rawEncoder);
    // One thread: a batch runs one worker a core.
    heif_encoder_set_parameter_integer(encoder.get(), "threads", 1);
    // Only a positive value is passed on; otherwise the encoder keeps its own quality.
    const int quality = IntOption(image, kOptionAvifQuality, 1, 100);
    if (quality > 0) heif_encoder_set_lossy_quality(encoder.get(), quality);

    bool alpha = false;
    // `alpha` is set by Interleaved and decides between RGB and RGBA for the picture and the
    // plane.
    const std::vector<Byte> pixels = Interleaved(image, alpha);
    const int width = image.GetWidth(), height = image.GetHeight();
    heif_image* rawPicture = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          &rawPicture)
            .code != heif_error_Ok) {
        log.Add(_("AVIF: out of memory"));
        return false;
    }
    HeifPtr<heif_image> picture(rawPicture);
    if (heif_image_add_plane(picture.get(), heif_channel_interleaved, width, height, 8).code !=
        heif_error_Ok) {
        log.Add(_("AVIF: out of memory"));
        return false;
    }
    int stride = 0;
    Byte* plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
    // Rows are copied one by one because the plane's stride may exceed the packed row. For
    // example, width 10 with alpha gives 40 bytes per row, inside a possibly longer stride.
    const std::size_t row = static_cast<std::size_t>(width) * (alpha ? 4 : 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + static_cast<std::size_t>(y) * stride, pixels.data() + y * row, row);
    // The ICC profile is attached as a raw "prof" profile, and only when one exists.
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
    // EXIF and XMP failures are logged but do not stop the write; the file is saved without them.
    if (!embed.exif.empty() &&
        heif_context_add_exif_metadata(context.get(), handle.get(), embed.exif.data(),
                                       static_cast<int>(embed.exif.size()))
                .code != heif_error_Ok)
        log.Add(_("AVIF: the EXIF data cannot be added; written without"));
    if (!embed.xmp.empty() &&
        heif_context_add_XMP_metadata(context.get(), handle.get(), embed.xmp.data(),
                                      static_cast<int>(embed.xmp.size()))
                .code != heif_error_Ok)
        log.Add(_("AVIF: the XMP data cannot be added; written without"));
    // The first field is the writer struct's version, and the second is the callback that streams
    // the encoded file.
    heif_writer writer{1, WriteToStream};
    error = heif_context_write(context.get(), &writer, &out);
    if (error.code != heif_error_Ok) {
        log.Add("AVIF: " + wxString::FromUTF8(error.message));
        return false;
    }
    // The stream's state after writing decides the result, even when libheif reported success.
    return out.IsOk();
}

// ---- HEIF boxes, for the references only

struct Box {
    // The four-character box type, taken as raw bytes.
    std::string type;
    const Byte* body = nullptr;  // after the header
    std::size_t size = 0;        // of the body
};

// The boxes in [data, data + size), or false when one runs past the end.
bool Boxes(const Byte* data, std::size_t size, std::vector<Box>& boxes) {
    std::size_t at = 0;
    while (at + 8 <= size) {
        std::uint64_t length = Be32(data + at);
        std::size_t header = 8;
        if (length == 1) {
            if (at + 16 > size) return false;
            length = static_cast<std::uint64_t>(Be32(data + at + 8)) << 32 | Be32(data + at + 12);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        // Comparing against `size - at` rather than adding `at + length` keeps a huge 64-bit
        // length from wrapping.
        if (length < header || length > size - at) return false;
        boxes.push_back({std::string(reinterpret_cast<const char*>(data + at + 4), 4),
                         data + at + header, static_cast<std::size_t>(length - header)});
        at += static_cast<std::size_t>(length);
        // The walk gives up past 100000 boxes.
        if (boxes.size() > 100000) return false;
    }
    return true;
}

// A big-endian number of `bytes` (0, 4 or 8) bytes at `at` of `box`, or
// false past its end.
bool Number(const Box& box, std::size_t& at, int bytes, std::uint64_t& value) {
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

// The iinf pass must come before the iloc pass, because locations are matched only against grids
// already found. Since both passes scan all of `meta`, the order of the boxes in the file does not
// matter.
std::vector<GridItem> GridItems(const std::vector<Box>& meta) {
    std::vector<GridItem> grids;
    for (const Box& iinf : meta) {
        if (iinf.type != "iinf" || iinf.size < 6) continue;
        // The entry count takes 16 bits in version 0 and 32 bits otherwise, after the 4 bytes of
        // version and flags.
        const std::size_t skip = iinf.body[0] == 0 ? 6 : 8;
        if (skip > iinf.size) continue;
        std::vector<Box> entries;
        Boxes(iinf.body + skip, iinf.size - skip, entries);
        for (const Box& infe : entries) {
            // Entries of versions 0 and 1 have no item type field and are skipped. Version 2 has
            // 16-bit item IDs and later versions 32-bit ones.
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
        // Each nibble gives a field's width in bytes; a width of 0 makes Number read nothing.
        const int offsetSize = iloc.body[4] >> 4, lengthSize = iloc.body[4] & 15;
        const int baseSize = iloc.body[5] >> 4, indexSize = version >= 1 ? iloc.body[5] & 15 : 0;
        std::size_t at = 6;
        std::uint64_t count = 0;
        if (!Number(iloc, at, version < 2 ? 2 : 4, count)) continue;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t id = 0, method = 0, reference = 0, base = 0, extents = 0;
            // A truncated entry ends the scan of that iloc, leaving later grids unlocated, and
            // GridProblem then skips them.
            if (!Number(iloc, at, version < 2 ? 2 : 4, id)) break;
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
            // Only grids whose data lies in exactly one extent are located; with several extents,
            // `offset` and `length` hold only the last one.
            for (GridItem& grid : grids)
                if (grid.id == id && extents == 1) {
                    // Construction method 1 places the data inside the idat box; any other method
                    // is taken as a file offset.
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
    const Box* idat = nullptr;
    for (const Box& box : meta)
        if (box.type == "idat") idat = &box;
    for (const GridItem& grid : GridItems(meta)) {
        if (!grid.located) continue;
        // A grid placed in idat with no idat box present is skipped.
        const Byte* base = grid.inIdat ? (idat ? idat->body : nullptr) : file;
        const std::size_t limit = grid.inIdat ? (idat ? idat->size : 0) : fileSize;
        // At least 8 bytes are needed: 4 header bytes and two 16-bit sizes. Testing `offset >
        // limit` first keeps `limit - grid.offset` from wrapping.
        if (!base || grid.offset > limit || grid.length > limit - grid.offset || grid.length < 8)
            continue;  // libheif refuses what it cannot read
        const Box data{"grid", base + grid.offset, static_cast<std::size_t>(grid.length)};
        // version, flags (bit 0: 32-bit sizes), rows - 1, columns - 1, sizes
        const int sizeBytes = (data.body[1] & 1) ? 4 : 2;
        // The fields store rows - 1 and columns - 1, so the bytes 1 and 2 mean 2 x 3 = 6 tiles,
        // and the largest grid is 256 x 256.
        const long long rows = data.body[2] + 1LL, columns = data.body[3] + 1LL;
        std::size_t at = 4;
        std::uint64_t width = 0, height = 0;
        if (!Number(data, at, sizeBytes, width) || !Number(data, at, sizeBytes, height)) continue;
        // The output size is checked before the tile count, so an oversized grid reports its size.
        const wxString tooLarge = PixelLimitProblem(static_cast<long long>(width),
                                                    static_cast<long long>(height));
        if (!tooLarge.empty())
            // TRANSLATORS: the last %s says what is wrong with the size ("exceeds the limit ...").
            return wxString::Format(_("its grid item %u is %lld x %lld, which %s"), grid.id,
                                    static_cast<long long>(width), static_cast<long long>(height),
                                    tooLarge);
        if (rows * columns > kMaxHeifGridTiles)
            return wxString::Format(_("its grid item %u has %lld x %lld tiles, more than %lld"),
                                    grid.id, rows, columns, kMaxHeifGridTiles);
    }
    return wxString();
}

// Reports the first grid problem in a meta box before looking at its references. Each iref box is
// searched for loops on its own edges only.
wxString HeifReferenceProblem(const Byte* data, std::size_t size) {
    std::vector<Box> top;
    Boxes(data, size, top);  // what lies past a damaged box is libheif's to refuse
    for (const Box& meta : top) {
        // The meta box is a full box: its 4 bytes of version and flags precede the child boxes.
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
                const std::size_t id = wide ? 4 : 2;
                if (ref.size < id + 2) continue;
                const auto item = [&](const Byte* p) {
                    return wide ? Be32(p) : static_cast<std::uint32_t>(p[0] << 8 | p[1]);
                };
                const std::uint32_t from = item(ref.body);
                const std::size_t count = static_cast<std::size_t>(ref.body[id] << 8 | ref.body[id + 1]);
                // The bound stops at the last ID that fits inside the box, whatever the stated
                // count. For example, with 16-bit IDs and an 8-byte body, only two target IDs are
                // read.
                for (std::size_t i = 0; i < count && id + 2 + (i + 1) * id <= ref.size; ++i) {
                    const std::uint32_t to = item(ref.body + id + 2 + i * id);
                    if (to == from)
                        return wxString::Format(_("item %u refers to itself ('%s')"), from, ref.type);
                    edges.emplace_back(from, to);
                }
            }
            // A loop through several items: follow the edges from each item
            // at most as many steps as there are edges.
            std::sort(edges.begin(), edges.end());
            edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
            // The cap applies after duplicates are removed.
            if (edges.size() > 200000) return _("its items refer to each other too often");
            std::vector<std::uint32_t> state;  // 0 unseen, 1 on the path, 2 done
            std::vector<std::uint32_t> ids;
            for (const auto& e : edges) {
                ids.push_back(e.first);
                ids.push_back(e.second);
            }
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            state.assign(ids.size(), 0);
            // Maps an item ID to its position in the sorted `ids`; every ID an edge names is
            // present there.
            const auto index = [&ids](std::uint32_t id) {
                return static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), id) -
                                                ids.begin());
            };
            // Depth-first, without recursion.
            for (std::size_t start = 0; start < ids.size(); ++start) {
                if (state[start] != 0) continue;
                std::vector<std::pair<std::size_t, std::size_t>> stack{{start, 0}};
                state[start] = 1;
                while (!stack.empty()) {
                    auto& [node, next] = stack.back();
                    // Sorting makes each item's outgoing edges contiguous, starting at the first
                    // pair not below (id, 0); `next` counts how many of them this item has already
                    // followed.
                    const auto first = std::lower_bound(
                        edges.begin(), edges.end(), std::make_pair(ids[node], std::uint32_t(0)));
                    auto edge = first + static_cast<std::ptrdiff_t>(next);
                    if (edge == edges.end() || edge->first != ids[node]) {
                        state[node] = 2;
                        stack.pop_back();
                        continue;
                    }
                    // `next` is advanced before emplace_back, because a push may reallocate the
                    // stack and invalidate the `node` and `next` references.
                    ++next;
                    const std::size_t to = index(edge->second);
                    // Meeting an item still on the path closes a loop. For edges 1 to 2 and 2 to
                    // 1, the walk from 1 reaches 2, whose edge returns to 1.
                    if (state[to] == 1)
                        return wxString::Format(_("its items %u and %u refer to each other in a loop"),
                                                ids[node], edge->second);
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

// `recognised` and `orientationApplied` are set before opening the file, so a file libheif refuses
// still returns them, with `found.problem` filled in.
ContainerMetadata ReadHeifMetadata(const void* data, std::size_t size) {
    ContainerMetadata found;
    const std::string head(static_cast<const char*>(data), std::min<std::size_t>(size, 256));
    if (!IsHeif(head, HeifKind::Heif) && !IsHeif(head, HeifKind::Avif)) return found;
    found.recognised = true;
    found.orientationApplied = true;
    // The copy exists because OpenHeif takes a std::string. It is declared before the context, so
    // it outlives it.
    const std::string file(static_cast<const char*>(data), size);
    HeifPtr<heif_context> context;
    HeifPtr<heif_image_handle> primary;
    if (!OpenHeif(file, context, primary, found.problem)) return found;
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(primary.get());
    // Only raw ICC profiles are copied; other colour-profile types are left out.
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        const std::size_t length = heif_image_handle_get_raw_color_profile_size(primary.get());
        std::string icc(length, '\0');
        if (length > 0 &&
            heif_image_handle_get_raw_color_profile(primary.get(), &icc[0]).code == heif_error_Ok)
            found.iccProfile = std::move(icc);
    }
    heif_item_id ids[16];
    // At most 16 metadata blocks of the primary image are examined.
    const int blocks = heif_image_handle_get_list_of_metadata_block_IDs(primary.get(), nullptr, ids, 16);
    for (int i = 0; i < blocks; ++i) {
        const std::string type = heif_image_handle_get_metadata_type(primary.get(), ids[i]);
        const char* content = heif_image_handle_get_metadata_content_type(primary.get(), ids[i]);
        const bool exif = type == "Exif";
        const bool xmp = type == "mime" && content && std::strcmp(content, "application/rdf+xml") == 0;
        if (!exif && !xmp) continue;
        const std::size_t length = heif_image_handle_get_metadata_size(primary.get(), ids[i]);
        // Empty blocks and blocks over 16 MiB are skipped without being read.
        if (length == 0 || length > (16u << 20)) continue;
        std::string block(length, '\0');
        if (heif_image_handle_get_metadata(primary.get(), ids[i], &block[0]).code != heif_error_Ok)
            continue;
        // Only the first XMP block and the first usable EXIF block are kept.
        if (xmp && found.xmp.empty()) found.xmp = std::move(block);
        if (exif && found.exif.empty() && length >= 4) {
            // A 4-byte offset to the TIFF header comes first.
            const std::size_t offset = Be32(reinterpret_cast<const Byte*>(block.data()));
            // The offset is counted after its own 4 bytes. For example, a 100-byte block with
            // offset 6 passes the 90 bytes starting at byte 10; a larger offset drops the EXIF
            // data.
            if (offset <= length - 4)
                found.exif = ExifFrom(reinterpret_cast<const Byte*>(block.data()) + 4 + offset,
                                      length - 4 - offset);
        }
    }
    return found;
}

}  // namespace

HeaderCheck CheckHeifHeader(wxInputStream& stream) {
    // The peek only chooses the format name used in refusals; both kinds go through the same
    // check.
    const bool avif = IsHeif(Peek(stream, 256), HeifKind::Avif);
    const char* format = avif ? "AVIF" : "HEIF";
    std::string bytes;
    wxString problem;
    if (!ReadWhole(stream, bytes, problem)) return RefusedHeader(format, problem);
    return CheckHeifBytes(bytes, format);
}

// Only the AVIF row has encoder settings and an encoder, matching HeifHandler::SaveFile, which
// refuses HEIC.
std::vector<FormatRow> HeifFormatRows() {
    return {
        {
            .label = "HEIF",
            .names = {"heic", "heif"},
            .extensions = {"heic", "heif"},
            .mimeTypes = {"image/heic", "image/heif"},
            .type = kBitmapTypeHeif,
            .alpha = true,
            .profile = true,
            .metadata = true,
            .checkHeader = CheckHeifHeader,
            .makeHandler = []() -> wxImageHandler* { return new HeifHandler(HeifKind::Heif); },
            .readMetadata = ReadHeifMetadata,
        },
        {
            .label = "AVIF",
            .names = {"avif"},
            .extensions = {"avif"},
            .mimeTypes = {"image/avif"},
            .type = kBitmapTypeAvif,
            .outputIndex = 5,
            .alpha = true,
            .profile = true,
            .metadata = true,
            .metadataWriting = MetadataWriting::Embedded,
            .encoderSettings = {{.member = "avifQuality", .low = 1, .high = 100,
                                 .option = "avif-quality", .help = wxTRANSLATE("AVIF quality"),
                                 .defaultText = wxTRANSLATE("libheif's (50)"),
                                 .key = "Menu/AvifQuality", .imageOption = kOptionAvifQuality,
                                 .quality = 50}},
            .menuGroup = 3,
            .checkHeader = CheckHeifHeader,
            .makeHandler = []() -> wxImageHandler* { return new HeifHandler(HeifKind::Avif); },
            .encodeWithMetadata = EncodeAvif,
            .readMetadata = ReadHeifMetadata,
        },
    };
}

}  // namespace mivora
