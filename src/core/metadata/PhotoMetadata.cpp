/*
 * Reads a source's metadata by matching its first bytes to at most one of the JPEG, PNG, BMP and
 * TIFF readers (any other file goes to ReadContainerMetadata), which fill a Found with raw blocks.
 * The EXIF is then walked by TiffWalker for its orientation, and only a block that passes that
 * walk, with the profile, XMP and IPTC, goes on to the judging functions that fill a
 * SourceMetadata. ReadSourceMetadata turns any exception into a warning and default metadata.
 * ExifDateTaken, MetadataToEmbed and AttachMetadata run their exiv2 work inside an Exiv2Scope, so
 * that what exiv2 logs can join their warnings.
 */
#include "metadata/PhotoMetadata.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

#include <wx/intl.h>

#include "formats/ModernFormats.h"
#include "metadata/ColourProfiles.h"
#include "metadata/MetadataBlocks.h"
#include "metadata/TiffWalker.h"

namespace mivora {

using namespace metadata_io;

namespace {

// The four signatures share no leading bytes, so at most one of the readers below runs on a file.
SourceMetadata Read(Span file, bool withBlocks, wxArrayString& warnings) {
    SourceMetadata meta;
    Found found;
    const bool jpeg = file.size >= 3 && std::memcmp(file.data, "\xFF\xD8\xFF", 3) == 0;
    const bool png = file.size >= 8 && std::memcmp(file.data, "\x89PNG\r\n\x1A\n", 8) == 0;
    const bool tiff = file.size >= 4 && (std::memcmp(file.data, "II*\0", 4) == 0 ||
                                         std::memcmp(file.data, "MM\0*", 4) == 0);
    if (jpeg) ReadJpeg(file, withBlocks, found);
    if (png) ReadPng(file, withBlocks, found, warnings);
    const bool bmp = file.size >= 2 && std::memcmp(file.data, "BM", 2) == 0;
    if (bmp) ReadBmp(file, found, warnings);
    // A TIFF file is itself a TIFF structure, so the whole file is its EXIF block; exifIsFile
    // makes the walk and KeepExif treat its image-structure tags as the file's own.
    if (tiff) {
        found.exif = file;
        found.exifIsFile = true;
    }
    // WebP and HEIF keep them in chunks and items of their own.
    ContainerMetadata container;
    if (!jpeg && !png && !tiff && !bmp) container = ReadContainerMetadata(file.data, file.size);
    if (container.recognised) {
        // A container that cannot be read at all is the decoder's to report.
        found.exif = {reinterpret_cast<const Byte*>(container.exif.data()), container.exif.size()};
        if (!container.iccProfile.empty()) {
            found.hasProfile = true;
            found.profile = container.iccProfile;
        }
        if (withBlocks) found.xmp = container.xmp;
    }

    TiffFacts facts;
    if (!found.exif.empty()) {
        wxString problem;
        TiffWalker walker(found.exif, found.exifIsFile, facts);
        if (!walker.Walk(problem)) {
            warnings.Add(
                (found.exifIsFile ? "the TIFF tags are damaged (" : "the EXIF data is damaged (") +
                problem +
                (found.exifIsFile ? "); their EXIF data is left out" : "); it is left out"));
        } else {
            // A value outside 1 to 8 counts as 1; e.g. 9 gives 1. For a TIFF file this keeps only
            // the turn that the toolkit's decoder leaves undone.
            const int o = facts.orientation >= 1 && facts.orientation <= 8 ? facts.orientation : 1;
            meta.orientation = found.exifIsFile ? TiffOrientationLeft(o) : o;
            // libheif has turned the picture by the file's own transformations.
            if (container.orientationApplied) meta.orientation = 1;
            // KeepExif runs only after a successful walk, so exiv2 never parses an EXIF block that
            // the walk found damaged.
            if (withBlocks) KeepExif(found.exif, found.exifIsFile, meta, warnings);
        }
    }
    // Runs after the walk because it reads the profile, XMP and IPTC at the places recorded in
    // `facts`; it also runs when the walk failed, with whatever `facts` holds.
    if (tiff) ReadTiffBlocks(file, facts, withBlocks, found, warnings);

    if (found.hasProfile) {
        if (!found.profileProblem.empty())
            DropProfile(meta, found.profileProblem, warnings);
        else
            TakeProfile(std::move(found.profile), meta, warnings);
    }
    if (withBlocks) {
        if (!found.xmp.empty()) KeepXmp(found.xmp, meta, warnings);
        if (found.hasIptc) {
            // A recorded IPTC problem gives one warning; IPTC that is found but empty is skipped
            // without one.
            if (!found.iptcProblem.empty())
                warnings.Add(wxString::Format(_("the IPTC data is damaged (%s); it is left out"), found.iptcProblem));
            else if (!found.iptc.empty())
                KeepIptc(found.iptc, meta, warnings);
        }
    }
    return meta;
}

}  // namespace

SourceMetadata ReadSourceMetadata(const void* data, std::size_t size, bool withBlocks,
                                  wxArrayString& warnings) {
    // No data gives the defaults without a warning.
    if (!data || size == 0) return SourceMetadata();
    try {
        return Read({static_cast<const Byte*>(data), size}, withBlocks, warnings);
    } catch (const std::exception& e) {
        warnings.Add(wxString::Format(_("the metadata cannot be read (%s); it is left out"), What(e)));
    } catch (...) {
        warnings.Add(_("the metadata cannot be read; it is left out"));
    }
    return SourceMetadata();
}

namespace {

// "+09:00" or "-05:30" as seconds east of UTC.
bool ParseOffset(const std::string& text, long& seconds) {
    int hours = 0, minutes = 0;
    char sign = 0;
    // At least six characters are needed, e.g. "+09:00". A sign other than '+' or '-', more than
    // 14 hours or more than 59 minutes is rejected. "-05:30" gives -(5 x 3600 + 30 x 60) = -19800.
    if (text.size() < 6 || std::sscanf(text.c_str(), "%c%2d:%2d", &sign, &hours, &minutes) != 3 ||
        (sign != '+' && sign != '-') || hours > 14 || minutes > 59)
        return false;
    seconds = (sign == '-' ? -1 : 1) * (hours * 3600L + minutes * 60L);
    return true;
}

}  // namespace

bool ExifDateTaken(const std::string& exif, long long& seconds) {
    if (exif.empty()) return false;
    Exiv2Scope scope;
    try {
        Exiv2::ExifData data;
        Exiv2::ExifParser::decode(data, reinterpret_cast<const Byte*>(exif.data()),
                                  static_cast<std::uint32_t>(exif.size()));
        const auto taken = data.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        if (taken == data.end()) return false;
        const std::string text = taken->toString();
        std::tm when{};
        // A seconds value of 60 is accepted, which allows a leap second; the day is checked only
        // against 1 to 31, not against the month.
        if (text.size() < 19 ||
            std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &when.tm_year, &when.tm_mon,
                        &when.tm_mday, &when.tm_hour, &when.tm_min, &when.tm_sec) != 6 ||
            when.tm_year < 1900 || when.tm_mon < 1 || when.tm_mon > 12 || when.tm_mday < 1 ||
            when.tm_mday > 31 || when.tm_hour > 23 || when.tm_min > 59 || when.tm_sec > 60)
            return false;
        // struct tm counts years from 1900 and months from 0, so "2020:03:15" becomes tm_year 120
        // and tm_mon 2.
        when.tm_year -= 1900;
        when.tm_mon -= 1;
        const auto offset = data.findKey(Exiv2::ExifKey("Exif.Photo.OffsetTimeOriginal"));
        long east = 0;
        if (offset != data.end() && ParseOffset(offset->toString(), east)) {
            // timegm reads the fields as UTC, so subtracting the offset gives the real instant:
            // 12:00 at +09:00 becomes 03:00 UTC.
            seconds = static_cast<long long>(timegm(&when)) - east;
        } else {
            // With no usable offset the time is local; tm_isdst -1 lets mktime decide whether
            // daylight saving applies.
            when.tm_isdst = -1;
            seconds = static_cast<long long>(std::mktime(&when));
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

EmbeddedMetadata MetadataToEmbed(const SourceMetadata& source, const AttachOptions& options,
                                 long width, long height, wxArrayString& warnings) {
    EmbeddedMetadata embed;
    if (options.profile) embed.iccProfile = source.iccProfile;
    // Only EXIF and XMP are checked here, because IPTC is never embedded by these encoders.
    if (!options.blocks || (source.exif.empty() && source.xmp.empty())) return embed;
    Exiv2Scope scope;
    try {
        Prepared prepared;
        Prepare(source, options, width, height, prepared, warnings);
        embed.exif = std::move(prepared.exif);
        embed.xmp = std::move(prepared.xmp);
    } catch (const std::exception& e) {
        warnings.Add(wxString::Format(_("cannot add the metadata (%s)"), What(e)));
    }
    return embed;
}

bool AttachMetadata(std::string& encoded, wxBitmapType format, const SourceMetadata& source,
                    const AttachOptions& options, wxArrayString& warnings) {
    // A format that carries no profile, or whose encoder writes the metadata itself, is left as it
    // is and counts as done.
    if (!FormatHoldsProfile(format) || EncoderEmbedsMetadata(format)) return true;
    const bool profile = options.profile && !source.iccProfile.empty();
    const bool blocks =
        options.blocks && (!source.exif.empty() || !source.xmp.empty() || !source.iptc.empty());
    if (!profile && !blocks) return true;
    std::string out;
    // Messages go into `said` and are copied to `warnings` only after the Exiv2Scope has closed.
    wxArrayString said;
    bool done = false;
    {
        Exiv2Scope scope;
        try {
            switch (format) {
                case wxBITMAP_TYPE_JPEG:
                    done = AttachJpeg(encoded, out, source, options, profile, blocks, said);
                    break;
                case wxBITMAP_TYPE_PNG:
                    done = AttachPng(encoded, out, source, options, profile, blocks, said);
                    break;
                // Every other format that passed the check above is treated as TIFF.
                default:
                    done = AttachTiff(encoded, out, source, options, profile, blocks, said);
                    break;
            }
        } catch (const std::exception& e) {
            said.Add(wxString::Format(_("cannot add the metadata (%s)"), What(e)));
            done = false;
        }
    }
    for (const wxString& message : said) warnings.Add(message);
    // The new file replaces `encoded` only on success; on failure `encoded` keeps its original
    // bytes.
    if (done) encoded.swap(out);
    return done;
}

}  // namespace mivora
