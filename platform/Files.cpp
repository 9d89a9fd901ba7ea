// File operations with the door's error numbers.
#include "platform/Files.h"

#include <fcntl.h>
#include <dirent.h>
#include <strings.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/Signals.h"

namespace platform {
namespace {

void writeAll(int fd, std::string_view bytes, const std::string& path, int line) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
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

// The file that a DOS path such as C:\BBS\DOOR.SYS names here: the drive is dropped,
// backslashes become slashes, and each name is matched in either letter case.
std::optional<std::string> dosPathHere(const std::string& path) {
  std::string p = path;
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) p.erase(0, 2);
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
    if (::access((resolved + name).c_str(), F_OK) == 0) {
      found = name;
    } else if (DIR* d = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
          found = e->d_name;
          break;
        }
      }
      ::closedir(d);
    }
    if (found.empty()) return std::nullopt;
    resolved += found;
    if (pos < p.size()) resolved += "/";
  }
  return resolved;
}

}  // namespace

int errorCodeFor(int e) {
  switch (e) {
    case ENOENT: return err::fileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return err::permissionDenied;
    case EIO: return err::deviceIoError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return err::diskFull;
    case ENOTDIR:
    case ELOOP: return err::pathNotFound;
    case EMFILE:
    case ENFILE: return err::tooManyFiles;
    case ENAMETOOLONG:
    case EINVAL: return err::badFileName;
    case ENOMEM: return err::outOfMemory;
    case EBADF: return err::badFileNameOrNumber;
    default: return err::pathFileAccess;
  }
}

void throwErrno(int e, const std::string& what, int line) {
  throw IoError(errorCodeFor(e), line, what + ": " + std::strerror(e));
}

namespace {

// Opens a file for reading without waiting (a FIFO with no writer would hold the open for
// ever) and refuses anything that is not a regular file.
int openRegular(const std::string& path, int flags, int line) {
  checkName(path, line);
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) {
    if (const auto here = dosPathHere(path)) fd = ::open(here->c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) errno = ENOENT;
  }
  if (fd < 0) throwErrno(errno, path, line);
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw IoError(err::pathFileAccess, line, path + (S_ISDIR(st.st_mode) ? ": is a folder" : ": not a regular file"));
  }
  return fd;
}

}  // namespace

LineReader::LineReader(const std::string& path, int line)
    : fd_(openRegular(path, O_RDONLY, line)), path_(path), line_(line) {}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineReader::fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  // A page at a time: each of a board's nodes keeps its stack and heap a few pages deep.
  char chunk[4096];
  while (true) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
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

std::vector<std::string> readLines(const std::string& path, std::size_t maxLines, int line) {
  LineReader reader(path, line);
  std::vector<std::string> lines;
  std::string text;
  while (lines.size() < maxLines && reader.nextLine(text)) lines.push_back(text);
  return lines;
}

std::string readFile(const std::string& path, std::size_t maxBytes, int line) {
  const int fd = openRegular(path, O_RDONLY, line);
  std::string out;
  char buf[4096];
  while (out.size() < maxBytes) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, maxBytes - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      throwErrno(e, path, line);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool endsWithLineEnd(const std::string& path, int line) {
  const int fd = openRegular(path, O_RDONLY, line);
  struct stat st{};
  char last = '\n';
  const bool ok = fstat(fd, &st) == 0 && (st.st_size == 0 || pread(fd, &last, 1, st.st_size - 1) == 1);
  ::close(fd);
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

void appendToFile(const std::string& path, std::string_view bytes, int line) {
  checkName(path, line);
  const bool existed = ::access(path.c_str(), F_OK) == 0;
  // Without waiting at a FIFO, and only into a regular file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) throwErrno(errno, path, line);
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw IoError(err::pathFileAccess, line, path + ": not a regular file");
  }
  try {
    writeAll(fd, bytes, path, line);
  } catch (...) {
    // Take back what part of the write went in, so the file holds only whole records.
    if (existed) {
      [[maybe_unused]] int r = ftruncate(fd, st.st_size);
    } else {
      ::unlink(path.c_str());
    }
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throwErrno(errno, path, line);
}

namespace {

// The temporary files of replaceFile bear this mark after their six letters, so that the
// clean-up takes nothing else of the folder (a sysop's HISCORE.backup stays).
constexpr std::string_view kTemporaryMark = ".zmbnew";

// The file that a name stands for: the target of a symbolic link (a table shared by several
// boards), or the name itself.
std::string targetOf(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string target = real;
  std::free(real);
  return target;
}

// Rewrites a file in its place, for a folder where no temporary file can be made: the old
// bytes are put back when the new ones cannot all be written.
void rewriteInPlace(const std::string& target, std::string_view bytes, const std::string& path, int line) {
  const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throwErrno(errno, path, line);
  std::string old;
  try {
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw IoError(err::pathFileAccess, line, path + ": not a regular file");
    old.resize(static_cast<std::size_t>(st.st_size));
    if (pread(fd, old.data(), old.size(), 0) != static_cast<ssize_t>(old.size())) throwErrno(errno ? errno : EIO, path, line);
  } catch (...) {
    ::close(fd);
    throw;
  }
  auto writeAt0 = [fd](std::string_view b) {
    std::size_t off = 0;
    while (off < b.size()) {
      const ssize_t n = pwrite(fd, b.data() + off, b.size() - off, static_cast<off_t>(off));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return ftruncate(fd, static_cast<off_t>(b.size())) == 0 && fsync(fd) == 0;
  };
  if (!writeAt0(bytes)) {
    const int e = errno ? errno : EIO;
    writeAt0(old);
    ::close(fd);
    throwErrno(e, path, line);
  }
  if (::close(fd) != 0) throwErrno(errno, path, line);
}

}  // namespace

void replaceFile(const std::string& path, std::string_view bytes, int line) {
  checkName(path, line);
  const std::string target = targetOf(path);
  struct stat old{};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed) {
    // A file this process may not write is not replaced behind its back either.
    const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (probe < 0) throwErrno(errno, path, line);
    ::close(probe);
  }
  std::string tmp = target + ".XXXXXX" + std::string(kTemporaryMark);
  const int fd = mkostemps(tmp.data(), static_cast<int>(kTemporaryMark.size()), O_CLOEXEC);
  if (fd < 0) {
    if (existed && (errno == EACCES || errno == EPERM || errno == EROFS)) return rewriteInPlace(target, bytes, path, line);
    throwErrno(errno, path, line);
  }
  try {
    if (existed) {
      fchmod(fd, old.st_mode & 07777);
      // The new file must keep the old one's owner and group, or the other nodes' users
      // could no longer write it: where that cannot be, it is rewritten in place.
      struct stat made{};
      if (fstat(fd, &made) != 0 || ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
                                    fchown(fd, old.st_uid, old.st_gid) != 0)) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return rewriteInPlace(target, bytes, path, line);
      }
      fchmod(fd, old.st_mode & 07777);  // chown may have cleared set-id bits
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(fd, 0666 & ~mask);
    }
    writeAll(fd, bytes, path, line);
    if (fsync(fd) != 0) throwErrno(errno, path, line);
    if (::close(fd) != 0) {
      const int e = errno;
      ::unlink(tmp.c_str());
      throwErrno(e, path, line);
    }
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    throwErrno(e, path, line);
  }
  const int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
}

