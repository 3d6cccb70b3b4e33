#include "usbdriver/usbip/usbip_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "byte_order.h"
#include "usbdriver/config_descriptor.h"
#include "usbdriver/driver_error.h"

namespace usbdriver {
namespace {

constexpr int kConnectTimeoutMs = 2000;
// A server answers an unlink as soon as the URB has been cancelled (a rate-limited device
// finishes the packet it is sending first); one that does not within this time has stopped,
// so that neither a deadline nor an abort ever waits on it for longer.
constexpr auto kUnlinkGrace = std::chrono::milliseconds(500);

// A server that stops in the middle of a message (or does not answer an import) for this
// long, or the transfer time-out when that is shorter, is treated as broken.
constexpr int kStallTimeoutMs = 2500;
// A server that takes no data for this long (or the transfer time-out) has stopped reading.
constexpr int kSendTimeoutMs = 10000;

constexpr const char* kNoAnswer = "the recorder does not answer";

constexpr std::uint8_t kDirInBit = 0x80;

// Lays the packet out as its 8 wire bytes with the 16-bit fields low byte first, so a value of
// 0x0200 is written as 00 02.
void EncodeSetup(const SetupPacket& s, std::uint8_t* out) {
  out[0] = s.m_requestType;
  out[1] = s.m_request;
  StoreLe16(out + 2, s.m_value);
  StoreLe16(out + 4, s.m_index);
  StoreLe16(out + 6, s.m_length);
}

const char* ImportStatusText(std::uint32_t status) {
  switch (status) {
    case usbip::kStNa:
      return "device not available";
    case usbip::kStDevBusy:
      return "device busy";
    case usbip::kStDevErr:
      return "device error";
    case usbip::kStNoDev:
      return "no such device";
    default:
      return "request refused";
  }
}

}  // namespace

std::shared_ptr<UsbIpDevice> UsbIpDevice::Import(const std::string& server,
                                                 const std::string& busid,
                                                 std::chrono::milliseconds transfer_timeout) {
  std::string host;
  std::uint16_t port = 0;
  if (!usbip::SplitHostPort(server, host, port)) {
    SetErrorDetail(EINVAL, "bad USB/IP server address \"" + server + "\"");
    return nullptr;
  }
  usbip::TcpSocket socket;
  if (!socket.Connect(host, port, kConnectTimeoutMs)) {
    const std::uint32_t code = static_cast<std::uint32_t>(errno);
    SetErrorDetail(code,
                   "Cannot connect to USB/IP server " + server + ": " + StandardErrorText(code));
    return nullptr;
  }
  socket.SetStreamOptions();
  const int timeout_ms = static_cast<int>(transfer_timeout.count());
  socket.SetStallTimeout(std::min(kStallTimeoutMs, timeout_ms));
  socket.SetSendTimeout(std::min(kSendTimeoutMs, timeout_ms));

  std::uint8_t request[usbip::kImportRequestSize];
  usbip::EncodeOpHeader(
      {usbip::kVersion, usbip::kOpReqImport, usbip::kStOk},
      std::span<std::uint8_t, usbip::kOpHeaderSize>(request, usbip::kOpHeaderSize));
  if (!usbip::EncodeBusId(busid, std::span<std::uint8_t, usbip::kBusIdSize>(
                                     request + usbip::kOpHeaderSize, usbip::kBusIdSize))) {
    SetErrorDetail(EINVAL, "bad USB/IP bus id \"" + busid + "\"");
    return nullptr;
  }
  const std::string lost = "USB/IP connection to " + server + " lost: ";
  if (!socket.SendAll(request, sizeof request)) {
    const std::uint32_t code = static_cast<std::uint32_t>(errno);
    SetErrorDetail(code, lost + StandardErrorText(code));
    return nullptr;
  }
  std::uint8_t reply[usbip::kOpHeaderSize + usbip::kDeviceRecordSize];
  auto recv_failed = [&](usbip::RecvResult r) {
    if (r == usbip::RecvResult::kError) {
      const std::uint32_t code = static_cast<std::uint32_t>(errno);
      SetErrorDetail(code, lost + StandardErrorText(code));
    } else if (r == usbip::RecvResult::kStalled) {
      SetErrorDetail(ETIMEDOUT, "USB/IP server " + server + " did not answer the import");
    } else {
      SetErrorDetail(ECONNRESET, lost + "the server closed the connection during the import");
    }
  };
  auto r = socket.RecvExact(reply, usbip::kOpHeaderSize, true);
  if (r != usbip::RecvResult::kOk) {
    recv_failed(r);
    return nullptr;
  }
  usbip::OpHeader header;
  std::string error;
  if (!usbip::DecodeOpHeader(std::span<const std::uint8_t, usbip::kOpHeaderSize>(reply, 8), header,
                             error) ||
      header.m_code != usbip::kOpRepImport) {
    if (error.empty()) error = "unexpected reply code";
    SetErrorDetail(EPROTO,
                   "USB/IP server " + server + " sent a malformed import reply (" + error + ")");
    return nullptr;
  }
  if (header.m_status != usbip::kStOk) {
    SetErrorDetail(header.m_status == usbip::kStDevBusy ? EBUSY : ENODEV,
                   "USB/IP server " + server + " did not export device " + busid + " (" +
                       ImportStatusText(header.m_status) + ")");
    return nullptr;
  }
  r = socket.RecvExact(reply + usbip::kOpHeaderSize, usbip::kDeviceRecordSize, true);
  if (r != usbip::RecvResult::kOk) {
    recv_failed(r);
    return nullptr;
  }
  usbip::DeviceRecord record;
  if (!usbip::DecodeDeviceRecord(std::span<const std::uint8_t, usbip::kDeviceRecordSize>(
                                     reply + usbip::kOpHeaderSize, usbip::kDeviceRecordSize),
                                 record, error) ||
      record.m_busid != busid) {
    if (error.empty()) error = "bus id differs from the one requested";
    SetErrorDetail(EPROTO,
                   "USB/IP server " + server + " sent a malformed import reply (" + error + ")");
    return nullptr;
  }
  std::shared_ptr<UsbIpDevice> device(
      new UsbIpDevice(server, busid, std::move(socket), record, transfer_timeout));
  if (device->m_wakeFd < 0) {
    const auto code = static_cast<std::uint32_t>(errno);
    SetErrorDetail(code, "USB/IP device " + busid + ": " + StandardErrorText(code));
    return nullptr;
  }
  if (!device->ReadConfiguration()) return nullptr;
  return device;
}

UsbIpDevice::UsbIpDevice(std::string server, std::string busid, usbip::TcpSocket socket,
                         const usbip::DeviceRecord& record,
                         std::chrono::milliseconds transfer_timeout)
    : m_server(std::move(server)),
      m_busid(std::move(busid)),
      m_name(m_server + "#" + m_busid),
      m_socket(std::move(socket)),
      m_devid((record.m_busnum << 16) | (record.m_devnum & 0xFFFF)),
      m_speed(record.m_speed),
      m_transferTimeout(transfer_timeout),
      m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

UsbIpDevice::~UsbIpDevice() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_failed) {
      m_failed = true;
      m_error = ENODEV;
      m_errorText = "USB/IP device " + m_name + " was closed";
    }
  }
  // No caller is left (each holds the device), so nobody reads the socket any more.
  m_socket.Shutdown();
  if (m_wakeFd >= 0) ::close(m_wakeFd);
}

