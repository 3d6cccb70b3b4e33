#pragma once
// One device imported from a USB/IP server: one TCP connection that carries every URB of the
// device. Callers on any thread submit URBs and block on their own completion. There is no
// reader thread: one of the waiting callers at a time (the leader) reads the socket, matches
// each RET_SUBMIT / RET_UNLINK to its request by sequence number, reads IN data straight into
// the waiting caller's buffer and wakes that caller; when its own request is done it hands the
// socket to another waiting caller. A lone caller (the usual case: a status read, then a data
// read) so reads its own reply without any thread handoff. Nothing is allocated per transfer.
//
// A lost connection, a malformed or truncated message, a length above the request's or a reply
// to an unknown sequence number ends the connection: every pending and later call fails at once
// with the reason.
//
// Every request has a deadline (the driver's transfer time-out). When it passes, or when Abort
// asks for the request, its caller sends an unlink; a server that answers cancels the request
// (ETIMEDOUT "the recorder does not answer", or ECANCELED for an abort) and the connection stays.
// A server that does not answer even the unlink within a short grace has stopped: the
// connection ends with ETIMEDOUT, so that no later call waits on it again. Abort itself never
// waits: the waiting caller does the unlinking, woken through an event descriptor when it is
// the one reading the socket.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "usbdriver/driver_settings.h"
#include "usbdriver/usb_backend.h"
#include "usbdriver/usbip/tcp_socket.h"
#include "usbdriver/usbip/usbip_protocol.h"

namespace usbdriver {

class UsbIpDevice final : public UsbDevice {
 public:
  // Imports `busid` from `server` ("host:port") and reads its configuration; null on failure
  // (error recorded).
  static std::shared_ptr<UsbIpDevice> Import(
      const std::string& server, const std::string& busid,
      std::chrono::milliseconds transfer_timeout = kDefaultTransferTimeout);

  ~UsbIpDevice() override;
  UsbIpDevice(const UsbIpDevice&) = delete;
  UsbIpDevice& operator=(const UsbIpDevice&) = delete;

  const InterfaceEndpoints* Interface(int number) const override;
  std::uint32_t Control(const SetupPacket& setup, void* data, std::uint32_t& done) override;
  std::uint32_t Transfer(const Endpoint& endpoint, void* data, std::uint32_t length,
                         std::uint32_t& done) override;
  std::uint32_t Abort(std::uint8_t endpoint_address) override;
  std::uint32_t ClearHalt(std::uint8_t endpoint_address) override;
  std::uint32_t ResetDevice() override;
  bool IsGone() const override;

  // Speed of the device as the import reply gave it (USB/IP speed values: 2 full, 3 high).
  std::uint32_t Speed() const { return m_speed; }

 private:
  using Clock = std::chrono::steady_clock;

  // What one turn of the leader's reading came to.
  enum class ReadResult : std::uint8_t {
    kReply,  // a reply was read and dispatched
    kIdle,   // the deadline passed or an abort woke the reader: nothing was read
    kEnded,  // the connection has ended; every pending request has completed as lost
  };

  // One outstanding request, living on the stack of the thread that waits for it.
  struct Pending {
    std::uint32_t m_seqnum = 0;
    bool m_isUnlink = false;
    std::uint32_t m_target = 0;  // for an unlink: the seqnum it cancels
    std::uint32_t m_ep = 0;
    std::uint32_t m_direction = 0;
    void* m_buffer = nullptr;
    std::uint32_t m_length = 0;
    bool m_cancel = false;    // Abort asked for it
    bool m_unlinked = false;  // its caller has sent an unlink for it
    bool m_expired = false;   // that unlink was for its deadline, not for an abort
    bool m_done = false;
    bool m_lost = false;        // the connection ended before the reply
    std::int32_t m_status = 0;  // URB status of the reply
    std::uint32_t m_actual = 0;
    std::condition_variable m_cv;
    // The thread that waits for it: for an unlink, the caller of the request it cancels, which
    // waits on that request's condition variable.
    std::condition_variable* m_waiter = &m_cv;
    Pending* m_next = nullptr;
  };

  UsbIpDevice(std::string server, std::string busid, usbip::TcpSocket socket,
              const usbip::DeviceRecord& record, std::chrono::milliseconds transfer_timeout);

  bool ReadConfiguration();
  std::uint32_t Submit(std::uint32_t ep, std::uint32_t direction, const SetupPacket* setup,
                       void* data, std::uint32_t length, std::uint32_t interval,
                       std::uint32_t& done);
  // Sends one message; on failure the connection ends.
  bool Send(const std::uint8_t* header, const void* data, std::uint32_t length);
  // Waits for `p` (linked, its request sent): as a follower on its condition variable, or as
  // the leader reading replies until `p` is done. At `deadline`, or when Abort asks for it,
  // `p` is unlinked; an unlink that is not answered within the grace ends the connection.
  // m_mutex held through `lock`.
  void WaitFor(Pending& p, std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
  // Links `u` as the unlink of `p` and sends it. m_mutex held through `lock` (released while
  // sending).
  void UnlinkLocked(Pending& p, Pending& u, std::unique_lock<std::mutex>& lock);
  // Waits for the next reply until `deadline` (none: without a limit) or an abort's wake-up,
  // and dispatches it. Called without m_mutex.
  ReadResult ReadOneReply(const Clock::time_point* deadline);
  // Wakes the leader out of its wait for the socket. Any thread.
  void WakeReader();
  // Unhooks a finished request and wakes its caller. m_mutex held.
  void CompleteLocked(Pending& p, std::int32_t status, std::uint32_t actual, bool lost);
  Pending* FindLocked(std::uint32_t seqnum, bool is_unlink);
  // Ends the connection with the first reason given; later calls fail with it. Any thread.
  void Fail(std::uint32_t code, const std::string& reason);
  std::uint32_t NextSeqnumLocked();
  void LinkLocked(Pending& p);
  std::uint32_t ReportFailureLocked() const;  // records the connection's reason for this thread
  // Turns a URB status into this thread's error.
  std::uint32_t ReportStatus(std::int32_t status, std::uint32_t ep, std::uint32_t direction) const;

  const std::string m_server;
  const std::string m_busid;
  const std::string m_name;  // "127.0.0.1:3240#1-1" for messages
  usbip::TcpSocket m_socket;
  const std::uint32_t m_devid;
  const std::uint32_t m_speed;
  const std::chrono::milliseconds m_transferTimeout;
  int m_wakeFd = -1;  // an eventfd: Abort wakes the leader's poll with it
  std::vector<InterfaceEndpoints> m_interfaces;  // fixed after Import

  std::mutex m_sendMutex;  // one message at a time on the socket

  mutable std::mutex m_mutex;  // guards everything below
  Pending* m_pending = nullptr;
  std::uint32_t m_nextSeqnum = 0;
  bool m_failed = false;
  std::uint32_t m_error = 0;
  std::string m_errorText;
  bool m_reading = false;  // a caller is the leader, reading the socket
};

}  // namespace usbdriver