void removeAbandonedTemporaries(const std::string& path) {
  const std::string target = targetOf(path);
  const std::string folder = folderOf(target);
  const auto slash = target.rfind('/');
  const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // replaceFile's names: the file's name, a dot, six letters or digits, the mark.
    if (name.size() != base.size() + 6 + kTemporaryMark.size() || name.compare(0, base.size(), base) != 0 ||
        name.compare(base.size() + 6, std::string::npos, kTemporaryMark) != 0)
      continue;
    bool temporary = true;
    for (std::size_t i = base.size(); i < base.size() + 6; ++i)
      temporary = temporary && std::isalnum(static_cast<unsigned char>(name[i]));
    if (temporary) ::unlink((folder + "/" + name).c_str());
  }
  ::closedir(d);
}

std::optional<long long> fileLength(const std::string& path, int line) {
  checkName(path, line);
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throwErrno(errno, path, line);
  }
  return static_cast<long long>(st.st_size);
}

void removeFile(const std::string& path, int line) {
  checkName(path, line);
  if (::unlink(path.c_str()) != 0) throwErrno(errno, path, line);
}

std::string absolutePath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  char* here = ::getcwd(nullptr, 0);
  if (!here) return name;
  std::string path = here;
  std::free(here);
  return (path == "/" ? path : path + "/") + name;
}

bool writable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

std::vector<std::string> readItems(std::string_view text, std::size_t maxItems) {
  std::vector<std::string> items;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (items.size() < maxItems) {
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
    items.push_back(std::move(item));
  }
  return items;
}

namespace {

void onLockAlarm(int) {}

}  // namespace

FileLock::FileLock(const std::string& path, int waitSeconds, int line) {
  // A stuck holder must not keep the door for ever: an alarm breaks the wait, as SIGTERM and
  // SIGHUP do (their handlers do not restart it).
  struct sigaction alarm{}, oldAlarm{};
  alarm.sa_handler = onLockAlarm;
  sigemptyset(&alarm.sa_mask);
  sigaction(SIGALRM, &alarm, &oldAlarm);
  itimerval limit{}, oldLimit{};
  limit.it_value.tv_sec = waitSeconds;
  setitimer(ITIMER_REAL, &limit, &oldLimit);
  const auto restore = [&] {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &oldAlarm, nullptr);
  };
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  try {
    // The file may be replaced by a rename while we wait for the lock: then the lock
    // is on the old file, so take it again on the file that now bears the name.
    while (true) {
      // Reading is enough for the lock: a caller who does not enter the table writes nothing.
      fd_ = openRegular(path, O_RDONLY, line);
      while (flock(fd_, LOCK_EX) != 0) {
        const int e = errno;
        if (e != EINTR) {
          ::close(fd_);
          fd_ = -1;
          throwErrno(e, path, line);
        }
        if (hangupSignalled() || terminateSignalled()) {
          ::close(fd_);
          fd_ = -1;
          throw WaitInterrupted{};
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= waitSeconds) {
          ::close(fd_);
          fd_ = -1;
          throw IoError(err::permissionDenied, line,
                        path + ": locked by another node for " + std::to_string(waitSeconds) + " seconds");
        }
      }
      struct stat held{}, named{};
      if (fstat(fd_, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
          held.st_dev == named.st_dev)
        break;
      ::close(fd_);
      fd_ = -1;
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
