#include "pennowick/multi_search.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "common/cpu.h"
#include "common/text.h"
#include "common/unicode.h"

namespace pennowick {
namespace {

constexpr int kHashBits = 16;
constexpr size_t kMaxProbes = 4;
constexpr size_t kMaxTeddy = 40;
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

inline unsigned char fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c;
}

inline uint32_t hash_key(uint32_t key) {
  return (key * 0x9E3779B1u) >> (32 - kHashBits);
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

// How common a byte is in listings, to pick the rarest bytes of a keyword
// for the filter: higher is more common.
// The characters whose lower-case forms hold `c` (not ASCII): those that
// map to it alone, and the capital sigma for the final sigma.
std::vector<char32_t> lowering_to(char32_t c) {
  // No character above U+1FFFF has a case mapping.
  static const std::vector<std::pair<char32_t, char32_t>> pairs = [] {
    std::vector<std::pair<char32_t, char32_t>> out;  // (lower, source)
    for (char32_t x = 0x80; x < 0x20000; ++x) {
      if (x >= 0xD800 && x < 0xE000) continue;
      out.emplace_back(common::simple_lower(x), x);
    }
    std::sort(out.begin(), out.end());
    return out;
  }();
  std::vector<char32_t> from;
  auto it = std::lower_bound(pairs.begin(), pairs.end(),
                             std::make_pair(c, char32_t{0}));
  for (; it != pairs.end() && it->first == c; ++it) from.push_back(it->second);
  if (c == 0x03C2) from.push_back(0x03A3);
  return from;
}

uint32_t pack_utf8(const unsigned char* t, size_t len) {
  uint32_t v = 0;
  for (size_t i = 0; i < len; ++i) v = (v << 8) | t[i];
  return v;
}

int commonness(unsigned char c) {
  static const char kLetters[] = "etaoinsrhldcumfpgwybvkxjqz";
  if (c >= '0' && c <= '9') return 100;
  if (c == ',' || c == '.' || c == '\\' || c == ' ' || c == ':' || c == '-' ||
      c == '_') {
    return 90;
  }
  const char* p = std::strchr(kLetters, c);
  if (c != 0 && p != nullptr) return 60 - static_cast<int>(p - kLetters) * 2;
  return 0;
}

}  // namespace

KeywordSearch::KeywordSearch(const std::vector<std::string>& keywords)
    : avx2_(common::use_avx2()) {
  for (size_t k = 0; k < keywords.size(); ++k) {
    std::u32string lower = common::to_lower(common::decode_utf8(keywords[k]));
    if (lower.empty()) continue;
    Pattern p{common::encode_utf8(lower), k, lower.size(), false};
    p.ascii = p.bytes.size() == p.length;
    bool seen = false;  // a keyword equal to an earlier one never wins
    for (const Pattern& q : patterns_) seen = seen || q.bytes == p.bytes;
    if (seen) continue;
    for (char32_t c : lower)
      full_for_non_ascii_ = full_for_non_ascii_ || c >= 0x80;
    patterns_.push_back(std::move(p));
  }

  for (const Pattern& p : patterns_) {
    if (p.ascii) continue;
    std::u32string text = common::decode_utf8(p.bytes);
    char32_t first = 0;
    for (char32_t c : text) {
      if (c >= 0x80) {
        first = c;
        break;
      }
    }
    if (first == 0x0307) lower_every_non_ascii_line_ = true;
    for (char32_t x : lowering_to(first)) {
      std::string utf8 = common::encode_utf8(std::u32string(1, x));
      const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
      triggers_.push_back(pack_utf8(b, utf8.size()));
      trigger_leads_[b[0]] = true;
    }
  }
  std::sort(triggers_.begin(), triggers_.end());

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
    table.first.assign(size + 1, 0);
    std::vector<uint32_t> hashes;
    for (uint32_t i : numbers) {
      const std::string& b = patterns_[i].bytes;
      uint32_t key = window(reinterpret_cast<const unsigned char*>(b.data()),
                            b.size(), 0) &
                     table.prefix_mask;
      uint32_t h = hash_key(key);
      hashes.push_back(h);
      table.hit[h] = 1;
      ++table.first[h + 1];
    }
    for (size_t h = 0; h < size; ++h) table.first[h + 1] += table.first[h];
    table.members.resize(numbers.size());
    std::vector<uint32_t> fill(table.first.begin(), table.first.end() - 1);
    for (size_t j = 0; j < numbers.size(); ++j) {
      table.members[fill[hashes[j]]++] = numbers[j];
    }
    tables_.push_back(std::move(table));
  }

