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
. bench/common.sh
bench_program "$build"
want plasma-workspace-wallpapers test -d /usr/share/wallpapers/Flow
want libvips-tools command -v vipsthumbnail
want time test -x /usr/bin/time
want nodejs command -v node
want npm command -v npm
install_wanted

bench_work fill
wallpaper_photographs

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

python3 bench/times.py "$work/times" --files "$n" --title "fill 320 x 320, to JPEG (median of $runs runs)" \
  --ref-name "mivora (high)" mivora mivora mivora-lanczos mivora-attention vipsthumbnail sharp

# Every output is exactly 320 x 320.
bad=0
for f in "$work"/mv/*.jpg "$work"/ml/*.jpg "$work"/ma/*.jpg; do
  [ "$(vipsheader -f width "$f")x$(vipsheader -f height "$f")" = 320x320 ] || bad=$((bad + 1))
done
echo "outputs that are not 320 x 320: $bad"
