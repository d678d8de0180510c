// The desktop window with a very long list: dropping N small files (as
// files, and as one folder) and a Build over them. Prints how long the drop
// took to list them, the longest time the event loop went without running
// (a 10 ms timer), how often the gauge moved during the Build, and the
// window process's resident size along the way (flat, or growing with the
// files done).
//
//   window_many_files [--count N]     (default 20000; needs a display)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <wx/bmpbuttn.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/wx.h>

#include "BenchWindow.h"
#include "DnDFiles.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using bench::BenchFrame;

// "VmRSS" or "VmHWM" of this process, in MiB.
double StatusMiB(const char* field) {
    // Lines look like "VmRSS:    123456 kB"; the value after the field name is in kB, so dividing
    // by 1024 gives MiB, and a field that is not found gives 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field) + 1) / 1024.0;
    return 0;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class ManyFiles {
public:
    explicit ManyFiles(int count) : m_count(count) {}

    void Measure() {
        std::string root = (fs::temp_directory_path() / "mivora-many-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place; if it fails, the measurement prints nothing and
        // returns.
        if (!mkdtemp(root.data())) return;
        const fs::path in = fs::path(root) / "in", out = fs::path(root) / "out";
        fs::create_directories(out);
        // 16 different 16 x 16 pictures, each linked under many names in
        // folders of 1000.
        std::vector<fs::path> seeds;
        // Seed s is filled with red 16s, green 255 - 16s and blue 90, e.g. s = 15 gives (240, 15,
        // 90).
        for (int s = 0; s < 16; ++s) {
            wxImage image(16, 16);
            image.SetRGB(wxRect(0, 0, 16, 16), 16 * s, 255 - 16 * s, 90);
            seeds.push_back(fs::path(root) / ("seed" + std::to_string(s) + ".png"));
            image.SaveFile(seeds.back().string(), wxBITMAP_TYPE_PNG);
        }
        wxArrayString files;
        for (int i = 0; i < m_count; ++i) {
            // Files go into folders of 1000: file 2500 goes into d2, which is created when i
            // reaches 2000.
            const fs::path folder = in / ("d" + std::to_string(i / 1000));
            if (i % 1000 == 0) fs::create_directories(folder);
            char name[32];
            std::snprintf(name, sizeof name, "f%06d.png", i);
            // Hard links let tens of thousands of names share 16 files on disk, so making the
            // sources is quick.
            fs::create_hard_link(seeds[i % 16], folder / name);
            files.Add(wxString::FromUTF8((folder / name).string()));
        }

        auto* frame = new BenchFrame();
        frame->ShowAndSettle();
        // The list's drop target is cast so that its handler can be called directly, as a real
        // drop would call it.
        auto* target = static_cast<DnDFiles*>(frame->m_sourceList->GetDropTarget());
        const double before = StatusMiB("VmRSS:");

        // Files are dropped one by one first and then as one folder, each time into an empty list.
        for (const bool asFolder : {false, true}) {
            wxArrayString dropped;
            if (asFolder)
                dropped.Add(wxString::FromUTF8(in.string()));
            else
                dropped = files;
            frame->m_sourceList->Clear();
            frame->m_sourcePaths.Clear();
            // Yielding here lets the cleared list be drawn before the timing starts, so that work
            // is not counted.
            wxTheApp->Yield(true);
            const Clock::time_point start = Clock::now();
            target->OnDropFiles(0, 0, dropped);
            const double handled = Ms(Clock::now() - start);
            // The second time also includes drawing the new entries, which the handler's own time
            // leaves out.
            wxTheApp->Yield(true);  // the list drawn
            const double took = Ms(Clock::now() - start);
            std::printf("drop of %s: %u entries listed in %.0f ms (%.0f ms in the drop handler)\n",
                        asFolder ? "one folder" : wxString::Format("%d files", m_count).utf8_str().data(),
                        frame->m_sourceList->GetCount(), took, handled);
            // Where the handler's time goes.
            Clock::time_point t = Clock::now();
            // The expansion and the labels are computed again outside the handler only to split
            // its time; their results are used for nothing else.
            const wxArrayString expanded = ExpandFolders(dropped);
            const double expanding = Ms(Clock::now() - t);
            t = Clock::now();
            wxArrayString labels;
            for (const wxString& path : expanded) labels.Add(SourceLabel(path));
            std::printf("  of which: folders expanded %.0f ms, labels %.0f ms\n", expanding,
                        Ms(Clock::now() - t));
        }

        frame->m_outFolderText->SetValue(wxString::FromUTF8(out.string()));
        std::set<int> gaugeValues;
        Clock::time_point last = Clock::now(), buildStart = last;
        double worst = 0;
        std::vector<double> rss;
        double nextSample = 0;
        wxTimer timer;
        // Each tick records the longest gap between timer events, every distinct gauge value, and
        // a resident size whenever another whole second of the build has passed.
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            const Clock::time_point now = Clock::now();
            worst = std::max(worst, Ms(now - last));
            last = now;
            gaugeValues.insert(frame->m_gauge->GetValue());
            if (Ms(now - buildStart) >= nextSample) {
                rss.push_back(StatusMiB("VmRSS:"));
                nextSample += 1000;
            }
        });
        frame->m_gauge->SetValue(0);
        // Resetting `last` here keeps the time before the build out of the worst gap.
        buildStart = last = Clock::now();
        timer.Start(10);
        frame->PressBuild();
        timer.Stop();
        const double seconds = Ms(Clock::now() - buildStart) / 1000;
        std::size_t written = 0;
        // Every regular file below the out folder counts, whatever its subfolder.
        for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator(); ++it)
            written += it->is_regular_file();
        std::printf("build: %zu written in %.1f s (%.0f files/s); gauge showed %zu values; worst gap %.0f ms\n",
                    written, seconds, written / seconds, gaugeValues.size(), worst);
        std::printf("window process: %.0f MiB before the drops, then each second of the build:", before);
        // The step thins the samples to about ten, e.g. 35 samples give a step of 3 and print
        // indices 0, 3, …, 33.
        for (std::size_t i = 0; i < rss.size(); i += std::max<std::size_t>(1, rss.size() / 10))
            std::printf(" %.0f", rss[i]);
        // VmHWM is the highest resident size the process has reached so far, including the drops.
        std::printf(" MiB; peak %.0f MiB\n", StatusMiB("VmHWM:"));
        frame->Destroy();
        fs::remove_all(root);
    }

private:
    int m_count;
};

}  // namespace

int main(int argc, char** argv) {
    int count = 20000;
    // Only a --count that is followed by a value is read; any other argument is ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--count") == 0) count = std::atoi(argv[i + 1]);
    // The measurement reports through its output only, so the program returns 0 after it.
    return bench::RunInWindow(argv, [count] {
        ManyFiles(count).Measure();
        return 0;
    });
}
