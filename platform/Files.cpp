// File operations with the door's error numbers.
#include "platform/Files.h"

#include <fcntl.h>
#include <dirent.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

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
  if (p == path || p.empty()) return std::nullopt;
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

std::string readFile(const std::string& path, int line) {
  checkName(path, line);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    if (const auto here = dosPathHere(path)) fd = ::open(here->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) errno = ENOENT;
  }
  if (fd < 0) throwErrno(errno, path, line);
  struct stat st{};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw IoError(err::pathFileAccess, line, path + ": is a folder");
  }
  std::string out;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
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

std::vector<std::string> readLines(const std::string& path, int line) {
  return splitLines(readFile(path, line));
}

void appendToFile(const std::string& path, std::string_view bytes, int line) {
  checkName(path, line);
  const bool existed = ::access(path.c_str(), F_OK) == 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throwErrno(errno, path, line);
  struct stat st{};
  fstat(fd, &st);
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

void replaceFile(const std::string& path, std::string_view bytes, int line) {
  checkName(path, line);
  std::string tmp = path + ".XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) throwErrno(errno, path, line);
  try {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
      fchmod(fd, st.st_mode & 07777);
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
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    throwErrno(e, path, line);
  }
  const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
}

void removeAbandonedTemporaries(const std::string& path) {
  const std::string folder = folderOf(path);
  const std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1) + ".";
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // mkostemp's names: the file's name, a dot, six letters or digits.
    if (name.size() != base.size() + 6 || name.compare(0, base.size(), base) != 0) continue;
    bool temporary = true;
    for (std::size_t i = base.size(); i < name.size(); ++i)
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

FileLock::FileLock(const std::string& path, int line) {
  // The file may be replaced by a rename while we wait for the lock: then the lock
  // is on the old file, so take it again on the file that now bears the name.
  while (true) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throwErrno(errno, path, line);
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd_);
      throwErrno(e, path, line);
    }
    struct stat held{}, named{};
    if (fstat(fd_, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev)
      return;
    ::close(fd_);
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
