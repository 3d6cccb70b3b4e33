#pragma once
// One client connection of the USB/IP server: answers a device list or an import, and after an
// import runs the device's URBs. Control and OUT URBs run in order on the connection's thread;
// each IN endpoint has a thread of its own that runs its URBs in order (an IN transfer may
// wait for data). An IN transfer that the device can answer at once (InNow) while none of its
// endpoint is queued is answered on the connection thread instead. CMD_UNLINK cancels a
// waiting IN URB through its flag and WakeIn. A client that has not sent its whole request (a
// device list or an import) within the time limit it is given is dropped.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "simulator/usbip/virtual_usb_device.h"
#include "usbdriver/usbip/tcp_socket.h"
#include "usbdriver/usbip/usbip_protocol.h"

namespace sim {

class UsbIpConnection;

// What the server exports, as a connection sees it. Any thread.
class UsbIpExports {
 public:
  virtual ~UsbIpExports() = default;
  virtual std::vector<VirtualUsbDevice*> Devices() const = 0;
  // The device `busid` for an import by `client`; null with a USB/IP status (no device, busy)
  // otherwise.
  virtual VirtualUsbDevice* Claim(const std::string& busid, const UsbIpConnection& client,
                                  std::uint32_t& status) = 0;
  virtual void Release(VirtualUsbDevice* device) = 0;
};

class UsbIpConnection final {
 public:
  UsbIpConnection(usbip::TcpSocket socket, UsbIpExports& exports);
  ~UsbIpConnection();  // Stop
  UsbIpConnection(const UsbIpConnection&) = delete;
  UsbIpConnection& operator=(const UsbIpConnection&) = delete;

  // Starts serving the client, which has `request_limit` to send its request; false when no
  // thread could be started (the connection is then left unserved).
  bool Start(std::chrono::milliseconds request_limit);
  // Drops the connection and waits for all its threads. Any thread but its own.
  void Stop();
  // Drops the connection without waiting (the threads end by themselves). Any thread.
  void Drop();
  bool Finished() const { return m_finished.load(); }
  // True until the client's whole request has come: the connection does nothing for anyone yet.
  // Any thread.
  bool AwaitingRequest() const { return m_awaitingRequest.load(); }
  // The client can send nothing more: it closed the connection, or the connection was dropped
  // here. Any thread.
  bool ClientGone() const;

 private:
  static constexpr std::size_t kInSlots = 64;  // IN URBs queued per endpoint at most

  struct InUrb {
    std::uint32_t m_seqnum = 0;
    std::uint32_t m_length = 0;
    std::atomic<bool> m_cancelled{false};
    bool m_replying = false;           // the IN thread is sending its reply
    std::uint32_t m_unlinkSeqnum = 0;  // nonzero once the client asked to unlink it
  };

  struct InEndpoint {
    std::uint8_t m_ep = 0;
    std::thread m_thread;
    std::mutex m_mutex;  // guards the ring and the slots' fields other than `m_cancelled`
    std::condition_variable m_cv;
    std::array<InUrb, kInSlots> m_ring;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    bool m_stop = false;
    std::vector<std::uint8_t> m_buffer;  // reused for every transfer
  };

  using Clock = std::chrono::steady_clock;

  void Run();
  // Receives `length` bytes of the client's request by `deadline`; false when they did not all
  // come in time or the connection ended.
  bool ReceiveRequest(std::uint8_t* data, std::size_t length, Clock::time_point deadline);
  bool ServeDeviceList();
  void ServeImport(Clock::time_point deadline);
  void RunUrbs();
  bool HandleSubmit(const usbip::UrbHeader& header);
  bool SubmitControl(const usbip::UrbHeader& header, std::span<const std::uint8_t> out);
  bool SubmitIn(const usbip::UrbHeader& header, std::uint8_t ep);
  // Answers an IN URB on this thread when the device can at once (`answered`); false when the
  // connection must end.
  bool AnswerInNow(const usbip::UrbHeader& header, std::uint8_t ep, bool& answered);
  void HandleUnlink(const usbip::UrbHeader& header);
  // Holds the calling thread while the device is frozen; false when the client went away (or
  // the connection was dropped) meanwhile.
  bool HoldWhileFrozen();
  void InLoop(InEndpoint& endpoint);
  // Runs the URB at the head of the endpoint's ring and answers it; false when the endpoint's
  // thread must end.
  bool RunInUrb(InEndpoint& endpoint, InUrb& slot, std::uint32_t seqnum, std::uint32_t length);
  InEndpoint& Endpoint(std::uint8_t ep);
  void StopInEndpoints();

  bool SendRetSubmit(std::uint32_t seqnum, UrbStatus status, const std::uint8_t* data,
                     std::uint32_t length);
  bool SendRetUnlink(std::uint32_t seqnum, std::int32_t status);

  usbip::TcpSocket m_socket;
  UsbIpExports& m_exports;
  VirtualUsbDevice* m_device = nullptr;  // the imported device
  std::thread m_thread;
  std::chrono::milliseconds m_requestLimit{0};
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_awaitingRequest{true};
  std::mutex m_sendMutex;       // one message at a time on the socket
  std::mutex m_endpointsMutex;  // guards the array below (threads are created on first use)
  std::array<std::unique_ptr<InEndpoint>, 16> m_in;
  std::vector<std::uint8_t> m_outBuffer;      // OUT data, reused
  std::vector<std::uint8_t> m_controlBuffer;  // control IN data, reused
  std::vector<std::uint8_t> m_inBuffer;       // IN data answered on this thread, reused
};

}  // namespace sim
