#include "pennowick/report.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "common/cpu.h"
#include "common/errors.h"
#include "common/platform.h"
#include "common/text.h"

namespace pennowick {
namespace {

// The review script, embedded from report_script.js at build time.
constexpr std::string_view kScript =
#include "pennowick/report_script.inc"
    ;

// `.yes-highlight` is marked important so that it wins over the stripe of
// even rows, whose selector is more specific.
//
// The first rules give the look; those under #hitsTable keep it while
// making a report of 200,000 hits quick to open and to type in:
//
// - The table and its bodies are blocks, and each row is a grid of its own
//   with the columns' widths: the number, produce and notes columns at
//   their minimum width (167 px with padding and border), the snippet
//   column taking the rest, as the table's columns were.  Typing in a row
//   then lays out that row and its body, not every row of the table, which
//   is what a table layout does.  Each cell draws its right and bottom
//   border, the row its left one and the header cells their top one: the
//   single lines of the collapsed borders.  A cell's content is centred
//   vertically, as in a table cell.  A row of more cells than the header
//   (an imported line with more TABs) shares the snippet column's width
//   with its extra cells; in the table, every row shared it.
// - Every body after the first (pennowick writes bodies of 100 rows) is
//   not laid out or painted while out of view; its height is taken as
//   100 rows of two snippet lines until it has been seen.  Such a body
//   starts half a pixel above the line between it and the body before, as
//   a row of the collapsed table did, so that text is placed on the same
//   pixels.  The script lays all bodies out while it reads text through
//   innerText (all-rows-laid-out).
// - The rows take the columns' widths from --col-1 to --col-4 and the
//   table its width from --row-width: the script sets them from the header
//   cells once a reviewer drags a header cell's resize grip.  The snippet
//   header cell fills its column, however narrow it was dragged.
// - In a narrow window the table keeps a minimum width, so that the
//   snippet column keeps about the width its longest unbroken stretch of
//   text gave it.  Only the header cells are scroll boxes with a resize
//   grip.
// - In a window of 1440 px or wider, the produce column is at least as
//   wide as its header needs on one line: the script measures that text
//   and sets --produce-header on the table once the window is that wide.
//   The notes column takes half of the room past 1440 px, the snippet
//   column the other half, so that notes have room where the window has
//   it.  Narrower windows keep 167 px for both, leaving the snippet column
//   its room, as before.
constexpr std::string_view kStyleRules[] = {
    "body { font-family: Arial, sans-serif; margin: 20px; }",
    "h1 { color: #333; }",
    "table { border-collapse: collapse; width: 100%; }",
    "th, td { border: 1px solid #ccc; padding: 8px; text-align: left; "
    "min-width: 150px; }",
    "tr:nth-child(even) { background-color: #f9f9f9; }",
    ".snippet { font-family: monospace; color: #222; }",
    "th { resize: horizontal; overflow: auto; }",
    "button { margin: 5px; }",
    ".yes-highlight { background-color: #d4edda !important; }",
    "#hitsTable, #hitsTable > tbody { display: block; }",
    "#hitsTable { width: max(100%, var(--row-width, 0px)); "
    "min-width: 1200px; }",
    "#hitsTable tr { display: grid; border-left: 1px solid #ccc; "
    "grid-template-columns: var(--col-1, 167px) "
    "minmax(var(--col-2, 0px), 1fr) var(--col-3, var(--produce, 167px)) "
    "var(--col-4, var(--notes, 167px)); grid-auto-flow: column; "
    "grid-auto-columns: minmax(0, 1fr); }",
    "#hitsTable th, #hitsTable td { display: block; "
    "border-width: 0 1px 1px 0; align-content: center; }",
    "#hitsTable th { border-top-width: 1px; }",
    "#hitsTable th:nth-child(2) { box-sizing: border-box; min-width: 100%; }",
    "#hitsTable > tbody + tbody { content-visibility: auto; "
    "contain-intrinsic-size: auto 5300px; margin-top: -0.5px; "
    "padding-top: 0.5px; }",
    "#hitsTable.all-rows-laid-out > tbody { content-visibility: visible; }",
    "@media (min-width: 1440px) { #hitsTable { "
    "--produce: max(167px, var(--produce-header, 0px)); "
    "--notes: calc(167px + (100vw - 1440px) / 2); } }",
    // The review tools: the buttons, the filter and the listing's first
    // line stay in view above the table, and so does the header row (the
    // first body is no box of its own, so the header sticks within the
    // whole table).  The script sets the header's offset below the tools,
    // and the page's scroll padding, so that rows brought into view stop
    // below both.
    "#reviewTools { position: sticky; top: 0; z-index: 3; "
    "background-color: #fff; }",
    "#filterBar { margin: 0 5px; }",
    "#filterText { width: 24em; }",
    "#shownCount { margin-left: 10px; }",
    "#markedSummary { margin-left: 20px; }",
    "#listingHead { margin: 5px; font-family: monospace; color: #555; "
    "white-space: pre; overflow-x: auto; }",
    // A keywords file of thousands of terms scrolls in a box of its own
    // rather than pushing the table pages down.
    "#termSummary { max-height: 10em; overflow-y: auto; }",
    "#termSummary button { margin: 2px; }",
    "#termSummary .no-hits { color: #777; }",
    "#hitsTable > tbody:first-of-type { display: contents; }",
    "#hitsTable > tbody:first-of-type > tr:first-child { position: sticky; "
    "top: 0; z-index: 2; background-color: #fff; }",
    "#hitsTable td:nth-child(4) { overflow-wrap: anywhere; }",
    // A table shown through a window (filtered, or too long for the
    // browser to lay out whole): only the rows in the window are
    // displayed, with their bodies, and the header.
    "#hitsTable.windowed > tbody + tbody { display: none; }",
    "#hitsTable.windowed > tbody + tbody.window-body { display: block; "
    "content-visibility: visible; }",
    "#hitsTable.windowed tr:not(.in-window) { display: none; }",
    "#hitsTable.windowed > tbody:first-of-type > tr:first-child { "
    "display: grid; }",
};

// Rows per table body, the header row counted in the first: the page lays
// out, and skips while out of view, whole bodies rather than single rows.
// An even number keeps the stripe of even rows where one body would put it.
constexpr size_t kRowsPerBody = 100;
static_assert(kRowsPerBody % 2 == 0);

}  // namespace

namespace {

#ifdef COMMON_HAVE_SSE2
// Bit k set when t[k] is one of & < > " '.
inline unsigned markup_mask16(const char* t) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  __m128i m = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('&')),
                   _mm_cmpeq_epi8(x, _mm_set1_epi8('<'))),
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('>')),
                                _mm_cmpeq_epi8(x, _mm_set1_epi8('"'))),
                   _mm_cmpeq_epi8(x, _mm_set1_epi8('\''))));
  return static_cast<unsigned>(_mm_movemask_epi8(m));
}
#endif

