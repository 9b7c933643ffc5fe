#include "pennowick/keyword_search.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "common/cpu.h"
#include "common/text.h"
#include "common/unicode.h"
#include "pennowick/hash_filter.h"
#include "pennowick/keyword_table.h"
#include "pennowick/nibble_filter.h"
#include "pennowick/pair_filter.h"
#include "pennowick/prefix_hash_filter.h"

namespace pennowick {
namespace {

// The automatic choice: byte pairs up to this many ASCII keywords, nibble
// tables up to this many keywords, hashed windows up to this many.
constexpr size_t kMaxPairKeywords = 4;
constexpr size_t kMaxNibbleKeywords = 40;
constexpr size_t kMaxHashedWindowKeywords = 256;

inline unsigned char fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c;
}
inline char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}

// The (up to) four bytes at t[at], zeros past n, with the 0x20 bit set in
// each: ASCII letters then compare without regard to case (and some other
// bytes collide, which the exact comparison after the filter sorts out).
inline uint32_t window(const unsigned char* t, size_t n, size_t at) {
  uint32_t w = 0;
  if (at + 4 <= n) {
    std::memcpy(&w, t + at, 4);
  } else {
    for (size_t i = 0; at + i < n; ++i) w |= uint32_t{t[at + i]} << (8 * i);
  }
  return w | 0x20202020u;
}

size_t count_code_points(const unsigned char* t, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) count += (t[i] & 0xC0) != 0x80;
  return count;
}

size_t first_high_byte(const unsigned char* t, size_t n) {
  size_t i = 0;
#ifdef COMMON_HAVE_SSE2
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(x));
    if (m) return i + static_cast<size_t>(std::countr_zero(m));
  }
#endif
  for (; i < n; ++i) {
    if (t[i] >= 0x80) return i;
  }
  return n;
}

// Whether lower-casing leaves every character of t[from, n) (well-formed
// UTF-8) that is not ASCII as it is: the text then lower-cases to itself
// but for its ASCII capitals, code point for code point.  U+0130 is the one
// character that lower-cases to two, and capital sigma's form depends on
// its neighbours; neither is its own simple lower case.
bool lowers_to_itself(const unsigned char* t, size_t from, size_t n) {
  for (size_t i = common::skip_ascii(t, from, n); i < n;
       i = common::skip_ascii(t, i, n)) {
    char32_t c;
    if (t[i] < 0xE0) {
      c = (char32_t{t[i] & 0x1Fu} << 6) | (t[i + 1] & 0x3Fu);
      i += 2;
    } else if (t[i] < 0xF0) {
      c = (char32_t{t[i] & 0x0Fu} << 12) | (char32_t{t[i + 1] & 0x3Fu} << 6) |
          (t[i + 2] & 0x3Fu);
      i += 3;
    } else {
      c = (char32_t{t[i] & 0x07u} << 18) | (char32_t{t[i + 1] & 0x3Fu} << 12) |
          (char32_t{t[i + 2] & 0x3Fu} << 6) | (t[i + 3] & 0x3Fu);
      i += 4;
    }
    if (c == 0x0130 || common::simple_lower(c) != c) return false;
  }
  return true;
}

// The characters whose lower-case forms hold one of `chars` (sorted, none
// ASCII): those that map to one alone, and the capital sigma for the final
// sigma.
std::vector<char32_t> lowering_to(const std::vector<char32_t>& chars) {
  // No character above U+1FFFF has a case mapping.  One pass over them is
  // quicker than a table of them all, for the few keywords that need it.
  std::vector<char32_t> from;
  if (chars.empty()) return from;
  for (char32_t x = 0x80; x < 0x20000; ++x) {
    if (x >= 0xD800 && x < 0xE000) continue;
    if (std::binary_search(chars.begin(), chars.end(),
                           common::simple_lower(x))) {
      from.push_back(x);
    }
  }
  if (std::binary_search(chars.begin(), chars.end(), char32_t{0x03C2})) {
    from.push_back(0x03A3);
  }
  return from;
}

// The hash of the first `len` bytes at t (8, 12 or 16, all readable), with
// the 0x20 bit set in each, and of `len`: its bit in KeywordTable's
// fingerprints.
inline uint32_t fingerprint(const unsigned char* t, size_t len, int bits) {
  constexpr uint64_t kFold = 0x2020202020202020ull;
  uint64_t a, b = len;
  std::memcpy(&a, t, 8);
  if (len == 12) {
    uint32_t w;
    std::memcpy(&w, t + 8, 4);
    b += uint64_t{w | 0x20202020u} << 8;
  } else if (len == 16) {
    std::memcpy(&b, t + 8, 8);
    b |= kFold;
  }
  uint64_t h = ((a | kFold) * 0x9E3779B97F4A7C15ull) ^
               ((b + len) * 0xC2B2AE3D27D4EB4Full);
  return static_cast<uint32_t>(h >> (64 - bits));
}

