// The bytes of a source that is dear to read, kept aside as they are read
// once so that reading them again costs no more than reading a file: the
// listing's second pass over an evidence file reads them instead of
// inflating every chunk again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/platform.h"
#include "evidence/kept_reading.h"

namespace trewint {

// Whether keeping bytes is worth it: writing them, and reading them back
// (about a third of that again), must cost less than reading them from the
// source once more.
bool worth_keeping(double writing_seconds, double reading_seconds);

class ScratchCopy : public KeptReading, private ByteSource {
 public:
  // Keeps the parts of `source` it is handed in a scratch file in `folder`;
  // when none can be made there, keeps nothing.  `reading_seconds` tells how
  // long `source` has spent reading so far.  Every `stretch` bytes the cost
  // of writing them is weighed against that of reading them: once writing
  // is the dearer (a system slow to hand out fresh memory), or a write
  // fails (a full disk), nothing more is kept.
  ScratchCopy(const std::string& folder, ByteSource& source,
              std::function<double()> reading_seconds,
              uint64_t stretch = 32u << 20);

  void keep(uint64_t offset, const unsigned char* bytes, size_t size) override;
  // The first `size` bytes of the source: the parts kept read from the
  // scratch file, the others from the source again.  nullptr when nothing
  // was kept.
  ByteSource* kept(uint64_t size) override;

 private:
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override;

  std::unique_ptr<common::ScratchFile> file_;
  ByteSource& source_;
  std::function<double()> reading_seconds_;
  const uint64_t stretch_;
  uint64_t size_ = 0;

  std::mutex mutex_;
  std::map<uint64_t, uint64_t> parts_;  // kept: first byte -> end
  bool stopped_ = false;
  // The stretch being weighed: bytes written, the time that took, and how
  // long the source had spent reading when it began.
  uint64_t stretch_bytes_ = 0;
  double stretch_writing_ = 0;
  double stretch_reading_from_ = 0;
};

}  // namespace trewint