// Offset of the first of & < > " ' in text[from, n), or n.
size_t next_markup(const char* t, size_t from, size_t n) {
  size_t i = from;
#ifdef COMMON_HAVE_SSE2
  for (; i + 16 <= n; i += 16) {
    if (unsigned m = markup_mask16(t + i)) {
      return i + static_cast<size_t>(std::countr_zero(m));
    }
  }
#endif
  for (; i < n; ++i) {
    char c = t[i];
    if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') return i;
  }
  return n;
}

// Appends `text` with & < > " ' replaced by character references, copying
// the runs between them whole.
void append_escaped(std::string_view text, std::string& out) {
  const char* t = text.data();
  const size_t n = text.size();
  size_t run = 0;
  for (size_t i = next_markup(t, 0, n); i < n; i = next_markup(t, i + 1, n)) {
    std::string_view ref;
    switch (t[i]) {
      case '&':
        ref = "&amp;";
        break;
      case '<':
        ref = "&lt;";
        break;
      case '>':
        ref = "&gt;";
        break;
      case '"':
        ref = "&quot;";
        break;
      default:
        ref = "&#x27;";
        break;
    }
    out.append(t + run, i - run);
    out.append(ref);
    run = i + 1;
  }
  out.append(t + run, n - run);
}

void append_line(std::string_view text, std::string_view eol,
                 std::string& page) {
  page += text;
  page += eol;
}

// The keywords as buttons that filter the table to each, without repeats
// (the page fills in their counts).  A long list goes to `write` in parts
// of about `part_bytes`, as the rows do, and never whole.
void append_terms(const std::vector<std::string>& keywords,
                  std::string_view eol, const PageWriter& write,
                  size_t part_bytes, std::string& page) {
  append_line("  <div id=\"termSummary\">Terms:", eol, page);
  // A repeated keyword gets one button; looked up by hash, as a list of
  // 100,000 keywords would otherwise cost a comparison of every pair.
  std::unordered_set<std::string_view> seen;
  seen.reserve(keywords.size());
  for (const std::string& keyword : keywords) {
    if (!seen.insert(keyword).second) continue;
    page += "    <button type=\"button\" class=\"term\" data-term=\"";
    append_escaped(keyword, page);
    page += "\">";
    append_escaped(keyword, page);
    page += "</button>";
    page += eol;
    if (page.size() >= part_bytes) {
      write(page);
      page.clear();
    }
  }
  append_line("  </div>", eol, page);
}