// The bit of fingerprint_lengths_ for `len`.
inline uint8_t fingerprint_bit(size_t len) {
  return static_cast<uint8_t>(len == 8 ? 1 : len == 12 ? 2 : 4);
}

// The fingerprint length of a pattern of `size` bytes, or 0 (not long).
inline size_t fingerprint_length(size_t size) {
  static_assert(KeywordTable::kLongBytes == 8);
  return size >= 16 ? 16 : size >= 12 ? 12 : size >= 8 ? 8 : 0;
}

// Up to eight bytes at t (`available` of them readable), the first in the
// highest byte, zeros past the end: numbers that compare as the bytes do,
// or equal (see best_in_bucket).
inline uint64_t sort_key(const unsigned char* t, size_t available) {
  uint64_t key = 0;
  const size_t n = std::min<size_t>(available, 8);
  for (size_t i = 0; i < n; ++i) key |= uint64_t{t[i]} << (56 - 8 * i);
  return key;
}

// The same of the folded bytes (ASCII capitals as small letters).
inline uint64_t folded_sort_key(const unsigned char* t, size_t available) {
  if (available >= 8) {
    uint64_t x;
    std::memcpy(&x, t, 8);
    if constexpr (std::endian::native == std::endian::little) {
      x = __builtin_bswap64(x);
    }
    // The 0x20 bit set in the bytes from 'A' to 'Z', eight at a time.
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t low = x & (0x7F * kOnes);
    const uint64_t upper = (low + (0x80 - 'A') * kOnes) &
                           ~(low + (0x80 - 'Z' - 1) * kOnes) & ~x &
                           (0x80 * kOnes);
    return x | (upper >> 2);
  }
  uint64_t key = 0;
  for (size_t i = 0; i < available; ++i) {
    key |= uint64_t{fold(t[i])} << (56 - 8 * i);
  }
  return key;
}

// The first `length` bytes (at most 16) of the keys of 16 bytes k0, k1.
inline void mask_keys(size_t length, uint64_t& k0, uint64_t& k1) {
  if (length < 8) k0 &= ~(~uint64_t{0} >> (8 * length));
  if (length <= 8) {
    k1 = 0;
  } else if (length < 16) {
    k1 &= ~(~uint64_t{0} >> (8 * (length - 8)));
  }
}

// The hash of a run's shared bytes (their keys masked to `length`).
inline uint64_t run_hash(uint64_t k0, uint64_t k1, size_t length) {
  return (k0 * 0x9E3779B97F4A7C15ull) ^ ((k1 + length) * 0xC2B2AE3D27D4EB4Full);
}

inline uint32_t run_check(uint64_t hash, size_t length) {
  return (static_cast<uint32_t>(hash) & ~uint32_t{0xFF}) |
         static_cast<uint32_t>(length);
}

// The run of `table` whose members share the first `length` bytes of the
// text with keys key0, key1 (at least `length` bytes of it), or null.
inline const PrefixTable::Run* find_run(const PrefixTable& table, size_t length,
                                        uint64_t key0, uint64_t key1) {
  uint64_t k0 = key0, k1 = key1;
  mask_keys(length, k0, k1);
  const uint64_t hash = run_hash(k0, k1, length);
  const uint32_t check = run_check(hash, length);
  const size_t mask = table.runs.size() - 1;
  for (size_t slot = static_cast<size_t>(hash >> table.run_shift);;
       slot = (slot + 1) & mask) {
    const PrefixTable::Run& run = table.runs[slot];
    if (run.end == 0) return nullptr;
    if (run.check != check) continue;
    const PrefixTable::Member& first = table.members[run.begin];
    uint64_t m0 = first.key[0], m1 = first.key[1];
    mask_keys(length, m0, m1);
    if (m0 == k0 && m1 == k1) return &run;
  }
}

uint32_t pack_utf8(const unsigned char* t, size_t len) {
  uint32_t v = 0;
  for (size_t i = 0; i < len; ++i) v = (v << 8) | t[i];
  return v;
}

}  // namespace

