/*
 * Wraps a POSIX file descriptor behind flag-based opening and calls that raise instead of
 * returning error codes. A descriptor of -1 means not open: Open sets it, Close and Abort reset
 * it, and the reading, writing and positioning calls check it first. Outside Open, reported
 * failures go through Raise, which adds the path of the last successful open.
 */
#include "large_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// kModeRead is 0 and cannot be tested as a bit, so reading is what remains when neither write bit
// is set. For example 0x1001 gives O_WRONLY | O_CREAT | O_TRUNC plus O_CLOEXEC, and adding 0x2000
// drops O_TRUNC. Share bits are ignored.
int PosixFlags(unsigned flags) {
  int posix = O_CLOEXEC;
  if (flags & CLargeFile::kModeReadWrite) {
    posix |= O_RDWR;
  } else if (flags & CLargeFile::kModeWrite) {
    posix |= O_WRONLY;
  } else {
    posix |= O_RDONLY;
  }
  if (flags & CLargeFile::kModeCreate) {
    posix |= O_CREAT;
    if (!(flags & CLargeFile::kModeNoTruncate)) posix |= O_TRUNC;
  }
  return posix;
}

}  // namespace

CLargeFile::CLargeFile(const std::string& path, unsigned flags) {
  FileException error(0, "", "");
  if (!Open(path, flags, &error)) throw error;
}

CLargeFile::~CLargeFile() {
  Abort();
}

bool CLargeFile::Open(const std::string& path, unsigned flags, FileException* error) {
  // An earlier file is closed even if the new open then fails; m_path keeps the old name in that
  // case.
  Abort();
  const int fd = ::open(path.c_str(), PosixFlags(flags), 0666);
  if (fd < 0) {
    if (error != nullptr) *error = FileException(errno, path, "open");
    return false;
  }
  struct stat info {};
  // POSIX lets a directory be opened read-only, so it is refused here rather than at the first
  // read.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    if (error != nullptr) *error = FileException(EISDIR, path, "open");
    return false;
  }
  m_fd = fd;
  m_path = path;
  return true;
}

std::size_t CLargeFile::Read(void* buffer, std::size_t count) {
  if (m_fd < 0) Raise(EBADF, "read");
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const ssize_t n = ::read(m_fd, out + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      Raise(errno, "read");
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

void CLargeFile::Write(const void* buffer, std::size_t count) {
  if (m_fd < 0) Raise(EBADF, "write");
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const ssize_t n = ::write(m_fd, in + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      Raise(errno, "write");
    }
    // Treating a zero-byte write as a full disk keeps the loop from spinning without progress.
    if (n == 0) Raise(ENOSPC, "write");
    total += static_cast<std::size_t>(n);
  }
}

void CLargeFile::Flush() {
  if (m_fd >= 0 && ::fsync(m_fd) != 0 && errno != EINVAL) Raise(errno, "flush");
}

void CLargeFile::Close() {
  if (m_fd < 0) return;
  const int fd = m_fd;
  // Cleared before the close so that a raised error leaves the object not open and the destructor
  // cannot close a reused descriptor number.
  m_fd = -1;
  if (::close(fd) != 0 && errno != EINTR) Raise(errno, "close");
}

void CLargeFile::Abort() noexcept {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

std::int64_t CLargeFile::GetPosition() const {
  if (m_fd < 0) Raise(EBADF, "get the position of");
  const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
  if (position < 0) Raise(errno, "get the position of");
  return position;
}

std::int64_t CLargeFile::Seek(std::int64_t offset, SeekOrigin origin) {
  if (m_fd < 0) Raise(EBADF, "seek in");
  const int whence = origin == kBegin ? SEEK_SET : origin == kCurrent ? SEEK_CUR : SEEK_END;
  const off_t position = ::lseek(m_fd, static_cast<off_t>(offset), whence);
  if (position < 0) Raise(errno, "seek in");
  return position;
}

void CLargeFile::SetLength(std::int64_t length) {
  if (m_fd < 0) Raise(EBADF, "set the length of");
  if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) Raise(errno, "set the length of");
}

// Both calls it builds on are virtual, so overriding them also changes this result.
std::int64_t CLargeFile::GetLength() {
  const std::int64_t position = GetPosition();
  const std::int64_t length = Seek(0, kEnd);
  Seek(position, kBegin);
  return length;
}

void CLargeFile::Raise(int error_number, const char* operation) const {
  throw FileException(error_number, m_path, operation);
}
