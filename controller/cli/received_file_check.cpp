/*
 * Checks a recording against its own header while it arrives, then against the file on disk.
 * Received takes the bytes in order, collects the header and tests the first byte of each
 * announced packet without storing the data; Finish compares the counts and reads the header back.
 * They share m_offset, the bytes seen so far, and m_badPacket, where UINT64_MAX means that none
 * was found.
 */
#include "received_file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "m2t_header.h"

namespace {

constexpr std::uint64_t kHeaderSize = kM2tHeaderSize;
constexpr std::uint64_t kPacketSize = 188;
constexpr std::uint8_t kSyncByte = 0x47;

}  // namespace

void CReceivedFileCheck::Reset() {
  m_offset = 0;
  std::memset(m_header, 0, sizeof m_header);
  m_packets = 0;
  m_badPacket = UINT64_MAX;
}

void CReceivedFileCheck::Received(const std::uint8_t* data, std::size_t length) {
  // The header may be spread over several calls; data and length then move past it, so that the
  // rest is packet data.
  if (m_offset < kHeaderSize) {
    const auto take =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, kHeaderSize - m_offset));
    std::memcpy(m_header + m_offset, data, take);
    m_offset += take;
    data += take;
    length -= take;
    if (m_offset < kHeaderSize) return;
    m_packets = M2tHeader::FromBytes(m_header).m_packets;
  }
  // Rounding up finds the next packet start: at 456, (200 + 187) / 188 = 2, so packet 2 at byte
  // 632 is tested next.
  const std::uint64_t start = m_offset;
  m_offset += length;
  // Only the first bad packet is kept, but m_offset must go on counting for Finish.
  if (m_badPacket != UINT64_MAX) return;
  // The first packet that starts at or after `start`, counted from the end of the header.
  for (std::uint64_t packet = (start - kHeaderSize + kPacketSize - 1) / kPacketSize;
       packet < m_packets; ++packet) {
    const std::uint64_t at = kHeaderSize + packet * kPacketSize;
    // This packet starts in a later piece, whose call will work it out again.
    if (at >= m_offset) return;
    if (data[at - start] != kSyncByte) {
      m_badPacket = packet;
      return;
    }
  }
}

bool CReceivedFileCheck::Finish(const std::string& path, bool counts_units,
                                std::string& reason) const {
  if (m_offset < kHeaderSize) {
    reason = "it is shorter than its 256-byte header (" + std::to_string(m_offset) + " bytes)";
    return false;
  }
  const M2tHeader header = M2tHeader::FromBytes(m_header);
  const std::uint64_t data = m_offset - kHeaderSize;
  const std::uint64_t count = header.TransferByteCount(counts_units);
  if (data != count) {
    reason = "its header announces " + std::to_string(count) + " bytes but " +
             std::to_string(data) + " arrived";
    return false;
  }
  // Only too few bytes fail here; data beyond the last packet is allowed.
  if (m_packets * kPacketSize > data) {
    reason = "its header announces " + std::to_string(m_packets) + " packets but only " +
             std::to_string(data / kPacketSize) + " arrived";
    return false;
  }
  if (m_badPacket != UINT64_MAX) {
    reason = "packet " + std::to_string(m_badPacket) + " (at byte " +
             std::to_string(kHeaderSize + m_badPacket * kPacketSize) +
             ") does not start with the sync byte 0x47";
    return false;
  }
  if (header.IsHeaderInvalid(static_cast<std::int64_t>(m_offset))) {
    reason = "its header is not a valid recording header for its size";
    return false;
  }
  // The file holds what arrived: its length, and the header at its start.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  std::uint8_t on_disk[kHeaderSize] = {};
  const bool read_back =
      fd >= 0 && ::fstat(fd, &st) == 0 &&
      ::pread(fd, on_disk, sizeof on_disk, 0) == static_cast<ssize_t>(kHeaderSize);
  // Saved before close, which may change errno.
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!read_back) {
    reason = "reading " + path + " back failed: " + std::strerror(error);
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) != m_offset) {
    reason = "the file holds " + std::to_string(st.st_size) + " bytes but " +
             std::to_string(m_offset) + " arrived";
    return false;
  }
  if (std::memcmp(on_disk, m_header, sizeof on_disk) != 0) {
    reason = "the header in the file is not the one that arrived";
    return false;
  }
  return true;
}
