#pragma once
// Checks a recording while a receive brings it in, so that the file is known to be sound as
// soon as the last block is in: it watches the bytes as they arrive (a receive observer of the
// link: the 256-byte header first, then the data) and every transport packet the header
// announces must start with the sync byte 0x47. Once the receive has ended, Finish compares
// the data length with the byte count of the header and makes sure the file holds exactly the
// bytes that arrived.

#include <cstdint>
#include <string>

#include "recorder_files.h"

class CReceivedFileCheck final : public CRecorderFiles::ReceiveObserver {
 public:
  // Forgets what an earlier receive brought.
  void Reset();

  // The link's call for each piece that arrives, on the receiving thread.
  void Received(const std::uint8_t* data, std::size_t length) override;

  // After the receive has ended (and written `path`): `counts_units` says how the recorder
  // counts the data (CRecorderFiles::CountsInUnits). True when the recording and the file check
  // out; else `reason` says what is wrong.
  bool Finish(const std::string& path, bool counts_units, std::string& reason) const;

 private:
  std::uint64_t m_offset = 0;  // bytes that arrived, the header included
  std::uint8_t m_header[256] = {};
  std::uint64_t m_packets = 0;             // packets the header announces
  std::uint64_t m_badPacket = UINT64_MAX;  // the first packet without its sync byte
};