// Reads the descriptor in two steps because its full length is known only from its own header. For
// a total of 32 bytes, the first request fetches the header and the second all 32 bytes from the
// start.
bool UsbIpDevice::ReadConfiguration() {
  std::uint8_t head[kConfigHeaderSize] = {};
  SetupPacket setup{0x80, 6, 0x0200, 0, kConfigHeaderSize};
  std::uint32_t done = 0;
  if (Control(setup, head, done) != 0) return false;
  // Works on the bytes that really came, as a device may answer with fewer than asked.
  const std::uint16_t total = ConfigTotalLength(head, done);
  if (total < kConfigHeaderSize) {
    SetErrorDetail(EPROTO, "USB/IP device " + m_name + " has no valid configuration descriptor");
    return false;
  }
  std::vector<std::uint8_t> config(total);
  setup.m_length = total;
  if (Control(setup, config.data(), done) != 0) return false;
  std::string error;
  // The length passed is what the second request delivered, not the announced total, so the
  // unfilled rest of the buffer isn't parsed.
  if (!ParseConfigDescriptor(config.data(), done, m_interfaces, error)) {
    SetErrorDetail(EPROTO,
                   "USB/IP device " + m_name + ": bad configuration descriptor (" + error + ")");
    return false;
  }
  return true;
}

// The pointer leads into m_interfaces, so it is good only while the device lives; null means there
// is no such interface.
const InterfaceEndpoints* UsbIpDevice::Interface(int number) const {
  for (const auto& i : m_interfaces) {
    if (i.m_number == number) return &i;
  }
  return nullptr;
}

