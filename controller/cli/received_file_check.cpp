#include "received_file_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "m2t_header.h"
#include "recorder_files.h"

namespace {

constexpr std::uint64_t kHeaderSize = kM2tHeaderSize;
constexpr std::uint64_t kPacketSize = 188;
constexpr std::uint8_t kSyncByte = 0x47;

}  // namespace

CReceivedFileCheck::CReceivedFileCheck() : m_buffer(new std::uint8_t[kReadSize]) {}

CReceivedFileCheck::~CReceivedFileCheck() {
  Close();
}

void CReceivedFileCheck::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool CReceivedFileCheck::Open(const std::string& path, std::string& error) {
  Close();
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) {
    error = "cannot open " + path + " to check it: " + std::strerror(errno);
    return false;
  }
  m_offset = 0;
  m_headerRead = false;
  m_packets = 0;
  m_badPacket = UINT64_MAX;
  m_readError = 0;
  return true;
}

void CReceivedFileCheck::CheckPackets(const std::uint8_t* data, std::size_t length,
                                      std::uint64_t offset) {
  if (m_badPacket != UINT64_MAX) return;
  const std::uint64_t end = offset + length;
  // The first packet start at or after `offset`, counted from the end of the header.
  std::uint64_t packet = (offset - kHeaderSize + kPacketSize - 1) / kPacketSize;
  for (;; ++packet) {
    if (packet >= m_packets) return;
    const std::uint64_t at = kHeaderSize + packet * kPacketSize;
    if (at >= end) return;
    if (data[at - offset] != kSyncByte) {
      m_badPacket = packet;
      return;
    }
  }
}

bool CReceivedFileCheck::Advance() {
  if (m_fd < 0 || m_readError != 0) return false;
  for (;;) {
    // The header alone first, so that the packet count is known before any packet is read.
    const std::size_t want =
        m_offset < kHeaderSize ? static_cast<std::size_t>(kHeaderSize - m_offset) : kReadSize;
    const ssize_t n = ::pread(m_fd, m_buffer.get(), want, static_cast<off_t>(m_offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      m_readError = errno;
      return false;
    }
    if (n == 0) return true;
    const auto got = static_cast<std::size_t>(n);
    if (m_offset < kHeaderSize) {
      std::memcpy(m_header + m_offset, m_buffer.get(), got);
      if (m_offset + got == kHeaderSize) {
        M2tHeader header;
        header.Parse(m_header, sizeof m_header);
        m_packets = header.packets;
        m_headerRead = true;
      }
    } else {
      CheckPackets(m_buffer.get(), got, m_offset);
    }
    m_offset += got;
  }
}

bool CReceivedFileCheck::Finish(bool firmware_311, std::string& reason) {
  const bool read_all = Advance();
  Close();
  if (!read_all) {
    reason = std::string("reading it back failed: ") + std::strerror(m_readError);
    return false;
  }
  if (!m_headerRead) {
    reason = "it is shorter than its 256-byte header (" + std::to_string(m_offset) + " bytes)";
    return false;
  }
  M2tHeader header;
  header.Parse(m_header, sizeof m_header);
  const std::uint64_t data = m_offset - kHeaderSize;
  const std::uint64_t count =
      firmware_311 ? std::uint64_t{header.units512} * 512 : std::uint64_t{header.streamBytes};
  if (data != count) {
    reason = "its header announces " + std::to_string(count) + " bytes but " +
             std::to_string(data) + " arrived";
    return false;
  }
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
  if (CRecorderFiles::IsHeaderInvalid(m_header, static_cast<std::int64_t>(m_offset))) {
    reason = "its header is not a valid recording header for its size";
    return false;
  }
  return true;
}
