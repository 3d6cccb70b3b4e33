#pragma once
// Checks a recording file while a receive writes it, so that the file is known to be sound as
// soon as the last block is in: the 256-byte header is read first, then every transport packet
// it announces must start with the sync byte 0x47. Once the receive has ended, Finish reads the
// rest and compares the data length with the byte count of the header.
//
// The file is followed by reading it again as it grows (from the page cache), which keeps the
// receive itself untouched and the memory small: one buffer of kReadSize bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CReceivedFileCheck final {
 public:
  static constexpr std::size_t kReadSize = 256 << 10;

  CReceivedFileCheck();
  ~CReceivedFileCheck();
  CReceivedFileCheck(const CReceivedFileCheck&) = delete;
  CReceivedFileCheck& operator=(const CReceivedFileCheck&) = delete;

  // Opens the file that the receive writes (it must exist). False with `error` set.
  bool Open(const std::string& path, std::string& error);
  // Checks what has been written since the last call. False on a read error.
  bool Advance();
  // After the receive has closed the file: checks the rest and the whole. `firmware_311` says
  // how the recorder counts the data (from firmware 3.11 in 512-byte units: the header's
  // word 1 x 512, else the byte count of word 0). True when the file checks out; else
  // `reason` says what is wrong.
  bool Finish(bool firmware_311, std::string& reason);

 private:
  void CheckPackets(const std::uint8_t* data, std::size_t length, std::uint64_t offset);
  void Close();

  int m_fd = -1;
  std::uint64_t m_offset = 0;  // bytes of the file checked so far
  std::uint8_t m_header[256] = {};
  bool m_headerRead = false;
  std::uint64_t m_packets = 0;             // packets the header announces
  std::uint64_t m_badPacket = UINT64_MAX;  // the first packet without its sync byte
  int m_readError = 0;
  std::unique_ptr<std::uint8_t[]> m_buffer;
};
