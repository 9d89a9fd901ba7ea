// Files as the door and the set-up utility use them. Every failure throws an
// IoError with the door's error number (from errno) and the source line of
// the statement that failed.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace files {
struct FilePlace;
}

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

/// The most bytes of one line that the line readers keep; the rest of a longer line is passed over.
inline constexpr std::size_t kLineCap = 4096;

/// Reads a text file a piece at a time, holding no more than one line: CR LF and LF both end a
/// line, and a last unended line counts. Only a regular file is read (a FIFO, a device or a folder
/// fails at once, without waiting); a name that does not exist as given is read as a DOS path
/// (drive dropped, backslashes as slashes, letters in either case), as the set-up utility writes
/// them, so that DOOR.SYS also finds the door.sys that a board wrote.
class LineReader {
 public:
  explicit LineReader(const std::string& path, int line = __builtin_LINE());
  /// A file of the door's folder looked for under this name alone (no other letter case), read
  /// as empty when nothing is there or at the end of a link put there.
  struct IfThere {};
  LineReader(const std::string& name, IfThere, int line = __builtin_LINE());
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  /// The next line, its first kLineCap bytes; false at the end of the file.
  bool nextLine(std::string& out);
  /// The next piece of a line, at most kLineCap bytes; ended tells whether the line ends with it.
  bool nextPiece(std::string& out, bool& ended);
  /// The lines (or starts of lines) in what the reader holds, reading its first kilobyte when it
  /// holds nothing: how much room to make for what comes, not how many lines the file has.
  std::size_t linesAhead();

 private:
  bool fill();
  int fd_ = -1;
  std::string path_;
  int line_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool eof_ = false;
};

/// Reads the first maxLines lines of a text file, as LineReader does.
std::vector<std::string> readLines(const std::string& path, std::size_t maxLines,
                                   int line = __builtin_LINE());
/// Reads them from a file looked for as LineReader's IfThere does: none when nothing is there.
std::vector<std::string> readLinesIfThere(const std::string& name, std::size_t maxLines,
                                          int line = __builtin_LINE());
/// Reads the first maxBytes bytes of a regular file (opened as LineReader opens it).
std::string readFile(const std::string& path, std::size_t maxBytes, int line = __builtin_LINE());
/// Whether a file's last bytes are a line end (true for an empty file).
bool endsWithLineEnd(const std::string& path, int line = __builtin_LINE());
/// Splits text into lines as readLines does.
std::vector<std::string> splitLines(std::string_view text);
/// Appends bytes to a file of the program's own (created when absent) in one write; a failure
/// leaves it as it was. It is never opened through a symbolic link, and a hard link to another
/// user's file is refused (IoError 70), as is anything but a regular file (75).
void appendToFile(const std::string& path, std::string_view bytes,
                  int line = __builtin_LINE());
/// Appends bytes to a fresh file made under the name, for a log whose name held something else
/// than a file of the program's own (a link, another user's hard link): that name is removed first.
void appendToFreshFile(const std::string& path, std::string_view bytes, int line = __builtin_LINE());
/// A table of the door's (HISCORE): its folder found and held open when it is named, and the file
/// then read, locked, cleaned beside and replaced through that folder alone, so that what was
/// checked is what is written. A symbolic link at the name is followed when root or the file's
/// owner made it, through folders the file's owner controls (a table several boards share); any
/// other link, a hard link to another user's file, or anything but a regular file is refused.
class TableFile {
 public:
  explicit TableFile(const std::string& path, int line = __builtin_LINE());
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;
  /// The first maxBytes bytes of the table (read again from a fresh open while the file server
  /// says it is stale).
  std::string read(std::size_t maxBytes, int line = __builtin_LINE()) const;
  /// Replaces the table whole: a temporary file beside it, flushed, renamed over it; owner, group
  /// and mode are kept; where no temporary file can be made, or not with the old owner, the file is
  /// rewritten in place (the old bytes put back if the new ones cannot be written). No file is
  /// made at the end of a link.
  void replace(std::string_view bytes, int line = __builtin_LINE()) const;
  /// Makes sure the next open finds what another machine put in the table's place (over NFS, a
  /// client may keep a name's old file for a while): call it while holding the table's lock.
  void lookAgain() const;
  /// Removes the temporary files that a replace of a process killed mid-write left beside the
  /// table. Call it only while holding the table's lock, so no live writer's file is taken.
  void removeAbandonedTemporaries() const;

 private:
  friend class FileLock;
  std::unique_ptr<files::FilePlace> place_;
};

/// A table named and read at once, as TableFile(path).read(maxBytes) reads it; a plain name that
/// a file of the folder's own stands at is read without a look for a link first.
std::string readTable(const std::string& path, std::size_t maxBytes, int line = __builtin_LINE());

/// Replaces a table whole, as TableFile::replace does.
void replaceFile(const std::string& path, std::string_view bytes, int line = __builtin_LINE());
/// The length in bytes, or nothing when the file does not exist.
std::optional<long long> fileLength(const std::string& path,
                                    int line = __builtin_LINE());
/// Deletes a file.
void removeFile(const std::string& path, int line = __builtin_LINE());
/// The current folder's absolute path ("." when it cannot be told).
std::string currentFolder();
/// The path of a file of the current folder as the door's command line can name it from anywhere.
std::string absolutePath(const std::string& name);
/// Whether the file may be written by this process.
bool writable(const std::string& path);

/// Reads comma-separated items as the door's INPUT # does: blanks and line ends before an item
/// are skipped, a quoted item runs to the next quotation mark, any other item to the next comma
/// or line end. Fills items from the first (at most all of them) and gives how many it filled.
std::size_t readItems(std::string_view text, std::span<std::string> items);

/// A wait that SIGTERM or SIGHUP broke off; not a std::exception, so that the door ends by its
/// own way out rather than through the error trap.
struct WaitInterrupted {};

/// An exclusive lock for rewriting an existing table, held while the object lives and released by
/// the system when the process ends: a record lock on the lock file beside it (name.zmblock in the
/// table's held folder, made on first use and never through a link; the table itself where none
/// can be made), which NFS carries. The wait stops with IoError 70 after waitSeconds, and with
/// WaitInterrupted on SIGTERM or SIGHUP.
class FileLock {
 public:
  explicit FileLock(const TableFile& table, int waitSeconds = 20, int line = __builtin_LINE());
  /// The lock of the table a name stands for.
  explicit FileLock(const std::string& path, int waitSeconds = 20, int line = __builtin_LINE());
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace platform