  // A few keywords: probe two of their rarest bytes, 16 positions at once.
  size_t ascii_patterns = 0;
  for (const Pattern& p : patterns_)
    ascii_patterns += p.bytes.size() == p.length;
  if (ascii_patterns <= kMaxProbes) {
    for (size_t i = 0; i < patterns_.size(); ++i) {
      const std::string& b = patterns_[i].bytes;
      if (b.size() != patterns_[i].length) continue;  // not ASCII
      size_t o1 = 0;
      for (size_t j = 1; j < b.size(); ++j) {
        if (commonness(static_cast<unsigned char>(b[j])) <
            commonness(static_cast<unsigned char>(b[o1]))) {
          o1 = j;
        }
      }
      size_t o2 = o1;
      for (size_t j = 0; j < b.size(); ++j) {
        if (j == o1) continue;
        if (o2 == o1 || commonness(static_cast<unsigned char>(b[j])) <
                            commonness(static_cast<unsigned char>(b[o2]))) {
          o2 = j;
        }
      }
      auto byte = [&](size_t o) { return static_cast<uint8_t>(b[o]); };
      auto fold_bit = [&](size_t o) {
        return static_cast<uint8_t>(byte(o) >= 'a' && byte(o) <= 'z' ? 0x20
                                                                     : 0);
      };
      probes_.push_back(PairProbe{static_cast<uint32_t>(i),
                                  static_cast<uint32_t>(o1),
                                  static_cast<uint32_t>(o2), byte(o1), byte(o2),
                                  fold_bit(o1), fold_bit(o2)});
      probe_reach_ = std::max(probe_reach_, std::max(o1, o2));
    }
    use_probes_ = true;
  }

  // A few dozen keywords of three bytes or more, with AVX2: the nibble
  // tables of their first three or four bytes, the keywords spread over 8
  // buckets.
  size_t shortest = std::numeric_limits<size_t>::max();
  for (const Pattern& p : patterns_)
    shortest = std::min(shortest, p.bytes.size());
  if (!use_probes_ && avx2_ && shortest >= 3 && patterns_.size() <= kMaxTeddy) {
    teddy_bytes_ = std::min<size_t>(shortest, 4);
    for (size_t i = 0; i < patterns_.size(); ++i) {
      const uint8_t bucket = static_cast<uint8_t>(1u << (i % 8));
      for (size_t j = 0; j < teddy_bytes_; ++j) {
        const uint8_t c = static_cast<uint8_t>(patterns_[i].bytes[j] | 0x20);
        teddy_[j][0][c & 0x0F] |= bucket;
        teddy_[j][1][c >> 4] |= bucket;
      }
    }
    use_teddy_ = true;
  }
}

bool KeywordSearch::matches_at(const unsigned char* t, size_t available,
                               const Pattern& p) const {
  const size_t len = p.bytes.size();
  if (len > available) return false;
  const auto* k = reinterpret_cast<const unsigned char*>(p.bytes.data());
  for (size_t i = 0; i < len; ++i) {
    if (fold(t[i]) != k[i]) return false;
  }
  return true;
}

std::optional<uint32_t> KeywordSearch::best_at(const unsigned char* t, size_t n,
                                               size_t at, size_t limit,
                                               bool ascii_only) const {
  uint32_t best = kNone;
  const uint32_t w = window(t, n, at);
  for (const PrefixTable& table : tables_) {
    uint32_t h = hash_key(w & table.prefix_mask);
    if (!table.hit[h]) continue;
    for (uint32_t j = table.first[h]; j < table.first[h + 1]; ++j) {
      uint32_t i = table.members[j];
      if (i >= best || i >= limit) break;  // members ascend
      if (ascii_only && !patterns_[i].ascii) continue;
      if (matches_at(t + at, n - at, patterns_[i])) {
        best = i;
        break;
      }
    }
  }
  if (best == kNone) return std::nullopt;
  return best;
}