bool UsbIpDevice::IsGone() const {
  // Holding the lock across the peek keeps a new request from being linked, and so a reader from
  // starting, between the test and the look at the socket.
  std::lock_guard lock(m_mutex);
  if (m_failed) return true;
  // With nothing outstanding nobody reads the socket, so look whether the server has closed
  // it since (the next call would fail on it).
  return !m_reading && m_pending == nullptr && m_socket.PeerClosed();
}

// Goes to endpoint 0 with the direction taken from the request type. `data` must have room for
// setup.m_length bytes, as the reply is written straight into it.
std::uint32_t UsbIpDevice::Control(const SetupPacket& setup, void* data, std::uint32_t& done) {
  const std::uint32_t direction =
      (setup.m_requestType & kDirInBit) ? usbip::kDirIn : usbip::kDirOut;
  return Submit(0, direction, &setup, data, setup.m_length, 0, done);
}

std::uint32_t UsbIpDevice::Transfer(const Endpoint& endpoint, void* data, std::uint32_t length,
                                    std::uint32_t& done) {
  if (length > usbip::kMaxTransferLength) {
    done = 0;
    return SetErrorDetail(
        EINVAL, "transfer of " + std::to_string(length) + " bytes is above the USB/IP limit");
  }
  // The address is split for the wire: 0x81 becomes endpoint 1 with the direction in.
  return Submit(endpoint.m_address & 0x0F, endpoint.IsIn() ? usbip::kDirIn : usbip::kDirOut,
                nullptr, data, length, endpoint.m_interval, done);
}

// The full address, direction bit included, goes into the index field, as the two directions of an
// endpoint halt separately.
std::uint32_t UsbIpDevice::ClearHalt(std::uint8_t endpoint_address) {
  // CLEAR_FEATURE(ENDPOINT_HALT); a Linux USB/IP host turns this into a full halt clear.
  const SetupPacket setup{0x02, 0x01, 0x0000, endpoint_address, 0};
  std::uint32_t done = 0;
  return Control(setup, nullptr, done);
}

std::uint32_t UsbIpDevice::ResetDevice() {
  // SET_FEATURE(PORT_RESET) to the port: the request a USB/IP host answers with a device reset.
  const SetupPacket setup{0x23, 0x03, 0x0004, 0x0000, 0};
  std::uint32_t done = 0;
  return Control(setup, nullptr, done);
}

std::uint32_t UsbIpDevice::NextSeqnumLocked() {
  // Zero is skipped when the counter wraps, because Abort uses 0 for "nothing found".
  if (++m_nextSeqnum == 0) ++m_nextSeqnum;
  return m_nextSeqnum;
}

// Only the pointer is linked, so the Pending must stay where it is until CompleteLocked has taken
// it off. New entries go to the front.
void UsbIpDevice::LinkLocked(Pending& p) {
  p.m_next = m_pending;
  m_pending = &p;
}

// The kind has to match as well as the number, so a submit reply can't complete an unlink or the
// other way round.
UsbIpDevice::Pending* UsbIpDevice::FindLocked(std::uint32_t seqnum, bool is_unlink) {
  for (Pending* p = m_pending; p != nullptr; p = p->m_next) {
    if (p->m_seqnum == seqnum && p->m_isUnlink == is_unlink) return p;
  }
  return nullptr;
}

void UsbIpDevice::CompleteLocked(Pending& p, std::int32_t status, std::uint32_t actual, bool lost) {
  for (Pending** link = &m_pending; *link != nullptr; link = &(*link)->m_next) {
    if (*link == &p) {
      *link = p.m_next;
      break;
    }
  }
  p.m_status = status;
  p.m_actual = actual;
  p.m_lost = lost;
  p.m_done = true;
  p.m_waiter->notify_one();
}

// Needs m_mutex held, since the code and text are shared. Callers that lost their request get the
// reason of the first failure, whatever they noticed themselves.
std::uint32_t UsbIpDevice::ReportFailureLocked() const {
  return SetErrorDetail(m_error, m_errorText);
}