namespace {

// Fills table.runs for the buckets of `indexed_from` members or more (see
// PrefixTable::Run).
void index_runs(PrefixTable& table, uint32_t indexed_from) {
  using Run = PrefixTable::Run;
  auto size = [&](uint32_t j) { return table.members[j].size; };
  table.indexed_from = indexed_from;
  struct Found {
    size_t length;  // of the bytes the run's members share
    uint32_t begin, end;
  };
  std::vector<Found> found;
  // Whether members a and b share their first `length` bytes (both have as
  // many).
  auto same_start = [&](uint32_t a, uint32_t b, size_t length) {
    uint64_t a0 = table.members[a].key[0], a1 = table.members[a].key[1];
    uint64_t b0 = table.members[b].key[0], b1 = table.members[b].key[1];
    mask_keys(length, a0, a1);
    mask_keys(length, b0, b1);
    return a0 == b0 && a1 == b1;
  };
  // The runs of `length` bytes in members [begin, end), which share their
  // first length - 4 bytes, and those within the big ones.  Members that
  // start alike are next to one another: any member sorted between two
  // that start with the same bytes starts with them too.
  auto add_runs = [&](auto& self, uint32_t begin, uint32_t end,
                      size_t length) -> void {
    for (uint32_t j = begin; j < end;) {
      if (size(j) < length) {
        ++j;
        continue;
      }
      uint32_t k = j + 1;
      while (k < end && size(k) >= length && same_start(j, k, length)) ++k;
      found.push_back(Found{length, j, k});
      if (length < 16 && k - j >= indexed_from) self(self, j, k, length + 4);
      j = k;
    }
  };
  const size_t buckets = table.first.size() - 1;
  for (size_t h = 0; h < buckets; ++h) {
    const uint32_t begin = table.first[h], end = table.first[h + 1];
    if (end - begin < indexed_from) continue;
    for (uint32_t j = begin; j < end; ++j) {
      if (size(j) < 8) {
        found.push_back(Found{size(j), j, j + 1});
        table.short_lengths |= static_cast<uint8_t>(1u << size(j));
      }
    }
    add_runs(add_runs, begin, end, 8);
  }
  if (found.empty()) return;
  int bits = 4;
  while ((size_t{1} << bits) < 2 * found.size()) ++bits;
  table.run_shift = 64 - bits;
  table.runs.assign(size_t{1} << bits, Run{});
  const size_t mask = table.runs.size() - 1;
  for (const Found& f : found) {
    uint64_t k0 = table.members[f.begin].key[0];
    uint64_t k1 = table.members[f.begin].key[1];
    mask_keys(f.length, k0, k1);
    const uint64_t hash = run_hash(k0, k1, f.length);
    size_t slot = static_cast<size_t>(hash >> table.run_shift);
    while (table.runs[slot].end != 0) slot = (slot + 1) & mask;
    table.runs[slot] = Run{run_check(hash, f.length), f.begin, f.end};
  }
}

}  // namespace

