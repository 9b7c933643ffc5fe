/*
 * Cuts the text around a match out of a line, formats it as a numbered hit line, and stores runs
 * of such lines for lookup by index. Lines are built in a HitPiece, PieceMemory copies the
 * finished piece into a large region, and HitList holds views into those regions. A piece kept in
 * a separate PieceMemory therefore needs that memory handed over through take() as well as its own
 * append().
 */
#include "pennowick/hit_list.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

namespace pennowick {
namespace {

// Byte offset of code point `index` in well-formed UTF-8, counting from
// byte `from`, which is the offset of code point `at`.
size_t byte_offset(std::string_view s, size_t from, size_t at, size_t index) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = from;
  while (at < index && i < s.size()) {
    // A run of ASCII is a code point a byte.
    size_t ascii =
        common::skip_ascii(p, i, std::min(s.size(), i + (index - at))) - i;
    i += ascii;
    at += ascii;
    if (at == index || i == s.size()) break;
    // Steps over one non-ASCII code point: its lead byte, then its continuation bytes (10xxxxxx).
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
      ++i;
    }
    ++at;
  }
  return i;
}

}  // namespace

void HitPiece::add(uint64_t number, std::string_view line, const Match& match,
                   int64_t context, std::string_view eol) {
  uint64_t c = context < 0 ? 0 : static_cast<uint64_t>(context);
  size_t start = match.start > c ? match.start - static_cast<size_t>(c) : 0;
  // match.end <= line length < 2^63, so the sum cannot wrap.
  uint64_t end = static_cast<uint64_t>(match.end) + c;
  size_t from = byte_offset(line, 0, 0, start);
  // A line has at least as many bytes as code points, so an end at or past the byte count needs no
  // walk. Otherwise the walk resumes at `from`.
  size_t to = end >= line.size()
                  ? line.size()
                  : byte_offset(line, from, start, static_cast<size_t>(end));
  std::string_view snippet = common::trim(line.substr(from, to - from));
  char digits[24];
  size_t d = sizeof digits;
  // Digits fill the buffer from the back; testing after the step gives number 0 its one digit.
  do {
    digits[--d] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  starts.push_back(text.size());
  text.append("Line ", 5);
  text.append(digits + d, sizeof digits - d);
  text.append(": ...", 5);
  text.append(snippet);
  text.append("...", 3);
  text.append(eol);
}

char* PieceMemory::take(size_t bytes) {
  // Rounds up to a multiple of 8, 13 to 16 say, so `used_` stays aligned for the offsets that
  // keep() puts first.
  bytes = (bytes + 7) / 8 * 8;
  if (regions_.empty() || regions_.back()->size() - used_ < bytes) {
    regions_.push_back(
        std::make_unique<common::BigMemory>(std::max(bytes, kRegion)));
    used_ = 0;
  }
  char* p = regions_.back()->data() + used_;
  used_ += bytes;
  return p;
}

KeptPiece PieceMemory::keep(const HitPiece& piece) {
  const size_t offsets = piece.starts.size() * sizeof(size_t);
  char* p = take(offsets + piece.text.size());
  if (offsets != 0) std::memcpy(p, piece.starts.data(), offsets);
  if (!piece.text.empty()) {
    std::memcpy(p + offsets, piece.text.data(), piece.text.size());
  }
  KeptPiece kept;
  kept.starts = reinterpret_cast<const size_t*>(p);
  kept.count = piece.starts.size();
  kept.text = std::string_view(p + offsets, piece.text.size());
  return kept;
}

HitList::HitList(std::string_view eol) : eol_(eol) {}

HitList::HitList(const std::vector<std::string>& lines, std::string_view eol)
    : eol_(eol) {
  Piece piece;
  for (const std::string& line : lines) {
    piece.starts.push_back(piece.text.size());
    piece.text += line;
    piece.text += eol;
  }
  append(piece);
}

void HitList::append(const Piece& piece) {
  if (piece.starts.empty()) return;
  append(memory_.keep(piece));
}

void HitList::take(PieceMemory&& memory) {
  // Regions are held by pointer, so moving their owner leaves views into them valid.
  taken_.push_back(std::move(memory));
}

void HitList::append(const KeptPiece& piece) {
  if (piece.count == 0) return;
  // size() reads both vectors, so it must run before either grows.
  first_.push_back(size());
  pieces_.push_back(piece);
}

std::string_view HitList::operator[](size_t i) const {
  size_t p = static_cast<size_t>(
      std::upper_bound(first_.begin(), first_.end(), i) - first_.begin() - 1);
  return pieces_[p].line(i - first_[p], eol_.size());
}

std::vector<std::string> HitList::lines() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (const KeptPiece& piece : pieces_) {
    for (size_t k = 0; k < piece.size(); ++k) {
      out.emplace_back(piece.line(k, eol_.size()));
    }
  }
  return out;
}

}  // namespace pennowick
