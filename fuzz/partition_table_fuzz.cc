// trewint's partition-table reader and source detection on arbitrary
// disks: every partition found lies inside the disk, in order of start,
// each start once; opening the disk either gives an MFT that reads whole or
// is refused with a message, and never reads outside the disk.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "common/errors.h"
#include "evidence/partition_table.h"
#include "fuzz/fuzz_check.h"
#include "ntfs/mft_file.h"
#include "trewint/open_source.h"

namespace {

class CheckedSource : public trewint::ByteSource {
 public:
  explicit CheckedSource(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override {
    FUZZ_CHECK(offset <= bytes_.size(),
               "read at " + std::to_string(offset) + " past the disk's end");
    const size_t n = std::min<uint64_t>(size, bytes_.size() - offset);
    std::copy_n(bytes_.data() + offset, n, buffer);
    return n;
  }

 private:
  std::string bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string disk(reinterpret_cast<const char*>(data), size);
  // The first byte, when there is one, stretches the disk with zeros so
  // that partitions with far starts can exist.
  if (!disk.empty()) {
    const size_t grow = static_cast<uint8_t>(disk[0]) * size_t{4096};
    disk.resize(disk.size() + grow, '\0');
  }
  CheckedSource source(disk);
  const auto parts = trewint::read_partitions(source);
  for (size_t i = 0; i < parts.size(); ++i) {
    FUZZ_CHECK(parts[i].size > 0 && parts[i].start < disk.size() &&
                   parts[i].size <= disk.size() - parts[i].start,
               "partition outside the disk");
    FUZZ_CHECK(i == 0 || parts[i - 1].start < parts[i].start, "order");
  }
  for (unsigned pick : {0u, 1u, 2u}) {
    try {
      trewint::OpenedMft opened = trewint::open_mft(
          std::make_unique<CheckedSource>(disk), "fuzz",
          pick ? std::optional<unsigned>(pick) : std::nullopt);
      FUZZ_CHECK(opened.layout.record_size >= 512, "record size");
      std::string all(static_cast<size_t>(
                          std::min<uint64_t>(opened.mft->size(), 64u << 20)),
                      '\0');
      opened.mft->read_at(0, all.data(), all.size());
    } catch (const common::InputError&) {
    }
  }
  return 0;
}