KeywordTable::KeywordTable(const std::vector<std::string>& keywords,
                           uint32_t indexed_from) {
  patterns_.reserve(keywords.size());
  // A keyword equal to an earlier one (once lower-cased) never wins: the
  // patterns so far, by a hash of their bytes, in open addressing.
  size_t slots = 16;
  while (slots < 2 * keywords.size()) slots *= 2;
  std::vector<uint32_t> seen(slots, kNone);
  std::vector<uint32_t> seen_hash(slots);
  for (size_t k = 0; k < keywords.size(); ++k) {
    const std::string& keyword = keywords[k];
    Pattern p{std::string(), k, 0, true};
    for (char c : keyword) p.ascii = p.ascii && (c & 0x80) == 0;
    if (p.ascii) {
      // Lower-casing ASCII text is folding its capitals.
      p.bytes = keyword;
      for (char& c : p.bytes) c = static_cast<char>(fold(c));
      p.length = p.bytes.size();
    } else {
      std::u32string lower = common::to_lower(common::decode_utf8(keyword));
      p.bytes = common::encode_utf8(lower);
      p.length = lower.size();
      p.ascii = p.bytes.size() == p.length;
    }
    if (p.bytes.empty()) continue;
    const uint64_t full = std::hash<std::string_view>()(p.bytes);
    const uint32_t h = static_cast<uint32_t>(full >> 32);
    size_t slot = static_cast<size_t>(full) & (slots - 1);
    bool repeat = false;
    for (; seen[slot] != kNone; slot = (slot + 1) & (slots - 1)) {
      if (seen_hash[slot] == h && patterns_[seen[slot]].bytes == p.bytes) {
        repeat = true;
        break;
      }
    }
    if (repeat) continue;
    seen[slot] = static_cast<uint32_t>(patterns_.size());
    seen_hash[slot] = h;
    any_high_byte_special_ = any_high_byte_special_ || !p.ascii;
    patterns_.push_back(std::move(p));
  }
  seen = {};
  seen_hash = {};
  patterns_.shrink_to_fit();

  // About 32 bits a pattern, so that a long list does not fill it; a bit
  // table, so that it stays in the caches beside the buckets.
  fingerprint_bits_ = kHashBits;
  while (fingerprint_bits_ < 27 &&
         (size_t{1} << fingerprint_bits_) < 32 * patterns_.size()) {
    ++fingerprint_bits_;
  }
  fingerprints_.assign((size_t{1} << fingerprint_bits_) / 64, 0);
  for (const Pattern& p : patterns_) {
    if (size_t len = fingerprint_length(p.bytes.size())) {
      const uint32_t h =
          fingerprint(reinterpret_cast<const unsigned char*>(p.bytes.data()),
                      len, fingerprint_bits_);
      fingerprints_[h / 64] |= uint64_t{1} << (h % 64);
      fingerprint_lengths_ |= fingerprint_bit(len);
    }
  }

  // One prefix table per prefix length that occurs.
  for (size_t len = 1; len <= 4; ++len) {
    std::vector<uint32_t> numbers;
    for (size_t i = 0; i < patterns_.size(); ++i) {
      if (std::min<size_t>(patterns_[i].bytes.size(), 4) == len) {
        numbers.push_back(static_cast<uint32_t>(i));
      }
    }
    if (numbers.empty()) continue;
    PrefixTable table;
    table.prefix_mask = len == 4 ? 0xFFFFFFFFu : (1u << (8 * len)) - 1;
    const size_t size = size_t{1} << kHashBits;
    table.hit.assign(size, 0);
    table.long_only.assign(size, 1);
    table.first.assign(size + 1, 0);
    std::vector<uint32_t> hashes;
    hashes.reserve(numbers.size());
    for (uint32_t i : numbers) {
      const std::string& b = patterns_[i].bytes;
      uint32_t key = window(reinterpret_cast<const unsigned char*>(b.data()),
                            b.size(), 0) &
                     table.prefix_mask;
      uint32_t h = hash_key(key);
      hashes.push_back(h);
      table.hit[h] = 1;
      if (b.size() < kLongBytes) table.long_only[h] = 0;
      ++table.first[h + 1];
    }
    for (size_t h = 0; h < size; ++h) table.first[h + 1] += table.first[h];
    table.members.resize(numbers.size());
    std::vector<uint32_t> fill(table.first.begin(), table.first.end() - 1);
    for (size_t j = 0; j < numbers.size(); ++j) {
      PrefixTable::Member& m = table.members[fill[hashes[j]]++];
      const std::string& b = patterns_[numbers[j]].bytes;
      const auto* bytes = reinterpret_cast<const unsigned char*>(b.data());
      m.pattern = numbers[j];
      m.size = static_cast<uint32_t>(b.size());
      m.tail = 0;
      m.key[0] = sort_key(bytes, b.size());
      m.key[1] = b.size() > 8 ? sort_key(bytes + 8, b.size() - 8) : 0;
    }
    numbers = {};
    hashes = {};
    fill = {};
    // Keys that differ order as the bytes do; equal ones need the bytes.
    auto before = [&](const PrefixTable::Member& a,
                      const PrefixTable::Member& b) {
      if (a.key[0] != b.key[0]) return a.key[0] < b.key[0];
      if (a.key[1] != b.key[1]) return a.key[1] < b.key[1];
      return patterns_[a.pattern].bytes < patterns_[b.pattern].bytes;
    };
    std::vector<uint32_t> stack;  // members that are prefixes of the next
    for (size_t h = 0; h < size; ++h) {
      const uint32_t begin = table.first[h], end = table.first[h + 1];
      if (begin == end) continue;
      std::sort(table.members.begin() + begin, table.members.begin() + end,
                before);
      stack.clear();
      for (uint32_t j = begin; j < end; ++j) {
        PrefixTable::Member& m = table.members[j];
        const std::string& b = patterns_[m.pattern].bytes;
        while (!stack.empty() &&
               !b.starts_with(
                   patterns_[table.members[stack.back()].pattern].bytes)) {
          stack.pop_back();
        }
        m.parent = stack.empty() ? PrefixTable::kNoMember : stack.back();
        m.chain_best = m.pattern;
        m.chain_best_ascii =
            patterns_[m.pattern].ascii ? m.pattern : PrefixTable::kNoMember;
        if (!stack.empty()) {
          const PrefixTable::Member& up = table.members[stack.back()];
          m.chain_best = std::min(m.chain_best, up.chain_best);
          m.chain_best_ascii =
              std::min(m.chain_best_ascii, up.chain_best_ascii);
        }
        stack.push_back(j);
      }
    }
    // The bytes of the members past their 16th, in their order.
    for (PrefixTable::Member& m : table.members) {
      const std::string& b = patterns_[m.pattern].bytes;
      if (b.size() <= 16) continue;
      m.tail = static_cast<uint32_t>(table.tails.size());
      table.tails.insert(table.tails.end(), b.begin() + 16, b.end());
    }
    table.tails.shrink_to_fit();
    if (len == 4) {
      index_runs(table, indexed_from);
    }
    tables_.push_back(std::move(table));
  }
}