// Maps the status in a reply to a local error code and a readable text. Endpoint 1 with direction
// in is shown as 0x81; a long device name is cut to fit the buffer.
std::uint32_t UsbIpDevice::ReportStatus(std::int32_t status, std::uint32_t ep,
                                        std::uint32_t direction) const {
  char where[96];
  std::snprintf(where, sizeof where, "USB/IP device %s, endpoint 0x%02X: ", m_name.c_str(),
                ep | (direction == usbip::kDirIn ? 0x80u : 0u));
  switch (status) {
    case usbip::kStatusPipe:
      return SetErrorDetail(EPIPE, std::string(where) + "the device stalled the request");
    case usbip::kStatusConnReset:
    case usbip::kStatusNoEnt:
      return SetErrorDetail(ECANCELED, std::string(where) + "the transfer was aborted");
    case usbip::kStatusShutdown:
    case -19:  // -ENODEV
      return SetErrorDetail(ENODEV, std::string(where) + "the device is gone");
    case usbip::kStatusOverflow:
      return SetErrorDetail(EOVERFLOW, std::string(where) + "the device sent more than asked");
    default:
      return SetErrorDetail(
          EIO, std::string(where) + "the transfer failed (status " + std::to_string(status) + ")");
  }
}

// Sends header and data as one unit. Must be called without m_mutex, because a failure goes on to
// Fail, which takes it.
bool UsbIpDevice::Send(const std::uint8_t* header, const void* data, std::uint32_t length) {
  iovec parts[2] = {{const_cast<std::uint8_t*>(header), usbip::kUrbHeaderSize},
                    {const_cast<void*>(data), length}};
  bool ok = false;
  int error = 0;
  {
    // This lock keeps two callers' messages from mixing on the stream. It is separate from m_mutex
    // so that a slow send doesn't stop the reader from completing other requests.
    std::lock_guard lock(m_sendMutex);
    ok = m_socket.SendAllv(parts, data != nullptr && length > 0 ? 2 : 1);
    // errno is copied at once, before the unlock or building the text can change it.
    error = errno;
  }
  if (!ok) {
    const auto code = static_cast<std::uint32_t>(error);
    Fail(code, "USB/IP connection to " + m_server + " lost: " + StandardErrorText(code));
  }
  return ok;
}

std::uint32_t UsbIpDevice::Submit(std::uint32_t ep, std::uint32_t direction,
                                  const SetupPacket* setup, void* data, std::uint32_t length,
                                  std::uint32_t interval, std::uint32_t& done) {
  done = 0;
  if (length > 0 && data == nullptr) return SetErrorDetail(EINVAL, "transfer buffer missing");
  Pending p;
  p.m_ep = ep;
  p.m_direction = direction;
  p.m_buffer = data;
  p.m_length = length;
  usbip::UrbHeader header;
  {
    std::lock_guard lock(m_mutex);
    if (m_failed) return ReportFailureLocked();
    p.m_seqnum = NextSeqnumLocked();
    LinkLocked(p);
  }
  header.m_command = usbip::kCmdSubmit;
  header.m_seqnum = p.m_seqnum;
  header.m_devid = m_devid;
  header.m_direction = direction;
  header.m_ep = ep;
  header.m_transferBufferLength = length;
  header.m_numberOfPackets = usbip::kNotIso;
  header.m_interval = interval;
  if (setup != nullptr) EncodeSetup(*setup, header.m_setup);
  std::uint8_t bytes[usbip::kUrbHeaderSize];
  usbip::EncodeUrbHeader(header, usbip::UrbHeaderBytes(bytes, usbip::kUrbHeaderSize));
  // A failed send ends the connection; the reader then fails this request with the reason.
  Send(bytes, direction == usbip::kDirOut ? data : nullptr,
       direction == usbip::kDirOut ? length : 0);

  std::unique_lock lock(m_mutex);
  WaitFor(p, lock, Clock::now() + m_transferTimeout);
  if (p.m_lost) return ReportFailureLocked();
  if (p.m_status != usbip::kStatusOk) {
    if (p.m_expired && p.m_status != usbip::kStatusPipe) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "USB/IP device %s, endpoint 0x%02X: %s (nothing within %lld ms)",
                    m_name.c_str(), ep | (direction == usbip::kDirIn ? 0x80u : 0u), kNoAnswer,
                    static_cast<long long>(m_transferTimeout.count()));
      return SetErrorDetail(ETIMEDOUT, text);
    }
    return ReportStatus(p.m_status, ep, direction);
  }
  // A request that completed before its unlink took effect has its data: it counts.
  done = p.m_actual;
  return 0;
}

