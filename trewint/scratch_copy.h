// The bytes of a source that is dear to read, kept aside as they are read
// once so that a second reading costs no more than a file's: the listing's
// second pass over an evidence file reads them instead of inflating every
// chunk again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/platform.h"
#include "trewint/mft_file.h"

namespace trewint {

class ScratchCopy : public ByteSource {
 public:
  // Keeps the bytes in a scratch file in `folder`; when none can be made
  // there, keeps nothing.
  explicit ScratchCopy(const std::string& folder);

  // Appends the next bytes.  When they cannot be written (a full disk),
  // drops everything kept instead of failing.
  void append(std::string_view bytes);
  // True while every byte handed to append() is kept.
  bool whole() const { return file_ != nullptr; }

  // The bytes kept; none when whole() is false.
  uint64_t size() const override { return file_ ? file_->size() : 0; }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override;

 private:
  std::unique_ptr<common::ScratchFile> file_;
};

}  // namespace trewint
