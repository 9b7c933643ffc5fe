// Where a medium's bytes come from: a file or device, bytes in memory, or a
// window of another source.  Everything that reads evidence reads it
// through a ByteSource, so a reader never knows which container holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/platform.h"

namespace trewint {

// Bytes at offsets: a file, a device, an evidence file, or bytes in memory.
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

// Bytes [offset, offset + size) of another source, which it owns.
class SliceSource : public ByteSource {
 public:
  // `size` is cut to what `whole` holds past `offset`.
  SliceSource(std::unique_ptr<ByteSource> whole, uint64_t offset,
              uint64_t size);
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override;

 private:
  std::unique_ptr<ByteSource> whole_;
  uint64_t offset_;
  uint64_t size_;
};

}  // namespace trewint
