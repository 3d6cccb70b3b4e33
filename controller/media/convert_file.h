#pragma once
// The file access shared by the converters. The input may still be growing (a receive writing
// it): while ConvertInputComplete is 0, a read that finds no data waits and reads again. Every
// read publishes ConvertProgress. The output is written through a buffer of our own; whatever is
// buffered goes to the file before the input waits, so a reader of the growing output sees all
// that has been converted.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

class ConvertOutput;
class ConvertReadAhead;

// A buffer that the kernel copies file data into or out of. It starts on a page boundary: the
// kernel's copy into an address off a 64-byte line runs several times slower on some
// processors, so every read must land on such a boundary.
struct IoBufferFree {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using IoBuffer = std::unique_ptr<std::uint8_t[], IoBufferFree>;
inline constexpr std::size_t kIoBufferAlignment = 4096;
// `size` bytes of undefined content (pages that are never touched cost no memory); empty when
// out of memory.
IoBuffer AllocateIoBuffer(std::size_t size);

class ConvertInput final {
 public:
  ConvertInput();
  ~ConvertInput();
  ConvertInput(const ConvertInput&) = delete;
  ConvertInput& operator=(const ConvertInput&) = delete;

  // Opens an existing file for reading and records its size for the progress fraction.
  bool Open(const char* path);
  // Moves behind the 256-byte recording header; the bytes-read count becomes 256.
  bool SkipHeader();
  // Output to flush before the read waits for the input to grow (none: nullptr).
  void SetOutputToFlush(ConvertOutput* output);
  // A function called before the read waits for the input to grow (none: nullptr).
  void SetWaitHook(void (*hook)(void*), void* context) {
    m_hook = hook;
    m_hookContext = context;
  }
  // Reads up to n bytes: the count, 0 at the end of a complete input, -1 on a read error.
  std::int64_t Read(std::uint8_t* buffer, std::size_t n);
  // Reads until n bytes or the end of the input: the count or -1.
  std::int64_t ReadFull(std::uint8_t* buffer, std::size_t n);
  // For an input that is complete (ConvertInputComplete set): reads the rest ahead on a thread
  // in blocks of block_size bytes (every block full but the last), starting `step_back` bytes
  // before the current position (bytes the caller has read and wants in the first block).
  // False, with nothing changed, when the input is still growing or no thread can be had: the
  // caller then goes on with Read.
  bool StartReadAhead(std::size_t block_size, std::size_t step_back = 0);
  // After StartReadAhead: the next block at *data (the caller's until the next call), its
  // count, 0 at the end, -1 on a read error. Publishes ConvertProgress as Read does.
  std::int64_t NextBlock(std::uint8_t** data);
  bool ReadingAhead() const { return m_readAhead != nullptr; }
  void Close();
  // The bytes read so far, a skipped header included.
  std::int64_t BytesRead() const { return m_count; }
  // errno of the open or read that failed; 0 when none did.
  int Error() const { return m_error; }

 private:
  // Counts bytes read and publishes the progress.
  void Count(std::int64_t n);

  int m_fd = -1;
  std::int64_t m_size = 0;
  std::int64_t m_count = 0;
  int m_error = 0;
  std::unique_ptr<ConvertReadAhead> m_readAhead;
  void (*m_hook)(void*) = nullptr;
  void* m_hookContext = nullptr;
};

// To a regular file or a pipe the output is written behind: the converter fills one of
// kOutputSlots fixed buffers while a writer thread of this object writes the full ones in order,
// so converting and writing overlap. Flush returns once everything handed over is in the file.
// A converter may build its output in place in the buffer (Space and Commit), which saves the
// copy that Write makes.
class ConvertOutput final {
 public:
  static constexpr int kOutputSlots = 3;

  ConvertOutput() = default;
  ~ConvertOutput();
  ConvertOutput(const ConvertOutput&) = delete;
  ConvertOutput& operator=(const ConvertOutput&) = delete;

  // Creates or truncates the file; buffer_size 0 writes straight through.
  bool Create(const char* path, std::size_t buffer_size);
  bool IsOpen() const { return m_fd >= 0; }
  // False once any write has failed (the error sticks until Close).
  bool Write(const std::uint8_t* data, std::size_t n);
  // Room for n bytes (at most the buffer size) in the buffer, to be filled by the caller and
  // taken with Commit(n); nullptr after a failure or without a buffer.
  std::uint8_t* Space(std::size_t n) {
    if (m_capacity - m_used >= n && m_buffer != nullptr && !Failed()) return m_buffer + m_used;
    return SpaceAfterHandOver(n);
  }
  void Commit(std::size_t n) { m_used += n; }
  bool Flush();
  // Flushes, then writes n bytes at the start of the file.
  bool WriteAtStart(const std::uint8_t* data, std::size_t n);
  // Flushes and closes; false when anything written was lost.
  bool Close();
  bool Failed() const { return m_failed || m_writerFailed.load(std::memory_order_acquire); }
  // errno of the create or write that failed (ENOSPC on a full disk); 0 when none did.
  int Error() const;

 private:
  std::uint8_t* SpaceAfterHandOver(std::size_t n);
  bool WriteDirect(const std::uint8_t* data, std::size_t n);
  // Hands the filled buffer to the writer and waits for a free one.
  bool HandOver();
  // Waits until the writer has written everything handed over.
  void WaitWritten();
  void WriterLoop();
  void StopWriter();

  int m_fd = -1;
  IoBuffer m_slots[kOutputSlots];
  std::size_t m_slotUsed[kOutputSlots] = {};
  std::uint8_t* m_buffer = nullptr;  // the slot being filled
  int m_fill = 0;
  std::size_t m_capacity = 0;
  std::size_t m_used = 0;
  bool m_failed = false;
  int m_error = 0;

  // Writer thread state; m_pending slots after m_fill's predecessors wait to be written.
  bool m_behind = false;
  std::thread m_writer;
  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_done;
  int m_pending = 0;
  int m_writeIndex = 0;
  bool m_stop = false;
  std::atomic<bool> m_writerFailed{false};
  int m_writerError = 0;  // set before m_writerFailed, read after it
};
