#include "usb_transport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "byte_order.h"
#include "link_mutex.h"
#include "recorder_records.h"

namespace {

// Each pass of DrainInput discards one packet; this bounds a recorder that never reports an
// empty pipe (4,096 packets hold more than any block in flight).
constexpr int kDrainPacketLimit = 4096;

}  // namespace

CUsbTransport::CUsbTransport(UsbPort& port) : m_port(port) {}

// Goes straight to the handles, because Disconnect would record an error on an unconnected link. A
// failed Connect has already released what it opened.
CUsbTransport::~CUsbTransport() {
  if (m_connected) ReleaseHandles();
}

// Refuses a second call without touching the open handles. m_connected is set last, so a connect
// that stops halfway has to release its handles itself. If pipe 2 fails to open, for example,
// pipes 0 and 1 and the device are closed, and pipe 3 is still -1 and skipped.
bool CUsbTransport::Connect(int product_id) {
  if (m_connected) {
    SetError(kLinkAlreadyConnected, 0, 0);
    return true;
  }
  m_device = m_port.OpenDevice(product_id);
  if (m_device == -1) {
    SetError(kLinkNoRecorder, m_port.LastError(), 0);
    return true;
  }
  for (int pipe = 0; pipe < 4; ++pipe) {
    m_pipes[pipe] = m_port.OpenPipe(m_device, 0, pipe);
    if (m_pipes[pipe] == -1) {
      // Fetched before the handles are closed, since the closing calls could replace the thread's
      // last error.
      const std::uint32_t error = m_port.LastError();
      ReleaseHandles();
      SetError(kLinkOpenPipe, error, pipe);
      return true;
    }
  }
  std::uint8_t info[4] = {};
  if (!m_port.VendorRequest(m_device, true, kVendorDeviceInfo, 0, 4, info)) {
    const std::uint32_t error = m_port.LastError();
    ReleaseHandles();
    SetError(kLinkVendorRequest, error, 0);
    return true;
  }
  m_connected = true;
  // Bit 0 of the first info byte selects 512-byte packets; when it is clear, PacketSize() gives
  // 64.
  m_highSpeed = (info[0] & 0x01) != 0;
  return false;
}

bool CUsbTransport::Disconnect() {
  if (!m_connected) {
    SetError(kLinkNotConnected, 0, 0);
    return true;
  }
  ReleaseHandles();
  return false;
}

// Handles go back to -1 as they are closed, so a repeated call closes nothing twice and the call
// also works on a half-opened link. m_highSpeed keeps its value until the next successful Connect.
void CUsbTransport::ReleaseHandles() {
  for (Handle& pipe : m_pipes) {
    if (pipe != -1) m_port.ClosePipe(pipe);
    pipe = -1;
  }
  if (m_device != -1) m_port.CloseDevice(m_device);
  m_device = -1;
  m_connected = false;
}

void CUsbTransport::ReleaseConnection() {
  ReleaseHandles();
}

// A status word with all bits set would also come back as -1, so callers tell the cases apart
// through the two flags. They start pessimistic, and m_statusReadFailed is cleared once at least 4
// bytes have arrived. A read of 1 to 3 bytes counts as failed but leaves the last error unchanged.
std::int32_t CUsbTransport::ReadStatus() {
  std::uint8_t message[kStatusMessageSize] = {};
  std::int32_t n;
  {
    // The lock covers just the pipe read. A failing PipeRead calls the virtual SetError while it
    // is held, so an override must not lock LinkMutex() again: std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(LinkMutex());
    n = PipeRead(kPipeStatus, message, sizeof message);
  }
  m_statusReadFailed = true;
  m_statusFailureRecorded = n < 0;
  if (n < 0) return -1;
  if (n == 0) {
    SetError(kLinkZeroStatus, 0, 0);
    m_statusFailureRecorded = true;
    return -1;
  }
  if (n < 4) return -1;
  m_statusReadFailed = false;
  return static_cast<std::int32_t>(LoadLe32(message));
}

// Success may deliver fewer bytes than asked for, even 0; callers have to compare the count with
// the length.
std::int32_t CUsbTransport::PipeRead(int pipe, void* buffer, std::uint32_t length) {
  std::uint32_t done = 0;
  if (!m_port.Read(m_pipes[pipe], buffer, length, &done)) {
    SetError(kLinkReadPipe, m_port.LastError(), pipe);
    return -1;
  }
  return static_cast<std::int32_t>(done);
}

std::int32_t CUsbTransport::PipeWrite(int pipe, const void* buffer, std::uint32_t length) {
  std::uint32_t done = 0;
  if (!m_port.Write(m_pipes[pipe], buffer, length, &done)) {
    SetError(kLinkWritePipe, m_port.LastError(), pipe);
    return -1;
  }
  return static_cast<std::int32_t>(done);
}

std::int32_t CUsbTransport::WriteCommandPipe(const void* buffer, std::uint32_t length) {
  return WritePadded(kPipeCommand, 64, buffer, length);
}

std::int32_t CUsbTransport::WriteData(const void* buffer, std::uint32_t length) {
  return WritePadded(kPipeDataOut, PacketSize(), buffer, length);
}

