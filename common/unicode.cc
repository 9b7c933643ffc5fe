#include "common/unicode.h"

#include <cstddef>

namespace common {
namespace {

#include "common/unicode_tables.inc"

constexpr char32_t kCaseBlockMask = (char32_t{1} << kCaseShift) - 1;

// Class of `c` (see unicode_tables.inc): lower-case delta and flags.
inline int32_t case_class(char32_t c) {
  // The bound also keeps values past U+10FFFF, which a u32string may hold,
  // inside the table.
  if (c >= kCaseTableLimit) return 0;
  const size_t block = kCaseStage1[c >> kCaseShift];
  return kCaseClasses[kCaseStage2[(block << kCaseShift) |
                                  (c & kCaseBlockMask)]];
}

inline char32_t apply_delta(char32_t c, int32_t case_class_value) {
  // Unsigned wrap-around adds a negative delta correctly.
  return c + static_cast<char32_t>(case_class_value >> kCaseFlagBits);
}

// Final_Sigma for the capital sigma at text[i]: the nearest character before
// it that is not case-ignorable is cased, and the nearest one after it that
// is not case-ignorable is not cased (or there is none).
// A few hundred characters are both cased and case-ignorable (modifier
// letters such as U+02B0, and U+0345).  We skip them as case-ignorable, as
// ICU does; a letter-by-letter reading of the Final_Sigma regular
// expression would stop at them as cased letters instead.  Matching ICU
// keeps our results in step with the libraries most other tools use.
// Sigma is not case-ignorable, so each scan ends at the next sigma at the
// latest and the scans of a line together stay linear in its length.
bool is_final_sigma(std::u32string_view text, size_t i) {
  int32_t v = 0;
  size_t k = i;
  do {
    if (k == 0) return false;
    v = case_class(text[--k]);
  } while (v & kCaseIgnorable);
  if (!(v & kCased)) return false;
  for (k = i + 1; k < text.size(); ++k) {
    v = case_class(text[k]);
    if (!(v & kCaseIgnorable)) return !(v & kCased);
  }
  return true;
}

// Output code points beyond one per input code point needed for
// text[from..]: only the few mappings in kLowerExpansions add any.
size_t extra_length(std::u32string_view text, size_t from) {
  size_t extra = 0;
  for (size_t k = from; k < text.size(); ++k) {
    const int32_t v = case_class(text[k]);
    if (v & kExpands) {
      extra +=
          static_cast<size_t>(kLowerExpansions[v >> kCaseFlagBits].length - 1);
    }
  }
  return extra;
}

// The lowering loop, compiled twice so the common call without an index
// pays nothing for it.  Output is written through raw pointers into
// buffers sized up front: one code point per input code point, grown once
// on the first expanding code point by what the rest of the text needs.
template <bool kWithIndex>
std::u32string lower(std::u32string_view text,
                     std::vector<uint32_t>* source_index) {
  const size_t n = text.size();
  std::u32string out;
  out.resize(n);
  if constexpr (kWithIndex) source_index->resize(n);
  char32_t* dst = out.data();
  uint32_t* idx = kWithIndex ? source_index->data() : nullptr;
  bool grown = false;

  for (size_t i = 0; i < n; ++i) {
    const char32_t c = text[i];
    if constexpr (kWithIndex) *idx++ = static_cast<uint32_t>(i);
    if (c < 0x80) {
      *dst++ = (c - U'A' < 26) ? c + 32 : c;
      continue;
    }
    const int32_t v = case_class(c);
    if (!(v & (kExpands | kFinalSigma))) [[likely]] {
      *dst++ = apply_delta(c, v);
      continue;
    }
    if (v & kFinalSigma) {
      *dst++ = is_final_sigma(text, i) ? kFinalSigmaSmall : apply_delta(c, v);
      continue;
    }
    const LowerExpansion& e = kLowerExpansions[v >> kCaseFlagBits];
    if (!grown) {
      grown = true;
      const size_t written = static_cast<size_t>(dst - out.data());
      const size_t size = n + extra_length(text, i);
      out.resize(size);
      dst = out.data() + written;
      if constexpr (kWithIndex) {
        source_index->resize(size);
        idx = source_index->data() + written + 1;
      }
    }
    for (int k = 0; k < e.length; ++k) *dst++ = e.mapping[k];
    if constexpr (kWithIndex) {
      for (int k = 1; k < e.length; ++k) *idx++ = static_cast<uint32_t>(i);
    }
  }
  return out;
}

}  // namespace

const char* unicode_version() { return kUnicodeVersion; }

bool is_white_space(char32_t c) {
  // U+0009..U+000D, U+001C..U+001F and U+0020 as bits of one word.
  constexpr uint64_t kLowWhiteSpace = 0x1'F000'3E00;
  if (c <= 0x20) return (kLowWhiteSpace >> c) & 1;
  if (c < 0x85) return false;
  switch (c) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::u32string to_lower(std::u32string_view text,
                        std::vector<uint32_t>* source_index) {
  if (source_index != nullptr) {
    source_index->clear();
    return lower<true>(text, source_index);
  }
  return lower<false>(text, nullptr);
}

char32_t simple_lower(char32_t c) {
  const int32_t v = case_class(c);
  if (v & kExpands) return c;
  return apply_delta(c, v);
}

}  // namespace common