uint32_t KeywordSearch::prefix_mask16(const unsigned char* t) const {
  uint32_t m = 0;
  for (const PrefixTable& table : tables_) {
    const uint8_t* hit = table.hit.data();
    if (table.prefix_mask == 0xFFFFFFFFu) {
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

std::optional<size_t> KeywordSearch::first_in_mask(const unsigned char* t,
                                                   size_t n, size_t at,
                                                   uint32_t m,
                                                   uint32_t special) const {
  for (; m != 0; m &= m - 1) {
    size_t k = static_cast<size_t>(std::countr_zero(m));
    if ((special >> k) & 1) return at + k;
    if (best_at(t, n, at + k, kNone)) return at + k;
  }
  return std::nullopt;
}

size_t KeywordSearch::next_bytewise(const unsigned char* t, size_t at,
                                    size_t n) const {
  for (; at < n; ++at) {
    if (is_special(t[at]) || best_at(t, n, at, kNone)) return at;
  }
  return n;
}

bool KeywordSearch::best_in_mask(const unsigned char* t, size_t n, size_t at,
                                 uint32_t m, bool ascii_only,
                                 std::optional<Found>& found,
                                 size_t& limit) const {
  for (; m != 0; m &= m - 1) {
    size_t k = static_cast<size_t>(std::countr_zero(m));
    if (auto i = best_at(t, n, at + k, limit, ascii_only)) {
      found = Found{*i, at + k};
      limit = *i;
      if (*i == 0) return true;
    }
  }
  return false;
}

std::optional<KeywordSearch::Found> KeywordSearch::scan_folded(
    const unsigned char* t, size_t n, size_t from, bool ascii_only) const {
  std::optional<Found> found;
  size_t limit = kNone;
  size_t at = from;
#ifdef COMMON_HAVE_AVX2
  if (use_teddy_) {
    for (; at + 35 <= n; at += 32) {
      uint32_t m = teddy_mask32(t + at);
      if (best_in_mask(t, n, at, m, ascii_only, found, limit)) return found;
    }
  }
#endif
  // 16 places at a time while four bytes can be read at each.
  for (; at + 19 <= n; at += 16) {
    uint32_t m = prefix_mask16(t + at);
    if (best_in_mask(t, n, at, m, ascii_only, found, limit)) return found;
  }
  for (; at < n; ++at) {
    if (best_in_mask(t, n, at, 1, ascii_only, found, limit)) break;
  }
  return found;
}

bool KeywordSearch::is_special(unsigned char b) const {
  return full_for_non_ascii_ ? b >= 0x80 : (b == 0xC4 || b == 0xE2);
}

#ifdef COMMON_HAVE_SSE2
namespace {

// Lanes where (t[k] | fold_bit) == byte.
inline __m128i equal16(const unsigned char* t, uint8_t fold_bit, uint8_t byte) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  x = _mm_or_si128(x, _mm_set1_epi8(static_cast<char>(fold_bit)));
  return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(byte)));
}

}  // namespace

// Lanes holding a special byte (the top bit of each lane).
__m128i KeywordSearch::special16(const unsigned char* t) const {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  if (full_for_non_ascii_) return x;
  return _mm_or_si128(
      _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xC4))),
      _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xE2))));
}
#endif

uint32_t KeywordSearch::special_mask16(const unsigned char* t) const {
#ifdef COMMON_HAVE_SSE2
  return static_cast<uint32_t>(_mm_movemask_epi8(special16(t)));
#else
  uint32_t m = 0;
  for (int k = 0; k < 16; ++k) m |= uint32_t{is_special(t[k])} << k;
  return m;
#endif
}

namespace {

// Positions k in 0..15 where (t[k] | fold_bit) == byte.
inline uint32_t equal_mask16(const unsigned char* t, uint8_t fold_bit,
                             uint8_t byte) {
#ifdef COMMON_HAVE_SSE2
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  x = _mm_or_si128(x, _mm_set1_epi8(static_cast<char>(fold_bit)));
  return static_cast<uint32_t>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(byte)))));
#else
  uint32_t m = 0;
  for (int k = 0; k < 16; ++k) m |= uint32_t{(t[k] | fold_bit) == byte} << k;
  return m;
#endif
}

}  // namespace

#ifdef COMMON_HAVE_AVX2
namespace {

// Lanes where (t[k] | fold_bit) == byte, 32 at a time.
COMMON_AVX2 inline __m256i equal32(const unsigned char* t, uint8_t fold_bit,
                                   uint8_t byte) {
  __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
  x = _mm256_or_si256(x, _mm256_set1_epi8(static_cast<char>(fold_bit)));
  return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(byte)));
}

}  // namespace

