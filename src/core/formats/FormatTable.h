// The format table: one row for every image format the program reads or
// writes, and everything that depends on the format read from it: the
// output formats of the window and the command line (in the order of their
// indices, which stored settings hold), the extensions the Add dialog and
// the folder walk accept, the flattening of transparency, the colour
// profile and metadata handling, the header checks before a decoder, and
// the registration of our own codecs' image handlers.
//
// The rows come from the files that know each format: the toolkit's formats
// from formats/ToolkitFormats.cpp, each codec of our own from its own file
// (formats/WebpFormat.cpp, formats/HeifFormat.cpp, formats/JxlFormat.cpp),
// listed in formats/FormatRows.h and gathered in formats/FormatTable.cpp. A
// row declares its encoder's settings (formats/EncoderSettings.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/image.h>
#include <wx/stream.h>

#include "formats/EncoderSettings.h"
#include "formats/HeaderCheck.h"

namespace mivora {

// What a colour profile and metadata blocks look like when the encoder
// writes them into the file itself (WebP chunks, HEIF items).
struct EmbeddedMetadata {
    std::string iccProfile;
    std::string exif;  // a TIFF structure ("II*\0..." or "MM\0*...")
    std::string xmp;   // the XMP packet
    bool Empty() const { return iccProfile.empty() && exif.empty() && xmp.empty(); }
};

// The metadata of a WebP or HEIF file in memory, as the container holds it;
// the caller bounds and checks each block as for the other formats.
struct ContainerMetadata {
    bool recognised = false;
    std::string iccProfile;
    std::string exif;  // a TIFF structure, any "Exif\0\0" or offset before it removed
    std::string xmp;
    // HEIF: the decoder applies the file's own rotation and mirroring, and
    // an EXIF orientation is not a turn still needed.
    bool orientationApplied = false;
    wxString problem;  // a part that was dropped, and why
};

// How an output's colour profile and metadata blocks get into its file.
enum class MetadataWriting : unsigned char {
    None,      // not at all
    Attached,  // into the encoded file afterwards (AttachMetadata)
    Embedded,  // handed to the encoder, which writes them (SaveWithMetadata)
};

struct FormatRow {
    // Its name in the window's format box ("BITMAP"), and in messages.
    const char* label = "";
    // Its names on the command line (not case-sensitive); the first is the
    // one the help shows first ("jpeg", then "jpg").
    std::vector<const char*> names{};
    // Lower-case extensions of its files; an output's name takes the first.
    std::vector<const char*> extensions{};
    // Its types in the desktop's MIME database (the launcher opens them).
    std::vector<const char*> mimeTypes{};
    // The toolkit's type of its handler.
    wxBitmapType type = wxBITMAP_TYPE_INVALID;
    // Written: its index among the outputs (the window's format box, the
    // settings file, the plan); -1 for a format that is only read.
    int outputIndex = -1;
    // Read: detected by content and decoded (every row so far is).
    bool read = true;
    // The file keeps transparency; an output without it is flattened onto
    // white first.
    bool alpha = false;
    // The file holds a colour profile; an output without one gets its
    // colours converted to sRGB instead.
    bool profile = false;
    // The file holds EXIF/XMP blocks.
    bool metadata = false;
    MetadataWriting metadataWriting = MetadataWriting::None;
    // The settings of its encoder that this row declares, in the order the
    // command line's help and the window list them (formats/EncoderSettings.h).
    std::vector<EncoderSetting> encoderSettings{};
    // The command-line options of the settings declared elsewhere that its
    // encoder reads too ("dpi", another format's "dither").
    std::vector<const char*> alsoReads{};
    // The window's 出力形式の設定 lists the formats' items by this group,
    // lowest first, a separator between groups, and in a group by menuOrder,
    // then by output index; -1: a group of its own after the others.
    int menuGroup = -1;
    int menuOrder = 0;
    // Checks a file's header before the decoder sees it (the stream is
    // seekable and put back); none: the decoder's own checks only.
    HeaderCheck (*checkHeader)(wxInputStream& stream) = nullptr;
    // Our own codecs: makes the image handler InitImageHandlers registers.
    wxImageHandler* (*makeHandler)() = nullptr;
    // MetadataWriting::Embedded: encodes `image` with its save options,
    // writing `embed` into the file; false with the reason in `log`.
    bool (*encodeWithMetadata)(const wxImage& image, wxOutputStream& out,
                               const EmbeddedMetadata& embed, wxArrayString& log) = nullptr;
    // Reads the profile and metadata of a file of this format in memory;
    // `recognised` false when the bytes are not of this format.
    ContainerMetadata (*readMetadata)(const void* data, std::size_t size) = nullptr;
    // An encoder of our own in place of the handler's saver, for the values
    // that need it: -1 when the handler's saver is to write the picture, else
    // 1 written into `out`, 0 failed with the reason in `error`. `dpi`: the
    // resolution to write, 0 for none.
    int (*encodeOwn)(const wxImage& image, const EncoderValues& values, int dpi,
                     wxOutputStream& out, wxString& error) = nullptr;
    // A format without a quality under a size limit: the values to try after
    // the run's own, smallest file last, before the picture is made smaller;
    // `fullSize` at the picture's own size (then the run's own values come
    // first). None: only the run's own.
    std::vector<EncoderValues> (*smallerValues)(const EncoderValues& values,
                                                bool fullSize) = nullptr;
    // A JPEG source written in this format from its own bytes, not its pixels
    // (a reversible recompression), when `takesJpeg` says the values ask for
    // it and nothing else changes the picture.
    bool (*takesJpeg)(const EncoderValues& values) = nullptr;
    bool (*recompressJpeg)(const std::string& jpeg, wxOutputStream& out,
                           wxString& error) = nullptr;

