// A small tmpfs of its own for fault tests: a disk that fills up, or turns read-only.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

/// Mounts a tmpfs of the given size on a fresh folder and enters it; mounted() is false where
/// this machine does not allow it (the test then skips).
class ScratchMount {
 public:
  explicit ScratchMount(std::size_t bytes) {
    char buf[4096];
    previous_ = getcwd(buf, sizeof buf) ? buf : "/";
    std::string tmpl = (std::filesystem::temp_directory_path() / "zmbmount.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    path_ = tmpl;
    const std::string opts = "size=" + std::to_string(bytes) + ",mode=0777";
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, opts.c_str()) == 0;
    if (mounted_ && chdir(path_.c_str()) != 0) mounted_ = false;
  }
  ~ScratchMount() {
    [[maybe_unused]] int r = chdir(previous_.c_str());
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) rmdir(path_.c_str());
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }
  /// Fills the disk to the last byte.
  void fill() const {
    std::ofstream out(path_ + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), block.size()).flush()) {
    }
  }
  std::size_t freeBytes() const { return std::filesystem::space(path_).available; }
  /// Makes the file system read-only.
  bool makeReadOnly() const {
    return mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string path_, previous_;
  bool mounted_ = false;
};