// The skipping loop of next_by_pairs, 32 bytes a step: the first of `at`,
// `at` + 64, ... from which the next 64 places may hold a probe's pair or a
// byte that is not ASCII, or where fewer than 64 + reach bytes are left.
COMMON_AVX2 size_t KeywordSearch::skip_quiet_avx2(const unsigned char* t,
                                                  size_t at, size_t n,
                                                  const PairProbe* probes,
                                                  size_t count, size_t reach) {
  while (at + 64 + reach <= n) {
    __m256i any = _mm256_setzero_si256();
    for (size_t q = 0; q < 64; q += 32) {
      const unsigned char* p = t + at + q;
      any = _mm256_or_si256(
          any, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
      for (size_t i = 0; i < count; ++i) {
        const PairProbe& probe = probes[i];
        any = _mm256_or_si256(
            any, _mm256_and_si256(
                     equal32(p + probe.offset1, probe.fold1, probe.byte1),
                     equal32(p + probe.offset2, probe.fold2, probe.byte2)));
      }
    }
    if (_mm256_movemask_epi8(any) != 0) break;
    at += 64;
  }
  return at;
}
#endif

size_t KeywordSearch::next_by_pairs(const unsigned char* t, size_t from,
                                    size_t n) const {
  size_t at = from;
  for (; at + 16 + probe_reach_ <= n; at += 16) {
#ifdef COMMON_HAVE_SSE2
    // Skip 64 places at a time while no probe fires and all bytes are
    // ASCII (any other byte may be special: the exact test is below).
#ifdef COMMON_HAVE_AVX2
    if (avx2_) {
      at = skip_quiet_avx2(t, at, n, probes_.data(), probes_.size(),
                           probe_reach_);
    }
#endif
    while (at + 64 + probe_reach_ <= n) {
      __m128i any = _mm_setzero_si128();
      for (size_t q = 0; q < 64; q += 16) {
        any = _mm_or_si128(
            any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at + q)));
        for (const PairProbe& p : probes_) {
          any = _mm_or_si128(
              any,
              _mm_and_si128(equal16(t + at + q + p.offset1, p.fold1, p.byte1),
                            equal16(t + at + q + p.offset2, p.fold2, p.byte2)));
        }
      }
      if (_mm_movemask_epi8(any) != 0) break;
      at += 64;
    }
    if (at + 16 + probe_reach_ > n) break;
#endif
    uint32_t special = special_mask16(t + at);
    uint32_t m = special;
    for (const PairProbe& p : probes_) {
      m |= equal_mask16(t + at + p.offset1, p.fold1, p.byte1) &
           equal_mask16(t + at + p.offset2, p.fold2, p.byte2);
    }
    if (auto c = first_in_mask(t, n, at, m, special)) return *c;
  }
  return next_bytewise(t, at, n);
}

size_t KeywordSearch::next_by_hash(const unsigned char* t, size_t from,
                                   size_t n) const {
  size_t at = from;
  if (std::endian::native == std::endian::little && tables_.size() == 1 &&
      tables_[0].prefix_mask == 0xFFFFFFFFu) {
    // The usual case, every keyword four bytes or longer, kept tight; one
    // eight-byte read serves four places (the windows are little-endian).
    const uint8_t* hit = tables_[0].hit.data();
    for (; at + 19 <= n; at += 16) {
      uint32_t m = 0;
      const unsigned char* p = t + at;
      for (size_t k = 0; k < 16; k += 4) {
        uint64_t w8;  // bytes k .. k + 7: the windows at k .. k + 3
        std::memcpy(&w8, p + k, 8);
        w8 |= 0x2020202020202020ull;
        m |= uint32_t{hit[hash_key(static_cast<uint32_t>(w8))]} << k;
        m |= uint32_t{hit[hash_key(static_cast<uint32_t>(w8 >> 8))]} << (k + 1);
        m |= uint32_t{hit[hash_key(static_cast<uint32_t>(w8 >> 16))]}
             << (k + 2);
        m |= uint32_t{hit[hash_key(static_cast<uint32_t>(w8 >> 24))]}
             << (k + 3);
      }
      uint32_t special = special_mask16(p);
      m |= special;
      if (auto c = first_in_mask(t, n, at, m, special)) return *c;
    }
  }
  for (; at + 19 <= n; at += 16) {
    uint32_t special = special_mask16(t + at);
    uint32_t m = special | prefix_mask16(t + at);
    if (auto c = first_in_mask(t, n, at, m, special)) return *c;
  }
  return next_bytewise(t, at, n);
}

#ifdef COMMON_HAVE_AVX2
namespace {

// A 16-byte table in both halves of a register, for _mm256_shuffle_epi8.
COMMON_AVX2 inline __m256i nibble_table(const uint8_t* table) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

// For each of the 32 bytes at p (its 0x20 bit set), the buckets whose
// keywords have it at the offset of the tables lo and hi.
COMMON_AVX2 inline __m256i buckets32(const unsigned char* p, __m256i lo,
                                     __m256i hi) {
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  __m256i x =
      _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                      _mm256_set1_epi8(0x20));
  __m256i l = _mm256_shuffle_epi8(lo, _mm256_and_si256(x, low4));
  __m256i h =
      _mm256_shuffle_epi8(hi, _mm256_and_si256(_mm256_srli_epi16(x, 4), low4));
  return _mm256_and_si256(l, h);
}

}  // namespace

