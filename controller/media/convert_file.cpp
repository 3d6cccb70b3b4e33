/*
 * Moves bytes between files and the converters, with one reading object and one writing object
 * that each can shift the system calls to a second thread. Input comes either through Read, which
 * waits for a growing file, or, once the file is complete, through blocks that a ConvertReadAhead
 * fills. Output collects in a slot; full slots circulate between the converter and WriterLoop
 * under m_mutex, with m_pending counting those not yet written. Before the input waits, its hook
 * can flush the output. Errors stick in the object and are checked through Failed or Error.
 */
#include "convert_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "convert_read_ahead.h"
#include "convert_state.h"
#include "m2t_header.h"

namespace {

// The longest single wait. A wake-up ends it sooner, and growth that nobody announces is still
// found after this time.
constexpr int kInputRetryMilliseconds = 1000;

}  // namespace

// For 5000 bytes the rounding gives (5000 + 4095) / 4096 = 2 pages, so 8192 bytes. A failed
// allocation yields an empty IoBuffer, which the callers test for.
IoBuffer AllocateIoBuffer(std::size_t size) {
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded =
      (size + kIoBufferAlignment - 1) / kIoBufferAlignment * kIoBufferAlignment;
  return IoBuffer(static_cast<std::uint8_t*>(std::aligned_alloc(kIoBufferAlignment, rounded)));
}

ConvertInput::ConvertInput() = default;

ConvertInput::~ConvertInput() {
  Close();
}

bool ConvertInput::Open(const char* path) {
  Close();
  m_error = 0;
  if (path == nullptr || *path == '\0') {
    m_error = ENOENT;
    return false;
  }
  m_fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) {
    m_error = errno;
    return false;
  }
  // Zeroed so that a failed fstat leaves no directory bit in the mode, and the choice below
  // reports errno instead of EISDIR.
  struct stat st {};
  if (::fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    m_error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    Close();
    return false;
  }
  // Taken once: for a file that grows later, the progress fraction relates to the size at opening.
  m_size = st.st_size;
  m_count = 0;
  return true;
}

// The seek is absolute and the count is assigned, not added, so earlier reads do not matter. An
// input that cannot seek, such as a pipe, gives false.
bool ConvertInput::SkipHeader() {
  if (m_fd < 0 || ::lseek(m_fd, static_cast<off_t>(kM2tHeaderSize), SEEK_SET) < 0) return false;
  m_count = static_cast<std::int64_t>(kM2tHeaderSize);
  return true;
}

void ConvertInput::SetOutputToFlush(ConvertOutput* output) {
  if (output == nullptr) {
    SetWaitHook(nullptr, nullptr);
    return;
  }
  // The hook keeps a bare pointer, so the output must outlive the reading or be taken off with
  // nullptr. Flush's result is dropped here because the failure sticks in the output and the next
  // Write reports it.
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
      m_error = errno;
      return -1;
    }
    // A request for 0 bytes also returns 0, so without the n > 0 test it would wait forever on a
    // growing input.
    if (got == 0 && n > 0 && !complete) {
      if (m_hook != nullptr) m_hook(m_hookContext);
      WaitForConvertInput(kInputRetryMilliseconds);
      continue;
    }
    Count(got);
    return got;
  }
}

void ConvertInput::Count(std::int64_t n) {
  m_count += n;
  ConvertProgressBytes.store(m_count);
  ConvertProgress.store(m_size > 0 ? static_cast<double>(m_count) / static_cast<double>(m_size)
                                   : 0.0);
}

// Example: at position 1000 with step_back 188 the thread starts at 812, and m_count drops by 188
// because NextBlock counts those bytes again. After success the thread moves the position of m_fd,
// so Read must not be mixed with NextBlock.
bool ConvertInput::StartReadAhead(std::size_t block_size, std::size_t step_back) {
  if (m_fd < 0 || ConvertInputComplete.load() == 0) return false;
  const off_t here = ::lseek(m_fd, 0, SEEK_CUR);
  if (here < 0 || static_cast<std::size_t>(here) < step_back) return false;
  if (::lseek(m_fd, here - static_cast<off_t>(step_back), SEEK_SET) < 0) return false;
  auto read_ahead = std::make_unique<ConvertReadAhead>();
  if (!read_ahead->Start(m_fd, block_size)) {
    ::lseek(m_fd, here, SEEK_SET);
    return false;
  }
  m_readAhead = std::move(read_ahead);
  m_count -= static_cast<std::int64_t>(step_back);
  return true;
}

