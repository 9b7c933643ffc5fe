// The MFT file as trewint reads it: bytes at offsets, and the record size
// and slot count that its record 0 gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/platform.h"

namespace trewint {

// Where the records come from: a file, or bytes in memory for the tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads up to `size` bytes at `offset`; fewer only at the end.  Threads
  // may call it at once.  Throws common::InputError on a read error.
  virtual size_t read_at(uint64_t offset, char* buffer, size_t size) = 0;
};

class FileSource : public ByteSource {
 public:
  // Throws common::InputError when the file cannot be opened (a folder
  // cannot) or its size cannot be told (a pipe).
  explicit FileSource(const std::string& path);
  // For a file whose size the system does not tell (a block device):
  // `size` bytes.  Throws common::InputError when it cannot be opened.
  FileSource(const std::string& path, uint64_t size);
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override;

 private:
  common::InputFile file_;
  uint64_t size_;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override;

 private:
  std::string_view bytes_;
};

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
