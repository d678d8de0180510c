// A TIFF file's metadata: its EXIF is the file's own tags (walked in
// PhotoMetadata.cpp), its profile, XMP and IPTC the values of three tags;
// written back by exiv2, which rewrites the file's directories.
#include "metadata/MetadataBlocks.h"

#include <wx/intl.h>

namespace mivora::metadata_io {

namespace {

// Copies the value's bytes from `file` into `out`, or sets `problem` and leaves `out` untouched.
// It checks first whether the walker found the value running past the file's end, then whether it
// is larger than `limit`. `what` names the tag only in the first message.
void ReadTiffValue(Span file, const TiffValue& value, const char* what, std::string& out,
                   wxString& problem, std::size_t limit) {
    if (!value.inside)
        problem = wxString::Format(_("tag %s claims %llu bytes, past the end of the file"), what,
                                   static_cast<unsigned long long>(value.size));
    else if (value.size > limit)
        problem = wxString::Format(_("it is %llu bytes, more than the %zu accepted"),
                                   static_cast<unsigned long long>(value.size), limit);
    else
        out.assign(reinterpret_cast<const char*>(file.data) + value.offset,
                   static_cast<std::size_t>(value.size));
}

}  // namespace

// `facts` come from a walk of this same file, so their offsets are the file's own. The profile is
// read even without `withBlocks`. hasProfile and hasIptc are set for a damaged value too, with its
// reason in the matching problem field. A damaged XMP instead becomes a warning and leaves
// found.xmp as it was.
void ReadTiffBlocks(Span file, const TiffFacts& facts, bool withBlocks, Found& found,
                    wxArrayString& warnings) {
    if (facts.icc.present) {
        found.hasProfile = true;
        ReadTiffValue(file, facts.icc, "34675", found.profile, found.profileProblem,
                      kMaxProfileBytes);
    }
    if (withBlocks && facts.xmp.present) {
        wxString problem;
        ReadTiffValue(file, facts.xmp, "700", found.xmp, problem, kMaxMetadataBlockBytes);
        if (!problem.empty())
            warnings.Add(wxString::Format(_("the XMP data is damaged (%s); it is left out"), problem));
    }
    if (withBlocks && facts.iptc.present) {
        found.hasIptc = true;
        ReadTiffValue(file, facts.iptc, "33723", found.iptc, found.iptcProblem,
                      kMaxMetadataBlockBytes);
    }
}

bool AttachTiff(const std::string& encoded, std::string& out, const SourceMetadata& source,
                const AttachOptions& options, bool profile, bool blocks, wxArrayString& warnings) {
    // A copy of its own: opened on the caller's buffer, exiv2 would write
    // into it.
    Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo);
    // A short copy into the memory buffer is thrown as an Exiv2 error instead of becoming a
    // warning.
    if (io->write(reinterpret_cast<const Byte*>(encoded.data()),
                  static_cast<long>(encoded.size())) != static_cast<long>(encoded.size()))
        throw Exiv2::Error(Exiv2::kerMallocFailed);
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
    // Only a TIFF is rewritten: if exiv2 opens the encoded bytes as any other type, the result is
    // a warning and false, with `out` untouched.
    if (!image.get() || image->imageType() != Exiv2::ImageType::tiff) {
        warnings.Add(_("cannot add the metadata: exiv2 does not read the TIFF file"));
        return false;
    }
    // The encoded file's own metadata is read first, so that writeMetadata keeps whatever the
    // prepared data does not replace.
    image->readMetadata();
    if (profile) {
        Exiv2::DataBuf bytes(reinterpret_cast<const Byte*>(source.iccProfile.data()),
                             static_cast<long>(source.iccProfile.size()));
        image->setIccProfile(bytes, true);
    }
    if (blocks) {
        Prepared prepared;
        // The pixel size given to Prepare is that of the encoded file as exiv2 reads it.
        Prepare(source, options, image->pixelWidth(), image->pixelHeight(), prepared, warnings);
        Exiv2::ExifData& tags = image->exifData();
        for (const Exiv2::Exifdatum& datum : prepared.exifData) {
            // The pointers to the EXIF, GPS and interoperability directories
            // are the writer's to place.
            if (datum.key() == "Exif.Image.ExifTag" || datum.key() == "Exif.Image.GPSTag" ||
                datum.key() == "Exif.Photo.InteroperabilityTag")
                continue;
            // ExifData::add appends, so an existing datum with the same key is erased first;
            // otherwise the tag would appear twice.
            auto it = tags.findKey(Exiv2::ExifKey(datum.key()));
            if (it != tags.end()) tags.erase(it);
            tags.add(datum);
        }
        if (!prepared.xmp.empty()) {
            image->setXmpPacket(prepared.xmp);
            // With this flag set, writeMetadata writes the packet as given instead of one rebuilt
            // from the parsed XMP data.
            image->writeXmpFromPacket(true);
        }
        if (!prepared.iptc.empty()) image->setIptcData(prepared.iptcData);
    }
    image->writeMetadata();
    Exiv2::BasicIo& written = image->io();
    // image->io() is the MemIo that writeMetadata rewrote; it has to be opened again before its
    // size and bytes can be read.
    if (written.open() != 0 || written.size() <= 0) {
        warnings.Add(_("cannot add the metadata: exiv2 wrote no TIFF file"));
        return false;
    }
    const Byte* bytes = written.mmap();
    if (!bytes) {
        warnings.Add(_("cannot add the metadata: exiv2 wrote no TIFF file"));
        return false;
    }
    // The bytes are copied out before munmap, since the mapped memory belongs to the MemIo.
    out.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(written.size()));
    written.munmap();
    written.close();
    return true;
}

}  // namespace mivora::metadata_io