bool KeywordTable::may_start_long(const unsigned char* t, size_t n,
                                  size_t at) const {
  const size_t available = n - at;
  for (size_t len = 8; len <= 16; len += 4) {
    const uint8_t bit = fingerprint_bit(len);
    if ((fingerprint_lengths_ & bit) && available >= len) {
      const uint32_t h = fingerprint(t + at, len, fingerprint_bits_);
      if ((fingerprints_[h / 64] >> (h % 64)) & 1) return true;
    }
  }
  return false;
}

uint32_t KeywordTable::best_in_bucket(const PrefixTable& table, uint32_t h,
                                      const unsigned char* t, size_t n,
                                      size_t at, bool ascii_only) const {
  const unsigned char* text = t + at;
  const size_t available = n - at;
  const uint64_t key0 = folded_sort_key(text, available);
  const uint64_t key1 =
      available > 8 ? folded_sort_key(text + 8, available - 8) : 0;
  // How a member's bytes compare with the text: below (or a prefix of it)
  // or not, and the length of their common prefix.  The keys tell it but
  // for members of more than 16 bytes that start with the text's 16.
  auto compare = [&](const PrefixTable::Member& m, size_t& common) {
    const size_t limit = std::min<size_t>(m.size, available);
    size_t i = 16;
    if (uint64_t x = m.key[0] ^ key0) {
      i = static_cast<size_t>(std::countl_zero(x)) / 8;
    } else if (uint64_t y = m.key[1] ^ key1) {
      i = 8 + static_cast<size_t>(std::countl_zero(y)) / 8;
    }
    if (i < limit && i < 16) {
      common = i;
      return m.key[0] != key0 ? m.key[0] < key0 : m.key[1] < key1;
    }
    if (limit <= 16) {
      common = limit;
      return limit == m.size;  // a prefix of the text
    }
    // The member's bytes from the 16th on.
    const unsigned char* tail = table.tails.data() + m.tail;
    while (i < limit && fold(text[i]) == tail[i - 16]) ++i;
    common = i;
    if (i == m.size) return true;
    return i < limit && tail[i - 16] < fold(text[i]);
  };
  // The last member not above the text: the members that occur are it or
  // prefixes of it (any member between a prefix of the text and the text
  // starts with that prefix).  The keys of the first 16 bytes settle most
  // steps: a member whose key is below the text's is below the text or a
  // prefix of it, one whose key is above is above; only equal keys (zeros
  // in the text, or the same 16 bytes) need the bytes compared.
  auto chain = [&](uint32_t j) {
    return ascii_only ? table.members[j].chain_best_ascii
                      : table.members[j].chain_best;
  };
  // The members searched, [begin, hi): the bucket, or in a big one the
  // run of those that start with as many of the text's bytes as the runs
  // tell.  Those after the run do not occur, nor are any of them below the
  // text.
  uint32_t begin = table.first[h], hi = table.first[h + 1];
  if (hi - begin >= table.indexed_from && available >= 8) {
    const PrefixTable::Run* run = find_run(table, 8, key0, key1);
    if (run == nullptr) {
      // No member starts with the text's first eight bytes: those that
      // occur are shorter, each a prefix of the next, and the longest
      // brings the others in its chain.
      if (table.long_only[h]) return kNone;
      for (size_t len = 7; len >= 4; --len) {
        if (!((table.short_lengths >> len) & 1)) continue;
        if (const auto* s = find_run(table, len, key0, key1)) {
          return chain(s->begin);
        }
      }
      return kNone;
    }
    for (size_t len = 12;; len += 4) {
      begin = run->begin;
      hi = run->end;
      if (len > 16 || available < len || hi - begin < table.indexed_from) {
        break;
      }
      run = find_run(table, len, key0, key1);
      if (run == nullptr) break;
    }
  }
  uint32_t lo = begin;
  size_t common = 0;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const PrefixTable::Member& m = table.members[mid];
    bool below;
    if (m.key[0] != key0) {
      below = m.key[0] < key0;
    } else if (m.key[1] != key1) {
      below = m.key[1] < key1;
    } else {
      below = compare(m, common);
    }
    if (below) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == begin) {
    // The first member is above the text: those that occur are the ones
    // it starts with, shorter than the bytes its run shares with the text
    // (none, for the first of a bucket).
    const uint32_t up = table.members[begin].parent;
    return up == PrefixTable::kNoMember ? kNone : chain(up);
  }
  uint32_t j = lo - 1;
  compare(table.members[j], common);
  while (j != PrefixTable::kNoMember && table.members[j].size > common) {
    j = table.members[j].parent;
  }
  if (j == PrefixTable::kNoMember) return kNone;
  return chain(j);
}

