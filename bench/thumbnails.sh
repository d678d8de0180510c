#!/usr/bin/env bash
# Smooth thumbnails of large photographs: mivora-batch with --long-edge 320
# --filter high against vipsthumbnail --size 320 and ImageMagick's
# convert -thumbnail 320x320, on the same JPEG photographs in the same run,
# all writing JPEG at quality 75.
#
#   bench/thumbnails.sh [BUILD_DIR] [RUNS]       (defaults: build, 3)
#
# Installs what it needs from Debian (plasma-workspace-wallpapers,
# imagemagick, libvips-tools, time) when missing. Prints, per tool, the
# median wall time of RUNS runs, files/s, the ratio against mivora-batch and
# the peak resident memory of the largest process; then, as a check on the
# pixels, the mean difference of mivora's thumbnails from libvips' (both
# smooth, so a few levels) and the time of mivora's nearest sampling at the
# same size, which decodes every photograph whole.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
batch="$build/src/cli/mivora-batch"
[ -x "$batch" ] || { echo "build $batch first (cmake --build $build)" >&2; exit 2; }

need=()
[ -d /usr/share/wallpapers/Flow ] || need+=(plasma-workspace-wallpapers)
# ImageMagick's own programs, by their Debian paths (a "convert" earlier in
# PATH may be something else).
[ -x /usr/bin/convert ] && [ -x /usr/bin/compare ] || need+=(imagemagick)
command -v vipsthumbnail >/dev/null || need+=(libvips-tools)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi

work=$(mktemp -d /tmp/mivora-thumbs-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The largest JPEG of every wallpaper (2560 x 1600 up to 5120 x 2880).
mkdir -p "$work/src"
for dir in /usr/share/wallpapers/*/contents/images; do
  best=$(ls "$dir" | { grep -E '^[0-9]+x[0-9]+\.jpg$' || true; } | awk -Fx '{ split($2, h, "."); print $1 * h[1], $0 }' | sort -n | tail -1 | cut -d' ' -f2)
  [ -n "$best" ] || continue
  [ "${best%%x*}" -ge 2560 ] || continue
  cp "$dir/$best" "$work/src/$(basename "$(dirname "$(dirname "$dir")")").jpg"
done
files=("$work"/src/*.jpg)
n=${#files[@]}
echo "sources: $n JPEG photographs, $(nproc) cores"

# convert has no batch mode: one call per file, as a script would do it.
cat > "$work/convert-each" <<'SH'
#!/usr/bin/env bash
out=$1; shift
for f in "$@"; do
  /usr/bin/convert "$f" -thumbnail 320x320 -quality 75 "$out/$(basename "$f")" || exit 1
done
SH
chmod +x "$work/convert-each"

. bench/timing.sh

: > "$work/times"
# The tools in turn within each round, so that all meet the same load.
for _ in $(seq "$runs"); do
  once mivora "$work/mv" "$batch" -q -o "$work/mv" -f jpeg --long-edge 320 --filter high \
    --affix-pos none --jpeg-quality 75 "${files[@]}"
  once mivora-j1 "$work/m1" "$batch" -q -o "$work/m1" -f jpeg --long-edge 320 --filter high \
    --affix-pos none --jpeg-quality 75 --jobs 1 "${files[@]}"
  once vipsthumbnail "$work/vt" vipsthumbnail --size 320 -o "$work/vt/%s.jpg[Q=75]" "${files[@]}"
  once convert "$work/im" "$work/convert-each" "$work/im" "${files[@]}"
  once mivora-nearest "$work/mn" "$batch" -q -o "$work/mn" -f jpeg --long-edge 320 \
    --affix-pos none --jpeg-quality 75 "${files[@]}"
done

python3 - "$work/times" "$n" "$runs" <<'PY'
import statistics, sys
n, runs = int(sys.argv[2]), int(sys.argv[3])
times, peaks = {}, {}
for line in open(sys.argv[1]):
    label, seconds, peak = line.split()
    times.setdefault(label, []).append(float(seconds))
    peaks[label] = max(peaks.get(label, 0), int(peak))
median = {label: statistics.median(t) for label, t in times.items()}
ours = median["mivora"]
print(f"\nlong edge 320, smooth, to JPEG (median of {runs} runs)")
print(f"{'tool':<16}{'seconds':>9}{'files/s':>9}{'peak MiB':>10}   mivora (default jobs) is ...")
for tool in ("mivora", "mivora-j1", "vipsthumbnail", "convert", "mivora-nearest"):
    t, rss = median[tool], peaks[tool]
    ratio = "" if tool == "mivora" else f"{t / ours:.2f} x as fast"
    print(f"{tool:<16}{t:>9.2f}{n / t:>9.2f}{rss / 1024:>10.0f}   {ratio}")
PY

# The same sizes, and pixels close to libvips' own smooth thumbnails.
python3 - "$work" <<'PY'
import subprocess, sys, os
work = sys.argv[1]
diffs, sizes_differ = [], 0
for name in sorted(os.listdir(f"{work}/mv")):
    ours, theirs = f"{work}/mv/{name}", f"{work}/vt/{name}"
    size = lambda f: subprocess.check_output(["/usr/bin/identify", "-format", "%wx%h", f]).decode()
    if size(ours) != size(theirs):
        sizes_differ += 1
        continue
    out = subprocess.run(["/usr/bin/compare", "-metric", "MAE", ours, theirs, "null:"],
                         capture_output=True, text=True).stderr
    diffs.append(float(out.split("(")[1].split(")")[0]) * 255)
print(f"thumbnail sizes that differ from vipsthumbnail's: {sizes_differ}")
if diffs:
    print(f"mean absolute difference from vipsthumbnail's pixels: {sum(diffs) / len(diffs):.1f} "
          f"of 255 (largest {max(diffs):.1f})")
PY
