#!/usr/bin/env bash
# Compares `diag` (our OpenCASCADE road) with OpenCASCADE's own DRAW program
# on the same STEP files: both read the file with the XDE reader, mesh it with
# the same deflections in parallel and compute the exact volume. The runs are
# interleaved (ours then DRAW, DRAW then ours on the next round, …) so that
# the load of a shared machine falls on both alike; the medians are printed.
#
#   bench/compare-occt.sh [build-dir] [file.step...]
#
# Without files it takes the STEP files of ../shared/models/perf/ and says so
# when that folder is absent. BENCH_RUNS sets the number of rounds (default 5).
# MORVEX_TOL and MORVEX_ANGULAR are honoured on both sides: DRAW meshes with
# `incmesh -parallel` at a linear deflection of the diagonal of the shape's
# box × MORVEX_TOL (default 0.0001) and an angular deflection of MORVEX_ANGULAR
# radians (default 0.2), the rule of our road; the triangle counts printed
# beside the times show that both made the same mesh.
#
# Columns, in seconds but for the memory:
#   read    ours: the whole process less its mesh and volume stages (start,
#           file reading, STEP translation, report, exit); DRAW: ReadStep and
#           XGetOneShape, measured inside DRAW
#   mesh    ours: the "mesh" stage of the report (box, meshing, colour groups,
#           feature edges, closed test); DRAW: bounding and incmesh
#   volume  ours: the "volume" stage (the volumes are worked out inside the
#           "mesh" stage, beside the mesher's one-thread step; this is their
#           sum); DRAW: vprops
#   total   ours: the whole process; DRAW: read + mesh + volume, without its
#           own start (Tcl, plug-ins) and exit, which `process` includes
#   peak    the peak resident memory of the whole process, MiB
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=bench/compare-common.sh
source "$root/bench/compare-common.sh"

