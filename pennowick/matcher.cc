#include "pennowick/matcher.h"

#include "pennowick/multi_search.h"

namespace pennowick {
namespace {

class LineMatcher : public Matcher {
 public:
  explicit LineMatcher(const std::vector<std::string>& keywords)
      : search_(keywords) {}

  std::optional<Match> find(std::string_view line) override {
    return search_.find_in_line(line);
  }

 private:
  KeywordSearch search_;
};

}  // namespace

std::unique_ptr<Matcher> make_matcher(
    const std::vector<std::string>& keywords) {
  return std::make_unique<LineMatcher>(keywords);
}

}  // namespace pennowick
