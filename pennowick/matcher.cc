#include "pennowick/matcher.h"

#include <cstdint>
#include <cstring>

#include "common/text.h"
#include "common/unicode.h"

namespace pennowick {
namespace {

bool is_ascii(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  }
  return true;
}

void ascii_lower(std::string_view s, std::string& out) {
  out.resize(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }
}

struct Keyword {
  std::u32string lower;     // lower-cased, code points
  std::string lower_ascii;  // the same when it is all ASCII
  bool ascii = false;
};

// Lines of pure ASCII are matched with ASCII case folding: every ASCII
// character lower-cases to ASCII, and no other character lower-cases to
// pure ASCII except U+212A KELVIN SIGN (to "k"), which the lower-cased
// keywords already reflect.  A keyword whose lower-cased form is not ASCII
// cannot occur in such a line.  Other lines get the full treatment.
class LineMatcher : public Matcher {
 public:
  explicit LineMatcher(const std::vector<std::string>& keywords) {
    for (const std::string& text : keywords) {
      Keyword k;
      k.lower = common::to_lower(common::decode_utf8(text));
      k.ascii = true;
      for (char32_t c : k.lower) k.ascii = k.ascii && c < 0x80;
      if (k.ascii) k.lower_ascii = common::encode_utf8(k.lower);
      keywords_.push_back(std::move(k));
    }
  }

  std::optional<Match> find(std::string_view line) override {
    if (keywords_.empty()) return std::nullopt;
    if (is_ascii(line)) {
      ascii_lower(line, lowered_);
      std::string_view lowered(lowered_);
      for (size_t i = 0; i < keywords_.size(); ++i) {
        const Keyword& k = keywords_[i];
        if (!k.ascii) continue;
        size_t p = lowered.find(k.lower_ascii);
        if (p != std::string_view::npos) {
          return Match{i, p, p + k.lower_ascii.size()};
        }
      }
      return std::nullopt;
    }
    common::decode_utf8(line, decoded_);
    std::u32string lowered = common::to_lower(decoded_, &index_);
    for (size_t i = 0; i < keywords_.size(); ++i) {
      const std::u32string& k = keywords_[i].lower;
      size_t p = lowered.find(k);
      if (p == std::u32string::npos) continue;
      return Match{i, index_[p], index_[p + k.size() - 1] + size_t{1}};
    }
    return std::nullopt;
  }

 private:
  std::vector<Keyword> keywords_;
  std::string lowered_;
  std::u32string decoded_;
  std::vector<uint32_t> index_;
};

}  // namespace

std::unique_ptr<Matcher> make_matcher(
    const std::vector<std::string>& keywords) {
  return std::make_unique<LineMatcher>(keywords);
}

}  // namespace pennowick
