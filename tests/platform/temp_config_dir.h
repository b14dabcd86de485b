// A fresh settings folder for one test: VINTRELS_CONFIG_DIR points at it while the object
// lives, and both the folder and the previous value of the variable are restored after.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace vintrels::testing {

class TempConfigDir {
 public:
  TempConfigDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vintrels-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      root_ = pattern;
    }
    if (const char* old = std::getenv("VINTRELS_CONFIG_DIR")) {
      previous_ = old;
    }
    Point(root_);
  }

  ~TempConfigDir() {
    if (previous_) {
      ::setenv("VINTRELS_CONFIG_DIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("VINTRELS_CONFIG_DIR");
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  TempConfigDir(const TempConfigDir&) = delete;
  TempConfigDir& operator=(const TempConfigDir&) = delete;

  // Points the settings folder somewhere else (inside root() or not).
  static void Point(const std::filesystem::path& folder) {
    ::setenv("VINTRELS_CONFIG_DIR", folder.c_str(), 1);
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path file() const { return root_ / "vintrels.ini"; }

  void Write(const std::string& content) const {
    std::ofstream out(file(), std::ios::binary | std::ios::trunc);
    out << content;
  }

  bool Exists() const { return std::filesystem::exists(file()); }

  std::string Read() const {
    std::ifstream in(file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path root_;
  std::optional<std::string> previous_;
};

}  // namespace vintrels::testing
