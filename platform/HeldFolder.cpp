// Folders held by descriptor and the walk that reaches them without following a planted link.
#include "platform/HeldFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>

#include "platform/FileSupport.h"
#include "platform/Files.h"
#include "platform/SystemCalls.h"

namespace platform::files {
namespace {

// Links followed on the way to one file, as the system's own limit on a path.
constexpr int kMostLinks = 40;

// The parts of a path, last first, so that the walk takes the next one from the back.
std::vector<std::string> partsLastFirst(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    const auto slash = path.find('/', pos);
    std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  std::reverse(parts.begin(), parts.end());
  return parts;
}

std::string nameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

HeldFolder openFolder(int at, const char* name, int line, const std::string& path) {
  const int fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throwErrno(errno == ELOOP ? ENOTDIR : errno, path, line);
  return HeldFolder(fd);
}

struct stat statOf(const HeldFolder& folder, int line, const std::string& path) {
  struct stat st{};
  if (sys::fstatat(folder.fd(), "", &st, AT_EMPTY_PATH) != 0) throwErrno(errno, path, line);
  return st;
}

// Whether a folder is one only the file's owner (or root) can change: owned by one of them, and
// writable by nobody else unless sticky (where each user's names are their own). A group may write
// it when it is the file's own group, as a table shared by several boards' users is set up.
bool controlledFor(const struct stat& folder, const struct stat& file) {
  if (folder.st_uid != 0 && folder.st_uid != file.st_uid) return false;
  if (folder.st_mode & S_ISVTX) return true;
  if (folder.st_mode & S_IWOTH) return false;
  return !(folder.st_mode & S_IWGRP) || folder.st_gid == file.st_gid;
}

// Whether a folder is root's alone: root's, and writable by nobody else unless sticky.
bool rootsAlone(const struct stat& folder) {
  struct stat ofRoot{};  // a file of root's (owner and group 0)
  return controlledFor(folder, ofRoot);
}

// Walks a folder path from a held folder (or from the root for an absolute one) a part at a
// time. A link on the way is followed only when root owns it and the folder it stands in is
// root's alone (such as /var/run); any other is refused, and a folder swapped for a link between
// the look and the open fails the open. Each folder entered goes into entered when asked.
HeldFolder walk(int from, const std::string& folderPath, std::vector<struct stat>* entered, int& links,
                int line, const std::string& path) {
  HeldFolder at = folderPath.starts_with('/') ? openFolder(AT_FDCWD, "/", line, path)
                 : from == AT_FDCWD             ? HeldFolder::current()
                                                : openFolder(from, ".", line, path);
  if (entered && folderPath.starts_with('/')) entered->push_back(statOf(at, line, path));
  std::vector<std::string> parts = partsLastFirst(folderPath);
  while (!parts.empty()) {
    const std::string part = std::move(parts.back());
    parts.pop_back();
    struct stat st{};
    if (sys::fstatat(at.fd(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throwErrno(errno, path, line);
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMostLinks) throwErrno(ELOOP, path, line);
      if (st.st_uid != 0 || !rootsAlone(statOf(at, line, path)))
        throw IoError(err::permissionDenied, line, path + ": a link on the way to its folder is not root's");
      std::string to(static_cast<std::size_t>(PATH_MAX), '\0');
      const ssize_t n = sys::readlinkat(at.fd(), part.c_str(), to.data(), to.size());
      if (n < 0) throwErrno(errno, path, line);
      to.resize(static_cast<std::size_t>(n));
      if (to.starts_with('/')) at = openFolder(AT_FDCWD, "/", line, path);
      auto more = partsLastFirst(to);
      parts.insert(parts.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
      continue;
    }
    at = openFolder(at.fd(), part.c_str(), line, path);
    if (entered) entered->push_back(statOf(at, line, path));
  }
  return at;  // held for looking names up: what lists or flushes it opens it for reading from here
}

}  // namespace

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) sys::close(fd_);
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) sys::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void HeldFolder::refresh() const {
  struct statx st{};
  sys::statx(fd_, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &st);
}

HeldFolder holdFolder(const std::string& folderPath, int line) {
  int links = 0;
  return walk(AT_FDCWD, folderPath, nullptr, links, line, folderPath);
}

FilePlace placeOf(const std::string& path, bool followLinks, int line) {
  checkName(path, line);
  FilePlace place;
  place.path = path;
  place.name = nameOf(path);
  if (place.name.empty() || place.name == "." || place.name == "..")
    throw IoError(err::badFileName, line, path + ": names a folder, not a file");
  int links = 0;
  // A plain name is one of the current folder's, which is held as it is.
  place.folder = path.find('/') == std::string::npos ? HeldFolder::current()
                                                     : walk(AT_FDCWD, folderOf(path), nullptr, links, line, path);
  while (followLinks) {
    struct stat st{};
    if (sys::fstatat(place.folder.fd(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      place.missing = errno == ENOENT;
      break;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (++links > kMostLinks) throwErrno(ELOOP, path, line);
    place.linkOwners.push_back(st.st_uid);
    std::string to(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t n = sys::readlinkat(place.folder.fd(), place.name.c_str(), to.data(), to.size());
    if (n < 0) throwErrno(errno, path, line);
    to.resize(static_cast<std::size_t>(n));
    place.name = nameOf(to);
    if (place.name.empty() || place.name == "." || place.name == "..")
      throw IoError(err::pathFileAccess, line, path + ": its link names a folder");
    place.folder = walk(place.folder.fd(), folderOf(to), &place.foldersOnTheWay, links, line, path);
  }
  return place;
}

void checkPlaced(const FilePlace& place, const struct stat& file, int line, bool reading) {
  // A file anyone may read, in folders anyone may pass, discloses nothing through a link: it is read
  // whoever made the link (a sysop's user linking the package's sample zmbopen.txt).
  if (reading && (file.st_mode & S_IROTH)) {
    bool open = true;
    for (const struct stat& folder : place.foldersOnTheWay) open = open && (folder.st_mode & S_IXOTH);
    if (open) return;
  }
  for (const uid_t owner : place.linkOwners)
    if (owner != 0 && owner != file.st_uid)
      throw IoError(err::permissionDenied, line,
                    place.path + ": a link owned by another user than the file it points at is not followed");
  for (const struct stat& folder : place.foldersOnTheWay)
    if (!controlledFor(folder, file))
      throw IoError(err::permissionDenied, line,
                    place.path + ": its link goes through a folder that another user than the file's owner may change");
  if (!ownHardLinks(place.folder, file))
    throw IoError(err::permissionDenied, line, place.path + ": a hard link to another user's file is not used");
}

bool ownHardLinks(const HeldFolder& folder, const struct stat& file) {
  struct stat here{};
  return file.st_nlink <= 1 || (sys::fstatat(folder.fd(), "", &here, AT_EMPTY_PATH) == 0 && here.st_uid == file.st_uid);
}

int openIn(const FilePlace& place, const std::string& name, int flags, unsigned mode) {
  for (int attempt = 0;; ++attempt) {
    const int fd = ::openat(place.folder.fd(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                            static_cast<mode_t>(mode));
    if (fd >= 0 || errno != ESTALE || attempt >= 5) return fd;
    place.folder.refresh();
  }
}

void throwOpenFailure(int e, const std::string& path, int line) {
  if (e == ELOOP) throw IoError(err::permissionDenied, line, path + ": a link put at its name is not followed");
  throwErrno(e, path, line);
}

namespace {

int openPlacedOr(const FilePlace& place, int flags, struct stat& st, int line, bool reading, bool linkOrMissingGivesMinus1) {
  // A file replaced on another machine between the open and the first look at it (NFS's stale
  // handle) is opened again after asking the folder afresh: the lookup then goes to the server.
  for (int attempt = 0;; ++attempt) {
    const int fd = openIn(place, place.name, flags | O_NONBLOCK);
    if (fd < 0 && linkOrMissingGivesMinus1 && (errno == ELOOP || errno == ENOENT)) return -1;
    if (fd < 0) throwOpenFailure(errno, place.path, line);
    if (sys::fstat(fd, &st) != 0) {
      const int e = errno;
      sys::close(fd);
      if (e == ESTALE && attempt < 5) {
        place.folder.refresh();
        continue;
      }
      throwErrno(e, place.path, line);
    }
    try {
      if (!S_ISREG(st.st_mode))
        throw IoError(err::pathFileAccess, line, place.path + (S_ISDIR(st.st_mode) ? ": is a folder" : ": not a regular file"));
      checkPlaced(place, st, line, reading);
    } catch (...) {
      sys::close(fd);
      throw;
    }
    return fd;
  }
}

}  // namespace

int openPlaced(const FilePlace& place, int flags, struct stat& st, int line, bool reading) {
  return openPlacedOr(place, flags, st, line, reading, false);
}

int openPlacedUnlessLinkOrMissing(const FilePlace& place, int flags, struct stat& st, int line, bool reading) {
  return openPlacedOr(place, flags, st, line, reading, true);
}

}  // namespace platform::files
