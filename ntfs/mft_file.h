// The MFT file: the record size and slot count that its record 0 gives,
// checked before anything else is read from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "evidence/byte_source.h"

namespace trewint {

struct MftLayout {
  uint32_t record_size = 0;
  uint64_t slots = 0;  // whole records in the file
};

// Reads record 0 and returns the layout it gives.  Throws
// common::InputError "'{name}' is not an MFT: {why}" when the file is
// shorter than one record, record 0 gives no record size (a power of two
// from 512 to 65536), is not readable, or is not the MFT's own record: a
// base record in use with a $FILE_NAME "$MFT" (its own, or one of an
// extension record of it among the first 1024 records).
MftLayout check_mft(ByteSource& source, const std::string& name);

}  // namespace trewint
