# Sourced by the demonstration scripts.
#
# write_tarrabel_ini WORK BIN SOURCE: writes WORK/tarrabel.ini, which has
# the stand-in copying tool in BIN copy SOURCE into "acquired MFT" and log
# the run there.  A % in a path is doubled, as the settings file wants it.
write_tarrabel_ini() {
  cat > "$1/tarrabel.ini" <<INI
[rawcopy]
rawcopy_exe = ${2//%/%%}/rawcopy_standin
file_name_path = ${3//%/%%}
output_dir = acquired MFT
output_name = MFT_C.bin
log_file = %(output_dir)s/acquisition.log
INI
}