std::int64_t ConvertInput::NextBlock(std::uint8_t** data) {
  if (!m_readAhead) return -1;
  const std::int64_t got = m_readAhead->Next(data);
  if (got < 0) m_error = m_readAhead->Error();
  if (got > 0) Count(got);
  return got;
}

std::int64_t ConvertInput::ReadFull(std::uint8_t* buffer, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    // Read returns 0 only at the end of a complete input, so a short count means the end, not a
    // slow writer. An error gives -1 even if earlier bytes arrived.
    const std::int64_t got = Read(buffer + done, n - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

void ConvertInput::Close() {
  m_readAhead.reset();  // its thread reads m_fd
  // m_error and m_count are kept, so Error and BytesRead still answer after closing.
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

ConvertOutput::~ConvertOutput() {
  Close();
}

bool ConvertOutput::Create(const char* path, std::size_t buffer_size) {
  Close();
  m_error = 0;
  if (path == nullptr || *path == '\0') {
    m_error = ENOENT;
    return false;
  }
  m_fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (m_fd < 0) {
    m_error = errno;
    return false;
  }
  struct stat st {};
  // A device such as /dev/null takes the data at once: writing behind would gain nothing.
  m_behind = buffer_size > 0 && ::fstat(m_fd, &st) == 0 && !S_ISCHR(st.st_mode);
  // Writing in line needs one slot. With buffer_size 0 there is none: m_capacity stays 0 and Write
  // goes straight to the file.
  const int slots = m_behind ? kOutputSlots : 1;
  for (int i = 0; i < (buffer_size > 0 ? slots : 0); ++i) {
    m_slots[i] = AllocateIoBuffer(buffer_size);
    if (!m_slots[i]) {
      Close();
      m_error = ENOMEM;
      return false;
    }
  }
  m_capacity = buffer_size;
  m_buffer = m_slots[0].get();
  if (m_behind) {
    try {
      // Started last, because the writer uses m_fd and the slots without creating or checking
      // them.
      m_writer = std::thread([this] { WriterLoop(); });
    } catch (const std::system_error&) {
      m_behind = false;  // no thread to be had: write in line
    }
  }
  return true;
}

bool ConvertOutput::WriteDirect(const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(m_fd, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      if (m_error == 0) m_error = errno;
      m_failed = true;
      return false;
    }
    data += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

void ConvertOutput::WriterLoop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_work.wait(lock, [this] { return m_pending > 0 || m_stop; });
    // Reached with nothing pending only when m_stop is set, so slots still queued at a stop are
    // written first.
    if (m_pending == 0) return;
    const int index = m_writeIndex;
    const std::uint8_t* data = m_slots[index].get();
    std::size_t n = m_slotUsed[index];
    lock.unlock();
    // The lock is not held during the write, so the converter can go on filling. After a failure
    // the remaining slots are counted off unwritten; otherwise HandOver and WaitWritten would wait
    // forever.
    while (n > 0 && !m_writerFailed.load(std::memory_order_relaxed)) {
      const ssize_t done = ::write(m_fd, data, n);
      if (done < 0) {
        if (errno == EINTR) continue;
        m_writerError = errno;
        m_writerFailed.store(true, std::memory_order_release);
        break;
      }
      data += done;
      n -= static_cast<std::size_t>(done);
    }
    lock.lock();
    m_writeIndex = (index + 1) % kOutputSlots;
    --m_pending;
    m_done.notify_one();
  }
}

bool ConvertOutput::HandOver() {
  if (m_used == 0) return !Failed();
  if (!m_behind) {
    const std::size_t n = m_used;
    m_used = 0;
    return WriteDirect(m_buffer, n);
  }
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_slotUsed[m_fill] = m_used;
    ++m_pending;
    m_work.notify_one();
    // Example with three slots: handing over slot 2 while 0 and 1 are unwritten makes m_pending 3
    // and m_fill 0, so the converter waits until slot 0 is done.
    m_fill = (m_fill + 1) % kOutputSlots;
    // The slots handed over are the m_pending ones before m_fill: it is free below kOutputSlots.
    m_done.wait(lock, [this] { return m_pending < kOutputSlots; });
  }
  m_buffer = m_slots[m_fill].get();
  m_used = 0;
  return !Failed();
}

void ConvertOutput::WaitWritten() {
  if (!m_behind) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  // The wait also ends when slots were dropped after an error, so the caller must check Failed
  // afterwards.
  m_done.wait(lock, [this] { return m_pending == 0; });
}

void ConvertOutput::StopWriter() {
  if (!m_writer.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the mutex, so the writer cannot miss it between testing its condition and going to
    // sleep.
    m_stop = true;
  }
  m_work.notify_one();
  m_writer.join();
}

bool ConvertOutput::Write(const std::uint8_t* data, std::size_t n) {
  if (m_fd < 0 || Failed()) return false;
  if (n == 0) return true;
  if (m_capacity == 0) return WriteDirect(data, n);
  // With an empty buffer a large block can skip the copy without overtaking earlier data. With a
  // writer thread it must queue behind the pending slots.
  if (!m_behind && m_used == 0 && n >= m_capacity) return WriteDirect(data, n);
  while (n > 0) {
    if (m_used == m_capacity && !HandOver()) return false;
    const std::size_t take = std::min(n, m_capacity - m_used);
    std::memcpy(m_buffer + m_used, data, take);
    m_used += take;
    data += take;
    n -= take;
  }
  return true;
}

std::uint8_t* ConvertOutput::SpaceAfterHandOver(std::size_t n) {
  if (m_fd < 0 || Failed() || m_buffer == nullptr || n > m_capacity) return nullptr;
  // A piece is never split over two slots: if it does not fit, the slot goes out partly filled,
  // which is why m_slotUsed records each length.
  if (m_used + n > m_capacity && !HandOver()) return nullptr;
  return m_buffer + m_used;
}

bool ConvertOutput::Flush() {
  if (m_fd < 0 || Failed()) return false;
  if (!HandOver()) return false;
  WaitWritten();
  return !Failed();
}

bool ConvertOutput::WriteAtStart(const std::uint8_t* data, std::size_t n) {
  // The bytes to be replaced may still be buffered, and written later they would overwrite these.
  // pwrite leaves the file position alone, so later writes continue at the end.
  if (!Flush()) return false;
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::pwrite(m_fd, data + done, n - done, static_cast<off_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      if (m_error == 0) m_error = errno;
      m_failed = true;
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  return true;
}

int ConvertOutput::Error() const {
  if (m_error != 0) return m_error;
  return m_writerFailed.load(std::memory_order_acquire) ? m_writerError : 0;
}

bool ConvertOutput::Close() {
  if (m_fd < 0) return !Failed();
  bool ok = Flush();
  // The thread must be gone before its descriptor is closed and its slots are freed.
  StopWriter();
  // A file system that takes the data only at close (a network one) reports its error here.
  if (::close(m_fd) != 0) {
    if (Error() == 0) m_error = errno;
    ok = false;
  }
  m_fd = -1;
  for (auto& slot : m_slots) slot.reset();
  m_buffer = nullptr;
  m_capacity = 0;
  m_used = 0;
  m_fill = 0;
  m_pending = 0;
  m_writeIndex = 0;
  m_stop = false;
  m_behind = false;
  const bool result = ok && !Failed();
  // The error stays readable after Close; the next Create clears it.
  if (m_error == 0 && m_writerFailed.load()) m_error = m_writerError;
  m_failed = false;
  m_writerFailed.store(false);
  m_writerError = 0;
  return result;
}
