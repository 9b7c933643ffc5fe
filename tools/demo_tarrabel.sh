#!/usr/bin/env bash
# Runs tarrabel on the bundled example with the project's stand-in copying
# tool: once as it should go, once with the tool told to fail.  BIN is the
# folder that holds the built tarrabel and rawcopy_standin.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/demo_ini.sh"
bin="$(cd "${1:?usage: demo_tarrabel.sh BIN_DIR}" && pwd)"
work="$root/build/demo/tarrabel"
rm -rf "$work"
mkdir -p "$work"

source_file="$root/examples/MFT_C.bin"
write_tarrabel_ini "$work" "$bin" "$source_file"

echo "== tarrabel, in $work"
echo "-- tarrabel.ini:"
cat "$work/tarrabel.ini"
echo "-- first run:"
(cd "$work" && STANDIN_STDOUT='RawCopy stand-in: 1 file copied\n' "$bin/tarrabel")
echo "-- second run, the tool failing:"
(cd "$work" && STANDIN_STDERR='Error: the volume could not be locked\n' \
   STANDIN_EXIT=2 "$bin/tarrabel")
echo "-- the run log, $work/acquired MFT/acquisition.log:"
cat "$work/acquired MFT/acquisition.log"
if cmp -s "$source_file" "$work/acquired MFT/MFT_C.bin"; then
  echo "-- the copy matches $source_file"
fi
