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
// error. Works down the path one name at a time, so that a path of any
// length costs no stack; the first name the system refuses (one too long,
// say) ends the walk with its error.
std::optional<Error> makeDirectories(const std::string& path, unsigned mode);

struct ReadResult {
  std::string content;
  std::optional<Error> error;
};
// Reads a regular file of at most `maxBytes` bytes. Anything else (a FIFO, a
// device, a directory) is refused without waiting on it, and so is a longer
// file, without reading past the bound.
ReadResult readWholeFile(const std::string& path, std::size_t maxBytes);

// Reads a regular file or a pipe to its end, at most `maxBytes` bytes: a list
// the user hands the tool, which another program may be writing. A FIFO (on
// Windows a named pipe) is a pipe: its reading waits for a writer and for
// the writer's end, as any reader of one does. A directory, a device or a
// socket is refused without a byte read from it ("read <path>: a device,
// not a regular file or a pipe"), and so is an input past the bound, read
// no further than the bound.
ReadResult readFileOrPipe(const std::string& path, std::size_t maxBytes);

// Standard input read to its end as readFileOrPipe reads a file, its errors
// naming "standard input". A terminal is refused ("read standard input: a
// terminal"), since the read would wait for lines typed without saying so;
// so is any other device. A socket is taken as a pipe: some programs hand
// their children one in its place.
ReadResult readStandardInput(std::size_t maxBytes);

// Whether `dir` is reached as the functions below reach the directory of
// their file: `dir` itself is never taken through a symbolic link (on
// Windows a reparse point), whatever it leads to, and on POSIX the directory
// above it belongs to the running user or to root, as the one who owns it
// could put any directory in its place. Refused with the reason, e.g. "open
// /home/b/.tarvex-cli: a symbolic link", "open /home/b: owned by another
// user"; a missing directory on the way gives an error with notFound.
std::optional<Error> checkDirectoryPlace(const std::string& dir);

// readWholeFile, for a file whose content the running user must be able to
// trust: only in a directory that checkDirectoryPlace accepts, and on POSIX
// only a file the running user owns, in a directory the running user owns
// and that neither group nor others may write in (anyone else could have put
// the file there, or could put theirs in its place). Anything else is
// refused with the reason, e.g. "open /tmp/h/.tarvex-cli: owned by another
// user". On Windows, where access lists govern and a new directory inherits
// the user's own, the owners are not looked at.
ReadResult readOwnFile(const std::string& path, std::size_t maxBytes);

// Removes what runs killed while replacing `path` left beside it: files named
// "<name>.tmp-<pid>-<n>" (exactly that: digits, nothing after them) untouched
// for more than kAbandonedTemporaryAge (temporary_names.h) and whose process
// is gone here. A run of another host or container sharing the directory
// has a pid that means nothing here, so a recent file is left alone whatever
// its pid says; so is a live run's, so that runs saving at once do not
// disturb each other. Only in a directory that readOwnFile accepts, and on
// POSIX only the running user's regular files. Failures are ignored: what
// cannot be removed now is tried again by a later run.
void removeDeadRunsTemporaries(const std::string& path);

// Removes the file. A file that is not there gives an error with notFound
// set, so that the caller can tell "nothing to remove" from a failure.
std::optional<Error> removeFile(const std::string& path);

// Replaces the file's content in one step: the bytes go to a new file in the
// same directory, which is then renamed over the old one, so a reader (or a
// second writer) never sees a mix of two contents. The file is made anew,
// owned by the running user, with `mode` whatever the old one had. The
// directory must be one checkDirectoryPlace accepts, and on POSIX the
// running user's and not writable by group or others (another user could
// read the file or put theirs in its place); the new file has no name until
// it is complete, where the system allows, and is then linked straight to
// `path` when there is no file there yet, so that a temporary name exists
// only between two system calls when one is replaced; temporaries left by
// runs killed while saving are removed.
struct ReplaceError {
  Error error;
  // The new file could not be created at all, as opposed to a failure while
  // writing or renaming it.
  bool creating = false;
};
std::optional<ReplaceError> replaceFileContent(const std::string& path, std::string_view content,
                                               unsigned mode);

}  // namespace kestrel::platform::files
