// The size limit on the wallpaper photographs (plasma-workspace-wallpapers),
// each at its largest size, written as JPEG at quality 95 at most and at its
// own size (-r 100), within 150K, 500K and 1M (K = 1000 bytes): the encodes
// a file needs, the quality reached and how many were made smaller, with
// the search's old floor (quality 10) and with --min-quality's default (50).
//
//   build/bench/size_floor_bench [FILES]      (default every wallpaper)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "formats/ModernFormats.h"
#include "batch/FileCommit.h"
#include "pipeline/Converter.h"
#include "settings/RunSettings.h"
#include "pipeline/SizeLimit.h"
#include "pixels/ImageFilters.h"

int main(int argc, char** argv) {
    wxInitializer init;
    wxLog::EnableLogging(false);
    mivora::InitImageHandlers();
    // The default of 1000 exceeds the number of wallpapers, so in practice every wallpaper is
    // used.
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    // Each wallpaper's largest picture ("5120x2880.jpg" over "1920x1080.jpg").
    wxArrayString all;
    wxDir::GetAllFiles("/usr/share/wallpapers", &all, "*.jpg");
    wxDir::GetAllFiles("/usr/share/wallpapers", &all, "*.png");
    std::map<wxString, std::pair<long, wxString>> largest;
    for (const wxString& path : all) {
        const wxFileName name(path);
        // Only pictures inside a wallpaper's contents/images folder count; others are ignored.
        if (!name.GetPath().EndsWith("contents/images")) continue;
        long w = 0, h = 0;
        // A name such as 5120x2880 splits at its first x into 5120 and 2880; a name that does not
        // parse as two numbers is skipped.
        if (!name.GetName().BeforeFirst('x').ToLong(&w) || !name.GetName().AfterFirst('x').ToLong(&h))
            continue;
        // Two levels up from contents/images is the wallpaper's own folder, the key that groups
        // its sizes.
        const wxString wallpaper = name.GetPath().BeforeLast('/').BeforeLast('/');
        auto& best = largest[wallpaper];
        // A new map entry starts with an area of 0, so the first size found always wins and a
        // larger area later replaces it.
        if (w * h > best.first) best = {w * h, path};
    }
    std::vector<wxString> photos;
    // The map is ordered by folder path, so a smaller count takes the first wallpapers in sorted
    // order.
    for (const auto& [wallpaper, best] : largest)
        if (static_cast<int>(photos.size()) < count) photos.push_back(best.second);
    if (photos.empty()) {
        std::fprintf(stderr, "no wallpapers (plasma-workspace-wallpapers)\n");
        return 2;
    }
    const wxString work = wxFileName::CreateTempFileName("/tmp/mivora-bench-");
    wxRemoveFile(work);
    // The temporary name, freed by removing its file, becomes the output directory.
    wxFileName::Mkdir(work, 0700, wxPATH_MKDIR_FULL);
    std::printf("%zu photographs, each at its largest size, JPEG quality 95 at most\n\n",
                photos.size());
    std::printf("%-6s %-6s %9s %9s %9s %8s %10s\n", "limit", "floor", "encodes", "quality",
                "lowest", "smaller", "megapixels");
    ImageFilters filters;
    // These limits are in units of 1000 bytes, unlike those in the output benchmark.
    for (const long long limit : {150000LL, 500000LL, 1000000LL}) {
        for (const int floor : {10, 50}) {
            const long long before = mivora::SizeLimitEncodeCount();
            double qualities = 0, pixels = 0;
            int lowest = 100, shrunk = 0, written = 0;
            for (const wxString& photo : photos) {
                mivora::RunSettings settings;
                settings.outFolder = work;
                settings.ratio = 100;
                settings.formatIndex = 1;
                settings.encoders.Set("jpegQuality", 95);
                settings.maxBytes = limit;
                settings.minQuality = floor;
                const mivora::FileResult result = mivora::ConvertFile(
                    photo, "limited.jpg", settings, mivora::SizeRule::Ratio, filters, {});
                // A file that was not written adds nothing to quality, lowest, shrunk or
                // megapixels, but its encodes still count, and the encodes column divides by every
                // photo.
                if (result.status != mivora::FileResult::Status::Written) continue;
                ++written;
                qualities += result.quality;
                lowest = std::min(lowest, result.quality);
                shrunk += result.shrunk ? 1 : 0;
                // Megapixels are those of the written output, so the average falls as more files
                // are made smaller.
                pixels += static_cast<double>(result.dstWidth) * result.dstHeight / 1e6;
            }
            const long long encodes = mivora::SizeLimitEncodeCount() - before;
            std::printf("%-6s %-6d %9.2f %9.1f %9d %5d/%-2d %10.2f\n",
                        limit == 150000 ? "150K" : limit == 500000 ? "500K" : "1M", floor,
                        static_cast<double>(encodes) / photos.size(), qualities / written, lowest,
                        shrunk, written, pixels / written);
            // Each row is flushed as soon as it is complete, since a full pass over the largest
            // pictures takes a long time.
            std::fflush(stdout);
        }
    }
    // Every conversion wrote to the same name, limited.jpg, so one removal empties the directory
    // before it is removed.
    wxRemoveFile(work + "/limited.jpg");
    wxRmdir(work);
    return 0;
}