// The page up to the table's header row, for `count` hits; what goes to
// `write` first, the rest left in `page` (see append_terms).
void append_head(size_t count, const ReviewAids& aids, std::string_view eol,
                 const PageWriter& write, size_t part_bytes,
                 std::string& page) {
  auto line = [&](std::string_view text) { append_line(text, eol, page); };
  line("<!DOCTYPE html>");
  line("<html lang=\"en\">");
  line("<head>");
  line("  <meta charset=\"UTF-8\">");
  line("  <title>MFT Keyword Hits Report</title>");
  line("  <style>");
  for (std::string_view rule : kStyleRules) {
    page += "    ";
    line(rule);
  }
  line("  </style>");
  line("</head>");
  line("<body>");
  line("  <h1>MFT Keyword Hits Report</h1>");
  line("  <p>Total hits: <span id=\"hitCount\">" + std::to_string(count) +
       "</span><span id=\"markedSummary\">Marked: "
       "<span id=\"markedCount\">0</span></span></p>");
  append_terms(aids.keywords, eol, write, part_bytes, page);
  line("  <button onclick=\"exportYesRows()\">Export Only 'Yes' Rows</button>");
  line("  <button onclick=\"clearTable()\">Clear Table</button>");
  line(
      "  <input type=\"file\" id=\"importFile\" accept=\".txt\" "
      "onchange=\"importFromTxt(event)\">");
  line("  <div id=\"reviewTools\">");
  line("    <button onclick=\"saveReview()\">Save Review</button>");
  line(
      "    <label>Continue Review <input type=\"file\" id=\"continueFile\" "
      "accept=\".txt\" onchange=\"continueReview(event)\"></label>");
  line("    <div id=\"filterBar\">");
  line(
      "      <input type=\"search\" id=\"filterText\" "
      "placeholder=\"Filter rows\" aria-label=\"Filter rows\">");
  line("      <select id=\"filterChoice\" aria-label=\"Rows to show\">");
  line("        <option value=\"all\">All rows</option>");
  line("        <option value=\"marked\">Marked</option>");
  line("        <option value=\"unmarked\">Not marked</option>");
  line("        <option value=\"notes\">With notes</option>");
  line("      </select>");
  line("      <span id=\"shownCount\">Showing " + std::to_string(count) +
       " of " + std::to_string(count) + "</span>");
  line("    </div>");
  line("    <div id=\"listingHead\" title=\"First line of the listing\">" +
       escape_html(aids.listing_head) + "</div>");
  line("  </div>");
  line("  <table id=\"hitsTable\">");
  line("    <tr>");
  line("      <th>#</th>");
  line("      <th>Snippet</th>");
  line("      <th>Produce to Client</th>");
  line("      <th>Notes</th>");
  line("    </tr>");
}

// The rows of the hits in pieces [first, last) of `hits`, numbered from
// `number`.
void append_rows(const HitList& hits, size_t first, size_t last, size_t number,
                 std::string_view eol, std::string& rows) {
  const size_t eol_size = hits.eol().size();
  size_t estimate = 0;
  for (size_t p = first; p < last; ++p) {
    const KeptPiece& piece = hits.pieces()[p];
    // Row markup, and some room for references.
    estimate += piece.text.size() + piece.text.size() / 8 +
                piece.size() * (180 + 6 * eol.size());
  }
  rows.reserve(rows.size() + estimate);
  // The markup of a row around its number and its snippet, with the line
  // ends, made once for the run.
  std::string open, middle, close;
  append_line("    <tr>", eol, open);
  open += "      <td>";
  append_line("</td>", eol, middle);
  middle += "      <td class=\"snippet\" contenteditable=\"true\">";
  append_line("</td>", eol, close);
  append_line("      <td contenteditable=\"true\"></td>", eol, close);
  append_line("      <td contenteditable=\"true\"></td>", eol, close);
  append_line("    </tr>", eol, close);
  char digits[24];
  for (size_t p = first; p < last; ++p) {
    const KeptPiece& piece = hits.pieces()[p];
    for (size_t k = 0; k < piece.size(); ++k) {
      rows += open;
      size_t d = sizeof digits;
      for (size_t v = number++; d == sizeof digits || v != 0; v /= 10) {
        digits[--d] = static_cast<char>('0' + v % 10);
      }
      rows.append(digits + d, sizeof digits - d);
      rows += middle;
      append_escaped(piece.line(k, eol_size), rows);
      rows += close;
      // Row `number - 1` was just written; row 0 is the header.
      if (number % kRowsPerBody == 0 && number <= hits.size()) {
        append_line("  </tbody>", eol, rows);
        append_line("  <tbody>", eol, rows);
      }
    }
  }
}

// The end of the table and the rest of the page.
void append_tail(std::string_view eol, std::string& page) {
  auto line = [&](std::string_view text) { append_line(text, eol, page); };
  line("  </table>");
  line("");
  std::vector<std::string_view> script = common::split_lines(kScript);
  if (script.empty()) {
    line("<script></script>");
  } else {
    line("<script>");
    for (std::string_view s : script) line(s);
    line("</script>");
  }
  line("");
  line("</body>");
  line("</html>");
}