std::uint32_t UsbIpDevice::Abort(std::uint8_t endpoint_address) {
  const std::uint32_t ep = endpoint_address & 0x0F;
  const std::uint32_t direction = (endpoint_address & kDirInBit) ? usbip::kDirIn : usbip::kDirOut;
  bool asked = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_failed) return 0;  // the connection's end already failed every pending request
    for (Pending* p = m_pending; p != nullptr; p = p->m_next) {
      if (!p->m_isUnlink && !p->m_cancel && p->m_ep == ep && p->m_direction == direction) {
        // Its caller unlinks it: a follower wakes on its condition variable, the leader on the
        // event descriptor.
        p->m_cancel = true;
        p->m_cv.notify_one();
        asked = true;
      }
    }
  }
  if (asked) WakeReader();
  return 0;
}

void UsbIpDevice::WakeReader() {
  const std::uint64_t one = 1;
  // A full counter already wakes the reader; nothing else can fail here.
  [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void UsbIpDevice::UnlinkLocked(Pending& p, Pending& u, std::unique_lock<std::mutex>& lock) {
  p.m_unlinked = true;
  p.m_expired = !p.m_cancel;
  u.m_isUnlink = true;
  u.m_waiter = &p.m_cv;
  u.m_target = p.m_seqnum;
  u.m_seqnum = NextSeqnumLocked();
  LinkLocked(u);
  lock.unlock();
  usbip::UrbHeader header;
  header.m_command = usbip::kCmdUnlink;
  header.m_seqnum = u.m_seqnum;
  header.m_devid = m_devid;
  header.m_unlinkSeqnum = u.m_target;
  std::uint8_t bytes[usbip::kUrbHeaderSize];
  usbip::EncodeUrbHeader(header, usbip::UrbHeaderBytes(bytes, usbip::kUrbHeaderSize));
  Send(bytes, nullptr, 0);
  lock.lock();
}

// Records the first reason and shuts the socket down, which wakes a reader blocked in a receive.
// It doesn't complete the pending requests: the reading caller does that when it meets the end.
// Call it without m_mutex.
void UsbIpDevice::Fail(std::uint32_t code, const std::string& reason) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_failed) {
      m_failed = true;
      m_error = code;
      m_errorText = reason;
    }
  }
  m_socket.Shutdown();
}

void UsbIpDevice::WaitFor(Pending& p, std::unique_lock<std::mutex>& lock,
                          Clock::time_point deadline) {
  Pending u;             // the unlink of `p`, once one has been sent
  bool gave_up = false;  // the connection has been ended for want of an answer
  // `p` may complete (its own reply) before its unlink is answered: the unlink is waited for
  // too, so that its reply never meets an unknown sequence number.
  auto finished = [&] { return p.m_done && (!p.m_unlinked || u.m_done); };
  auto must_unlink = [&] { return !p.m_done && !p.m_unlinked && p.m_cancel; };
  while (!finished()) {
    if (!p.m_done && !p.m_unlinked && (p.m_cancel || Clock::now() >= deadline)) {
      UnlinkLocked(p, u, lock);
      deadline = Clock::now() + kUnlinkGrace;
      continue;
    }
    if (p.m_unlinked && !gave_up && Clock::now() >= deadline) {
      // Not even the unlink is answered: the recorder, or its server, has stopped. Ending the
      // connection fails every request on it now and every later one at once.
      gave_up = true;
      lock.unlock();
      Fail(ETIMEDOUT, "USB/IP connection to " + m_server + " closed: " + kNoAnswer);
      lock.lock();
      continue;
    }
    if (m_reading) {
      // Another caller reads the socket; it wakes this one when the reply is in or when it
      // gives the socket up.
      auto ready = [&] { return finished() || !m_reading || must_unlink(); };
      if (gave_up) {
        p.m_cv.wait(lock, ready);
      } else {
        p.m_cv.wait_until(lock, deadline, ready);
      }
      continue;
    }
    m_reading = true;
    for (;;) {
      if (finished() || must_unlink() || (!gave_up && Clock::now() >= deadline)) break;
      lock.unlock();
      const ReadResult r = ReadOneReply(gave_up ? nullptr : &deadline);
      lock.lock();
      if (r == ReadResult::kEnded) break;
    }
    m_reading = false;
    // A caller still waiting takes the socket over. Each is woken (more than one waits only
    // when transfers overlap): the first to get here reads, so replies keep flowing even while
    // another is still busy sending its request.
    for (Pending* other = m_pending; other != nullptr; other = other->m_next)
      other->m_waiter->notify_one();
  }
}

