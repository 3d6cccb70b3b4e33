/*
 * Talks to the recorder from the host side and returns raw results for the tests to judge. Connect
 * has to succeed first, because it sets the device number, the four pipe handles and the packet
 * size that the transfers use; Disconnect gives the handles up again. A command leaves on pipe 1
 * as a 64-byte block, its status is read from pipe 0, reply data from pipe 2, and data that
 * belongs to a command goes out on pipe 3. Data lengths that are not whole packets are split into
 * a direct part and one buffered packet.
 */
#pragma once
// Drives the recorder through the USB access library and the USB driver over USB/IP, the way
// the controller's link does: the same operations as DeviceHost, on real pipe handles.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "byte_order.h"
#include "simulator/usbip/virtual_usb_device.h"
#include "usbaccess/lyxusbd.h"
#include "usbdriver/usb_driver.h"

namespace simtest {

class LyxHost final {
 public:
  LyxHost() = default;
  // The object owns its handles, and a copy would close them a second time.
  LyxHost(const LyxHost&) = delete;
  LyxHost& operator=(const LyxHost&) = delete;
  ~LyxHost() { Disconnect(); }

  // Opens product id 2, its four pipes and reads the device information; false on failure.
  bool Connect() {
    m_device = LyxUsb_Open_PID(2);
    if (m_device < 0) return false;
    for (int i = 0; i < 4; ++i) {
      m_pipes[i] = LyxUsb_OpenPipe(m_device, 0, i);
      // A failure here leaves the device and the earlier pipes open in the members; Disconnect or
      // the destructor closes them.
      if (m_pipes[i] == LYXUSB_INVALID_HANDLE) return false;
    }
    std::uint8_t info[4] = {};
    if (LyxUsb_VendorRequest(m_device, 1, 0, 0xB1, 0, 0, 4, info) == 0) return false;
    // Bit 0 of the first information byte selects 512-byte packets, otherwise they are 64 bytes.
    m_packet = (info[0] & 1) ? 512 : 64;
    return true;
  }

  // May be called repeatedly, since closed handles are reset to their invalid values. The pipes go
  // before the device they were opened on.
  void Disconnect() {
    for (auto& p : m_pipes) {
      if (p != LYXUSB_INVALID_HANDLE) usbdriver::Close(p);
      p = LYXUSB_INVALID_HANDLE;
    }
    if (m_device >= 0) LyxUsb_Close(m_device);
    m_device = -1;
  }

  int DeviceNumber() const { return m_device; }
  LyxUsbHandle Pipe(int i) const { return m_pipes[i]; }
  std::size_t Packet() const { return m_packet; }

  sim::UrbStatus Vendor(bool in, std::uint8_t request, std::uint16_t value, std::size_t length,
                        std::vector<std::uint8_t>& reply) {
    // At least one byte is allocated so that data() is a usable pointer even for a request without
    // data; the reply is cut back to length afterwards.
    reply.assign(std::max<std::size_t>(length, 1), 0);
    const int ok = LyxUsb_VendorRequest(m_device, in ? 1 : 0, 0, request, value, 0,
                                        static_cast<int>(length), reply.data());
    reply.resize(length);
    return ok != 0 ? sim::UrbStatus::kOk : sim::UrbStatus::kStall;
  }

  void ResetPipe(int pipe) {
    std::vector<std::uint8_t> none;
    Vendor(false, 0xB3, static_cast<std::uint16_t>(pipe), 0, none);
    LyxUsb_ResetPipe(m_pipes[pipe]);
  }

  // Bytes 0 and 1 hold code and sub, 2 to 3 the word, 4 to 7 the dword, both little-endian, and
  // the name starts at 8. A name over 32 bytes is cut; a shorter one is followed by zeros.
  bool Command(std::uint8_t code, std::uint8_t sub = 0, std::uint16_t word = 0,
               std::uint32_t dword = 0, const std::string& name = {}) {
    std::uint8_t block[64] = {};
    block[0] = code;
    block[1] = sub;
    StoreLe16(block + 2, word);
    StoreLe32(block + 4, dword);
    std::memcpy(block + 8, name.data(), std::min<std::size_t>(name.size(), 32));
    ResetPipe(1);
    std::uint32_t done = 0;
    const bool ok = usbdriver::Write(m_pipes[1], block, 64, &done) && done == 64;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return ok;
  }

