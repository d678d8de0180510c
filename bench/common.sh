# Sourced by the benchmark scripts, from the project's root folder: what they
# all need, in one place.
#
#   want PACKAGE CHECK...   PACKAGE is installed from Debian unless the
#                           command CHECK succeeds (collected, then
#                           install_wanted installs them all at once)
#   bench_program BUILD     sets $batch to BUILD's mivora-batch, or stops
#   largest_wallpapers DIR MINWIDTH EXTS [NAMING]
#                           copies the largest picture (of extension EXTS, an
#                           ERE like 'jpg' or '(jpg|png)') of every Plasma
#                           wallpaper at least MINWIDTH wide into DIR, named
#                           after its wallpaper; sets $n to their number
#   bench_work NAME         sets $work to a scratch folder, removed when the
#                           script ends
#   wallpaper_photographs   the largest JPEG (2560 x 1600 up to 5120 x 2880)
#                           of every wallpaper into $work/src, as $files; says
#                           how many
#   once LABEL OUTDIR COMMAND...
#                           one timed run into a fresh OUTDIR: appends
#                           "LABEL SECONDS PEAK_KIB" to $work/times
#
# The figures are read by bench/times.py (medians and peaks per label).

_wanted=()
want() {
  local package=$1; shift
  "$@" >/dev/null 2>&1 || _wanted+=("$package")
}

install_wanted() {
  [ ${#_wanted[@]} -gt 0 ] || return 0
  local sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${_wanted[@]}"
}

bench_program() {
  batch="$1/src/cli/mivora-batch"
  [ -x "$batch" ] || { echo "build $batch first (cmake --build $1)" >&2; exit 2; }
}

largest_wallpapers() {
  local out=$1 min=$2 exts=$3 dir best
  mkdir -p "$out"
  n=0
  for dir in /usr/share/wallpapers/*/contents/images; do
    best=$(ls "$dir" | { grep -E "^[0-9]+x[0-9]+\.$exts\$" || true; } |
      awk -Fx '{ split($2, h, "."); print $1 * h[1], $0 }' | sort -n | tail -1 | cut -d' ' -f2)
    [ -n "$best" ] || continue
    [ "${best%%x*}" -ge "$min" ] || continue
    cp "$dir/$best" "$out/$(basename "$(dirname "$(dirname "$dir")")").${best##*.}"
    n=$((n + 1))
  done
}

bench_work() {
  work=$(mktemp -d "/tmp/mivora-$1-XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

wallpaper_photographs() {
  largest_wallpapers "$work/src" 2560 jpg
  files=("$work"/src/*.jpg)
  echo "sources: $n JPEG photographs, $(nproc) cores"
}

once() {
  local label=$1 out=$2; shift 2
  rm -rf "$out"; mkdir -p "$out"
  local start end
  start=$(date +%s.%N)
  if ! /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null 2>"$work/err"; then
    echo "$label failed:"; tail -5 "$work/err"; exit 1
  fi
  end=$(date +%s.%N)
  echo "$label $(echo "$end - $start" | bc) $(tail -1 "$work/rss")" >> "$work/times"
}
