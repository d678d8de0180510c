"""The timed runs of a benchmark script (bench/common.sh's `once`): one line
"LABEL SECONDS PEAK_KIB" a run. Imported by the scripts' own tables."""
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
