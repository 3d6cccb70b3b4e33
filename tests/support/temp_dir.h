#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at
// destruction.

#include <filesystem>
#include <string>
#include <string_view>

class TempDir final {
 public:
  // `prefix` starts the folder's name, so that a folder left by a crashed test shows its owner.
  explicit TempDir(std::string_view prefix = "tavi-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  // The path of `name` inside the folder.
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};
