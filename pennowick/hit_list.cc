#include "pennowick/hit_list.h"

#include <algorithm>

namespace pennowick {

HitList::HitList(std::string_view eol) : eol_(eol) {}

HitList::HitList(const std::vector<std::string>& lines, std::string_view eol)
    : eol_(eol) {
  Piece piece;
  for (const std::string& line : lines) {
    piece.starts.push_back(piece.text.size());
    piece.text += line;
    piece.text += eol;
  }
  append(std::move(piece));
}

void HitList::append(Piece piece) {
  if (piece.starts.empty()) return;
  first_.push_back(size());
  pieces_.push_back(std::move(piece));
}

std::string_view HitList::operator[](size_t i) const {
  size_t p = static_cast<size_t>(
      std::upper_bound(first_.begin(), first_.end(), i) - first_.begin() - 1);
  return pieces_[p].line(i - first_[p], eol_.size());
}

std::vector<std::string> HitList::lines() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (const Piece& piece : pieces_) {
    for (size_t k = 0; k < piece.size(); ++k) {
      out.emplace_back(piece.line(k, eol_.size()));
    }
  }
  return out;
}

}  // namespace pennowick
