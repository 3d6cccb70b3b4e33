#pragma once
// A local file with 64-bit positions, for recordings larger than 4 GB. Open, read, write, seek
// and resize failures raise FileException with the operating system's errno; the default
// constructor plus Open() is the form that reports failure as a result instead.
//
// Share modes are accepted for the shape of the interface but not enforced: POSIX has no
// mandatory locking that would mean the same thing.

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_exception.h"

class CLargeFile {
 public:
  // Open flags, combined with |.
  enum OpenFlags : unsigned {
    kModeRead = 0x0000,
    kModeWrite = 0x0001,
    kModeReadWrite = 0x0002,
    kShareDenyWrite = 0x0020,
    kShareDenyNone = 0x0040,
    kModeCreate = 0x1000,      // create; an existing file is emptied unless kModeNoTruncate
    kModeNoTruncate = 0x2000,  // with kModeCreate: keep an existing file's content
  };
  enum SeekOrigin { kBegin = 0, kCurrent = 1, kEnd = 2 };

  CLargeFile() = default;
  // Opens at once; raises FileException when the file cannot be opened.
  CLargeFile(const std::string& path, unsigned flags);
  virtual ~CLargeFile();
  CLargeFile(const CLargeFile&) = delete;
  CLargeFile& operator=(const CLargeFile&) = delete;

  // False when the file cannot be opened; `error` (may be null) then receives the reason.
  virtual bool Open(const std::string& path, unsigned flags, FileException* error = nullptr);
  // Reads up to `count` bytes; fewer only at the end of the file. Raises on a read error.
  virtual std::size_t Read(void* buffer, std::size_t count);
  // Writes all `count` bytes or raises.
  virtual void Write(const void* buffer, std::size_t count);
  virtual void Flush();
  // Closes the file; a file that is not open is left alone. Raises when the close reports an
  // error (a delayed write failure).
  virtual void Close();
  // Closes without raising, for clean-up paths.
  void Abort() noexcept;

  virtual std::int64_t GetPosition() const;
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin);
  virtual void SetLength(std::int64_t length);
  // Remembers the position, seeks to the end to learn the length, and seeks back.
  std::int64_t GetLength();

  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Path() const { return m_path; }

 private:
  [[noreturn]] void Raise(int error_number, const char* operation) const;

  int m_fd = -1;
  std::string m_path;
};
