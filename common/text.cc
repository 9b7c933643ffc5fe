#include "common/text.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/cpu.h"
#include "common/errors.h"
#include "common/unicode.h"

namespace common {
namespace {

#ifdef COMMON_HAVE_AVX2
// The first offset of i, i + 64, ... from which the next 64 bytes hold one
// of 0x80 or more, or where fewer than 64 are left.
COMMON_AVX2 size_t skip_ascii_avx2(const unsigned char* p, size_t i, size_t n) {
  for (; i + 64 <= n; i += 64) {
    const auto* q = reinterpret_cast<const __m256i*>(p + i);
    __m256i any =
        _mm256_or_si256(_mm256_loadu_si256(q), _mm256_loadu_si256(q + 1));
    if (_mm256_movemask_epi8(any) != 0) break;
  }
  return i;
}
#endif

}  // namespace

int utf8_sequence_at(const unsigned char* p, size_t n) {
  unsigned char b = p[0];
  if (b < 0x80) return 1;
  int len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (int i = 1; i < len; ++i) {
    if (static_cast<size_t>(i) >= n) return kUtf8Incomplete;
    unsigned char c = p[i];
    if (i == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return 0;
  }
  return len;
}

size_t skip_ascii(const unsigned char* p, size_t i, size_t n) {
#ifdef COMMON_HAVE_AVX2
  if (n - i >= 256 && use_avx2()) i = skip_ascii_avx2(p, i, n);
#endif
#ifdef COMMON_HAVE_SSE2
  for (; i + 64 <= n; i += 64) {
    const auto* q = reinterpret_cast<const __m128i*>(p + i);
    __m128i any = _mm_or_si128(
        _mm_or_si128(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
        _mm_or_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 16 <= n; i += 16) {
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
    if (m != 0) return i + static_cast<size_t>(std::countr_zero(m));
  }
#else
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) break;
    i += 8;
  }
#endif
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

size_t utf8_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  int len = utf8_sequence_at(reinterpret_cast<const unsigned char*>(s.data()),
                             s.size());
  return len > 0 ? static_cast<size_t>(len) : 0;
}

size_t first_invalid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    i = skip_ascii(p, i, n);
    if (i >= n) break;
    int len = utf8_sequence_at(p + i, n - i);
    if (len <= 0) return i;
    i += static_cast<size_t>(len);
  }
  return n;
}

bool is_valid_utf8(std::string_view s) {
  return first_invalid_utf8(s) == s.size();
}

void require_utf8(std::string_view bytes, const std::string& file_name) {
  size_t bad = first_invalid_utf8(bytes);
  if (bad != bytes.size()) {
    throw InputError(file_name + ": not valid UTF-8 at byte offset " +
                     std::to_string(bad));
  }
}

Utf8Checked drop_invalid_utf8_in_place(char* buf, size_t from, size_t end,
                                       bool last) {
  auto* p = reinterpret_cast<unsigned char*>(buf);
  size_t r = from, w = from;  // read and write positions
  while (r < end) {
    size_t a = skip_ascii(p, r, end);
    while (a < end) {  // a run of well-formed sequences
      int len = utf8_sequence_at(p + a, end - a);
      if (len <= 0) break;
      a = skip_ascii(p, a + static_cast<size_t>(len), end);
    }
    if (w != r) std::memmove(p + w, p + r, a - r);
    w += a - r;
    r = a;
    if (r >= end) break;
    if (!last && utf8_sequence_at(p + r, end - r) == kUtf8Incomplete) {
      std::memmove(p + w, p + r, end - r);
      return Utf8Checked{w, w + (end - r)};
    }
    ++r;  // dropped; continuation bytes after it go one by one
  }
  return Utf8Checked{w, w};
}

std::string drop_invalid_utf8(std::string_view bytes) {
  std::string out(bytes);
  out.resize(drop_invalid_utf8_in_place(out.data(), 0, out.size(), true).valid);
  return out;
}

void drop_invalid_utf8_block(std::string_view block, bool last,
                             std::string& carry, std::string& out) {
  // The carried sequence goes first, so that the block completes it.
  size_t from = out.size();
  out += carry;
  out += block;
  Utf8Checked checked =
      drop_invalid_utf8_in_place(out.data(), from, out.size(), last);
  carry.assign(out, checked.valid, checked.end - checked.valid);
  out.resize(checked.valid);
}

void decode_utf8(std::string_view utf8, std::u32string& out) {
  out.clear();
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    unsigned char b = p[i];
    char32_t c;
    if (b < 0x80) {
      c = b;
      i += 1;
    } else if (b < 0xE0) {
      c = (char32_t(b & 0x1F) << 6) | (p[i + 1] & 0x3F);
      i += 2;
    } else if (b < 0xF0) {
      c = (char32_t(b & 0x0F) << 12) | (char32_t(p[i + 1] & 0x3F) << 6) |
          (p[i + 2] & 0x3F);
      i += 3;
    } else {
      c = (char32_t(b & 0x07) << 18) | (char32_t(p[i + 1] & 0x3F) << 12) |
          (char32_t(p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
      i += 4;
    }
    out.push_back(c);
  }
}

std::u32string decode_utf8(std::string_view utf8) {
  std::u32string out;
  decode_utf8(utf8, out);
  return out;
}

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  encode_utf8(text, out);
  return out;
}

void encode_utf8(std::u32string_view text, std::string& out) {
  // Written through a pointer into room for the longest form, then cut to
  // what was written.
  out.resize(text.size() * 4);
  char* p = out.data();
  for (char32_t c : text) {
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c != '\n' && c != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < n) lines.push_back(text.substr(start));
  return lines;
}

std::string with_line_ends(std::string_view text, std::string_view line_end) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r') {
      out += c;
      continue;
    }
    out += line_end;
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

std::u32string_view trim(std::u32string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_white_space(text[b])) ++b;
  while (e > b && is_white_space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

namespace {
// Decodes the code point that starts at utf8[i] (well-formed input).
char32_t code_point_at(std::string_view utf8, size_t i, size_t* len) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data()) + i;
  *len = static_cast<size_t>(utf8_sequence_at(p, utf8.size() - i));
  std::u32string one = decode_utf8(utf8.substr(i, *len));
  return one[0];
}
}  // namespace

std::string_view trim(std::string_view utf8) {
  size_t b = 0, e = utf8.size();
  while (b < e) {
    size_t len;
    if (!is_white_space(code_point_at(utf8, b, &len))) break;
    b += len;
  }
  while (e > b) {
    size_t s = e - 1;  // step back to the lead byte
    while (s > b && (static_cast<unsigned char>(utf8[s]) & 0xC0) == 0x80) --s;
    size_t len;
    if (!is_white_space(code_point_at(utf8, s, &len))) break;
    e = s;
  }
  return utf8.substr(b, e - b);
}

}  // namespace common
