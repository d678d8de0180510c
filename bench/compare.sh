#!/usr/bin/env bash
# Throughput of mivora-batch (one job and the default number of jobs) against
# ImageMagick, GraphicsMagick and libvips on the same real photographs and
# renders, at 50 % with nearest-neighbour sampling, to PNG and to JPEG.
#
#   bench/compare.sh [BUILD_DIR] [RUNS]       (defaults: build, 3)
#
# Installs what it needs from Debian (plasma-workspace-wallpapers, imagemagick,
# graphicsmagick, libvips-tools, time) when missing. Prints, per format and
# tool, the median wall time of RUNS runs, files/s, source megapixels/s, the
# ratio against each peer, the peak resident memory of the largest process,
# whether the one-job and parallel outputs are byte-identical, and the
# parallel speed-up beside the ceiling this machine gives it: two one-job runs
# at once, which share nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
. bench/common.sh
bench_program "$build"
want plasma-workspace-wallpapers test -d /usr/share/wallpapers/Flow
want imagemagick command -v mogrify
want graphicsmagick command -v gm
want libvips-tools command -v vips
want time test -x /usr/bin/time
install_wanted

bench_work bench
# The largest picture of every wallpaper (2560 x 1600 up to 5120 x 2880).
largest_wallpapers "$work/src" 2560 '(jpg|png)'
files=("$work"/src/*)
names=(); for f in "${files[@]}"; do names+=("$(basename "$f")"); done
mpix=$(python3 - "$work/src" <<'PY'
import subprocess, sys, glob
total = 0
for f in glob.glob(sys.argv[1] + "/*"):
    w, h = subprocess.check_output(["identify", "-format", "%w %h", f + "[0]"],
                                   stderr=subprocess.DEVNULL).split()
    total += int(w) * int(h)
print(total / 1e6)
PY
)
echo "sources: $n files, $mpix megapixels, $(nproc) cores"

# pair LABEL COMMAND...: the same command twice at once, into $work/pa and
# $work/pb (the command's "@OUT@" argument is replaced by the folder); the
# time until both have ended.
pair() {
  local label=$1; shift
  rm -rf "$work/pa" "$work/pb"; mkdir -p "$work/pa" "$work/pb"
  local start end
  start=$(date +%s.%N)
  "${@/@OUT@/$work/pa}" >/dev/null 2>&1 &
  "${@/@OUT@/$work/pb}" >/dev/null 2>&1
  wait
  end=$(date +%s.%N)
  echo "$label $(echo "$end - $start" | bc) 0" >> "$work/times"
}

# run LABEL OUTDIR COMMAND...: RUNS timed runs.
run() {
  for _ in $(seq "$runs"); do once "$@"; done
}

# libvips has no batch mode: one call per file, as a script would do it.
cat > "$work/vips-each" <<'SH'
#!/usr/bin/env bash
out=$1 ext=$2 opts=$3; shift 3
for f in "$@"; do
  base=$(basename "${f%.*}")
  vips resize "$f" "$out/$base.$ext$opts" 0.5 --kernel nearest || exit 1
done
SH
chmod +x "$work/vips-each"
# gm mogrify puts each output at output-directory + the input path as given,
# so it is called from the sources' folder with bare names.
cat > "$work/gm-here" <<'SH'
#!/usr/bin/env bash
cd "$1" && shift && exec gm mogrify "$@"
SH
chmod +x "$work/gm-here"

: > "$work/times"
for fmt in png jpeg; do
  ext=$fmt; [ "$fmt" = jpeg ] && ext=jpg
  # JPEG at quality 75 everywhere: the default of the toolkit's encoder.
  q=(); vq=""; [ "$fmt" = jpeg ] && { q=(-quality 75); vq="[Q=75]"; }
  # One job, the default number of jobs, and two one-job runs at once, taken
  # in turn so that all three meet the same load from the rest of the
  # machine. The last gives this machine's ceiling for the speed-up: what two
  # processes that share nothing get out of it for this very work.
  for _ in $(seq "$runs"); do
    once "$fmt:mivora-j1" "$work/j1" "$batch" -q -o "$work/j1" -f "$fmt" -r 50 --affix-pos none --jobs 1 "${files[@]}"
    once "$fmt:mivora" "$work/jn" "$batch" -q -o "$work/jn" -f "$fmt" -r 50 --affix-pos none "${files[@]}"
    pair "$fmt:two-j1-at-once" "$batch" -q -o @OUT@ -f "$fmt" -r 50 --affix-pos none --jobs 1 "${files[@]}"
  done
  identical=yes
  for f in "$work"/j1/*; do cmp -s "$f" "$work/jn/$(basename "$f")" || identical=no; done
  [ "$(ls "$work/j1" | wc -l)" -eq "$n" ] || identical="no (missing outputs)"
  echo "$fmt: one-job and parallel outputs byte-identical: $identical" >> "$work/identity"
  run "$fmt:imagemagick" "$work/im" mogrify -path "$work/im" -format "$ext" "${q[@]}" -sample 50% "${files[@]}"
  run "$fmt:graphicsmagick" "$work/gm" "$work/gm-here" "$work/src" -output-directory "$work/gm" -format "$ext" "${q[@]}" -sample 50% "${names[@]}"
  run "$fmt:vips" "$work/vi" "$work/vips-each" "$work/vi" "$ext" "$vq" "${files[@]}"
done

python3 - "$work/times" "$n" "$mpix" "$runs" <<'PY'
import statistics, sys
sys.path.insert(0, "bench")
from times import Times
n, mpix, runs = int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
t = Times(sys.argv[1])
for fmt in ("png", "jpeg"):
    t.table(f"{fmt.upper()} (median of {runs} runs)", ("mivora-j1", "mivora", "imagemagick",
            "graphicsmagick", "vips"), "mivora", n, mpix, prefix=f"{fmt}:",
            ref_name="mivora (default jobs)")
    # Ratios taken round by round (the runs of a round met the same load).
    one, par, two = (t.runs[f"{fmt}:{k}"] for k in ("mivora-j1", "mivora", "two-j1-at-once"))
    speedup = [a / b for a, b in zip(one, par)]
    ceiling = [2 * a / b for a, b in zip(one, two)]
    print(f"parallel speed-up over one job: {statistics.median(speedup):.2f} x "
          f"(rounds: {', '.join(f'{x:.2f}' for x in speedup)})")
    print(f"ceiling of this machine, two one-job runs at once: {statistics.median(ceiling):.2f} x "
          f"(rounds: {', '.join(f'{x:.2f}' for x in ceiling)})")
PY
cat "$work/identity"
echo "(peak memory: the largest single process of the run, from GNU time)"
