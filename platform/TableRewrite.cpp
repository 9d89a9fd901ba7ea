// The table: read, and rewritten through its held folder, by a whole new file put in place by a
// rename, or, where none can be made, where it stands with the old bytes kept to put back.
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <optional>
#include <sys/random.h>

#include "platform/AsciiCase.h"
#include "platform/FileSupport.h"
#include "platform/HeldFolder.h"
#include "platform/SystemCalls.h"

namespace platform {

using files::writeAll;

namespace files {

std::string sixLetters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[6] = {};
  if (sys::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    std::uint64_t mix =
        static_cast<std::uint64_t>(t.tv_nsec) * 2654435761u ^ static_cast<std::uint64_t>(sys::getpid()) << 20;
    for (auto& b : random) b = static_cast<unsigned char>(mix >>= 5);
  }
  std::string six;
  for (const unsigned char b : random) six.push_back(kLetters[b % (sizeof kLetters - 1)]);
  return six;
}

}  // namespace files

namespace {

// The temporary files of a replace bear this mark after their six letters, so that the clean-up
// takes nothing else of the folder (a sysop's HISCORE.backup stays).
constexpr std::string_view kTemporaryMark = ".zmbnew";

// Rewrites the table in its place, for a folder where no temporary file can be made: the old
// bytes are put back when the new ones cannot all be written.
void rewriteInPlace(const files::FilePlace& place, std::string_view bytes, int line) {
  struct stat st{};
  const int fd = files::openPlaced(place, O_RDWR, st, line);
  std::string old(static_cast<std::size_t>(st.st_size), '\0');
  if (sys::pread(fd, old.data(), old.size(), 0) != static_cast<ssize_t>(old.size())) {
    const int e = errno ? errno : EIO;
    sys::close(fd);
    throwErrno(e, place.path, line);
  }
  auto writeAt0 = [fd](std::string_view b) {
    std::size_t off = 0;
    while (off < b.size()) {
      const ssize_t n = sys::pwrite(fd, b.data() + off, b.size() - off, static_cast<off_t>(off));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return sys::ftruncate(fd, static_cast<off_t>(b.size())) == 0 && sys::fsync(fd) == 0;
  };
  if (!writeAt0(bytes)) {
    const int e = errno ? errno : EIO;
    writeAt0(old);
    sys::close(fd);
    throwErrno(e, place.path, line);
  }
  if (sys::close(fd) != 0) throwErrno(errno, place.path, line);
}

// Reads the place's file up to maxBytes, from a fresh open again while the file server says it is
// stale (another machine replaced it while this one opened or read it): the reader gets the old
// table whole or the new one. With plainOnly, a link or nothing at the name gives nothing.
std::optional<std::string> readPlaced(const files::FilePlace& place, std::size_t maxBytes, int line, bool plainOnly) {
  for (int attempt = 0;; ++attempt) {
    struct stat st{};
    const int fd = plainOnly ? files::openPlacedUnlessLinkOrMissing(place, O_RDONLY, st, line, false)
                             : files::openPlaced(place, O_RDONLY, st, line);
    if (fd < 0) return std::nullopt;
    std::string out;
    const int failure = files::readUpTo(fd, maxBytes, out);
    sys::close(fd);
    if (failure == ESTALE && attempt < 5) {
      place.folder.refresh();
      continue;
    }
    if (failure) throwErrno(failure, place.path, line);
    return out;
  }
}

}  // namespace

TableFile::TableFile(const std::string& path, int line)
    : place_(std::make_unique<files::FilePlace>(files::placeOf(path, true, line))) {}

TableFile::~TableFile() = default;

std::string TableFile::read(std::size_t maxBytes, int line) const { return *readPlaced(*place_, maxBytes, line, false); }

std::string readTable(const std::string& path, std::size_t maxBytes, int line) {
  // A plain name is opened at once, never through a link: only a link (or nothing) at the name
  // has the table named as a held one is, its link followed by the link rules.
  if (path.find('/') == std::string::npos)
    if (auto got = readPlaced(files::placeOf(path, false, line), maxBytes, line, true)) return *got;
  return TableFile(path, line).read(maxBytes, line);
}

void TableFile::replace(std::string_view bytes, int line) const {
  const files::FilePlace& place = *place_;
  struct stat old{};
  bool existed = true;
  // A table this process may not write is not replaced behind its back either.
  try {
    sys::close(files::openPlaced(place, O_WRONLY, old, line));
  } catch (const IoError& e) {
    // Nothing is made at the end of a link: a link to no table is a fault, or a trap.
    if (e.code != err::fileNotFound || !place.linkOwners.empty()) throw;
    existed = false;
  }
  std::string tmp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    tmp = place.name + "." + files::sixLetters() + std::string(kTemporaryMark);
    fd = files::openIn(place, tmp, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    if (existed && (errno == EACCES || errno == EPERM || errno == EROFS)) return rewriteInPlace(place, bytes, line);
    throwErrno(errno, place.path, line);
  }
  const int dir = place.folder.fd();
  try {
    if (existed) {
      // The new file must keep the old one's owner and group, or the other nodes' users
      // could no longer write it: where that cannot be, it is rewritten in place.
      struct stat made{};
      if (sys::fstat(fd, &made) != 0 || ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
                                    sys::fchown(fd, old.st_uid, old.st_gid) != 0)) {
        sys::close(fd);
        sys::unlinkat(dir, tmp.c_str(), 0);
        return rewriteInPlace(place, bytes, line);
      }
      sys::fchmod(fd, old.st_mode & 07777);  // after the chown, which may clear set-id bits
    } else {
      const mode_t mask = sys::umask(0);
      sys::umask(mask);
      sys::fchmod(fd, 0666 & ~mask);
    }
    writeAll(fd, bytes, place.path, line);
    if (sys::fsync(fd) != 0) throwErrno(errno, place.path, line);
    const int closed = sys::close(fd);
    fd = -1;
    if (closed != 0) throwErrno(errno, place.path, line);
  } catch (...) {
    if (fd >= 0) sys::close(fd);
    sys::unlinkat(dir, tmp.c_str(), 0);
    throw;
  }
  if (sys::renameat(dir, tmp.c_str(), dir, place.name.c_str()) != 0) {
    const int e = errno;
    sys::unlinkat(dir, tmp.c_str(), 0);
    throwErrno(e, place.path, line);
  }
  // The rename made lasting: the held folder opened for reading for it (a folder this process
  // may only pass through cannot be, and need not).
  const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing >= 0) {
    sys::fsync(listing);
    sys::close(listing);
  }
}

void TableFile::lookAgain() const {
  // The folder's attributes asked of the file server itself: when another machine has put a new
  // file under the name, this machine's client sees the folder changed and forgets the names it
  // kept, so the next open of the table finds the new file.
  place_->folder.refresh();
}

void TableFile::removeAbandonedTemporaries() const {
  const files::FilePlace& place = *place_;
  const int listing = ::openat(place.folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  const std::string base = place.name + ".";
  files::forEachName(listing, [&](std::string_view name) {
    // The names of a replace: the table's name, a dot, six letters or digits, the mark.
    if (name.size() != base.size() + 6 + kTemporaryMark.size() || name.compare(0, base.size(), base) != 0 ||
        name.compare(base.size() + 6, std::string::npos, kTemporaryMark) != 0)
      return false;
    bool temporary = true;
    for (std::size_t i = base.size(); i < base.size() + 6; ++i)
      temporary = temporary && isAsciiLetterOrDigit(name[i]);
    if (temporary) sys::unlinkat(place.folder.fd(), std::string(name).c_str(), 0);
    return false;
  });
  sys::close(listing);
}

void replaceFile(const std::string& path, std::string_view bytes, int line) { TableFile(path, line).replace(bytes, line); }

}  // namespace platform