uint32_t KeywordTable::best_index_at(const unsigned char* t, size_t n,
                                     size_t at, size_t limit,
                                     bool ascii_only) const {
  uint32_t best = kNone;
  const uint32_t w = window(t, n, at);
  int long_may_start = -1;  // not yet looked up
  for (const PrefixTable& table : tables_) {
    uint32_t h = hash_key(w & table.prefix_mask);
    if (!table.hit[h]) continue;
    // Without long keywords no bucket holds long ones only, and long_only
    // is not read.
    if (fingerprint_lengths_ != 0 && table.long_only[h]) {
      if (long_may_start < 0) long_may_start = may_start_long(t, n, at);
      if (!long_may_start) continue;
    }
    best = std::min(best, best_in_bucket(table, h, t, n, at, ascii_only));
  }
  return best < limit ? best : kNone;
}

uint32_t KeywordTable::prefix_mask16(const unsigned char* t) const {
  uint32_t m = 0;
  for (const PrefixTable& table : tables_) {
    const uint8_t* hit = table.hit.data();
    if (table.prefix_mask == 0xFFFFFFFFu &&
        std::endian::native == std::endian::little) {
      m |= window_hits16(t, hit);
    } else if (table.prefix_mask == 0xFFFFFFFFu) {
      for (size_t k = 0; k < 16; ++k) {
        uint32_t w;
        std::memcpy(&w, t + k, 4);
        m |= uint32_t{hit[hash_key(w | 0x20202020u)]} << k;
      }
    } else {
      for (size_t k = 0; k < 16; ++k) {
        uint32_t w;
        std::memcpy(&w, t + k, 4);
        m |= uint32_t{hit[hash_key((w | 0x20202020u) & table.prefix_mask)]}
             << k;
      }
    }
  }
  return m;
}

std::optional<size_t> KeywordTable::first_in_nonzero_mask(
    const unsigned char* t, size_t n, size_t at, uint32_t m,
    uint32_t special) const {
  for (; m != 0; m &= m - 1) {
    size_t k = static_cast<size_t>(std::countr_zero(m));
    if ((special >> k) & 1) return at + k;
    if (best_index_at(t, n, at + k, kNone) != kNone) return at + k;
  }
  return std::nullopt;
}

size_t KeywordTable::next_bytewise(const unsigned char* t, size_t at,
                                   size_t n) const {
  for (; at < n; ++at) {
    if (is_special(t[at]) || best_index_at(t, n, at, kNone) != kNone) {
      return at;
    }
  }
  return n;
}

const char* filter_name(CandidateFilter filter) {
  switch (filter) {
    case CandidateFilter::kAutomatic:
      return "automatic";
    case CandidateFilter::kBytePairs:
      return "byte pairs";
    case CandidateFilter::kHashedWindows:
      return "hashed windows";
    case CandidateFilter::kNibbleTables:
      return "nibble tables";
    case CandidateFilter::kPrefixHashes:
      return "prefix hashes";
  }
  return "?";
}

struct KeywordSearch::Compiled {
  Compiled(const std::vector<std::string>& keywords, CandidateFilter asked);

  // The place of the keyword first in the list, and first in the text among
  // its places, that occurs in t[from, n) with ASCII folding.
  struct Found {
    uint32_t pattern;
    size_t at;
  };
  std::optional<Found> scan_folded(const unsigned char* t, size_t n,
                                   size_t from, bool ascii_only) const;
  // Takes the keywords at places at + k, for bit k of `m`, into `found`
  // when they come before `limit` in the list; true once keyword 0 is in.
  bool best_in_mask(const unsigned char* t, size_t n, size_t at, uint32_t m,
                    bool ascii_only, std::optional<Found>& found,
                    size_t& limit) const;
  bool may_hold_non_ascii_keyword(const unsigned char* t, size_t from,
                                  size_t n) const;
  // Whether an ASCII keyword occurs in the lower-cased `line`, which holds
  // U+0130 or U+212A (from byte `high` on, the first that is not ASCII).
  // Those two are the only characters whose lower-case forms hold ASCII
  // letters, and no other character's form is ASCII: so the line with them
  // replaced by their forms, searched with ASCII folding, answers without
  // lower-casing the rest.
  bool may_hold_ascii_keyword(std::string_view line, size_t high,
                              Scratch& scratch) const;

  KeywordTable table;
  CandidateFilter kind;
  std::variant<PairFilter, HashFilter, NibbleFilter, PrefixHashFilter> filter;

  // Which lines with bytes >= 0x80 are lower-cased in full, when some
  // keyword is not ASCII: for each such keyword, the line as read must hold
  // a character whose lower-case form is the keyword's first character
  // that is not ASCII.  These are those characters, in UTF-8 packed into a
  // number, sorted; `trigger_leads` marks their first bytes.  When a
  // keyword's such character is one the rule cannot serve (U+0307, which
  // U+0130 brings in), every line with such bytes is.
  std::vector<uint32_t> triggers;
  bool trigger_leads[256] = {};
  bool lower_every_non_ascii_line = false;
};

