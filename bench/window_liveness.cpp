// How live the desktop window stays during a batch of large images: a timer
// set to fire every 10 ms runs in the real window while the Build handler
// converts the batch, and the longest time between two of its events is the
// longest the window went without repainting or seeing a click.
//
//   window_liveness [--count N] [--size WxH] [--format png|jpg|bmp|tif]
//
// Needs a display (xvfb-run -a works). Runs the batch twice: with worker
// processes, and converted inside the window's own process (the worker
// program made unfindable), which is how a batch ran before workers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <wx/bmpbuttn.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/wx.h>

#include "BenchWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::BenchFrame;

struct Ticks {
    Clock::time_point start, last;
    double worstMs = 0;
    std::vector<double> gaps, ends;  // each gap, and when it ended (ms after the start)
    void Tick() {
        const Clock::time_point now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - last).count();
        gaps.push_back(gap);
        ends.push_back(std::chrono::duration<double, std::milli>(now - start).count());
        worstMs = std::max(worstMs, gap);
        last = now;
    }
    // The three longest gaps, "gap ms at end ms", for finding their cause.
    std::string Longest() const {
        std::vector<std::size_t> order(gaps.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return gaps[a] > gaps[b]; });
        std::string text;
        for (std::size_t k = 0; k < order.size() && k < 3; ++k) {
            char item[64];
            std::snprintf(item, sizeof item, "%s%.0f ms ending at %.0f ms", k ? ", " : "",
                          gaps[order[k]], ends[order[k]]);
            text += item;
        }
        return text;
    }
};

struct Args {
    int count = 8, width = 5120, height = 2880;
    std::string format = "png";
};

class Liveness {
public:
    explicit Liveness(const Args& args) : m_args(args) {}

    int Measure() {
        namespace fs = std::filesystem;
        std::string root = (fs::temp_directory_path() / "mivora-liveness-XXXXXX").string();
        if (!mkdtemp(root.data())) return 2;
        const fs::path sources = fs::path(root) / "in", out = fs::path(root) / "out";
        fs::create_directories(sources);
        fs::create_directories(out);

        // One photograph-sized source with detail everywhere (so that it
        // encodes slowly, as photographs do), copied under N names.
        std::printf("making %d sources of %d x %d ...\n", m_args.count, m_args.width, m_args.height);
        std::fflush(stdout);
        wxImage image(m_args.width, m_args.height, false);
        unsigned char* data = image.GetData();
        unsigned state = 12345;
        for (long i = 0; i < 3L * m_args.width * m_args.height; ++i) {
            state = state * 1103515245u + 12345u;
            const long pixel = i / 3;
            data[i] = static_cast<unsigned char>((pixel % m_args.width) / 8 + (pixel / m_args.width) / 8 +
                                                 ((state >> 16) & 31));
        }
        const fs::path first = sources / "photo-000.png";
        if (!image.SaveFile(wxString(first.c_str(), *wxConvFileName), wxBITMAP_TYPE_PNG)) return 2;
        image = wxImage();

        auto* frame = new BenchFrame();
        frame->ShowAndSettle();
        for (int i = 0; i < m_args.count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "photo-%03d.png", i);
            const fs::path path = sources / name;
            if (i > 0) fs::copy_file(first, path);
            frame->m_sourcePaths.Add(wxString(path.c_str(), *wxConvFileName));
            frame->m_sourceList->Append(name);
        }
        frame->m_outFolderText->SetValue(wxString(out.c_str(), *wxConvFileName));
        const char* formats[] = {"png", "jpg", "bmp", "tif"};
        for (int f = 0; f < 4; ++f)
            if (m_args.format == formats[f]) frame->m_formatCombo->SetSelection(f);

        const double withWorkers = RunOnce(frame, "worker processes");
        // Peak resident sizes: this process (which holds no decoded image
        // while workers convert), and the largest worker (reaped children).
        rusage self{}, children{};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_CHILDREN, &children);
        std::printf("peak memory: window process %.0f MiB, largest worker %.0f MiB\n",
                    self.ru_maxrss / 1024.0, children.ru_maxrss / 1024.0);
        fs::remove_all(out);
        fs::create_directories(out);
        setenv("MIVORA_WORKER", (fs::path(root) / "no-such-worker").c_str(), 1);
        const double inProcess = RunOnce(frame, "in the window's process");
        unsetenv("MIVORA_WORKER");

        frame->Destroy();
        for (int i = 0; i < 20; ++i) wxTheApp->Yield(true), wxMilliSleep(5);
        fs::remove_all(root);
        std::printf("worst gap: %.1f ms with workers, %.1f ms in-process (target: at most 100 ms)\n",
                    withWorkers, inProcess);
        return withWorkers <= 100.0 ? 0 : 1;
    }

    double RunOnce(BenchFrame* frame, const char* label) {
        Ticks ticks;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&ticks](wxTimerEvent&) { ticks.Tick(); });
        wxLogNull quiet;  // the in-process run warns that it found no worker
        const Clock::time_point start = Clock::now();
        ticks.start = ticks.last = start;
        timer.Start(10);
        frame->PressBuild();
        ticks.Tick();  // the stretch from the last tick to the end of the batch counts too
        timer.Stop();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::vector<double> sorted = ticks.gaps;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
        std::printf("%-24s %d files in %.2f s (%.2f files/s); timer events %zu, median gap %.1f ms, "
                    "worst gap %.1f ms; gauge %d\n",
                    label, m_args.count, seconds, m_args.count / seconds, ticks.gaps.size(), median,
                    ticks.worstMs, frame->m_gauge->GetValue());
        std::printf("%-24s longest gaps: %s; the batch ended at %.0f ms\n", "", ticks.Longest().c_str(),
                    seconds * 1000.0);
        std::fflush(stdout);
        return ticks.worstMs;
    }

private:
    Args m_args;
};

}  // namespace

int main(int argc, char** argv) {
    Args args;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--count") args.count = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--size") std::sscanf(argv[i + 1], "%dx%d", &args.width, &args.height);
        else if (key == "--format") args.format = argv[i + 1];
    }
    return bench::RunInWindow(argv, [args] { return Liveness(args).Measure(); });
}
