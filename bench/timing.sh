# Sourced by the benchmark scripts (with $work set to their scratch folder):
# each timed run appends "LABEL SECONDS PEAK_KIB" to $work/times.
# once LABEL OUTDIR COMMAND...: one timed run into a fresh OUTDIR.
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
