// The table's rewrite: a whole new file put in place by a rename, or, where none can be made,
// the file rewritten where it stands with the old bytes kept to put back.
#include "platform/Files.h"

#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/FileSupport.h"

namespace platform {

using files::checkName;
using files::folderOf;
using files::targetOf;
using files::writeAll;

namespace {

// The temporary files of replaceFile bear this mark after their six letters, so that the
// clean-up takes nothing else of the folder (a sysop's HISCORE.backup stays).
constexpr std::string_view kTemporaryMark = ".zmbnew";

// Rewrites a file in its place, for a folder where no temporary file can be made: the old
// bytes are put back when the new ones cannot all be written.
void rewriteInPlace(const std::string& target, std::string_view bytes, const std::string& path, int line) {
  const int fd = files::openNotStale(target, O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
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

void refusePlantedLink(const std::string& path, int line) {
  checkName(path, line);
  struct stat target{};
  // Nothing there, or not a regular file: the open says so.
  if (::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return;
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link{};
    if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return;
    if (link.st_uid != 0 && link.st_uid != target.st_uid)
      throw IoError(err::permissionDenied, line,
                    path + ": a link owned by another user than the file it points at is not followed");
    std::string to(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
    if (n < 0) return;
    to.resize(static_cast<std::size_t>(n));
    at = !to.empty() && to[0] == '/' ? to : folderOf(at) + "/" + to;
  }
}

void replaceFile(const std::string& path, std::string_view bytes, int line) {
  checkName(path, line);
  refusePlantedLink(path, line);
  const std::string target = targetOf(path);
  struct stat old{};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed) {
    // A file this process may not write is not replaced behind its back either.
    const int probe = files::openNotStale(target, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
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

void lookAgainAtFolder(const std::string& path) {
  // The folder's attributes asked of the file server itself: when another machine has put a new
  // file under the name, this machine's client sees the folder changed and forgets the names it
  // kept, so the next open of the table finds the new file.
  files::refreshFolderOf(path);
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

}  // namespace platform
