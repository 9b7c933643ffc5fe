#include "pennowick/report.h"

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
constexpr std::string_view kStyleRules[] = {
    "body { font-family: Arial, sans-serif; margin: 20px; }",
    "h1 { color: #333; }",
    "table { border-collapse: collapse; width: 100%; }",
    "th, td { border: 1px solid #ccc; padding: 8px; text-align: left; "
    "min-width: 150px; }",
    "tr:nth-child(even) { background-color: #f9f9f9; }",
    ".snippet { font-family: monospace; color: #222; }",
    "th, td { resize: horizontal; overflow: auto; }",
    "button { margin: 5px; }",
    ".yes-highlight { background-color: #d4edda !important; }",
};

}  // namespace

namespace {

// Appends `text` with & < > " ' replaced by character references, copying
// the runs between them whole.
void append_escaped(std::string_view text, std::string& out) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* ref;
    switch (text[i]) {
      case '&': ref = "&amp;"; break;
      case '<': ref = "&lt;"; break;
      case '>': ref = "&gt;"; break;
      case '"': ref = "&quot;"; break;
      case '\'': ref = "&#x27;"; break;
      default: continue;
    }
    out.append(text.data() + run, i - run);
    out += ref;
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(text, out);
  return out;
}

std::string build_html(const std::vector<std::string>& hits,
                       std::string_view eol) {
  std::string page;
  size_t estimate = 4096;
  for (const std::string& hit : hits) estimate += hit.size() + 200;
  page.reserve(estimate);
  auto line = [&](std::string_view text) {
    page += text;
    page += eol;
  };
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
  line("  <p>Total hits: <span id=\"hitCount\">" + std::to_string(hits.size()) +
       "</span></p>");
  line("  <button onclick=\"exportYesRows()\">Export Only 'Yes' Rows</button>");
  line("  <button onclick=\"clearTable()\">Clear Table</button>");
  line("  <input type=\"file\" id=\"importFile\" accept=\".txt\" "
       "onchange=\"importFromTxt(event)\">");
  line("  <table id=\"hitsTable\">");
  line("    <tr>");
  line("      <th>#</th>");
  line("      <th>Snippet</th>");
  line("      <th>Produce to Client</th>");
  line("      <th>Notes</th>");
  line("    </tr>");
  for (size_t i = 0; i < hits.size(); ++i) {
    line("    <tr>");
    page += "      <td>";
    page += std::to_string(i + 1);
    line("</td>");
    page += "      <td class=\"snippet\" contenteditable=\"true\">";
    append_escaped(hits[i], page);
    line("</td>");
    line("      <td contenteditable=\"true\"></td>");
    line("      <td contenteditable=\"true\"></td>");
    line("    </tr>");
  }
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
  return page;
}

void generate_html(const std::vector<std::string>& hits,
                   const std::string& output_path) {
  common::write_file(output_path, build_html(hits, common::line_end()));
}

}  // namespace pennowick
