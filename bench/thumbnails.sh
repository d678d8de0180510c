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
# same size, which decodes every photograph whole. The floor of a smooth
# thumbnail, djpeg decoding each file at the reduction mivora decodes it at
# (the least of 1/8, 1/4 and 1/2 that keeps a long edge of 640, twice the
# target), one call a file into /dev/null, is timed beside the one-job run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
. bench/common.sh
bench_program "$build"
want plasma-workspace-wallpapers test -d /usr/share/wallpapers/Flow
# ImageMagick's own programs, by their Debian paths (a "convert" earlier in
# PATH may be something else).
want imagemagick test -x /usr/bin/convert -a -x /usr/bin/compare
want libvips-tools command -v vipsthumbnail
want libjpeg-turbo-progs command -v djpeg
want time test -x /usr/bin/time
install_wanted

bench_work thumbs
wallpaper_photographs

# convert has no batch mode: one call per file, as a script would do it.
cat > "$work/convert-each" <<'SH'
#!/usr/bin/env bash
out=$1; shift
for f in "$@"; do
  /usr/bin/convert "$f" -thumbnail 320x320 -quality 75 "$out/$(basename "$f")" || exit 1
done
SH
chmod +x "$work/convert-each"

# djpeg at the reduction mivora's decode takes, worked out before the runs.
for f in "${files[@]}"; do
  long=$(/usr/bin/identify -format '%[fx:max(w,h)]' "$f")
  scale=1/1
  for d in 2 4 8; do if [ $((long / d)) -ge 640 ]; then scale=1/$d; fi; done
  echo "$scale $f"
done > "$work/scales"
cat > "$work/djpeg-each" <<SH
#!/usr/bin/env bash
while read -r scale f; do djpeg -scale "\$scale" -outfile /dev/null "\$f" || exit 1; done < "$work/scales"
SH
chmod +x "$work/djpeg-each"

: > "$work/times"
# The tools in turn within each round, so that all meet the same load.
for _ in $(seq "$runs"); do
  once mivora "$work/mv" "$batch" -q -o "$work/mv" -f jpeg --long-edge 320 --filter high \
    --affix-pos none --jpeg-quality 75 "${files[@]}"
  once mivora-j1 "$work/m1" "$batch" -q -o "$work/m1" -f jpeg --long-edge 320 --filter high \
    --affix-pos none --jpeg-quality 75 --jobs 1 "${files[@]}"
  once vipsthumbnail "$work/vt" vipsthumbnail --size 320 -o "$work/vt/%s.jpg[Q=75]" "${files[@]}"
  once convert "$work/im" "$work/convert-each" "$work/im" "${files[@]}"
  once djpeg-scale "$work/dj" "$work/djpeg-each"
  once mivora-nearest "$work/mn" "$batch" -q -o "$work/mn" -f jpeg --long-edge 320 \
    --affix-pos none --jpeg-quality 75 "${files[@]}"
done

python3 bench/times.py "$work/times" --files "$n" --title "long edge 320, smooth, to JPEG (median of $runs runs)" \
  --ref-name "mivora (default jobs)" mivora mivora mivora-j1 djpeg-scale vipsthumbnail convert mivora-nearest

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