    bool Written() const { return outputIndex >= 0; }
};

// Every row, the toolkit's formats first, in the order their handlers are
// registered (which is the order formats are tried in by content).
const std::vector<FormatRow>& FormatTable();

// The row of the handler type `type`, or null.
const FormatRow* FindFormat(wxBitmapType type);
// The output formats in the order of their indices (index i is element i).
const std::vector<const FormatRow*>& OutputFormats();
// The output format of index `index`, or null outside the list.
const FormatRow* OutputFormat(int index);
// The output format one of whose command-line names is `name` (any case),
// or null.
const FormatRow* OutputFormatNamed(const wxString& name);
// The output formats' command-line names, in the order of their indices and
// of each row's names, separated by ", " ("png, jpeg, jpg, ...").
wxString OutputFormatNames();

// Every encoder setting the rows declare, each once, in the order of the
// table and of each row's declarations.
const std::vector<const EncoderSetting*>& EncoderSettings();
// The declaration of the setting `member`, or null.
const EncoderSetting* FindEncoderSetting(std::string_view member);
// The quality the row declares, or null for a format without one.
const EncoderSetting* QualityOf(const FormatRow& row);
// The quality a size limit searches for `row` written with `values`: its
// quality, or null when it has none or one of its lossless flags is on.
const EncoderSetting* SearchedQuality(const FormatRow& row, const EncoderValues& values);
// Sets every image option of the declared settings whose value is not their
// default; the others are left unset, so that each encoder keeps its own
// default. Each handler reads only its own options.
void ApplyImageOptions(wxImage& image, const EncoderValues& values);

// Registers every image handler: the toolkit's (wxInitAllImageHandlers)
// and, after them, those of the rows that make their own. Every program
// calls this once at start.
void InitImageHandlers();

// True for the formats that hold no transparency (JPEG, BMP, ...): a picture
// with alpha or a mask is flattened onto white before it is encoded as one.
bool FlattensTransparency(wxBitmapType type);
// True for the output formats whose files get a colour profile and the
// EXIF, XMP and IPTC blocks: JPEG, PNG and TIFF, which AttachMetadata
// writes, and WebP and AVIF, whose encoders write them (MetadataToEmbed).
bool FormatHoldsProfile(wxBitmapType format);
// True for the formats whose encoders take EmbeddedMetadata (WebP, AVIF).
bool EncoderEmbedsMetadata(wxBitmapType format);

// Encodes `image` as `format` (one whose encoder embeds metadata) into
// `out` with the image's save options, writing `embed` into the file. False
// with the reason in `log`.
bool SaveWithMetadata(wxImage& image, wxBitmapType format, wxOutputStream& out,
                      const EmbeddedMetadata& embed, wxArrayString& log);

// The metadata of a file in memory of one of the formats whose rows read
// it (WebP, HEIF, AVIF); `recognised` false for any other.
ContainerMetadata ReadContainerMetadata(const void* data, std::size_t size);

}  // namespace mivora
