// Temporary folders for tests.
#include "TempDir.h"

#include <climits>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Gives a test a private working folder by changing the process's current directory, so relative
// names land inside it. The constructor remembers the old folder, and the destructor goes back
// there before it deletes the tree. Because the current directory belongs to the whole process,
// nested objects must end in reverse order of creation.
TempDir::TempDir() {
  char buf[PATH_MAX];
  previous_ = getcwd(buf, sizeof buf) ? buf : "/";
  std::string tmpl = (std::filesystem::temp_directory_path() / "zmbtest.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

TempDir::~TempDir() {
  [[maybe_unused]] int r = chdir(previous_.c_str());
  std::error_code ec;
  // Give back write access first, so folders a test made read-only can go too.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// An absent file leaves the stream with nothing to insert, so the result stays empty; use exists()
// to tell absent from empty.
std::string TempDir::read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string& name) const { return std::filesystem::exists(path_ + "/" + name); }
