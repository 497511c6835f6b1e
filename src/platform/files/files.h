// The few file-system operations the tool needs, with errors as values whose
// text names the operation, the path and the system's reason, e.g.
// "open /home/a/.tarvex-cli/credentials: permission denied".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform::files {

struct Error {
  std::string text;
  // The path, or a directory on it, does not exist.
  bool notFound = false;
};

// Joins the non-empty parts with the platform's separator and cleans the
// result lexically: no doubled separators, no trailing separator, "." and
// ".." resolved by text. Joining nothing but empty parts gives "".
std::string joinPath(const std::vector<std::string_view>& parts);

// Creates the directory and any missing parents with the given mode. An
// existing directory is accepted unchanged; an existing non-directory is an
// error.
std::optional<Error> makeDirectories(const std::string& path, unsigned mode);

struct ReadResult {
  std::string content;
  std::optional<Error> error;
};
// Reads a regular file of at most `maxBytes` bytes. Anything else (a FIFO, a
// device, a directory) is refused without waiting on it, and so is a longer
// file, without reading past the bound.
ReadResult readWholeFile(const std::string& path, std::size_t maxBytes);

// Replaces the file's content in one step: the bytes go to a new file in the
// same directory, which is then renamed over the old one, so a reader (or a
// second writer) never sees a mix of two contents. The file is made anew,
// owned by the running user, with `mode` whatever the old one had. On POSIX
// the directory must be the running user's and not writable by group or
// others (another user could read the file or put theirs in its place); the
// new file has no name until it is complete, where the system allows, and
// temporary files left by runs killed while saving are removed.
struct ReplaceError {
  Error error;
  // The new file could not be created at all, as opposed to a failure while
  // writing or renaming it.
  bool creating = false;
};
std::optional<ReplaceError> replaceFileContent(const std::string& path, std::string_view content,
                                               unsigned mode);

}  // namespace kestrel::platform::files