// Writes the page through `write` as it is built: the head, the rows of
// consecutive runs of pieces of about `chunk_bytes` of hit lines each, and
// the tail.  The runs are taken in turn by `threads` threads, each building
// into one buffer of its own that it reuses; a thread that has built its
// run waits for the run before to be written, then writes its own.  So the
// page is never whole in memory, and the rows are built on one core while
// the other writes.
void stream_page(const HitList& hits, const ReviewAids& aids,
                 std::string_view eol, const PageWriter& write,
                 unsigned threads, size_t chunk_bytes) {
  const std::vector<KeptPiece>& pieces = hits.pieces();
  // Run r is pieces [bounds[r], bounds[r + 1]), its first row numbers[r].
  std::vector<size_t> bounds{0}, numbers{1};
  size_t sum = 0, number = 1;
  for (size_t p = 0; p < pieces.size(); ++p) {
    sum += pieces[p].text.size();
    number += pieces[p].size();
    if (sum >= chunk_bytes && p + 1 < pieces.size()) {
      bounds.push_back(p + 1);
      numbers.push_back(number);
      sum = 0;
    }
  }
  bounds.push_back(pieces.size());
  const size_t runs = bounds.size() - 1;

  std::string buffer;
  append_head(hits.size(), aids, eol, write, chunk_bytes, buffer);
  write(buffer);

  std::atomic<size_t> next_run{0};
  std::mutex mutex;
  std::condition_variable written;
  size_t next_to_write = 0;  // runs before it are written
  bool stop = false;
  std::exception_ptr error;
  auto work = [&](std::string& rows) {
    try {
      for (;;) {
        const size_t r = next_run++;
        if (r >= runs) return;
        rows.clear();
        append_rows(hits, bounds[r], bounds[r + 1], numbers[r], eol, rows);
        std::unique_lock lock(mutex);
        written.wait(lock, [&] { return stop || next_to_write == r; });
        if (stop) return;
        lock.unlock();
        write(rows);
        lock.lock();
        ++next_to_write;
        written.notify_all();
      }
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!error) error = std::current_exception();
      stop = true;
      written.notify_all();
    }
  };
  {
    // There is always a run (of no pieces for no hits), and this thread
    // takes runs too.
    const size_t helpers = std::min<size_t>(threads, runs) - 1;
    std::vector<std::thread> workers;
    std::vector<std::string> buffers(helpers);
    try {
      for (size_t i = 0; i < helpers; ++i) {
        workers.emplace_back(work, std::ref(buffers[i]));
      }
    } catch (const std::system_error&) {
      // Fewer threads then: the runs go to those there are.
    }
    work(buffer);  // this thread too
    for (std::thread& w : workers) w.join();
  }
  if (error) std::rethrow_exception(error);
  buffer.clear();
  append_tail(eol, buffer);
  write(buffer);
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(text, out);
  return out;
}

std::string build_html(const HitList& hits, std::string_view eol,
                       unsigned threads, size_t chunk_bytes,
                       const ReviewAids& aids) {
  std::string page;
  write_html(
      hits, eol, [&](std::string_view part) { page += part; }, threads,
      chunk_bytes, aids);
  return page;
}

void write_html(const HitList& hits, std::string_view eol,
                const PageWriter& write, unsigned threads, size_t chunk_bytes,
                const ReviewAids& aids) {
  stream_page(hits, aids, eol, write,
              threads == 0 ? common::worker_threads() : threads,
              std::max<size_t>(chunk_bytes, 1));
}

void generate_html(const HitList& hits, const std::string& output_path,
                   const ReviewAids& aids) {
  common::OutputFile out(output_path);
  write_html(
      hits, common::line_end(), [&](std::string_view part) { out.write(part); },
      0, kPageChunkBytes, aids);
  out.close();
}

std::string read_listing_head(const std::string& path) {
  // A pipe is not opened again: it would wait for a writer, or take what
  // it gives next.
  std::error_code error;
  if (!std::filesystem::is_regular_file(
          std::filesystem::path(std::u8string(path.begin(), path.end())),
          error)) {
    return {};
  }
  try {
    common::InputFile in(path);
    std::string head(kListingHeadBytes, '\0');
    size_t got = 0;
    while (got < head.size()) {
      size_t n = in.read(head.data() + got, head.size() - got);
      if (n == 0) break;
      got += n;
    }
    head.resize(got);
    head.resize(std::min(head.size(), head.find_first_of("\r\n")));
    return common::drop_invalid_utf8(head);
  } catch (const common::InputError&) {
    return {};
  }
}

}  // namespace pennowick
