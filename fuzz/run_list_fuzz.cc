// trewint's run-list decoder and the volume reader on arbitrary run lists.
// The bytes are decoded as mapping pairs (runs counted, from VCN 0,
// lengths above zero, cluster numbers in range), then put as the run list
// of record 0's $DATA in a small volume whose MFT is then found and read
// whole: it either reads, with the bytes its runs give, or is refused with
// a message, never read outside the volume.  The volume is built once;
// each input makes only its record 0.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "fuzz/fuzz_check.h"
#include "ntfs/boot_sector.h"
#include "ntfs/mft_file.h"
#include "ntfs/record.h"
#include "ntfs/run_list.h"
#include "ntfs/testing/volume_builder.h"
#include "ntfs/volume_mft.h"

namespace {

// The volume around record 0, built once, and record 0 over it: an input
// costs the record it makes, not a whole volume.
class CheckedSource : public trewint::ByteSource {
 public:
  CheckedSource(const std::string& base, std::string record, uint64_t at)
      : base_(base), record_(std::move(record)), at_(at) {}
  uint64_t size() const override { return base_.size(); }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override {
    FUZZ_CHECK(offset <= base_.size() && size <= base_.size() - offset,
               "read of " + std::to_string(size) + " at " +
                   std::to_string(offset) + " outside the volume");
    std::copy_n(base_.data() + offset, size, buffer);
    // The part of the read that falls on record 0.
    const uint64_t end = offset + size;
    const uint64_t from = std::max(offset, at_);
    const uint64_t to = std::min<uint64_t>(end, at_ + record_.size());
    if (from < to) {
      std::copy_n(record_.data() + (from - at_), to - from,
                  buffer + (from - offset));
    }
    return size;
  }

 private:
  const std::string& base_;
  std::string record_;
  uint64_t at_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<trewint::Run> runs;
  std::string why;
  const bool ok = trewint::decode_run_list(data, size, 0, runs, why);
  FUZZ_CHECK(ok || !why.empty(), "refused without a reason");
  FUZZ_CHECK(runs.size() <= size / 2, "more runs than pairs");
  uint64_t vcn = 0;
  for (const trewint::Run& r : runs) {
    FUZZ_CHECK(r.vcn == vcn && r.length > 0, "runs not in order");
    FUZZ_CHECK(r.lcn <= uint64_t{1} << 62, "cluster out of range");
    vcn += r.length;
  }

  // The same bytes as record 0's run list in a volume of 64 clusters of
  // 4 KiB whose MFT is meant to lie at cluster 4.
  trewint::testing::TestVolume v;
  v.runs = {{0, 4, 4}};
  v.data_size = 4 * 4096;
  static const std::string base = trewint::testing::build_volume(v);
  static const trewint::BootSector boot = [] {
    trewint::BootSector b;
    std::string reason;
    FUZZ_CHECK(trewint::parse_boot_sector(
                   reinterpret_cast<const unsigned char*>(base.data()),
                   base.size(), b, reason),
               reason);
    return b;
  }();
  v.pairs.assign(reinterpret_cast<const char*>(data),
                 std::min<size_t>(size, 512));
  auto volume = std::make_unique<CheckedSource>(
      base, trewint::testing::mft_record_zero(v), 4 * 4096);
  try {
    const trewint::MftRuns found =
        trewint::find_mft_runs(*volume, boot, "fuzz");
    uint64_t bytes = 0;
    for (const trewint::Run& r : found.runs) {
      FUZZ_CHECK(!r.sparse && r.lcn + r.length <= boot.clusters(),
                 "a run outside the volume accepted");
      bytes += r.length * boot.cluster_size;
    }
    FUZZ_CHECK(bytes >= found.data_size, "runs short of the data");
    auto mft =
        trewint::mft_through_runs(std::move(volume), found, boot.cluster_size);
    std::string all(static_cast<size_t>(mft->size()), '\0');
    FUZZ_CHECK(mft->read_at(0, all.data(), all.size()) == all.size(),
               "short read");
  } catch (const common::InputError&) {
  }
  return 0;
}
