/*
 * Creates a uniquely named folder with mkdtemp and deletes it recursively.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <system_error>

TempDir::TempDir(std::string_view prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp fills in the X's in place; on failure m_path stays empty and nothing is removed.
  if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}
