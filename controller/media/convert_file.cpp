#include "convert_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "convert_state.h"

namespace {

constexpr int kInputRetryMilliseconds = 1000;
constexpr std::int64_t kRecordingHeaderSize = 256;

}  // namespace

ConvertInput::~ConvertInput() {
  Close();
}

bool ConvertInput::Open(const char* path) {
  Close();
  if (path == nullptr || *path == '\0') return false;
  m_fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) return false;
  struct stat st {};
  if (::fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    Close();
    return false;
  }
  m_size = st.st_size;
  m_count = 0;
  return true;
}

bool ConvertInput::SkipHeader() {
  if (m_fd < 0 || ::lseek(m_fd, kRecordingHeaderSize, SEEK_SET) < 0) return false;
  m_count = kRecordingHeaderSize;
  return true;
}

void ConvertInput::SetOutputToFlush(ConvertOutput* output) {
  if (output == nullptr) {
    SetWaitHook(nullptr, nullptr);
    return;
  }
  SetWaitHook([](void* context) { static_cast<ConvertOutput*>(context)->Flush(); }, output);
}

std::int64_t ConvertInput::Read(std::uint8_t* buffer, std::size_t n) {
  if (m_fd < 0) return -1;
  for (;;) {
    // Look at the flag before reading: data written before the flag was set is read once more.
    const bool complete = ConvertInputComplete.load() != 0;
    const ssize_t got = ::read(m_fd, buffer, n);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0 && n > 0 && !complete) {
      if (m_hook != nullptr) m_hook(m_hookContext);
      WaitForConvertInput(kInputRetryMilliseconds);
      continue;
    }
    m_count += got;
    ConvertProgressBytes.store(m_count);
    ConvertProgress.store(m_size > 0 ? static_cast<double>(m_count) / static_cast<double>(m_size)
                                     : 0.0);
    return got;
  }
}

std::int64_t ConvertInput::ReadFull(std::uint8_t* buffer, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const std::int64_t got = Read(buffer + done, n - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

void ConvertInput::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

ConvertOutput::~ConvertOutput() {
  Close();
}

bool ConvertOutput::Create(const char* path, std::size_t buffer_size) {
  Close();
  if (path == nullptr || *path == '\0') return false;
  if (buffer_size > 0) {
    m_buffer.reset(new (std::nothrow) std::uint8_t[buffer_size]);
    if (!m_buffer) return false;
  }
  m_capacity = buffer_size;
  m_used = 0;
  m_failed = false;
  m_fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return m_fd >= 0;
}

bool ConvertOutput::WriteDirect(const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(m_fd, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      m_failed = true;
      return false;
    }
    data += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

bool ConvertOutput::Write(const std::uint8_t* data, std::size_t n) {
  if (m_fd < 0 || m_failed) return false;
  if (n == 0) return true;
  if (m_used + n > m_capacity) {
    if (!Flush()) return false;
    if (n >= m_capacity) return WriteDirect(data, n);
  }
  std::memcpy(m_buffer.get() + m_used, data, n);
  m_used += n;
  return true;
}

bool ConvertOutput::Flush() {
  if (m_fd < 0 || m_failed) return false;
  if (m_used == 0) return true;
  const std::size_t n = m_used;
  m_used = 0;
  return WriteDirect(m_buffer.get(), n);
}

bool ConvertOutput::WriteAtStart(const std::uint8_t* data, std::size_t n) {
  if (!Flush()) return false;
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::pwrite(m_fd, data + done, n - done, static_cast<off_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      m_failed = true;
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  return true;
}

bool ConvertOutput::Close() {
  if (m_fd < 0) return !m_failed;
  bool ok = Flush();
  if (::close(m_fd) != 0) ok = false;
  m_fd = -1;
  m_buffer.reset();
  m_capacity = 0;
  m_used = 0;
  const bool result = ok && !m_failed;
  m_failed = false;
  return result;
}
