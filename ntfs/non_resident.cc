/*
 * Turns the attribute pieces of a non-resident value into one run list and reads bytes through it.
 * add_non_resident_piece appends runs and notes whether order was lost, sort_runs restores the
 * order, and read_non_resident relies on it for a binary search, so it refuses unsorted data.
 */
#include "ntfs/non_resident.h"

#include <algorithm>
#include <cstring>

#include "common/little_endian.h"

namespace trewint {
namespace {

constexpr size_t kNonResidentHeader = 64;

bool by_vcn(const Run& a, const Run& b) { return a.vcn < b.vcn; }

}  // namespace

bool add_non_resident_piece(const unsigned char* a, size_t length,
                            NonResidentData& data, std::string& why) {
  if (length < kNonResidentHeader) {
    why = "a non-resident attribute of " + std::to_string(length) + " bytes";
    return false;
  }
  const size_t pairs = common::load_u16(a + 0x20);
  if (pairs >= length) {
    why = "mapping pairs outside their attribute";
    return false;
  }
  const uint64_t first_vcn = common::load_u64(a + 0x10);
  // Marks where this piece's runs begin, both to drop them if decoding fails midway and to compare
  // them with the run before.
  const size_t before = data.runs.size();
  if (!decode_run_list(a + pairs, length - pairs, first_vcn, data.runs, why)) {
    data.runs.resize(before);
    return false;
  }
  // Only the join is compared: runs from VCN 3 and 5 followed by a piece from VCN 0 clear the
  // flag, as 0 < 5.
  if (before > 0 && before < data.runs.size() &&
      by_vcn(data.runs[before], data.runs[before - 1])) {
    data.sorted = false;
  }
  if (first_vcn == 0 && !data.sized) {
    data.sized = true;
    data.data_size = common::load_u64(a + 0x30);
    data.initialized_size =
        std::min(common::load_u64(a + 0x38), data.data_size);
  }
  return true;
}

void sort_runs(NonResidentData& data) {
  if (!data.sorted)
    std::stable_sort(data.runs.begin(), data.runs.end(), by_vcn);
  data.sorted = true;
}

bool read_non_resident(ByteSource& volume, uint32_t cluster_size,
                       const NonResidentData& data, uint64_t offset,
                       unsigned char* out, size_t size) {
  if (!data.sorted) return false;
  // Subtracting after the first test avoids the overflow that offset + size could have.
  if (offset > data.data_size || size > data.data_size - offset) return false;
  const uint64_t volume_clusters = volume.size() / cluster_size;
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    const uint64_t vcn = at / cluster_size;
    // The run that holds `vcn`: the last that starts at or before it.
    auto it =
        std::upper_bound(data.runs.begin(), data.runs.end(), vcn,
                         [](uint64_t v, const Run& r) { return v < r.vcn; });
    if (it == data.runs.begin()) return false;
    const Run& r = *(it - 1);
    if (vcn - r.vcn >= r.length) return false;
    // Bytes of the run from `at` on, without multiplying past 2^64.
    const uint64_t clusters_left = r.length - (vcn - r.vcn);
    const uint64_t left = size - done;
    // Takes what is left of the request or of the run, whichever is less. With 512-byte clusters,
    // 6 bytes wanted at 509 and one cluster left in the run, n is 512 - 509 = 3, and the next pass
    // finds the next run.
    const size_t n = static_cast<size_t>(
        clusters_left > left / cluster_size + 1
            ? left
            : std::min(left, clusters_left * cluster_size - at % cluster_size));
    size_t stored = 0;
    if (!r.sparse && at < data.initialized_size) {
      // The whole run must lie on the volume, even when only part of it is wanted.
      if (r.lcn >= volume_clusters || r.length > volume_clusters - r.lcn) {
        return false;
      }
      stored = static_cast<size_t>(
          std::min<uint64_t>(n, data.initialized_size - at));
      const uint64_t where = r.lcn * cluster_size + (at - r.vcn * cluster_size);
      if (volume.read_at(where, reinterpret_cast<char*>(out + done), stored) !=
          stored) {
        return false;
      }
    }
    std::memset(out + done + stored, 0, n - stored);
    done += n;
  }
  return true;
}

}  // namespace trewint
