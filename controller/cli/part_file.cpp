/*
 * Gives a file its final name in one step: callers write under the name from PartPath, then
 * CommitPartFile renames it into place or DiscardPartFile unlinks it.
 */
#include "part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string PartPath(const std::string& path) {
  return path + ".part";
}

bool CommitPartFile(const std::string& part, const std::string& path, bool overwrite,
                    std::string& error) {
  // RENAME_NOREPLACE has the kernel refuse an existing target with EEXIST, so no file can slip in
  // between a check and the rename.
  const int result =
      overwrite ? std::rename(part.c_str(), path.c_str())
                : ::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  if (result != 0) {
    error = "cannot rename " + part + " to " + path + ": " +
            (errno == EEXIST ? std::string("the file exists") : std::strerror(errno));
    return false;
  }
  return true;
}

void DiscardPartFile(const std::string& part) {
  ::unlink(part.c_str());
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link also counts as taken.
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
