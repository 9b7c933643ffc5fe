// Whether two paths lead to one file, however they are spelled.
#pragma once

#include <string>

namespace common {

// True when `a` and `b` both exist and name the same file (the same file
// system object, through different spellings, links or folders included).
// False when either does not exist or cannot be looked at.
bool same_file(const std::string& a, const std::string& b);

// True when `a` and `b` name one file, whether it exists yet or not: for
// paths that both exist, same_file; when neither does, the same name
// (without regard to case on Windows) in the same folder, the folders
// compared as files when they exist and by their full paths when not.  A
// path that exists and one that does not are different files.
bool same_place(const std::string& a, const std::string& b);

// What a path names, following links.
enum class FileKind {
  kMissing,  // nothing, or nothing that can be looked at
  kRegular,  // a file
  kFolder,
  kBlockDevice,  // a disk or volume device
  kOther,        // a pipe (FIFO), socket, character device, ...
};
FileKind file_kind(const std::string& path);

// How a kind is called in messages: "a folder", "a FIFO", ...
std::string describe_kind(const std::string& path, FileKind kind);
// How the system calls what `path` names when it is of FileKind::kOther:
// "a FIFO (named pipe)", "a socket", ...
std::string describe_other_kind(const std::string& path);

}  // namespace common
