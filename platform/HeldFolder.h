// Folders held open by descriptor, and the door's own files reached through them: a path is walked
// a folder at a time without following a link that another user could have planted, and every later
// step is an *at() call on the folder held, so a link or folder swapped after a check changes nothing.
// For platform/ only.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SystemCalls.h"

namespace platform::files {

/// A folder open by descriptor, closed with the object.
class HeldFolder {
 public:
  HeldFolder() = default;
  explicit HeldFolder(int fd) : fd_(fd) {}
  /// The program's current folder. The kernel holds it as it holds an open descriptor (a name
  /// swapped on the way later cannot move it), so no descriptor of its own is opened for it.
  static HeldFolder current() { return HeldFolder(AT_FDCWD); }
  ~HeldFolder();
  HeldFolder(HeldFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  HeldFolder& operator=(HeldFolder&& other) noexcept;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  /// The descriptor, for *at() calls.
  int fd() const { return fd_; }
  /// Asks the file server afresh about the folder, so that a name another machine gave a new file
  /// is looked up again (NFS keeps a folder's names for a while).
  void refresh() const;

 private:
  int fd_ = -1;
};

/// Calls each(name) for each name the folder open for reading at folderFd holds ("." and ".."
/// too), in the folder's own order, until each returns true. A folder that cannot be read, or can
/// no longer be, ends the listing there.
template <class Each>
void forEachName(int folderFd, Each&& each) {
  // The kernel's records: an inode number and an offset (8 bytes each), the record's length
  // (2 bytes), the kind of file (1 byte), then the name and its NUL.
  constexpr std::size_t kLengthAt = 16, kNameAt = 19;
  alignas(8) char records[8192];
  for (;;) {
    const ssize_t got = sys::getdents64(folderFd, records, sizeof records);
    if (got <= 0) return;
    for (std::size_t at = 0; at + kNameAt < static_cast<std::size_t>(got);) {
      unsigned short length = 0;
      std::memcpy(&length, records + at + kLengthAt, sizeof length);
      if (length <= kNameAt || at + length > static_cast<std::size_t>(got)) return;
      const char* name = records + at + kNameAt;
      const void* end = std::memchr(name, '\0', length - kNameAt);
      if (!end) return;
      if (each(std::string_view(name, static_cast<std::size_t>(static_cast<const char*>(end) - name)))) return;
      at += length;
    }
  }
}

/// Where one of the door's files is: the folder that holds it, held, and its name there, with what
/// was met on the way (the owners of the links followed, the folders entered to follow them).
struct FilePlace {
  HeldFolder folder;             ///< the folder that holds the file
  std::string name;              ///< the file's name in it
  std::string path;              ///< the name the door was given, for its messages
  std::vector<uid_t> linkOwners; ///< the owner of each symbolic link followed to the file
  std::vector<struct stat> foldersOnTheWay;  ///< each folder entered to follow a link
  bool missing = false;  ///< placed following links, and nothing stands at the name
};

/// Opens a folder by its path, walked a part at a time as placeOf walks one (a link on the way
/// followed only when root owns it and its folder), and holds it.
HeldFolder holdFolder(const std::string& folderPath, int line);
/// Finds a file of the door's own: the folders of its path are walked and the last is held; with
/// followLinks, a symbolic link at the name is followed (the folders of its target walked and held
/// in turn). A link on the way to a folder is followed only when root owns it and its folder. A name
/// that is not there is no failure here: the open says so. The folder is held for looking names up
/// (O_PATH): what lists it or makes a rename in it lasting opens it for reading from there.
FilePlace placeOf(const std::string& path, bool followLinks, int line);
/// Refuses (IoError 70) a file that another user could have put in the door's way: one reached
/// through a link owned by neither root nor the file's owner, or through a folder that the file's
/// owner does not control (writable by another user, not sticky), or a hard link to a file
/// that is not the folder owner's.
/// With reading, a file anyone may read in folders anyone may pass is let through whoever made the
/// links to it (reading it through them discloses nothing).
void checkPlaced(const FilePlace& place, const struct stat& file, int line, bool reading = false);
/// Whether a file's hard links are no trap: it has one name, or it belongs to its folder's owner
/// (another user's file linked into the folder, such as a file of root's, is one).
bool ownHardLinks(const HeldFolder& folder, const struct stat& file);
/// Opens a name in the place's folder without following a link, again (up to five times) after
/// asking the folder afresh while the file server says the file it found is stale; -1 with errno
/// as the last open left it.
int openIn(const FilePlace& place, const std::string& name, int flags, unsigned mode = 0);
/// Throws the IoError of an open in a held folder that failed with errno e: a link found at the
/// name (ELOOP, as O_NOFOLLOW reports it) is refused with 70, anything else as its errno says.
[[noreturn]] void throwOpenFailure(int e, const std::string& path, int line);
/// Opens the place's file without following a link, refuses anything but a regular file that
/// checkPlaced lets through (reading: for a file that is only read, never written or locked), and
/// gives its descriptor and what fstat said of it.
int openPlaced(const FilePlace& place, int flags, struct stat& st, int line, bool reading = false);
/// As openPlaced, except that a name that is a link or is not there gives -1 (errno ELOOP or
/// ENOENT) for the caller to look at, instead of a failure.
int openPlacedUnlessLinkOrMissing(const FilePlace& place, int flags, struct stat& st, int line, bool reading);

}  // namespace platform::files
