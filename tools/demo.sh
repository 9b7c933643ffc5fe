#!/usr/bin/env bash
# Runs the chain on the bundled example: tarrabel (with the project's
# stand-in copying tool) acquires examples/MFT_C.bin, trewint lists it,
# pennowick scans the listing.  Then trewint lists the same MFT straight
# from the volume it was copied off (examples/volume_C.tar.xz), keeping a
# copy of it, and again from an EWF evidence file of that volume
# (examples/volume_C.E01.tar.xz, made with ewfacquire); each is compared
# with the first.  BIN is the folder that holds the built tarrabel,
# rawcopy_standin, trewint and pennowick.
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

# Lists the MFT held in an image: unpacks ARCHIVE of examples/ into
# $work/FOLDER, lists IMAGE there with a copy of the MFT named COPY, and
# compares both with what the raw copy gave.
list_from_image() {
  local folder="$work/$1" archive="$2" image="$3" copy="$4" what="$5"
  mkdir -p "$folder"
  echo
  echo "== in $folder"
  echo "-- trewint: list the MFT from $image, $what"
  (cd "$folder" && cmake -E tar xf "$root/examples/$archive")
  printf '[Paths]\nmft_file = %s\nlisting_file = volume_C.csv\nmft_copy = %s\n' \
    "$image" "$copy" > "$folder/trewint.ini"
  (cd "$folder" && "$bin/trewint")
  cmake -E compare_files "$folder/volume_C.csv" "$work/MFT_C.csv"
  cmake -E compare_files "$folder/$copy" "$root/examples/MFT_C.bin"
  echo "The listing equals MFT_C.csv, and the copy examples/MFT_C.bin, byte for byte."
}

list_from_image volume volume_C.tar.xz volume_C.img "MFT_C from the volume.bin" \
  "the NTFS volume it was copied off"
list_from_image evidence volume_C.E01.tar.xz volume_C.E01 \
  "MFT_C from the evidence file.bin" "an EWF evidence file of that volume"

echo
"$root/tools/demo_tarrabel.sh" "$bin"
