#!/usr/bin/env bash
# Runs both programs on the bundled example; BIN is the folder that holds
# the built pennowick, tarrabel and rawcopy_standin.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "$1" && pwd)"
work="$root/build/demo/example"
rm -rf "$work"
mkdir -p "$work"
cp "$root"/examples/mft_listing.csv "$root"/examples/keywords.txt \
   "$root"/examples/pennowick.ini "$work"/

echo "== pennowick, in $work"
(cd "$work" && "$bin/pennowick")
echo
echo "First hits:"
head -n 5 "$work/example_hits.txt"
echo
echo "Hits file:   $work/example_hits.txt"
echo "Review page: $work/example_report.html (open it in a web browser)"

echo
"$root/tools/demo_tarrabel.sh" "$bin"
