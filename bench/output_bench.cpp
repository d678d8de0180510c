// The output files' encoders on photographs (the system's wallpapers, each
// scaled to 1600 pixels on its longer side):
//   - the size limit: encodes per file for JPEG at several limits;
//   - progressive + optimised JPEG against the toolkit's at the same
//     quality: size and PSNR against the picture encoded;
//   - --png-colors 256 against pngquant 256 on the same PNGs: size, PSNR,
//     wall time (mivora-batch -j 1 against pngquant, one process each);
//   - JPEG XL against cjxl at distance 1 (our quality 90), one thread.
//
//   build/bench/output_bench [FILES]      (default 8 photographs)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "batch/FileCommit.h"
#include "formats/JpegWriter.h"
#include "formats/ModernFormats.h"
#include "pipeline/Converter.h"
#include "pipeline/SizeLimit.h"
#include "pixels/ImageFilters.h"
#include "pixels/ScaleSmooth.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the seconds elapsed since `since`, as a double.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double Psnr(const wxImage& a, const wxImage& b) {
    // Returns 0 for an image that failed to load or has a different size, so a missing or broken
    // output pulls the average down instead of breaking the run.
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return 0;
    const long long n = 3LL * a.GetWidth() * a.GetHeight();
    double sum = 0;
    for (long long i = 0; i < n; ++i) {
        const double d = a.GetData()[i] - b.GetData()[i];
        sum += d * d;
    }
    // Identical images give a squared error of 0, which would divide by zero, so they report 99 dB
    // instead; a mean squared error of 1 gives 10 × log10(65025) ≈ 48.13 dB.
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / n));
}

