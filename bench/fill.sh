#!/usr/bin/env bash
# 320 x 320 squares of large photographs, cut to fill (cover, then the middle
# kept): mivora-batch --fill 320x320 against vipsthumbnail --size 320x320
# --crop and, when npm can install it, sharp's resize(320, 320, {fit:
# 'cover'}), on the same JPEG photographs in the same run, all writing JPEG
# at quality 75 with one process for all files.
#
#   bench/fill.sh [BUILD_DIR] [RUNS]       (defaults: build, 3)
#
# Installs what it needs from Debian (plasma-workspace-wallpapers,
# libvips-tools, time, nodejs, npm) when missing, and sharp from npm into a
# scratch folder. Prints, per tool, the median wall time of RUNS runs,
# files/s, the ratio against mivora-batch and the peak resident memory of
# the largest process.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
batch="$build/src/cli/mivora-batch"
[ -x "$batch" ] || { echo "build $batch first (cmake --build $build)" >&2; exit 2; }

need=()
[ -d /usr/share/wallpapers/Flow ] || need+=(plasma-workspace-wallpapers)
command -v vipsthumbnail >/dev/null || need+=(libvips-tools)
[ -x /usr/bin/time ] || need+=(time)
command -v npm >/dev/null || need+=(nodejs npm)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi

work=$(mktemp -d /tmp/mivora-fill-XXXXXX)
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

# sharp, one node process for all files, as many at once as it likes (its
# own thread pool and libuv's).
sharp=""
if (cd "$work" && npm install --silent --no-audit --no-fund sharp >/dev/null 2>&1); then
  sharp="$work/node_modules/sharp"
  cat > "$work/sharp-fill.js" <<'JS'
const sharp = require(process.argv[2]);
const path = require('path');
const out = process.argv[3];
Promise.all(process.argv.slice(4).map(f =>
  sharp(f).resize(320, 320, {fit: 'cover'}).jpeg({quality: 75})
    .toFile(path.join(out, path.basename(f)))))
  .catch(e => { console.error(e); process.exit(1); });
JS
  echo "sharp $(node -e "console.log(require('$sharp/package.json').version)")"
else
  echo "sharp could not be installed from npm: left out"
fi

. bench/timing.sh

: > "$work/times"
for _ in $(seq "$runs"); do
  once mivora "$work/mv" "$batch" -q -o "$work/mv" -f jpeg --fill 320x320 --filter high \
    --affix-pos none --jpeg-quality 75 "${files[@]}"
  once mivora-lanczos "$work/ml" "$batch" -q -o "$work/ml" -f jpeg --fill 320x320 \
    --filter lanczos --affix-pos none --jpeg-quality 75 "${files[@]}"
  once mivora-attention "$work/ma" "$batch" -q -o "$work/ma" -f jpeg --fill 320x320 \
    --gravity attention --filter high --affix-pos none --jpeg-quality 75 "${files[@]}"
  once vipsthumbnail "$work/vt" vipsthumbnail --size 320x320 --crop -o "$work/vt/%s.jpg[Q=75]" \
    "${files[@]}"
  [ -z "$sharp" ] || once sharp "$work/sh" node "$work/sharp-fill.js" "$sharp" "$work/sh" "${files[@]}"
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
print(f"\nfill 320 x 320, to JPEG (median of {runs} runs)")
print(f"{'tool':<18}{'seconds':>9}{'files/s':>9}{'peak MiB':>10}   mivora (high) is ...")
for tool in ("mivora", "mivora-lanczos", "mivora-attention", "vipsthumbnail", "sharp"):
    if tool not in median:
        continue
    t, rss = median[tool], peaks[tool]
    ratio = "" if tool == "mivora" else f"{t / ours:.2f} x as fast"
    print(f"{tool:<18}{t:>9.2f}{n / t:>9.2f}{rss / 1024:>10.0f}   {ratio}")
PY

# Every output is exactly 320 x 320.
bad=0
for f in "$work"/mv/*.jpg "$work"/ml/*.jpg "$work"/ma/*.jpg; do
  [ "$(vipsheader -f width "$f")x$(vipsheader -f height "$f")" = 320x320 ] || bad=$((bad + 1))
done
echo "outputs that are not 320 x 320: $bad"
