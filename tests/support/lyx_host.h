/*
 * Implements the pipe operations that PipeHost builds its commands, polling and bulk transfers on,
 * using handles from the USB library. Connect has to succeed first: it fills the handles and
 * learns the packet size by which the base class splits transfers. Pipe 0 carries status, 1
 * command blocks, 2 bulk input and 3 bulk output. Disconnect, also run by the destructor, gives
 * everything back.
 */
#pragma once
// Drives the recorder through the USB access library and the USB driver over USB/IP, the way
// the controller's link does: the same operations as DeviceHost, on real pipe handles.

#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "pipe_host.h"
#include "simulator/usbip/virtual_usb_device.h"
#include "usbaccess/lyxusbd.h"
#include "usbdriver/usb_driver.h"

namespace simtest {

class LyxHost final : public PipeHost<LyxHost> {
 public:
  static constexpr int kPollMs = 10;

  LyxHost() = default;
  // A copy would close the same handles a second time in its destructor.
  LyxHost(const LyxHost&) = delete;
  LyxHost& operator=(const LyxHost&) = delete;
  ~LyxHost() { Disconnect(); }

  // Opens product id 2, its four pipes and reads the device information; false on failure.
  bool Connect() {
    // Handles opened before a failure stay in the members, where Disconnect finds them. Call
    // Disconnect before connecting again, as the members are overwritten here.
    m_device = LyxUsb_Open_PID(2);
    if (m_device < 0) return false;
    for (int i = 0; i < 4; ++i) {
      m_pipes[i] = LyxUsb_OpenPipe(m_device, 0, i);
      if (m_pipes[i] == LYXUSB_INVALID_HANDLE) return false;
    }
    std::uint8_t info[4] = {};
    if (LyxUsb_VendorRequest(m_device, 1, 0, 0xB1, 0, 0, 4, info) == 0) return false;
    // Bit 0 of the first byte selects the packet size: 0x03 gives 512, 0x02 gives 64.
    m_packet = (info[0] & 1) ? 512 : 64;
    return true;
  }

  // Closes the pipes before their device and resets each member, so a second call does nothing.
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
    // At least one byte, so that data() points at real storage even for a request without data;
    // the resize below restores the requested length.
    reply.assign(std::max<std::size_t>(length, 1), 0);
    const int ok = LyxUsb_VendorRequest(m_device, in ? 1 : 0, 0, request, value, 0,
                                        static_cast<int>(length), reply.data());
    reply.resize(length);
    return ok != 0 ? sim::UrbStatus::kOk : sim::UrbStatus::kStall;
  }

  // Resets both ends: the request tells the recorder, then the library resets its own handle.
  // `pipe` indexes m_pipes, so it must be 0 to 3.
  void ResetPipe(int pipe) {
    std::vector<std::uint8_t> none;
    Vendor(false, 0xB3, static_cast<std::uint16_t>(pipe), 0, none);
    LyxUsb_ResetPipe(m_pipes[pipe]);
  }

  bool SendBlock(std::span<const std::uint8_t, 64> block) {
    std::uint32_t done = 0;
    const bool ok = usbdriver::Write(m_pipes[1], block.data(), 64, &done) && done == 64;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return ok;
  }

  // A failed read counts as length 0 and so yields kShortStatus, which also ends WaitWhileBusy, as
  // that goes on only while the status is 1.
  std::int32_t Status(std::size_t* length = nullptr) {
    std::uint8_t message[8] = {};
    std::uint32_t got = 0;
    const bool ok = usbdriver::Read(m_pipes[0], message, 8, &got);
    if (length) *length = ok ? got : 0;
    return StatusWord(message, ok ? got : 0);
  }

  // The timeout that PipeHost passes is ignored here; `got` is set even when the read fails.
  sim::UrbStatus In(std::uint8_t* buffer, std::size_t length, std::size_t& got, int = 0) {
    std::uint32_t done = 0;
    const bool ok = usbdriver::Read(m_pipes[2], buffer, static_cast<std::uint32_t>(length), &done);
    got = done;
    return ok ? sim::UrbStatus::kOk : sim::UrbStatus::kError;
  }

  sim::UrbStatus WriteBulk(const std::uint8_t* data, std::size_t length) {
    std::uint32_t done = 0;
    return usbdriver::Write(m_pipes[3], data, static_cast<std::uint32_t>(length), &done)
               ? sim::UrbStatus::kOk
               : sim::UrbStatus::kError;
  }

  // Throws away what is queued on the bulk-in pipe, as the link does after an abort.
  void DrainInput() {
    std::vector<std::uint8_t> b;
    // The bound ends the loop even if input keeps coming: at 512 bytes a packet it discards at
    // most 51,200,000 bytes.
    for (int i = 0; i < 100000; ++i) {
      // Asked before each read, so that none is started once bit 0x10 reports the end; b[0] is
      // looked at only if the request succeeded.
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
