#include "tarrabel/standin/standin.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/errors.h"
#include "common/platform.h"

namespace standin {
namespace {

// An empty value counts as unset: tests can clear a variable the same way
// on every system.
std::optional<std::string> setting(const char* name) {
  std::optional<std::string> value = environment_variable(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

long number_from(const char* name) {
  std::optional<std::string> text = setting(name);
  return text ? std::strtol(text->c_str(), nullptr, 10) : 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void write_volume(long out_lines, long err_lines) {
  const long kBlock = 100;
  for (long next = 1; next <= out_lines || next <= err_lines; next += kBlock) {
    std::string out, err;
    for (long i = next; i < next + kBlock; ++i) {
      if (i <= out_lines) out += volume_line("stdout", i);
      if (i <= err_lines) err += volume_line("stderr", i);
    }
    write_standard_output(out);
    write_standard_error(err);
  }
}

}  // namespace

std::string volume_line(std::string_view stream, long number) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, " %07ld ", number);
  std::string line = std::string(stream) + buffer;
  while (line.size() < 63) line += static_cast<char>('a' + line.size() % 26);
  line += '\n';
  return line;
}

std::string unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    char next = text[i + 1];
    if (next == 'n' || next == 'r' || next == 't' || next == '\\') {
      out += next == 'n'   ? '\n'
             : next == 'r' ? '\r'
             : next == 't' ? '\t'
                           : '\\';
      ++i;
    } else if (next == 'x' && i + 3 < text.size() &&
               hex_digit(text[i + 2]) >= 0 && hex_digit(text[i + 3]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 2]) * 16 +
                               hex_digit(text[i + 3]));
      i += 3;
    } else {
      out += c;
    }
  }
  return out;
}

int copy(const std::vector<std::string>& arguments) {
  std::optional<std::string> source, folder, name;
  for (const std::string& a : arguments) {
    for (auto [prefix, value] : {std::pair{"/FileNamePath:", &source},
                                 std::pair{"/OutputPath:", &folder},
                                 std::pair{"/OutputName:", &name}}) {
      std::string_view p = prefix;
      if (a.compare(0, p.size(), p) == 0) *value = a.substr(p.size());
    }
  }
  if (!source || !folder || !name) {
    write_standard_error(
        "rawcopy_standin: /FileNamePath:, /OutputPath: and /OutputName: are "
        "required\n");
    return 2;
  }
  try {
    common::write_file(common::join_path(*folder, *name),
                       common::read_file(*source));
  } catch (const common::Failure& e) {
    write_standard_error(std::string("rawcopy_standin: ") + e.what() + "\n");
    return 1;
  }
  return 0;
}

int run(const std::vector<std::string>& arguments) {
  if (std::optional<std::string> record = setting("STANDIN_RECORD")) {
    std::string data;
    for (const std::string& a : arguments) {
      data += a;
      data += '\0';
    }
    try {
      common::write_file(*record, data);
    } catch (const common::Failure& e) {
      write_standard_error(std::string("rawcopy_standin: ") + e.what() + "\n");
      return 4;
    }
  }
  if (setting("STANDIN_ECHO_STDIN")) {
    write_standard_output(read_standard_input());
  }
  if (std::optional<std::string> text = setting("STANDIN_STDOUT")) {
    write_standard_output(unescape(*text));
  }
  if (std::optional<std::string> text = setting("STANDIN_STDERR")) {
    write_standard_error(unescape(*text));
  }
  write_volume(number_from("STANDIN_STDOUT_LINES"),
               number_from("STANDIN_STDERR_LINES"));
  if (setting("STANDIN_KILL")) end_abruptly();
  int status = setting("STANDIN_SKIP_COPY") ? 0 : copy(arguments);
  if (setting("STANDIN_EXIT")) {
    status = static_cast<int>(number_from("STANDIN_EXIT"));
  }
  return status;
}

}  // namespace standin
