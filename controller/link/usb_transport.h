#pragma once
// The lowest layer of the device link: the device number and the four pipe handles, the status
// read, packet-aligned bulk transfers, the vendor requests, and the last error as a code and a
// text. Every upper layer reaches the recorder only through these operations.
//
// Pipes (interface 0): 0 status (8-byte messages in), 1 commands (64-byte blocks out), 2 bulk
// in, 3 bulk out; pipes 2 and 3 move whole packets of 512 bytes at high speed, 64 otherwise.
//
// One thread drives a link at a time. The connected flag, the high-speed flag and the error
// fields are read by the owner between operations.

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "link_error.h"
#include "usb_port.h"

class CUsbTransport {
 public:
  using Handle = UsbPort::Handle;

  static constexpr int kPipeStatus = 0;
  static constexpr int kPipeCommand = 1;
  static constexpr int kPipeDataIn = 2;
  static constexpr int kPipeDataOut = 3;
  static constexpr int kVendorDeviceInfo = 0xB1;
  static constexpr int kVendorResetPipe = 0xB3;
  static constexpr int kVendorInputStatus = 0xB4;

  explicit CUsbTransport(UsbPort& port = DefaultUsbPort());
  virtual ~CUsbTransport();
  CUsbTransport(const CUsbTransport&) = delete;
  CUsbTransport& operator=(const CUsbTransport&) = delete;

  // true = failed (the reason is in LastError/ErrorText).
  virtual bool Connect(int product_id);
  virtual bool Disconnect();
  // The RecorderStatus word, or -1 when no complete word could be read.
  virtual std::int32_t ReadStatus();
  // Bytes written, or -1. Pipe 1 always moves 64-byte packets.
  virtual std::int32_t WriteCommandPipe(const void* buffer, std::uint32_t length);
  // Bytes delivered, or -1. A length that is not a whole number of packets reads one more full
  // packet for the tail and drops the bytes of it beyond the length.
  virtual std::int32_t ReadData(void* buffer, std::uint32_t length);
  // Bytes accepted, or -1. A short tail travels in one zero-padded packet.
  virtual std::int32_t WriteData(const void* buffer, std::uint32_t length);
  // Records a failure; `detail` is the pipe index for pipe failures, else 0.
  virtual void SetError(std::int32_t code, std::uint32_t system_error, std::int32_t detail);

  // Resets one pipe at both ends (vendor request 0xB3, then the local pipe reset).
  void ResetPipe(int pipe);
  // Discards whatever the recorder still has queued on the bulk-in pipe.
  void DrainInput();
  // Cancels the transfers that another thread (a worker) waits for on the four pipes: each
  // fails soon after, without waiting for its deadline. Does not wait. Any thread, while the
  // link is connected or not.
  void AbortTransfers();

  bool IsConnected() const { return m_connected; }
  bool IsHighSpeed() const { return m_highSpeed; }
  // 512 at high speed, else 64.
  std::uint32_t PacketSize() const { return m_highSpeed ? 512u : 64u; }
  LinkError LastError() const { return m_lastError; }
  std::uint32_t LastSystemError() const { return m_lastSystemError; }
  const std::string& ErrorText() const { return m_errorText; }

 protected:
  UsbPort& Port() { return m_port; }
  // Sets last error and last system error, nothing else; the SetError overrides call it.
  void StoreError(std::int32_t code, std::uint32_t system_error);
  void SetErrorText(std::string text) { m_errorText = std::move(text); }
  // The system's message for the last system error, as kept in the message buffer.
  const char* SystemMessage() const { return m_systemMessage.data(); }
  // Whether the last ReadStatus failed at the pipe rather than returning a status word, and
  // whether that failure was recorded as an error (-5 or -8; a short read records nothing).
  bool LastStatusReadFailed() const { return m_statusReadFailed; }
  bool LastStatusFailureRecorded() const { return m_statusFailureRecorded; }
  // Closes the pipes and the device after a connect that cannot be completed; the last error
  // stays as it is.
  void ReleaseConnection();

 private:
  // One synchronous transfer on a pipe; -1 after recording -5 or -6.
  std::int32_t PipeRead(int pipe, void* buffer, std::uint32_t length);
  std::int32_t PipeWrite(int pipe, const void* buffer, std::uint32_t length);
  std::int32_t WritePadded(int pipe, std::uint32_t packet, const void* buffer,
                           std::uint32_t length);
  // Closes whatever is open of the pipes and the device.
  void ReleaseHandles();

  UsbPort& m_port;
  int m_device = -1;
  std::array<Handle, 4> m_pipes{-1, -1, -1, -1};
  bool m_connected = false;
  bool m_highSpeed = false;
  LinkError m_lastError = 0;
  std::uint32_t m_lastSystemError = 0;
  std::string m_errorText;
  alignas(16) std::array<std::uint8_t, 512> m_packet{};
  std::array<char, 256> m_systemMessage{};
  bool m_statusReadFailed = false;
  bool m_statusFailureRecorded = false;
};