// Bit k set when place k of the 32 at p may start a keyword: each byte of
// the window at a place is looked up, by its two nibbles, in the tables of
// its offset, and where all offsets agree on a bucket, one of that bucket's
// keywords may start (best_at settles which).  Bytes have their 0x20 bit
// set, as in the hash filter.  Reads p[0, 35).
COMMON_AVX2 uint32_t KeywordSearch::teddy_mask32(const unsigned char* p) const {
  __m256i b =
      buckets32(p, nibble_table(teddy_[0][0]), nibble_table(teddy_[0][1]));
  for (size_t j = 1; j < teddy_bytes_; ++j) {
    b = _mm256_and_si256(b, buckets32(p + j, nibble_table(teddy_[j][0]),
                                      nibble_table(teddy_[j][1])));
  }
  return ~static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(b, _mm256_setzero_si256())));
}

COMMON_AVX2 size_t KeywordSearch::next_by_teddy(const unsigned char* t,
                                                size_t from, size_t n) const {
  size_t at = from;
  for (; at + 35 <= n; at += 32) {
    const unsigned char* p = t + at;
    uint32_t m = teddy_mask32(p);
    __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    uint32_t special;
    if (full_for_non_ascii_) {
      special = static_cast<uint32_t>(_mm256_movemask_epi8(raw));
    } else {
      special = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
          _mm256_cmpeq_epi8(raw, _mm256_set1_epi8(static_cast<char>(0xC4))),
          _mm256_cmpeq_epi8(raw, _mm256_set1_epi8(static_cast<char>(0xE2))))));
    }
    m |= special;
    if (auto c = first_in_mask(t, n, at, m, special)) return *c;
  }
  return next_by_hash(t, at, n);
}
#endif

size_t KeywordSearch::next_candidate(const char* text, size_t from,
                                     size_t n) const {
  if (patterns_.empty()) return n;
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  if (use_probes_) return next_by_pairs(t, from, n);
#ifdef COMMON_HAVE_AVX2
  if (use_teddy_) return next_by_teddy(t, from, n);
#endif
  return next_by_hash(t, from, n);
}

bool KeywordSearch::may_hold_non_ascii_keyword(const unsigned char* t,
                                               size_t from, size_t n) const {
  for (size_t i = from; i < n; ++i) {
    if (!trigger_leads_[t[i]]) continue;
    size_t len = t[i] < 0xE0 ? 2 : t[i] < 0xF0 ? 3 : 4;
    if (i + len > n) break;
    if (std::binary_search(triggers_.begin(), triggers_.end(),
                           pack_utf8(t + i, len))) {
      return true;
    }
  }
  return false;
}

std::optional<Match> KeywordSearch::find_in_line(std::string_view line,
                                                 size_t from) {
  if (patterns_.empty() || line.empty()) return std::nullopt;
  const auto* t = reinterpret_cast<const unsigned char*>(line.data());
  const size_t n = line.size();
  const size_t high = first_high_byte(t, n);
  const bool full =
      high < n &&
      (line.find("\xC4\xB0", high) != std::string_view::npos ||
       line.find("\xE2\x84\xAA", high) != std::string_view::npos ||
       (full_for_non_ascii_ && (lower_every_non_ascii_line_ ||
                                may_hold_non_ascii_keyword(t, high, n))));
  if (!full) {
    // Lower-casing changes no ASCII character's place and brings in no
    // ASCII character here: ASCII folding of the line as read is exact for
    // the ASCII keywords, and the others cannot occur.
    std::optional<Found> f = scan_folded(t, n, std::min(from, n), true);
    if (!f) return std::nullopt;
    const Pattern& p = patterns_[f->pattern];
    size_t start = high < f->at ? count_code_points(t, f->at) : f->at;
    return Match{p.keyword, start, start + p.length};
  }
  common::decode_utf8(line, decoded_);
  std::u32string lower = common::to_lower(decoded_, &index_);
  lowered_.clear();
  for (char32_t c : lower) common::append_utf8(c, lowered_);
  const auto* l = reinterpret_cast<const unsigned char*>(lowered_.data());
  std::optional<Found> f = scan_folded(l, lowered_.size(), 0, false);
  if (!f) return std::nullopt;
  const Pattern& p = patterns_[f->pattern];
  size_t at = count_code_points(l, f->at);
  return Match{p.keyword, index_[at], index_[at + p.length - 1] + size_t{1}};
}

}  // namespace pennowick