namespace {

CandidateFilter automatic_filter(const KeywordTable& table) {
  size_t ascii = 0;
  for (const Pattern& p : table.patterns()) ascii += p.ascii;
  if (ascii <= kMaxPairKeywords) return CandidateFilter::kBytePairs;
  if (table.patterns().size() <= kMaxNibbleKeywords &&
      NibbleFilter::serves(table)) {
    return CandidateFilter::kNibbleTables;
  }
  if (table.patterns().size() > kMaxHashedWindowKeywords) {
    return CandidateFilter::kPrefixHashes;
  }
  return CandidateFilter::kHashedWindows;
}

}  // namespace

KeywordSearch::Compiled::Compiled(const std::vector<std::string>& keywords,
                                  CandidateFilter asked)
    : table(keywords),
      kind(asked == CandidateFilter::kAutomatic ? automatic_filter(table)
                                                : asked),
      filter(std::in_place_type<HashFilter>, table) {
  switch (kind) {
    case CandidateFilter::kBytePairs:
      filter.emplace<PairFilter>(table);
      break;
    case CandidateFilter::kNibbleTables:
      if (!NibbleFilter::serves(table)) {
        throw std::invalid_argument(
            "the nibble-table filter cannot serve these keywords");
      }
      filter.emplace<NibbleFilter>(table);
      break;
    case CandidateFilter::kPrefixHashes:
      filter.emplace<PrefixHashFilter>(table);
      break;
    default:
      break;
  }

  // Each keyword's first character that is not ASCII, once each (long
  // lists hold the same ones many times over).
  std::vector<char32_t> firsts;
  for (const Pattern& p : table.patterns()) {
    if (p.ascii) continue;
    std::u32string text = common::decode_utf8(p.bytes);
    for (char32_t c : text) {
      if (c >= 0x80) {
        firsts.push_back(c);
        break;
      }
    }
  }
  std::sort(firsts.begin(), firsts.end());
  firsts.erase(std::unique(firsts.begin(), firsts.end()), firsts.end());
  lower_every_non_ascii_line =
      std::binary_search(firsts.begin(), firsts.end(), char32_t{0x0307});
  for (char32_t x : lowering_to(firsts)) {
    std::string utf8 = common::encode_utf8(std::u32string(1, x));
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    triggers.push_back(pack_utf8(b, utf8.size()));
    trigger_leads[b[0]] = true;
  }
  std::sort(triggers.begin(), triggers.end());
  triggers.erase(std::unique(triggers.begin(), triggers.end()), triggers.end());
}

bool KeywordSearch::Compiled::best_in_mask(const unsigned char* t, size_t n,
                                           size_t at, uint32_t m,
                                           bool ascii_only,
                                           std::optional<Found>& found,
                                           size_t& limit) const {
  for (; m != 0; m &= m - 1) {
    size_t k = static_cast<size_t>(std::countr_zero(m));
    const uint32_t i = table.best_index_at(t, n, at + k, limit, ascii_only);
    if (i != KeywordTable::kNone) {
      found = Found{i, at + k};
      limit = i;
      if (i == 0) return true;
    }
  }
  return false;
}

std::optional<KeywordSearch::Compiled::Found>
KeywordSearch::Compiled::scan_folded(const unsigned char* t, size_t n,
                                     size_t from, bool ascii_only) const {
  std::optional<Found> found;
  size_t limit = KeywordTable::kNone;
  size_t at = from;
  if (const auto* nibbles = std::get_if<NibbleFilter>(&filter)) {
    for (; at + 35 <= n; at += 32) {
      uint32_t m = nibbles->mask32(t + at);
      if (best_in_mask(t, n, at, m, ascii_only, found, limit)) return found;
    }
  }
  if (const auto* prefixes = std::get_if<PrefixHashFilter>(&filter)) {
    for (; at + 16 + PrefixHashFilter::kReach <= n; at += 16) {
      uint32_t m = prefixes->mask16(t + at);
      if (best_in_mask(t, n, at, m, ascii_only, found, limit)) return found;
    }
  }
  // 16 places at a time while four bytes can be read at each.
  for (; at + 19 <= n; at += 16) {
    uint32_t m = table.prefix_mask16(t + at);
    if (best_in_mask(t, n, at, m, ascii_only, found, limit)) return found;
  }
  for (; at < n; ++at) {
    if (best_in_mask(t, n, at, 1, ascii_only, found, limit)) break;
  }
  return found;
}

