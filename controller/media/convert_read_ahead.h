#pragma once
// Reads a complete file ahead on a thread of its own, into kBlocks fixed buffers, so that the
// kernel's copy of the next block overlaps the converter's work on this one (the input side of
// what ConvertOutput's writer thread does for the output). The converter works on each block
// in place until it asks for the next one.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "convert_file.h"

class ConvertReadAhead final {
 public:
  static constexpr int kBlocks = 3;

  ConvertReadAhead() = default;
  ~ConvertReadAhead();
  ConvertReadAhead(const ConvertReadAhead&) = delete;
  ConvertReadAhead& operator=(const ConvertReadAhead&) = delete;

  // Starts reading `fd` from its current position in blocks of block_size bytes, every block
  // full but the last. False when the buffers or the thread cannot be had.
  bool Start(int fd, std::size_t block_size);
  // Gives the previous block back and returns the next: its bytes at *data (writable, the
  // caller's until the next call), the count; 0 at the end of the file; -1 on a read error.
  std::int64_t Next(std::uint8_t** data);
  // errno of the read that failed; 0 when none did.
  int Error() const { return m_error; }
  // Ends the thread (a read under way is finished first).
  void Stop();

 private:
  void ReaderLoop();

  int m_fd = -1;
  std::size_t m_blockSize = 0;
  IoBuffer m_blocks[kBlocks];
  std::int64_t m_lengths[kBlocks] = {};  // of each filled block: the count, 0 end, -1 error
  std::thread m_reader;
  std::mutex m_mutex;
  std::condition_variable m_filledSignal;
  std::condition_variable m_freeSignal;
  int m_filled = 0;        // blocks filled and not yet taken
  int m_fillIndex = 0;     // the block the reader fills next
  int m_takeIndex = 0;     // the block the caller takes next
  bool m_holding = false;  // the caller holds the block before m_takeIndex
  bool m_ended = false;    // the reader has queued its last block
  bool m_stop = false;
  int m_error = 0;  // written by the reader before it queues the failed block
};