// Sends the whole packets straight from the caller's buffer, then the tail in a zero-filled
// packet. With 512-byte packets, 1000 bytes go out as 512 plus a packet holding the last 488 and
// 24 zeros; the result is 1000, not 1024, because padding is not counted. A length below one
// packet skips the first transfer. `packet` must not exceed the 512 bytes of m_packet.
std::int32_t CUsbTransport::WritePadded(int pipe, std::uint32_t packet, const void* buffer,
                                        std::uint32_t length) {
  const std::uint32_t tail = length % packet;
  if (tail == 0) return PipeWrite(pipe, buffer, length);
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t n = 0;
  if (length - tail > 0) {
    const std::int32_t written = PipeWrite(pipe, in, length - tail);
    if (written < 0) return written;
    n = static_cast<std::uint32_t>(written);
    // A partial write leaves the tail's source offset unknown to the recorder; stop here.
    if (n < length - tail) return static_cast<std::int32_t>(n);
  }
  std::memset(m_packet.data(), 0, packet);
  std::memcpy(m_packet.data(), in + n, tail);
  const std::int32_t written = PipeWrite(pipe, m_packet.data(), packet);
  if (written < 0) return written;
  return static_cast<std::int32_t>(n + tail);
}

// Reads whole packets directly into the caller's buffer and the last partial one through m_packet,
// so the caller's buffer is never written beyond `length`. For 1000 bytes at high speed it reads
// 512, then asks for another 512 and copies at most 488. If that second packet brings 100 bytes,
// the result is 612.
std::int32_t CUsbTransport::ReadData(void* buffer, std::uint32_t length) {
  const std::uint32_t packet = PacketSize();
  const std::uint32_t tail = length % packet;
  if (tail == 0) return PipeRead(kPipeDataIn, buffer, length);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t n = 0;
  if (length - tail > 0) {
    const std::int32_t got = PipeRead(kPipeDataIn, out, length - tail);
    if (got < 0) return got;
    n = static_cast<std::uint32_t>(got);
    // A short packet ended the transfer: there is no further packet to wait for.
    if (n < length - tail) return static_cast<std::int32_t>(n);
  }
  const std::int32_t got = PipeRead(kPipeDataIn, m_packet.data(), packet);
  if (got < 0) return got;
  // Only the bytes that arrived are delivered; the rest of the packet buffer is stale.
  const std::uint32_t take = std::min(tail, static_cast<std::uint32_t>(got));
  std::memcpy(out + n, m_packet.data(), take);
  return static_cast<std::int32_t>(n + take);
}

// A failed vendor request is recorded, yet the local reset still runs. Nothing is returned, so a
// caller that needs the outcome has to look at the last error.
void CUsbTransport::ResetPipe(int pipe) {
  if (!m_port.VendorRequest(m_device, false, kVendorResetPipe, pipe, 0, nullptr)) {
    SetError(kLinkVendorRequest, m_port.LastError(), 0);
  }
  m_port.ResetPipe(m_pipes[pipe]);
}

void CUsbTransport::AbortTransfers() {
  // The handles change only in Connect and Disconnect, which never run beside a worker.
  for (const Handle pipe : m_pipes) {
    if (pipe != -1) m_port.AbortPipe(pipe);
  }
}

// Asks for the input status before each read, so that it does not start a read on a pipe reported
// empty. Bit 0x10 ends the loop, as does a failed request or read, either of which leaves its
// error recorded. With 10 ms after each packet, the full 4,096 passes sleep about 41 seconds.
void CUsbTransport::DrainInput() {
  std::uint8_t scratch[512];
  for (int i = 0; i < kDrainPacketLimit; ++i) {
    std::uint8_t status = 0;
    if (!m_port.VendorRequest(m_device, true, kVendorInputStatus, 0, 1, &status)) {
      SetError(kLinkVendorRequest, m_port.LastError(), 0);
      return;
    }
    if (status & 0x10) return;
    if (PipeRead(kPipeDataIn, scratch, PacketSize()) < 0) return;
    m_port.Sleep(10);
  }
}

void CUsbTransport::StoreError(std::int32_t code, std::uint32_t system_error) {
  m_lastError = code;
  m_lastSystemError = system_error;
}

// Codes without a case of their own get the default text, which shows the system error and not the
// link code: a second Connect gives "Internal error. Code == 0: " with an empty message.
void CUsbTransport::SetError(std::int32_t code, std::uint32_t system_error, std::int32_t detail) {
  StoreError(code, system_error);
  char text[512];
  // Fills the member buffer that SystemMessage() exposes, cutting the message to 255 characters.
  // It runs only for texts that include the message, so a zero-length status leaves the previous
  // message in the buffer.
  auto system_message = [&] {
    m_systemMessage.fill('\0');
    if (system_error != 0) {
      const std::string message = m_port.ErrorText(system_error);
      std::snprintf(m_systemMessage.data(), m_systemMessage.size(), "%s", message.c_str());
    }
    return m_systemMessage.data();
  };
  const int system_code = static_cast<int>(system_error);
  switch (code) {
    case kLinkOpenPipe:
      std::snprintf(text, sizeof text, "Fail to open pipe #%d. Code = %d: %s", detail, system_code,
                    system_message());
      break;
    case kLinkReadPipe:
      std::snprintf(text, sizeof text, "Read pipe#%d error. Code == %d: %s", detail, system_code,
                    system_message());
      break;
    case kLinkWritePipe:
      std::snprintf(text, sizeof text, "Write pipe#%d error. Code == %d: %s", detail, system_code,
                    system_message());
      break;
    case kLinkVendorRequest:
      std::snprintf(text, sizeof text, "Vendor request error. Code == %d: %s", system_code,
                    system_message());
      break;
    case kLinkZeroStatus:
      std::snprintf(text, sizeof text, "Zero length status returned.\r\n");
      break;
    default:
      std::snprintf(text, sizeof text, "Internal error. Code == %d: %s", system_code,
                    system_message());
      break;
  }
  m_errorText = text;
}
