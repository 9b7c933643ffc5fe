/*
 * Turns the packed run list of an attribute into runs of clusters. One pass reads pair after pair,
 * checking the header byte, the room left, the length and the start before a run is appended, and
 * carries two sums: the next cluster of the data and the start of the last stored run. On failure
 * the runs decoded so far stay in the caller's vector.
 */
#include "ntfs/run_list.h"

namespace trewint {
namespace {

constexpr uint64_t kLimit = uint64_t{1} << 62;

// The `count` bytes at `p` as a little-endian number, sign-extended from
// the last byte when `is_signed`.
int64_t load_number(const unsigned char* p, unsigned count, bool is_signed) {
  uint64_t v = 0;
  for (unsigned i = 0; i < count; ++i) v |= uint64_t{p[i]} << (8 * i);
  // With all 8 bytes present there is nothing to extend, and a shift by 64 would be undefined. The
  // single byte 0xF6 becomes -10.
  if (is_signed && count < 8 && (p[count - 1] & 0x80)) {
    v |= ~uint64_t{0} << (8 * count);
  }
  return static_cast<int64_t>(v);
}

}  // namespace

bool decode_run_list(const unsigned char* bytes, size_t size,
                     uint64_t first_vcn, std::vector<Run>& runs,
                     std::string& why) {
  size_t at = 0;
  uint64_t vcn = first_vcn;
  int64_t lcn = 0;
  for (;;) {
    if (at >= size) {
      why = "the run list has no end";
      return false;
    }
    const uint8_t header = bytes[at];
    if (header == 0) return true;
    const unsigned length_bytes = header & 0x0F;
    const unsigned offset_bytes = header >> 4;
    if (length_bytes == 0 || length_bytes > 8 || offset_bytes > 8) {
      why = "run " + std::to_string(runs.size() + 1) +
            " has a bad header byte " + std::to_string(header);
      return false;
    }
    if (size - at - 1 < length_bytes + offset_bytes) {
      why = "the run list runs past its attribute";
      return false;
    }
    const int64_t length = load_number(bytes + at + 1, length_bytes, true);
    if (length <= 0) {
      why = "run " + std::to_string(runs.size() + 1) + " has a length of " +
            std::to_string(length) + " clusters";
      return false;
    }
    Run run;
    run.vcn = vcn;
    run.length = static_cast<uint64_t>(length);
    // Subtracting from the limit, once the length is known to fit, avoids a sum that could wrap.
    if (run.length > kLimit || vcn > kLimit - run.length) {
      why = "the runs pass 2^62 clusters";
      return false;
    }
    if (offset_bytes == 0) {
      // lcn is left alone, so the next step counts from the last stored run.
      run.sparse = true;
    } else {
      const int64_t step =
          load_number(bytes + at + 1 + length_bytes, offset_bytes, true);
      // Both stay within +-2^63 here, as lcn is kept in [0, 2^62].
      if ((step > 0 && static_cast<uint64_t>(step) > kLimit) ||
          (step < 0 && step < -static_cast<int64_t>(kLimit))) {
        why = "run " + std::to_string(runs.size() + 1) +
              " starts outside any volume";
        return false;
      }
      lcn += step;
      if (lcn < 0 || static_cast<uint64_t>(lcn) > kLimit) {
        why = "run " + std::to_string(runs.size() + 1) +
              " starts outside any volume";
        return false;
      }
      run.lcn = static_cast<uint64_t>(lcn);
    }
    runs.push_back(run);
    vcn += run.length;
    // Moves on by at least 2 bytes, as length_bytes is not 0 here.
    at += 1 + length_bytes + offset_bytes;
  }
}

}  // namespace trewint