UsbIpDevice::ReadResult UsbIpDevice::ReadOneReply(const Clock::time_point* deadline) {
  // The texts are put together only when the connection ends: nothing is allocated per reply.
  auto lost = [&] { return "USB/IP connection to " + m_server + " lost: "; };
  auto bad = [&] { return "USB/IP connection to " + m_server + " closed: "; };
  auto recv_failed = [&](usbip::RecvResult r, bool mid_message) {
    if (r == usbip::RecvResult::kError) {
      const auto code = static_cast<std::uint32_t>(errno);
      Fail(code, lost() + StandardErrorText(code));
    } else if (r == usbip::RecvResult::kClosed && !mid_message) {
      Fail(ECONNRESET, lost() + "the server closed the connection");
    } else if (r == usbip::RecvResult::kStalled) {
      Fail(EPROTO, bad() + "truncated reply (the server stopped in the middle of it)");
    } else {
      Fail(EPROTO, bad() + "truncated reply");
    }
  };
  // Every outstanding request fails with the reason once the connection has ended.
  auto end = [&] {
    std::lock_guard lock(m_mutex);
    while (m_pending != nullptr) CompleteLocked(*m_pending, 0, 0, true);
    return ReadResult::kEnded;
  };
  {
    std::lock_guard lock(m_mutex);
    if (m_failed) {
      while (m_pending != nullptr) CompleteLocked(*m_pending, 0, 0, true);
      return ReadResult::kEnded;
    }
  }
  // Wait for the next message, the deadline, or an abort's wake-up. A socket error or hang-up
  // is left for the read below to report.
  pollfd fds[2] = {{m_socket.Fd(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
  for (;;) {
    int timeout_ms = -1;
    if (deadline != nullptr) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      timeout_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60000));
    }
    const int rc = ::poll(fds, 2, timeout_ms);
    if (rc < 0 && errno == EINTR) continue;
    if (rc == 0) return ReadResult::kIdle;
    break;
  }
  if ((fds[1].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return ReadResult::kIdle;
  }
  std::uint8_t bytes[usbip::kUrbHeaderSize];
  usbip::UrbHeader header;
  std::string error;
  const auto r = m_socket.RecvExact(bytes, sizeof bytes);
  if (r != usbip::RecvResult::kOk) {
    recv_failed(r, false);
    return end();
  }
  if (!usbip::DecodeUrbHeader(std::span<const std::uint8_t, usbip::kUrbHeaderSize>(bytes), header,
                              error)) {
    Fail(EPROTO, bad() + "malformed reply (" + error + ")");
    return end();
  }
  if (header.m_command == usbip::kRetSubmit) {
    std::unique_lock lock(m_mutex);
    Pending* p = FindLocked(header.m_seqnum, false);
    if (p == nullptr) {
      lock.unlock();
      Fail(EPROTO, bad() + "reply to unknown sequence number " + std::to_string(header.m_seqnum));
      return end();
    }
    if (header.m_actualLength > p->m_length) {
      lock.unlock();
      Fail(EPROTO, bad() + "reply of " + std::to_string(header.m_actualLength) +
                       " bytes to a request of " + std::to_string(p->m_length));
      return end();
    }
    if (p->m_direction == usbip::kDirIn && header.m_actualLength > 0) {
      // Only the leader completes requests, so the caller and its buffer stay until then.
      void* buffer = p->m_buffer;
      lock.unlock();
      const auto rd = m_socket.RecvExact(buffer, header.m_actualLength, true);
      if (rd != usbip::RecvResult::kOk) {
        recv_failed(rd == usbip::RecvResult::kClosed ? usbip::RecvResult::kTruncated : rd, true);
        return end();
      }
      lock.lock();
    }
    CompleteLocked(*p, header.m_status, header.m_actualLength, false);
    return ReadResult::kReply;
  }
  if (header.m_command == usbip::kRetUnlink) {
    std::unique_lock lock(m_mutex);
    Pending* u = FindLocked(header.m_seqnum, true);
    if (u == nullptr) {
      lock.unlock();
      Fail(EPROTO, bad() + "reply to unknown sequence number " + std::to_string(header.m_seqnum));
      return end();
    }
    // A request still pending was cancelled by the server; one that already completed got
    // its own reply before this one.
    if (Pending* target = FindLocked(u->m_target, false); target != nullptr) {
      CompleteLocked(*target, usbip::kStatusConnReset, 0, false);
    }
    CompleteLocked(*u, header.m_status, 0, false);
    return ReadResult::kReply;
  }
  Fail(EPROTO, bad() + "malformed reply (a command where a reply was due)");
  return end();
}

}  // namespace usbdriver
