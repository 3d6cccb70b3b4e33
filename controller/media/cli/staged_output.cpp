/*
 * Lets a command write its output in a temporary folder beside the final place, then moves it
 * there by rename, so a failed conversion does not leave a partial file under the user's name.
 * PrepareSingle sets up one output; BeginFolder followed by Add serves several. Commit checks and
 * performs the recorded moves, and the destructor removes the folder if no commit succeeded.
 * Devices and pipes bypass the staging and are written directly.
 */
#include "staged_output.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The folder that holds `path` ("." for a bare name).
std::string FolderOf(const std::string& path) {
  // "a/b.mpg" gives "a" and "b.mpg" gives ".". A slash at position 0 needs its own case, since the
  // text before it is empty and would not name the root folder.
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A path ending in a slash has no last part; the substitute keeps the staged path from naming
  // the folder itself.
  return name.empty() ? "output" : name;
}

// Inode numbers repeat across file systems, so the device has to match too. This also recognises
// the input under a hard link or another spelling of its path.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

CStagedOutput::CStagedOutput(const std::string& input_path) : m_inputPath(input_path) {
  // If this fails, m_inputKnown stays false and RefusalFor leaves out the comparison with the
  // input.
  m_inputKnown = ::stat(input_path.c_str(), &m_input) == 0;
}

CStagedOutput::~CStagedOutput() {
  if (!m_committed) RemoveStaging();
}

// Follows a symbolic link to a regular file, so that Commit replaces the file behind the link; a
// rename onto the link's own name would replace the link. New names, dangling links and links to
// devices come back unchanged.
std::string CStagedOutput::Resolve(const std::string& path) {
  struct stat link {};
  struct stat target {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  if (::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

// Checks the resolved `path` but words the message with `shown`, the name the user gave. Empty
// means the name may be used.
std::string CStagedOutput::RefusalFor(const std::string& path, const std::string& shown) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};  // a new name cannot be the input
  if (m_inputKnown && SameFile(st, m_input)) {
    return shown + " is the input file " + m_inputPath + " itself; choose another output";
  }
  if (S_ISDIR(st.st_mode)) return shown + " is a folder; name a file as the output";
  if (!S_ISREG(st.st_mode)) return shown + " is not a regular file";
  return {};
}

bool CStagedOutput::PrepareSingle(const std::string& final_path, std::string& error) {
  if (final_path.empty()) {
    error = "no output name given";
    return false;
  }
  const std::string target = Resolve(final_path);
  struct stat st {};
  // Folders are left out of this shortcut so that RefusalFor can report them. No move is recorded
  // here, which leaves Commit nothing to rename.
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A device or a pipe takes the data as it comes: nothing to stage, nothing to remove.
    m_writePath = final_path;
    return true;
  }
  error = RefusalFor(target, final_path);
  if (!error.empty()) return false;
  // The folder is made beside the resolved target, not beside the link, because rename cannot
  // cross file systems.
  if (!BeginFolder(target, error)) return false;
  m_writePath = m_folder + "/" + BaseNameOf(target);
  Add(m_writePath, final_path);
  return true;
}

bool CStagedOutput::BeginFolder(const std::string& sample_final_path, std::string& error) {
  // mkdtemp overwrites the six X characters in place with a unique suffix, so it needs this
  // writable copy. m_folder is set only on success, which keeps RemoveStaging away from a folder
  // that was not created.
  std::string name = FolderOf(sample_final_path) + "/.tavi-media-XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) {
    error = "cannot write " + sample_final_path + ": " + std::strerror(errno);
    return false;
  }
  m_folder = name;
  return true;
}

void CStagedOutput::Add(const std::string& staged_path, const std::string& final_path) {
  m_moves.push_back({staged_path, Resolve(final_path), final_path});
}

bool CStagedOutput::Commit(std::string& error) {
  // Every name is checked before the first one is replaced.
  for (const Move& move : m_moves) {
    error = RefusalFor(move.m_final, move.m_shown);
    if (!error.empty()) {
      RemoveStaging();
      return false;
    }
  }
  std::size_t moved = 0;
  for (; moved < m_moves.size(); ++moved) {
    const Move& move = m_moves[moved];
    // A replaced file keeps its permissions.
    struct stat old {};
    // The mask drops the file type bits: a mode of 0100644 becomes 0644. A name that does not
    // exist yet leaves the staged file's mode unchanged.
    if (::stat(move.m_final.c_str(), &old) == 0)
      ::chmod(move.m_staged.c_str(), old.st_mode & 07777);
    if (::rename(move.m_staged.c_str(), move.m_final.c_str()) != 0) {
      error = "cannot write " + move.m_shown + ": " + std::strerror(errno);
      break;
    }
  }
  if (moved < m_moves.size()) {
    for (std::size_t i = 0; i < moved; ++i) ::unlink(m_moves[i].m_final.c_str());
    RemoveStaging();
    return false;
  }
  RemoveStaging();
  m_committed = true;
  return true;
}

// Empties the folder first, because rmdir refuses one that still has entries. It does not descend
// into subfolders, so staged files must lie directly in m_folder.
void CStagedOutput::RemoveStaging() {
  if (m_folder.empty()) return;
  // The folder is this command's own: everything in it was written by the command.
  if (DIR* dir = ::opendir(m_folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      ::unlink((m_folder + "/" + name).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(m_folder.c_str());
  // Makes the destructor's call after a failed Commit return at once.
  m_folder.clear();
}
