// What the file operations share: whole writes, a file's folder, the name check, and the
// opening of a regular file to read without waiting. For platform/ only.
#pragma once

#include <string>
#include <string_view>

namespace platform::files {

/// Writes bytes whole to a descriptor, throwing the IoError of the failure at the given line.
void writeAll(int fd, std::string_view bytes, const std::string& path, int line);
/// Reads a regular file's descriptor to its end or up to maxBytes into out; 0, or the errno of a
/// failed read. A read that brings less than it asked for ends it: a regular file has no more.
int readUpTo(int fd, std::size_t maxBytes, std::string& out);
/// The folder a path names its file in ("." for a bare name).
std::string folderOf(const std::string& path);
/// Refuses an empty name or one with a NUL byte (IoError 64).
void checkName(const std::string& path, int line);
/// The file that a name stands for: the target of a symbolic link (a table shared by several
/// boards), or the name itself.
std::string targetOf(const std::string& path);
/// Six letters and digits, fresh for each call, for the name of a temporary file made with O_EXCL.
std::string sixLetters();
/// The mark of the lock file beside a table (HISCORE.zmblock), a file of the door's own.
inline constexpr std::string_view kLockFileMark = ".zmblock";
/// Asks the file server afresh about the folder that holds a name (and its link's target's), so
/// that a name another machine gave a new file is looked up again (NFS keeps names for a while).
void refreshFolderOf(const std::string& path);
/// Opens a name as open(2) does, and again (up to five times) after asking its folder afresh
/// while the file server says the file it found is stale (another machine replaced it); -1 with
/// errno as the last open left it.
int openNotStale(const std::string& path, int flags, unsigned mode = 0);
/// Opens a regular file without waiting (a FIFO with no writer would hold the open for ever); a
/// name that is not there as given is read as a DOS path. Anything but a regular file is refused.
int openRegular(const std::string& path, int flags, int line);
/// Opens a regular file for reading as openRegular does, but under this name alone: -1 when
/// nothing is there, or only a link that leads nowhere.
int openRegularIfThere(const std::string& name, int line);

}  // namespace platform::files
