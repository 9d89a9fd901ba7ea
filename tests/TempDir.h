// A fresh folder for one test, made the current folder while the test runs.
#pragma once

#include <string>

/// Makes a temporary folder, enters it, and removes it (and leaves it) when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// Writes a file in the folder, bytes exactly as given.
  void write(const std::string& name, const std::string& bytes) const;
  /// Reads a file of the folder whole ("" when absent).
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
};