  static constexpr std::int32_t kShortStatus = -1000000;
  std::int32_t Status(std::size_t* length = nullptr) {
    std::uint8_t message[8] = {};
    std::uint32_t got = 0;
    const bool ok = usbdriver::Read(m_pipes[0], message, 8, &got);
    // A failed read reports length 0, just like an empty message, so the two look the same to the
    // caller.
    if (length) *length = ok ? got : 0;
    if (!ok || got < 4) return kShortStatus;
    return static_cast<std::int32_t>(LoadLe32(message));
  }

  // Status 1 means busy. Other values return at once, including the progress of 2 or more that a
  // copy reports, and a timeout returns the last status, 1.
  std::int32_t WaitWhileBusy(int timeout_ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::int32_t s = Status();
    while (s == 1 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      s = Status();
    }
    return s;
  }

  sim::UrbStatus In(std::uint8_t* buffer, std::size_t length, std::size_t& got, int = 0) {
    std::uint32_t done = 0;
    const bool ok = usbdriver::Read(m_pipes[2], buffer, static_cast<std::uint32_t>(length), &done);
    got = done;
    return ok ? sim::UrbStatus::kOk : sim::UrbStatus::kError;
  }

  // With 64-byte packets, 1000 bytes are read as 960 straight into the buffer and one packet for
  // the remaining 40. With 512-byte packets a 256-byte header takes just the buffered packet.
  long ReadData(std::uint8_t* buffer, std::size_t length, int = 0) {
    const std::size_t r = length % m_packet;
    std::size_t n = 0;
    if (length - r > 0) {
      if (In(buffer, length - r, n) != sim::UrbStatus::kOk) return -1;
      if (r == 0) return static_cast<long>(n);
    }
    std::uint8_t packet[512];
    std::size_t got = 0;
    if (In(packet, m_packet, got) != sim::UrbStatus::kOk) return -1;
    std::memcpy(buffer + n, packet, std::min(r, got));
    return static_cast<long>(n + r);
  }

  std::vector<std::uint8_t> Read(std::size_t length, long* result = nullptr) {
    std::vector<std::uint8_t> out(length);
    const long n = ReadData(out.data(), length);
    if (result) *result = n;
    return out;
  }

  // A failed read yields 0, because Read hands back a zero-filled buffer.
  std::uint32_t ReadWord() { return LoadLe32(Read(4).data()); }

  sim::UrbStatus WriteData(const std::uint8_t* data, std::size_t length) {
    const std::size_t r = length % m_packet;
    std::uint32_t done = 0;
    if (length - r > 0) {
      if (!usbdriver::Write(m_pipes[3], data, static_cast<std::uint32_t>(length - r), &done)) {
        return sim::UrbStatus::kError;
      }
      if (r == 0) return sim::UrbStatus::kOk;
    }
    // The tail is padded with zeros to a full packet: 3600 bytes at 512 go out as 3584, then 16
    // bytes and 496 zeros.
    std::uint8_t packet[512] = {};
    std::memcpy(packet, data + (length - r), r);
    return usbdriver::Write(m_pipes[3], packet, static_cast<std::uint32_t>(m_packet), &done)
               ? sim::UrbStatus::kOk
               : sim::UrbStatus::kError;
  }
  sim::UrbStatus WriteData(const std::vector<std::uint8_t>& data) {
    return WriteData(data.data(), data.size());
  }

  // Throws away what is queued on the bulk-in pipe, as the link does after an abort.
  void DrainInput() {
    std::vector<std::uint8_t> b;
    // The bound ends the loop even if the recorder keeps reporting queued data. Bit 0x10 of the
    // 0xB4 reply means that the pipe is empty.
    for (int i = 0; i < 100000; ++i) {
      if (Vendor(true, 0xB4, 0, 1, b) != sim::UrbStatus::kOk || (b[0] & 0x10)) return;
      std::uint8_t scratch[512];
      std::size_t got = 0;
      if (In(scratch, m_packet, got) != sim::UrbStatus::kOk) return;
    }
  }

 private:
  int m_device = -1;
  LyxUsbHandle m_pipes[4] = {LYXUSB_INVALID_HANDLE, LYXUSB_INVALID_HANDLE, LYXUSB_INVALID_HANDLE,
                             LYXUSB_INVALID_HANDLE};
  std::size_t m_packet = 512;
};

}  // namespace simtest