std::string Bytes(wxMemoryOutputStream& out) {
    // The string is sized to the stream's full length before CopyTo fills it, so it holds the
    // encoded file byte for byte.
    std::string bytes(static_cast<std::size_t>(out.GetLength()), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

wxImage DecodeFile(const wxString& path) {
    // While this object lives, the toolkit's log messages are suppressed, so an unreadable file
    // only gives an image that is not OK.
    wxLogNull quiet;
    wxImage image;
    image.LoadFile(path);
    return image;
}

long long FileSize(const wxString& path) { return wxFileName(path).GetSize().GetValue(); }

}  // namespace

int main(int argc, char** argv) {
    wxInitializer init;
    mivora::InitImageHandlers();
    const int count = argc > 1 ? std::atoi(argv[1]) : 8;
    // The batch program is found relative to this executable, e.g.
    // build/bench/../src/cli/mivora-batch.
    const wxString batch = wxFileName(argv[0]).GetPath() + "/../src/cli/mivora-batch";
    wxArrayString wallpapers;
    wxDir::GetAllFiles("/usr/share/wallpapers", &wallpapers, "1920x1080.jpg");
    wallpapers.Sort();
    if (wallpapers.empty()) {
        std::fprintf(stderr, "no wallpapers (plasma-workspace-wallpapers)\n");
        return 2;
    }
    // CreateTempFileName makes a file with a unique name; removing it frees that name to be made
    // into the working directory.
    const wxString work = wxFileName::CreateTempFileName("/tmp/mivora-bench-");
    wxRemoveFile(work);
    wxFileName::Mkdir(work + "/png", 0700, wxPATH_MKDIR_FULL);
    wxFileName::Mkdir(work + "/out", 0700, wxPATH_MKDIR_FULL);

    // The pictures, as PNG at 1600 x 900.
    std::vector<wxImage> photos;
    std::vector<wxString> pngs;
    // Files that fail to decode are skipped without taking an index, so photos[i] and pngs[i]
    // always describe the same picture, and at most `count` are kept.
    for (std::size_t i = 0; i < wallpapers.size() && static_cast<int>(photos.size()) < count; ++i) {
        wxImage image = DecodeFile(wallpapers[i]);
        if (!image.IsOk()) continue;
        // The 1920 x 1080 wallpapers become 1600 x 900, keeping their 16:9 shape.
        wxImage scaled = mivora::ScaleSmooth(image, 1600, 900, mivora::ResizeFilter::High);
        // The two-digit index, e.g. 00.png and 01.png, is the name the later rows rebuild with the
        // same %02zu pattern to find each picture's outputs.
        const wxString png = wxString::Format("%s/png/%02zu.png", work, photos.size());
        scaled.SaveFile(png, wxBITMAP_TYPE_PNG);
        photos.push_back(scaled);
        pngs.push_back(png);
    }
    std::printf("%zu photographs at 1600 x 900\n\n", photos.size());

    // Size limit: encodes per file.
    std::printf("size limit, JPEG quality 90 at most\n%-8s %8s %10s %8s\n", "limit", "encodes",
                "per file", "quality");
    ImageFilters filters;
    long long allEncodes = 0, allFiles = 0;
    for (long long limit : {80LL * 1024, 150LL * 1024, 250LL * 1024, 400LL * 1024}) {
        // The encode counter is cumulative, so the count for one limit is the difference taken
        // around its loop.
        const long long before = mivora::SizeLimitEncodeCount();
        double qualities = 0;
        for (const wxString& png : pngs) {
            mivora::RunSettings settings;
            settings.outFolder = work + "/out";
            settings.ratio = 100;
            settings.formatIndex = 1;
            settings.encoders.Set("jpegQuality", 90);
            // The limits are in 1024-byte units, e.g. 80K is 81920 bytes.
            settings.maxBytes = limit;
            const mivora::FileResult result = mivora::ConvertFile(
                png, "limited.jpg", settings, mivora::SizeRule::Ratio, filters, {});
            // The quality that each result reports is summed here and averaged per limit in the
            // printed row.
            qualities += result.quality;
            if (result.status != mivora::FileResult::Status::Written) std::printf("  failed\n");
        }
        const long long encodes = mivora::SizeLimitEncodeCount() - before;
        allEncodes += encodes;
        allFiles += static_cast<long long>(pngs.size());
        std::printf("%-8s %8lld %10.2f %8.1f\n", wxString::Format("%lldK", limit / 1024).utf8_str().data(),
                    encodes, static_cast<double>(encodes) / pngs.size(), qualities / pngs.size());
    }
    // The overall figure divides all encodes by all files across the four limits, e.g. 64 encodes
    // over 32 files gives 2.00.
    std::printf("all      %8lld %10.2f\n\n", allEncodes, static_cast<double>(allEncodes) / allFiles);

    // Progressive and optimised JPEG against the toolkit's.
    // Time: the encodes of each file, in milliseconds per file.
    std::printf("JPEG: the toolkit's against progressive + optimised tables\n%-8s %10s %8s %10s %8s %8s %8s %8s\n",
                "quality", "toolkit", "PSNR", "progr.", "PSNR", "smaller", "ms tk.", "ms pr.");
    for (int quality : {75, 85, 90}) {
        long long ours = 0, theirs = 0;
        double psnrOurs = 0, psnrTheirs = 0, timeOurs = 0, timeTheirs = 0;
        for (const wxImage& photo : photos) {
            wxImage copy = photo.Copy();
            copy.SetOption(wxIMAGE_OPTION_QUALITY, quality);
            wxMemoryOutputStream toolkit;
            // Only the encode is timed; decoding for PSNR happens afterwards and is not counted.
            Clock::time_point start = Clock::now();
            copy.SaveFile(toolkit, wxBITMAP_TYPE_JPEG);
            // The toolkit's encoder encodes the copy that carries the quality option, while the
            // program's writer gets the original photo and takes its quality from the options.
            timeTheirs += Seconds(start);
            mivora::JpegWriteOptions options;
            options.quality = quality;
            options.progressive = true;
            wxMemoryOutputStream progressive;
            wxString error;
            start = Clock::now();
            mivora::WriteJpeg(photo, options, progressive, error);
            timeOurs += Seconds(start);
            const std::string a = Bytes(toolkit), b = Bytes(progressive);
            theirs += static_cast<long long>(a.size());
            ours += static_cast<long long>(b.size());
            wxMemoryInputStream ina(a.data(), a.size()), inb(b.data(), b.size());
            // Both streams are decoded again so that each PSNR measures what a viewer of the file
            // would see, against the 1600 x 900 photo before encoding.
            wxImage da(ina, wxBITMAP_TYPE_JPEG), db(inb, wxBITMAP_TYPE_JPEG);
            psnrTheirs += Psnr(da, photo);
            psnrOurs += Psnr(db, photo);
        }
        const double n = static_cast<double>(photos.size());
        // The sizes per file use integer division; the smaller column is the saving relative to
        // the toolkit's output, e.g. 200000 against 180000 bytes gives 10.00%.
        std::printf("%-8d %10lld %8.2f %10lld %8.2f %7.2f%% %8.1f %8.1f\n", quality,
                    theirs / photos.size(), psnrTheirs / n, ours / photos.size(), psnrOurs / n,
                    100.0 * (theirs - ours) / theirs, 1000 * timeTheirs / n, 1000 * timeOurs / n);
    }
    std::printf("\n");

    // Palette PNG against pngquant; JPEG XL against cjxl.
    const auto run = [&](const wxString& command) {
        const Clock::time_point start = Clock::now();
        // The output is discarded; a nonzero exit prints the command, but the elapsed time is
        // still returned, and it includes starting the shell.
        if (std::system((command + " >/dev/null 2>&1").utf8_str()) != 0)
            std::printf("  failed: %s\n", command.utf8_str().data());
        return Seconds(start);
    };
    wxString list;
    // Each PNG path is quoted and appended, so both commands of a row get the same files in the
    // same order.
    for (const wxString& png : pngs) list << " '" << png << "'";
    struct Row {
        const char* what;
        wxString ours, theirs;  // commands
        wxString ourName, theirName;  // output name for picture i (%02zu)
    };
    // pngquant with --ext -pq.png writes next to each input, e.g. png/00-pq.png; the cjxl loop
    // strips .png and adds -c.jxl; mivora-batch with an empty affix keeps the stem in the out
    // folder.
    const Row rows[] = {
        {"PNG 256 colours (mivora-batch | pngquant)",
         "'" + batch + "' -q -j 1 -r 100 --png-colors 256 --affix= -o '" + work + "/out'" + list,
         "pngquant --force --ext -pq.png 256" + list, work + "/out/%02zu.png",
         work + "/png/%02zu-pq.png"},
        {"JPEG XL quality 90 / distance 1 (mivora-batch | cjxl)",
         "'" + batch + "' -q -j 1 -r 100 -f jxl --affix= -o '" + work + "/out'" + list,
         "for f in" + list + "; do cjxl -d 1 --num_threads=0 \"$f\" \"${f%.png}-c.jxl\"; done",
         work + "/out/%02zu.jxl", work + "/png/%02zu-c.jxl"},
    };
    for (const Row& row : rows) {
        const double oursTime = run(row.ours), theirsTime = run(row.theirs);
        long long oursSize = 0, theirsSize = 0;
        double oursPsnr = 0, theirsPsnr = 0;
        for (std::size_t i = 0; i < photos.size(); ++i) {
            // The name patterns take the picture's index as a size_t, matching %02zu.
            const wxString a = wxString::Format(row.ourName, i), b = wxString::Format(row.theirName, i);
            oursSize += FileSize(a);
            theirsSize += FileSize(b);
            oursPsnr += Psnr(DecodeFile(a), photos[i]);
            theirsPsnr += Psnr(DecodeFile(b), photos[i]);
        }
        const double n = static_cast<double>(photos.size());
        // The size difference is relative to the other tool, so a negative percentage means our
        // files are smaller.
        std::printf("%s\n  size per file %lld | %lld (%+.1f%%), PSNR %.2f | %.2f dB, time %.2f | %.2f s\n",
                    row.what, oursSize / photos.size(), theirsSize / photos.size(),
                    100.0 * (oursSize - theirsSize) / theirsSize, oursPsnr / n, theirsPsnr / n,
                    oursTime, theirsTime);
    }
    // The recursive removal takes the PNG sources and every output of both sections with the
    // directory.
    wxFileName::Rmdir(work, wxPATH_RMDIR_RECURSIVE);
    return 0;
}
