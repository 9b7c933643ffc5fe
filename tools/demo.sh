#!/usr/bin/env bash
# Runs the chain on the bundled example: tarrabel (with the project's
# stand-in copying tool) acquires examples/MFT_C.bin, trewint lists it,
# pennowick scans the listing.  Then trewint lists the same MFT straight
# from the volume it was copied off (examples/volume_C.tar.xz), keeping a
# copy of it, and again from an EWF evidence file of that volume
# (examples/volume_C.E01.tar.xz, made with ewfacquire); each is compared
# with the first.  BIN is the folder that
# holds the built tarrabel, rawcopy_standin, trewint and pennowick.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/demo_ini.sh"
bin="$(cd "${1:?usage: demo.sh BIN_DIR}" && pwd)"
work="$root/build/demo/example"
rm -rf "$work"
mkdir -p "$work"
cp "$root"/examples/trewint.ini "$root"/examples/pennowick.ini \
   "$root"/examples/keywords.txt "$work"/
source_file="$root/examples/MFT_C.bin"
write_tarrabel_ini "$work" "$bin" "$source_file"

echo "== in $work"
echo "-- tarrabel: acquire the MFT"
(cd "$work" && STANDIN_STDOUT='RawCopy stand-in: 1 file copied\n' "$bin/tarrabel")
echo "-- trewint: list it"
(cd "$work" && "$bin/trewint")
echo "-- pennowick: scan the listing"
(cd "$work" && "$bin/pennowick")
echo
echo "First rows of the listing:"
head -n 4 "$work/MFT_C.csv"
echo
echo "First hits:"
head -n 5 "$work/example_hits.txt"
echo
echo "Listing:     $work/MFT_C.csv"
echo "Hits file:   $work/example_hits.txt"
echo "Review page: $work/example_report.html (open it in a web browser)"

echo
volume="$work/volume"
mkdir -p "$volume"
echo "== in $volume"
echo "-- trewint: list the MFT straight from the NTFS volume image volume_C.img"
(cd "$volume" && cmake -E tar xf "$root/examples/volume_C.tar.xz")
cat > "$volume/trewint.ini" <<'INI'
[Paths]
mft_file = volume_C.img
listing_file = volume_C.csv
mft_copy = MFT_C from the volume.bin
INI
(cd "$volume" && "$bin/trewint")
cmake -E compare_files "$volume/volume_C.csv" "$work/MFT_C.csv"
cmake -E compare_files "$volume/MFT_C from the volume.bin" "$root/examples/MFT_C.bin"
echo "The listing equals MFT_C.csv, and the copy examples/MFT_C.bin, byte for byte."

echo
evidence="$work/evidence"
mkdir -p "$evidence"
echo "== in $evidence"
echo "-- trewint: list the MFT from volume_C.E01, an EWF evidence file of that volume"
(cd "$evidence" && cmake -E tar xf "$root/examples/volume_C.E01.tar.xz")
cat > "$evidence/trewint.ini" <<'INI'
[Paths]
mft_file = volume_C.E01
listing_file = volume_C.csv
mft_copy = MFT_C from the evidence file.bin
INI
(cd "$evidence" && "$bin/trewint")
cmake -E compare_files "$evidence/volume_C.csv" "$work/MFT_C.csv"
cmake -E compare_files "$evidence/MFT_C from the evidence file.bin" \
  "$root/examples/MFT_C.bin"
echo "The listing equals MFT_C.csv, and the copy examples/MFT_C.bin, byte for byte."

echo
"$root/tools/demo_tarrabel.sh" "$bin"
