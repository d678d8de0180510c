"""The timed runs of a benchmark script (bench/common.sh's `once`): one line
"LABEL SECONDS PEAK_KIB" a run. Imported by the scripts' own tables, or run
to print the usual one:

    python3 bench/times.py TIMES --files N [--mpix MP] [--prefix P] \
        --title TITLE [--ref-name NAME] REF TOOL...

prints, for REF and each TOOL that ran (their labels are P + the name), the
median seconds, files/s (and megapixels/s with --mpix), the peak resident
memory and how many times as fast REF is."""
import argparse
import statistics


class Times:
    def __init__(self, path):
        self.runs, self.peaks = {}, {}
        for line in open(path):
            label, seconds, peak = line.split()
            self.runs.setdefault(label, []).append(float(seconds))
            self.peaks[label] = max(self.peaks.get(label, 0), int(peak))

    def median(self, label):
        return statistics.median(self.runs[label])

    def peak_mib(self, label):
        return self.peaks[label] / 1024

    def table(self, title, tools, ref, files, mpix=None, prefix="", ref_name=None):
        """The tools' medians against `ref`'s; tools that never ran are left out."""
        width = max(16, max(len(tool) for tool in tools) + 2)
        ours = self.median(prefix + ref)
        print(f"\n{title}")
        print(f"{'tool':<{width}}{'seconds':>9}{'files/s':>9}" + (f"{'MP/s':>8}" if mpix else "")
              + f"{'peak MiB':>10}   {ref_name or ref} is ...")
        for tool in tools:
            label = prefix + tool
            if label not in self.runs:
                continue
            seconds = self.median(label)
            ratio = "" if tool == ref else f"{seconds / ours:.2f} x as fast"
            print(f"{tool:<{width}}{seconds:>9.2f}{files / seconds:>9.2f}"
                  + (f"{mpix / seconds:>8.1f}" if mpix else "")
                  + f"{self.peak_mib(label):>10.0f}   {ratio}")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("times")
    parser.add_argument("--files", type=int, required=True)
    parser.add_argument("--mpix", type=float)
    parser.add_argument("--prefix", default="")
    parser.add_argument("--title", required=True)
    parser.add_argument("--ref-name")
    parser.add_argument("ref")
    parser.add_argument("tools", nargs="*")
    a = parser.parse_args()
    Times(a.times).table(a.title, a.tools, a.ref, a.files, a.mpix, a.prefix, a.ref_name)
