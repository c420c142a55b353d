#!/usr/bin/env bash
# Times `diag` on the largest files of the performance corpus and prints the
# wall-clock seconds, the peak resident memory and diag's own stage timings.
#
#   bench/diag-perf.sh [build-dir] [models-dir]
#
# Set MORVEX_ENGINE and the other loading variables as for a normal run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
models="${2:-$root/../shared/models/perf}"
diag="$build/src/diag/diag"
[[ -x "$diag" ]] || { echo "no diag at $diag: build first" >&2; exit 1; }
[[ -d "$models" ]] || { echo "no models at $models: nothing to time" >&2; exit 0; }

printf '%-45s %9s %10s %6s  %s\n' file seconds "peak MiB" exit "stages (ms)"
for f in "$models"/*; do
  [[ -f "$f" ]] || continue
  out="$(mktemp)"; err="$(mktemp)"
  set +e
  /usr/bin/time -v "$diag" "$f" >"$out" 2>"$err"
  code=$?
  set -e
  wall="$(grep 'Elapsed (wall clock)' "$err" | awk '{print $NF}')"
  secs="$(awk -F: '{ if (NF==3) print $1*3600+$2*60+$3; else print $1*60+$2 }' <<<"$wall")"
  kib="$(grep 'Maximum resident set size' "$err" | awk '{print $NF}')"
  stages="$(awk '/^time by phase:/{on=1;next} on&&/^$/{on=0} on{printf "%s=%s ", $1, $2}' "$out")"
  mib="$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')"
  printf '%-45s %9.2f %10s %6s  %s\n' "$(basename "$f")" "$secs" "$mib" "$code" "$stages"
  rm -f "$out" "$err"
done