require_packages occt-draw libocct-draw-dev time
start_comparison "${1:-}"
(($# > 0)) && shift
draw="$(command -v occt-draw || command -v DRAWEXE || true)"
[[ -n "$draw" ]] || { echo "no DRAW program (occt-draw) on the PATH" >&2; exit 1; }

files=("$@")
if ((${#files[@]} == 0)); then
  models="$root/../shared/models/perf"
  [[ -d "$models" ]] || { echo "no models at $models: nothing to compare" >&2; exit 0; }
  shopt -s nullglob nocaseglob
  files=("$models"/*.step "$models"/*.stp)
  shopt -u nullglob nocaseglob
  ((${#files[@]} > 0)) || { echo "no STEP file in $models: nothing to compare" >&2; exit 0; }
fi
# Both sides must mesh alike: a value diag would refuse (and replace by its
# default) is refused here instead.
positive_number() {
  [[ "$1" =~ ^[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?$ ]] && awk -v v="$1" 'BEGIN { exit !(v > 0) }'
}
tol="${MORVEX_TOL:-0.0001}"
angular="${MORVEX_ANGULAR:-0.2}"
positive_number "$tol" || { echo "MORVEX_TOL must be a number above 0" >&2; exit 1; }
positive_number "$angular" || { echo "MORVEX_ANGULAR must be a number above 0" >&2; exit 1; }
# The comparison is of the OpenCASCADE road.
unset MORVEX_ENGINE

# The file and the deflections reach DRAW through its environment, never as
# script text, so a file name cannot change what the script does.
cat >"$tmp/draw.tcl" <<'EOF'
pload MODELING DATAEXCHANGE XDE
set file $env(BENCH_STEP_FILE)
set t0 [clock microseconds]
if {[catch {ReadStep D $file; XGetOneShape s D} err]} { puts "bench-error: $err"; exit }
set t1 [clock microseconds]
set b [bounding s]
set dx [expr {[lindex $b 3] - [lindex $b 0]}]
set dy [expr {[lindex $b 4] - [lindex $b 1]}]
set dz [expr {[lindex $b 5] - [lindex $b 2]}]
set linear [expr {sqrt($dx * $dx + $dy * $dy + $dz * $dz) * $env(BENCH_TOL)}]
set degrees [expr {$env(BENCH_ANGULAR) * 180.0 / acos(-1)}]
incmesh s $linear -a $degrees -parallel
set t2 [clock microseconds]
set props [vprops s]
set t3 [clock microseconds]
set triangles 0
set volume -
regexp {([0-9]+) triangles} [trinfo s] -> triangles
regexp {Mass :\s*(\S+)} $props -> volume
puts "bench-figures [expr {($t1 - $t0) / 1000}] [expr {($t2 - $t1) / 1000}] [expr {($t3 - $t2) / 1000}] $triangles $volume"
exit
EOF

run_ours() {  # file index, path
  measured_ok "$tmp/ours" "$diag" "$2" || return 0
  local mesh volume triangles exact
  mesh=$(report_stage_ms "$tmp/ours.out" mesh)
  volume=$(report_stage_ms "$tmp/ours.out" volume)
  triangles=$(report_value "$tmp/ours.out" '/^triangles /' 2)
  # "volume        {meshed} meshed against {exact} exact"
  exact=$(report_value "$tmp/ours.out" '/^volume .* exact$/' 5)
  echo "$1:ours $((wall_ms - mesh - volume)) $mesh $volume $wall_ms $wall_ms $peak_kib $triangles ${exact:--}" >>"$tmp/runs"
}

run_other() {  # file index, path
  measure "$tmp/draw" env BENCH_STEP_FILE="$2" BENCH_TOL="$tol" BENCH_ANGULAR="$angular" \
    "$draw" -b -f "$tmp/draw.tcl"
  # DRAW ends with 0 whatever happened: its figures line tells success.
  local figures
  figures=$(grep -m 1 '^bench-figures ' "$tmp/draw.out" || true)
  if [[ -z "$figures" ]]; then
    echo "DRAW failed on $2:" >&2
    grep -m 3 'bench-error\|Error\|Exception' "$tmp/draw.out" "$tmp/draw.err" >&2 || true
    return 0
  fi
  local reading mesh volume triangles exact
  read -r _ reading mesh volume triangles exact <<<"$figures"
  echo "$1:DRAW $reading $mesh $volume $((reading + mesh + volume)) $wall_ms $peak_kib $triangles $exact" >>"$tmp/runs"
}

interleave "$runs" DRAW "${files[@]}"
echo "MORVEX_TOL=$tol MORVEX_ANGULAR=$angular"
[[ -s "$tmp/runs" ]] || { echo "no run succeeded" >&2; exit 1; }
medians_by_key <"$tmp/runs" >"$tmp/medians"

seconds() { awk -v ms="$1" 'BEGIN { if (ms == "-") print "-"; else printf "%.2f", ms / 1000 }'; }
mib() { awk -v k="$1" 'BEGIN { if (k == "-") print "-"; else printf "%.0f", k / 1024 }'; }
row() {  # label, then the medians: read mesh volume total process peak triangles volume
  printf '  %-6s %8s %8s %8s %8s %8s %8s %10s %14s\n' "$1" "$(seconds "$2")" "$(seconds "$3")" \
    "$(seconds "$4")" "$(seconds "$5")" "$(seconds "$6")" "$(mib "$7")" "$8" "$9"
}
ratio_row() {  # our medians, DRAW's
  local o d
  read -r -a o <<<"$1"
  read -r -a d <<<"$2"
  printf '  %-6s %8s %8s %8s %8s %8s %8s\n' ratio "$(ratio "${o[0]}" "${d[0]}")" "$(ratio "${o[1]}" "${d[1]}")" \
    "$(ratio "${o[2]}" "${d[2]}")" "$(ratio "${o[3]}" "${d[3]}")" "$(ratio "${o[4]}" "${d[4]}")" \
    "$(ratio "${o[5]}" "${d[5]}")"
}
echo
printf '  %-6s %8s %8s %8s %8s %8s %8s %10s %14s\n' "" read mesh volume total process "peak MiB" \
  triangles "exact volume"
table "$tmp/medians" DRAW "${files[@]}"
echo
echo "ratio = ours / DRAW (below 1: we are faster or smaller); medians of $runs round(s)"
