// The bytes of a source that is dear to read, kept aside as they are read
// once so that a second reading costs no more than a file's: the listing's
// second pass over an evidence file reads them instead of inflating every
// chunk again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/platform.h"
#include "trewint/list_mft.h"

namespace trewint {

class ScratchCopy : public KeptReading, private ByteSource {
 public:
  // Keeps the bytes in a scratch file in `folder`; when none can be made
  // there, keeps nothing.
  explicit ScratchCopy(const std::string& folder);

  // When a part cannot be written (a full disk), everything kept is
  // dropped instead of the run failing.
  void keep(uint64_t offset, const unsigned char* bytes, size_t size) override;
  // The bytes kept, or nullptr when some were not.
  ByteSource* kept(uint64_t size) override;

 private:
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override;

  std::unique_ptr<common::ScratchFile> file_;
  std::atomic<bool> dropped_{false};
  uint64_t size_ = 0;
};

}  // namespace trewint
