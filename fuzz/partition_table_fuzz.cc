// trewint's partition-table reader and source detection on arbitrary
// disks: every partition found lies inside the disk, in order of start,
// each start once; opening the disk either gives an MFT that reads (at its
// start and end) or is refused with a message, and never reads outside the
// disk.  The disk is read where the input lies, never copied.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "evidence/partition_table.h"
#include "fuzz/fuzz_check.h"
#include "ntfs/mft_file.h"
#include "trewint/open_source.h"

namespace {

// The input, then `zeros` zero bytes, without a copy: the disk is read in
// place, so that an input costs what is read of it, not the disk's size.
class CheckedSource : public trewint::ByteSource {
 public:
  CheckedSource(std::string_view bytes, uint64_t zeros)
      : bytes_(bytes), size_(bytes.size() + zeros) {}
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override {
    FUZZ_CHECK(offset <= size_,
               "read at " + std::to_string(offset) + " past the disk's end");
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
    const size_t stored =
        offset < bytes_.size()
            ? static_cast<size_t>(std::min<uint64_t>(n, bytes_.size() - offset))
            : 0;
    std::copy_n(bytes_.data() + offset, stored, buffer);
    std::fill_n(buffer + stored, n - stored, '\0');
    return n;
  }

 private:
  std::string_view bytes_;
  uint64_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view disk(reinterpret_cast<const char*>(data), size);
  // The first byte, when there is one, stretches the disk with zeros so
  // that partitions with far starts can exist.
  const uint64_t grow =
      disk.empty() ? 0 : static_cast<uint8_t>(disk[0]) * uint64_t{4096};
  const uint64_t disk_size = disk.size() + grow;
  CheckedSource source(disk, grow);
  std::string note;
  const auto parts = trewint::read_partitions(source, &note);
  for (size_t i = 0; i < parts.size(); ++i) {
    FUZZ_CHECK(parts[i].size > 0 && parts[i].start < disk_size &&
                   parts[i].size <= disk_size - parts[i].start,
               "partition outside the disk");
    FUZZ_CHECK(i == 0 || parts[i - 1].start < parts[i].start, "order");
  }
  // The MFT found is read at its start and its end: a whole read of up to
  // the disk's size would cost more than the rest of the input.
  static std::string buffer(256u << 10, '\0');
  for (unsigned pick : {0u, 1u, 2u}) {
    try {
      trewint::OpenedMft opened = trewint::open_mft(
          std::make_unique<CheckedSource>(disk, grow), "fuzz",
          pick ? std::optional<unsigned>(pick) : std::nullopt);
      FUZZ_CHECK(opened.layout.record_size >= 512, "record size");
      const uint64_t mft = opened.mft->size();
      for (uint64_t at : {uint64_t{0}, mft - std::min<uint64_t>(mft, 4096)}) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(buffer.size(), mft - at));
        FUZZ_CHECK(opened.mft->read_at(at, buffer.data(), want) == want,
                   "short read inside the MFT");
      }
    } catch (const common::InputError&) {
    }
  }
  return 0;
}
