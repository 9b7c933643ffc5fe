#!/usr/bin/env bash
# Runs tarrabel on the bundled example with the project's stand-in copying
# tool: once as it should go, once with the tool told to fail.  BIN is the
# folder that holds the built tarrabel and rawcopy_standin.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "${1:?usage: demo_tarrabel.sh BIN_DIR}" && pwd)"
work="$root/build/demo/tarrabel"
rm -rf "$work"
mkdir -p "$work"

source_file="$root/examples/MFT_C.bin"

cat > "$work/tarrabel.ini" <<INI
[rawcopy]
rawcopy_exe = ${bin//%/%%}/rawcopy_standin
file_name_path = ${source_file//%/%%}
output_dir = acquired MFT
output_name = MFT_C.bin
log_file = %(output_dir)s/acquisition.log
INI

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
