// Reading text files a line at a time (and DOS paths as the set-up utility writes them),
// appending, lengths, removal and item reading.
#include "platform/Files.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/AsciiCase.h"
#include "platform/FileSupport.h"
#include "platform/HeldFolder.h"
#include "platform/SystemCalls.h"

namespace platform {
namespace files {

void writeAll(int fd, std::string_view bytes, const std::string& path, int line) {
  while (!bytes.empty()) {
    const ssize_t n = sys::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, path, line);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void checkName(const std::string& path, int line) {
  if (path.empty() || path.find('\0') != std::string::npos)
    throw IoError(err::badFileName, line, "bad file name");
}

namespace {

// The file that a DOS path such as C:\BBS\DOOR.SYS names here: the drive is dropped,
// backslashes become slashes, and each name is matched in either letter case.
std::optional<std::string> dosPathHere(const std::string& path) {
  std::string p = path;
  if (p.size() >= 2 && p[1] == ':' && isAsciiLetter(p[0])) p.erase(0, 2);
  else if (!p.empty() && p[0] == ':') p.erase(0, 1);
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.empty()) return std::nullopt;
  std::string resolved = p[0] == '/' ? "/" : "";
  std::size_t pos = 0;
  while (pos < p.size()) {
    const auto slash = p.find('/', pos);
    const std::string name = p.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    pos = slash == std::string::npos ? p.size() : slash + 1;
    if (name.empty()) continue;
    const std::string folder = resolved.empty() ? "." : resolved;
    std::string found;
    if (sys::access((resolved + name).c_str(), F_OK) == 0) {
      found = name;
    } else if (const int listing = ::openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
               listing >= 0) {
      forEachName(listing, [&](std::string_view entry) {
        if (!sameIgnoringAsciiCase(entry, name)) return false;
        found = entry;
        return true;
      });
      sys::close(listing);
    }
    if (found.empty()) return std::nullopt;
    resolved += found;
    if (pos < p.size()) resolved += "/";
  }
  return resolved;
}

}  // namespace

// Opens a file for reading without waiting (a FIFO with no writer would hold the open for
// ever) and refuses anything that is not a regular file. A file of the current folder is one of the
// door's own, reached as those are (a link followed only as a table's is).
int openRegular(const std::string& path, int flags, int line) {
  checkName(path, line);
  std::string name = path;
  struct stat st{};
  const bool reading = (flags & O_ACCMODE) == O_RDONLY;
  if (path.find_first_of("/\\:") == std::string::npos) {
    // A plain name of the door's folder is opened at once, never through a link. Only a link at
    // the name is looked at, to be followed by the link rules, and only a name that is not there
    // is matched in either letter case.
    FilePlace place = placeOf(name, false, line);
    if (const int fd = openPlacedUnlessLinkOrMissing(place, flags, st, line, reading); fd >= 0) return fd;
    place = placeOf(name, true, line);
    if (place.missing)
      if (const auto here = dosPathHere(path); here && *here != name)
        place = placeOf(*here, true, line);
    return openPlaced(place, flags, st, line, reading);
  }
  if (sys::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
    if (const auto here = dosPathHere(path)) name = *here;
  if (name.find('/') == std::string::npos)
    return openPlaced(placeOf(name, true, line), flags, st, line, reading);
  // A file replaced on another machine while this one opens it (NFS's stale handle), or between
  // the open and the first look at it, is opened again: the lookup then goes to the server.
  for (int attempt = 0;; ++attempt) {
    const int fd = openNotStale(name, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throwErrno(errno, path, line);
    if (sys::fstat(fd, &st) != 0) {
      const int e = errno;
      sys::close(fd);
      if (e == ESTALE && attempt < 5) {
        refreshFolderOf(name);
        continue;
      }
      throwErrno(e, path, line);
    }
    if (!S_ISREG(st.st_mode)) {
      sys::close(fd);
      throw IoError(err::pathFileAccess, line, path + (S_ISDIR(st.st_mode) ? ": is a folder" : ": not a regular file"));
    }
    return fd;
  }
}

// A file under this name alone, or -1 when nothing is there. A plain name is opened at once, as
// openRegular opens it; only a link at the name, or a path, is looked at first.
int openRegularIfThere(const std::string& name, int line) {
  if (name.find_first_of("/\\:") == std::string::npos) {
    struct stat st{};
    const FilePlace place = placeOf(name, false, line);
    const int fd = openPlacedUnlessLinkOrMissing(place, O_RDONLY, st, line, true);
    if (fd >= 0 || errno == ENOENT) return fd;
  }
  if (sys::access(name.c_str(), F_OK) != 0 && errno == ENOENT) return -1;
  return openRegular(name, O_RDONLY, line);
}

int openNotStale(const std::string& path, int flags, unsigned mode) {
  for (int attempt = 0;; ++attempt) {
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    if (fd >= 0 || errno != ESTALE || attempt >= 5) return fd;
    refreshFolderOf(path);
  }
}

void refreshFolderOf(const std::string& path) {
  for (const std::string& name : {path, targetOf(path)}) {
    struct statx st{};
    sys::statx(AT_FDCWD, folderOf(name).c_str(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &st);
  }
}

std::string targetOf(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string target = real;
  std::free(real);
  return target;
}

}  // namespace files

using files::checkName;
using files::openRegular;
using files::writeAll;

LineReader::LineReader(const std::string& path, int line)
    : fd_(openRegular(path, O_RDONLY, line)), path_(path), line_(line) {}

LineReader::LineReader(const std::string& name, IfThere, int line)
    : fd_(files::openRegularIfThere(name, line)), path_(name), line_(line), eof_(fd_ < 0) {}

LineReader::~LineReader() {
  if (fd_ >= 0) sys::close(fd_);
}

bool LineReader::fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  // A kilobyte at a time (a drop file or HISCORE in one read): each of a board's nodes keeps its
  // stack a few pages deep.
  char chunk[1024];
  while (true) {
    const ssize_t n = sys::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
      // A regular file read short has no more bytes: no read is made only to hear so.
      eof_ = static_cast<std::size_t>(n) < sizeof chunk;
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    if (errno != EINTR) throwErrno(errno, path_, line_);
  }
}

bool LineReader::nextPiece(std::string& out, bool& ended) {
  out.clear();
  while (true) {
    const std::size_t lf = buffer_.find('\n', pos_);
    if (lf != std::string::npos && lf - pos_ <= kLineCap) {
      std::size_t end = lf;
      if (end > pos_ && buffer_[end - 1] == '\r') --end;
      out.assign(buffer_, pos_, end - pos_);
      pos_ = lf + 1;
      ended = true;
      return true;
    }
    if (buffer_.size() - pos_ > kLineCap) {
      // A longer line goes in pieces; a CR at the cut stays for the next piece, where it may end the line.
      std::size_t take = kLineCap;
      if (buffer_[pos_ + take - 1] == '\r') --take;
      out.assign(buffer_, pos_, take);
      pos_ += take;
      ended = false;
      return true;
    }
    if (!fill()) {
      if (pos_ >= buffer_.size()) return false;
      out.assign(buffer_, pos_, std::string::npos);
      pos_ = buffer_.size();
      ended = true;
      return true;
    }
  }
}

bool LineReader::nextLine(std::string& out) {
  bool ended = false;
  if (!nextPiece(out, ended)) return false;
  std::string rest;
  while (!ended && nextPiece(rest, ended)) {
  }
  return true;
}

std::size_t LineReader::linesAhead() {
  if (pos_ >= buffer_.size()) fill();
  const std::string_view held = std::string_view(buffer_).substr(pos_);
  return static_cast<std::size_t>(std::count(held.begin(), held.end(), '\n')) +
         (!held.empty() && held.back() != '\n' ? 1 : 0);
}

namespace {

std::vector<std::string> linesOf(LineReader& reader, std::size_t maxLines) {
  std::vector<std::string> lines;
  // Room made once for the lines the first read brought: grown a line at a time, the vector
  // would leave each smaller room it outgrew behind it in the heap.
  lines.reserve(std::min(maxLines, reader.linesAhead()));
  std::string text;
  while (lines.size() < maxLines && reader.nextLine(text)) lines.push_back(text);
  return lines;
}

}  // namespace

std::vector<std::string> readLines(const std::string& path, std::size_t maxLines, int line) {
  LineReader reader(path, line);
  return linesOf(reader, maxLines);
}

std::vector<std::string> readLinesIfThere(const std::string& name, std::size_t maxLines, int line) {
  LineReader reader(name, LineReader::IfThere{}, line);
  return linesOf(reader, maxLines);
}

namespace files {

int readUpTo(int fd, std::size_t maxBytes, std::string& out) {
  char buf[1024];
  while (out.size() < maxBytes) {
    const std::size_t asked = std::min(sizeof buf, maxBytes - out.size());
    const ssize_t n = sys::read(fd, buf, asked);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    out.append(buf, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < asked) break;  // the end (or an empty file): no read to hear so
  }
  return 0;
}

}  // namespace files

std::string readFile(const std::string& path, std::size_t maxBytes, int line) {
  // A file that another machine replaced while this one opened or read it (NFS's stale handle)
  // is read again from a fresh open: the reader gets the old file whole or the new one.
  for (int attempt = 0;; ++attempt) {
    const int fd = openRegular(path, O_RDONLY, line);
    std::string out;
    const int failure = files::readUpTo(fd, maxBytes, out);
    sys::close(fd);
    if (failure == ESTALE && attempt < 5) {
      files::refreshFolderOf(path);
      continue;
    }
    if (failure) throwErrno(failure, path, line);
    return out;
  }
}

bool endsWithLineEnd(const std::string& path, int line) {
  const int fd = openRegular(path, O_RDONLY, line);
  struct stat st{};
  char last = '\n';
  const bool ok = sys::fstat(fd, &st) == 0 && (st.st_size == 0 || sys::pread(fd, &last, 1, st.st_size - 1) == 1);
  sys::close(fd);
  if (!ok) throw IoError(err::deviceIoError, line, path + ": cannot read its end");
  return last == '\n';
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

namespace {

// Appends to a file of the program's own, opened in its held folder: never through a link, and
// never a hard link to another user's file. fresh asks for a new file where none may stand.
void appendInPlace(const files::FilePlace& place, std::string_view bytes, bool fresh, int line) {
  const int append = O_WRONLY | O_APPEND | O_NONBLOCK;
  bool made = fresh;
  int fd = fresh ? -1 : files::openIn(place, place.name, append);
  if (fd < 0 && (fresh || errno == ENOENT)) {
    fd = files::openIn(place, place.name, append | O_CREAT | O_EXCL, 0666);
    made = true;
  }
  if (fd < 0) files::throwOpenFailure(errno, place.path, line);
  struct stat st{};
  if (sys::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    sys::close(fd);
    throw IoError(err::pathFileAccess, line, place.path + ": not a regular file");
  }
  if (!files::ownHardLinks(place.folder, st)) {
    sys::close(fd);
    throw IoError(err::permissionDenied, line, place.path + ": a hard link to another user's file is not used");
  }
  try {
    writeAll(fd, bytes, place.path, line);
  } catch (...) {
    // Take back what part of the write went in, so the file holds only whole records.
    if (made) {
      sys::unlinkat(place.folder.fd(), place.name.c_str(), 0);
    } else {
      [[maybe_unused]] int r = sys::ftruncate(fd, st.st_size);
    }
    sys::close(fd);
    throw;
  }
  if (sys::close(fd) != 0) throwErrno(errno, place.path, line);
}

}  // namespace

void appendToFile(const std::string& path, std::string_view bytes, int line) {
  appendInPlace(files::placeOf(path, false, line), bytes, false, line);
}

void appendToFreshFile(const std::string& path, std::string_view bytes, int line) {
  const files::FilePlace place = files::placeOf(path, false, line);
  if (sys::unlinkat(place.folder.fd(), place.name.c_str(), 0) != 0 && errno != ENOENT) throwErrno(errno, path, line);
  appendInPlace(place, bytes, true, line);
}

std::optional<long long> fileLength(const std::string& path, int line) {
  checkName(path, line);
  struct stat st{};
  if (sys::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throwErrno(errno, path, line);
  }
  return static_cast<long long>(st.st_size);
}

void removeFile(const std::string& path, int line) {
  checkName(path, line);
  if (sys::unlinkat(AT_FDCWD, path.c_str(), 0) != 0) throwErrno(errno, path, line);
}

std::string currentFolder() {
  char* here = ::getcwd(nullptr, 0);
  if (!here) return ".";
  std::string path = here;
  std::free(here);
  return path;
}

std::string absolutePath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  const std::string path = currentFolder();
  if (path == ".") return name;
  return (path == "/" ? path : path + "/") + name;
}

bool writable(const std::string& path) { return sys::access(path.c_str(), W_OK) == 0; }

std::size_t readItems(std::string_view text, std::span<std::string> items) {
  std::size_t count = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (count < items.size()) {
    while (i < n && (text[i] == ' ' || text[i] == '\r' || text[i] == '\n')) ++i;
    if (i >= n) break;
    std::string item;
    if (text[i] == '"') {
      const auto close = text.find('"', i + 1);
      item = std::string(text.substr(i + 1, close == std::string_view::npos ? n : close - i - 1));
      i = close == std::string_view::npos ? n : close + 1;
      // Whatever stands between the closing mark and the next separator is dropped.
      while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') ++i;
    } else {
      const std::size_t start = i;
      while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') ++i;
      item = std::string(text.substr(start, i - start));
      while (!item.empty() && item.back() == ' ') item.pop_back();
    }
    if (i < n && text[i] == ',') ++i;
    items[count++] = std::move(item);
  }
  return count;
}

}  // namespace platform
