// The bytes of a source that is dear to read, kept aside as they are read
// once so that a second reading costs no more than a file's: the listing's
// second pass over an evidence file reads them instead of inflating every
// chunk again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/platform.h"
#include "trewint/list_mft.h"

namespace trewint {

// Whether keeping bytes is still worth it: once `kept` bytes are past
// `trial`, only while writing them has cost less time than reading them.
bool worth_keeping(uint64_t kept, uint64_t trial, double writing_seconds,
                   double reading_seconds);

class ScratchCopy : public KeptReading, private ByteSource {
 public:
  // Keeps the bytes in a scratch file in `folder`; when none can be made
  // there, keeps nothing.  `reading_seconds` tells how long the source has
  // spent reading so far: where writing the scratch file costs more (the
  // system's memory is slow to hand out), nothing more is kept, and the
  // second pass reads the source again.  The first `trial` bytes are kept
  // whatever they cost.
  ScratchCopy(const std::string& folder,
              std::function<double()> reading_seconds,
              uint64_t trial = 16u << 20);

  // When a part cannot be written (a full disk) or is not worth writing,
  // everything kept is dropped instead of the run failing.
  void keep(uint64_t offset, const unsigned char* bytes, size_t size) override;
  // The bytes kept, or nullptr when some were not.
  ByteSource* kept(uint64_t size) override;

 private:
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override;

  std::unique_ptr<common::ScratchFile> file_;
  std::function<double()> reading_seconds_;
  uint64_t trial_;
  std::atomic<bool> dropped_{false};
  std::atomic<uint64_t> kept_bytes_{0};
  std::atomic<uint64_t> writing_nanoseconds_{0};
  uint64_t size_ = 0;
};

}  // namespace trewint
