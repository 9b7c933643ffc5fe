#!/usr/bin/env bash
# Runs every fuzz program of a build for a number of seconds each and prints,
# per program, the time it ran, its executions per second and what it found.
# Usage: fuzz/run.sh BUILD_DIR SECONDS
set -uo pipefail
build=${1:?build folder}
seconds=${2:-60}
src=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/findings"
status=0
printf '%-10s %8s %10s  %s\n' target seconds exec/s result
for program in "$build"/bin/*_fuzz; do
  name=$(basename "$program" _fuzz)
  work="$build/corpus/$name"
  log="$build/findings/$name.log"
  mkdir -p "$work"
  inputs=("$src/corpus/$name")
  [ -d "$src/regressions/$name" ] && inputs+=("$src/regressions/$name")
  start=$(date +%s)
  "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
    "$work" "${inputs[@]}" >"$log" 2>&1
  rc=$?
  elapsed=$(( $(date +%s) - start ))
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if [ $rc -eq 0 ]; then
    result="nothing found"
  else
    result="FINDING: $(ls -t "$build/findings/$name-"* 2>/dev/null | grep -v '\.log$' | head -1) (see $log)"
    status=1
  fi
  printf '%-10s %8s %10s  %s\n' "$name" "$elapsed" "${rate:-?}" "$result"
done
exit $status