bool KeywordSearch::Compiled::may_hold_non_ascii_keyword(const unsigned char* t,
                                                         size_t from,
                                                         size_t n) const {
  for (size_t i = from; i < n; ++i) {
    if (!trigger_leads[t[i]]) continue;
    size_t len = t[i] < 0xE0 ? 2 : t[i] < 0xF0 ? 3 : 4;
    if (i + len > n) break;
    if (std::binary_search(triggers.begin(), triggers.end(),
                           pack_utf8(t + i, len))) {
      return true;
    }
  }
  return false;
}

bool KeywordSearch::Compiled::may_hold_ascii_keyword(std::string_view line,
                                                     size_t high,
                                                     Scratch& scratch) const {
  std::string& text = scratch.lowered_;
  text.clear();
  const size_t n = line.size();
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = high; i < n; ++i) {
    const char b = line[i];
    if (b == '\xC4' && i + 1 < n && line[i + 1] == '\xB0') {
      text.append(line, run, i - run);
      text += "i\xCC\x87";  // U+0130 lower-cases to i and U+0307
      run = i + 2;
    } else if (b == '\xE2' && i + 2 < n && line[i + 1] == '\x84' &&
               line[i + 2] == '\xAA') {
      text.append(line, run, i - run);
      text += 'k';  // U+212A
      run = i + 3;
    }
  }
  text.append(line, run, n - run);
  const auto* l = reinterpret_cast<const unsigned char*>(text.data());
  return scan_folded(l, text.size(), 0, true).has_value();
}

KeywordSearch::KeywordSearch(const std::vector<std::string>& keywords,
                             CandidateFilter filter)
    : compiled_(std::make_unique<const Compiled>(keywords, filter)) {}

KeywordSearch::~KeywordSearch() = default;

bool KeywordSearch::can_serve(CandidateFilter filter,
                              const std::vector<std::string>& keywords) {
  if (filter != CandidateFilter::kNibbleTables) return true;
  return NibbleFilter::serves(KeywordTable(keywords));
}

bool KeywordSearch::empty() const {
  return compiled_->table.patterns().empty();
}

CandidateFilter KeywordSearch::filter() const { return compiled_->kind; }

size_t KeywordSearch::next_candidate(const char* text, size_t from,
                                     size_t n) const {
  if (empty()) return n;
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  return std::visit([&](const auto& f) { return f.next(t, from, n); },
                    compiled_->filter);
}

std::optional<Match> KeywordSearch::find_in_line(std::string_view line,
                                                 size_t from,
                                                 Scratch& scratch) const {
  const Compiled& c = *compiled_;
  if (empty() || line.empty()) return std::nullopt;
  const auto* t = reinterpret_cast<const unsigned char*>(line.data());
  const size_t n = line.size();
  const size_t high = first_high_byte(t, n);
  const bool may_hold_non_ascii = high < n && c.table.any_high_byte_special() &&
                                  (c.lower_every_non_ascii_line ||
                                   c.may_hold_non_ascii_keyword(t, high, n));
  const bool turns_ascii =
      high < n && (line.find("\xC4\xB0", high) != std::string_view::npos ||
                   line.find("\xE2\x84\xAA", high) != std::string_view::npos);
  const bool full = may_hold_non_ascii || turns_ascii;
  if (turns_ascii && !may_hold_non_ascii &&
      !c.may_hold_ascii_keyword(line, high, scratch)) {
    return std::nullopt;
  }
  if (!full) {
    // Lower-casing changes no ASCII character's place and brings in no
    // ASCII character here: ASCII folding of the line as read is exact for
    // the ASCII keywords, and the others cannot occur.
    auto f = c.scan_folded(t, n, std::min(from, n), true);
    if (!f) return std::nullopt;
    const Pattern& p = c.table.patterns()[f->pattern];
    size_t start = high < f->at ? count_code_points(t, f->at) : f->at;
    return Match{p.keyword, start, start + p.length};
  }
  if (!turns_ascii && lowers_to_itself(t, high, n)) {
    // Names as they are mostly written ("Müller", "José"): the search's
    // ASCII folding lower-cases the line in full.
    auto f = c.scan_folded(t, n, 0, false);
    if (!f) return std::nullopt;
    const Pattern& p = c.table.patterns()[f->pattern];
    size_t start = count_code_points(t, f->at);
    return Match{p.keyword, start, start + p.length};
  }
  common::decode_utf8(line, scratch.decoded_);
  std::u32string lower = common::to_lower(scratch.decoded_, &scratch.index_);
  std::string& lowered = scratch.lowered_;
  common::encode_utf8(lower, lowered);
  const auto* l = reinterpret_cast<const unsigned char*>(lowered.data());
  auto f = c.scan_folded(l, lowered.size(), 0, false);
  if (!f) return std::nullopt;
  const Pattern& p = c.table.patterns()[f->pattern];
  size_t at = count_code_points(l, f->at);
  return Match{p.keyword, scratch.index_[at],
               scratch.index_[at + p.length - 1] + size_t{1}};
}

}  // namespace pennowick
