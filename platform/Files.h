// Files as the door and the set-up utility use them. Every failure throws an
// IoError with the door's error number (from errno) and the source line of
// the statement that failed.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// A failed file or device operation: the door's error number and the failing source line.
struct IoError : std::runtime_error {
  IoError(int code, int line, const std::string& what) : std::runtime_error(what), code(code), line(line) {}
  int code;
  int line;
};

/// Door error numbers used by the platform.
namespace err {
inline constexpr int illegalFunctionCall = 5, outOfMemory = 7, badFileNameOrNumber = 52, fileNotFound = 53,
                     deviceIoError = 57, diskFull = 61, inputPastEnd = 62, badFileName = 64, tooManyFiles = 67,
                     permissionDenied = 70, pathFileAccess = 75, pathNotFound = 76;
}

/// The door's error number for an errno value.
int errorCodeFor(int errnoValue);
/// Throws the IoError for errno at the caller's line.
[[noreturn]] void throwErrno(int errnoValue, const std::string& what,
                             int line = __builtin_LINE());

/// Reads a whole text file's lines; CR LF and LF both end a line, a last unended line counts.
std::vector<std::string> readLines(const std::string& path,
                                   int line = __builtin_LINE());
/// Reads a whole file as bytes. A name that does not exist as given is read as a DOS path
/// (drive dropped, backslashes as slashes, letters in either case), as the set-up utility writes them.
std::string readFile(const std::string& path, int line = __builtin_LINE());
/// Splits text into lines as readLines does.
std::vector<std::string> splitLines(std::string_view text);
/// Appends bytes to a file (created when absent) in one write; a failure leaves it as it was.
void appendToFile(const std::string& path, std::string_view bytes,
                  int line = __builtin_LINE());
/// Replaces a file whole: a temporary file in the same folder, flushed, renamed over it.
void replaceFile(const std::string& path, std::string_view bytes,
                 int line = __builtin_LINE());
/// Removes the temporary files that replaceFile of a process killed mid-write left beside the file.
/// Call it only while holding the file's lock, so no live writer's temporary file is taken.
void removeAbandonedTemporaries(const std::string& path);
/// The length in bytes, or nothing when the file does not exist.
std::optional<long long> fileLength(const std::string& path,
                                    int line = __builtin_LINE());
/// Deletes a file.
void removeFile(const std::string& path, int line = __builtin_LINE());
/// Whether the file may be written by this process.
bool writable(const std::string& path);

/// Reads comma-separated items as the door's INPUT # does: blanks and line ends before an item
/// are skipped, a quoted item runs to the next quotation mark, any other item to the next comma
/// or line end. Gives at most maxItems items.
std::vector<std::string> readItems(std::string_view text, std::size_t maxItems);

/// An exclusive lock on an existing file that is opened for writing (so a read-only file fails with 70),
/// held while the object lives and released by the system when the process ends.
class FileLock {
 public:
  explicit FileLock(const std::string& path, int line = __builtin_LINE());
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace platform
