/*
 * Serves one USB/IP client on a thread of its own: it reads one request under a deadline, then
 * either sends the device list or claims a device and runs its URBs until the connection ends.
 * Control and OUT transfers run on that connection thread; an IN transfer the device can't answer
 * at once goes into a ring that a thread per endpoint works off in order. These threads share the
 * socket, so each URB reply is sent under one mutex. At the end the endpoint threads are joined
 * before the device is detached and released.
 */
#include "simulator/usbip/usbip_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "byte_order.h"

namespace sim {
namespace {

// Maps a transfer result to the status number a reply carries. Stalls and cancellations keep codes
// of their own; the other failures share the protocol error.
std::int32_t WireStatus(UrbStatus status) {
  switch (status) {
    case UrbStatus::kOk:
      return usbip::kStatusOk;
    case UrbStatus::kStall:
      return usbip::kStatusPipe;
    case UrbStatus::kCancelled:
      return usbip::kStatusConnReset;
    case UrbStatus::kError:
    case UrbStatus::kDisconnect:
      return usbip::kStatusProto;
  }
  // Reached only by a value outside the enumerators. With no default in the switch, a compiler can
  // still warn when a new enumerator is left out.
  return usbip::kStatusProto;
}

usbip::DeviceRecord RecordOf(const UsbDeviceIdentity& id) {
  usbip::DeviceRecord r;
  // Bus number 1 and bus id "1-1" give ".../tavi-usbip/usb1/1-1".
  r.m_path =
      "/sys/devices/platform/tavi-usbip/usb" + std::to_string(id.m_busnum) + "/" + id.m_busid;
  r.m_busid = id.m_busid;
  r.m_busnum = id.m_busnum;
  r.m_devnum = id.m_devnum;
  r.m_speed = static_cast<std::uint32_t>(id.m_speed);
  r.m_idVendor = id.m_vendor;
  r.m_idProduct = id.m_product;
  r.m_bcdDevice = id.m_bcdDevice;
  r.m_deviceClass = id.m_deviceClass;
  r.m_deviceSubclass = id.m_deviceSubclass;
  r.m_deviceProtocol = id.m_deviceProtocol;
  r.m_configurationValue = id.m_configurationValue;
  r.m_numConfigurations = id.m_numConfigurations;
  r.m_numInterfaces = static_cast<std::uint8_t>(id.m_interfaces.size());
  return r;
}

// SET_FEATURE(PORT_RESET) to a hub port: the request by which a client resets the device.
bool IsPortReset(const UsbSetupPacket& s) {
  // 0x23 is a class request from host to device addressed to a port, 0x03 is SET_FEATURE and 4 is
  // PORT_RESET. The port number in the index isn't looked at, so a reset of any port matches.
  return s.m_requestType == 0x23 && s.m_request == 0x03 && s.m_value == 0x0004;
}

}  // namespace

UsbIpConnection::UsbIpConnection(usbip::TcpSocket socket, UsbIpExports& exports)
    : m_socket(std::move(socket)), m_exports(exports) {}

UsbIpConnection::~UsbIpConnection() {
  // The thread uses this object's members, so it has to be joined before they are destroyed.
  Stop();
}

bool UsbIpConnection::Start(std::chrono::milliseconds request_limit) {
  m_socket.SetStreamOptions();
  // Set before the thread starts, because Run reads it without a lock.
  m_requestLimit = request_limit;
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // Out of threads: the server turns the client away instead of ending.
    m_finished.store(true);
    return false;
  }
  return true;
}

// Shuts the socket down without waiting for the thread. Blocked socket calls return and the loops
// end by themselves, which is why an endpoint thread can call this too.
void UsbIpConnection::Drop() {
  m_socket.Shutdown();
}

bool UsbIpConnection::ClientGone() const {
  // The socket stays open until this object goes, so its descriptor can be probed from any
  // thread; a shut-down or half-closed connection reports a hang-up.
  pollfd p{m_socket.Fd(), POLLRDHUP, 0};
  // A zero timeout makes this a probe that doesn't block. Only POLLRDHUP has to be asked for; poll
  // reports the other three conditions unasked.
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Must not run on the connection's own thread, which would then join itself. A second call is
// harmless, as the thread is no longer joinable.
void UsbIpConnection::Stop() {
  Drop();
  if (m_thread.joinable()) m_thread.join();
}

void UsbIpConnection::Run() {
  // One deadline for the whole request, so that a client that sends it a byte at a time cannot
  // hold the connection any longer than one that sends nothing.
  const Clock::time_point deadline = Clock::now() + m_requestLimit;
  std::uint8_t bytes[usbip::kOpHeaderSize];
  usbip::OpHeader header;
  std::string error;
  if (ReceiveRequest(bytes, sizeof bytes, deadline) &&
      usbip::DecodeOpHeader(std::span<const std::uint8_t, usbip::kOpHeaderSize>(bytes), header,
                            error)) {
    if (header.m_code == usbip::kOpReqDevlist) {
      // Cleared as soon as the request is complete, so the flag covers the wait for the client and
      // not the time spent serving it.
      m_awaitingRequest.store(false);
      ServeDeviceList();
    } else if (header.m_code == usbip::kOpReqImport) {
      ServeImport(deadline);
    }
  }
  m_awaitingRequest.store(false);
  m_socket.Shutdown();
  // Stored last: after this the thread touches no member of the connection.
  m_finished.store(true);
}

// Reads exactly `length` bytes or fails: on the deadline, on an error, or when the client closes,
// even partway through.
bool UsbIpConnection::ReceiveRequest(std::uint8_t* data, std::size_t length,
                                     Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < length) {
    // Rounded up, so that 0.4 ms left still waits 1 ms; rounding down would give 0 and end the
    // request early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !m_socket.WaitReadable(static_cast<int>(left))) return false;
    const ssize_t n = ::recv(m_socket.Fd(), data + got, length - got, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) {
      // Readiness is only a hint, so a read that finds nothing goes back to the wait, where the
      // deadline is checked again.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Builds the whole reply in one buffer: the header, a big-endian device count, then for each
// device its record followed by its interface records. A device that can't be encoded ends the
// connection with nothing sent, since the count has already promised it.
bool UsbIpConnection::ServeDeviceList() {
  const auto devices = m_exports.Devices();
  std::vector<std::uint8_t> reply(usbip::kOpHeaderSize + 4);
  usbip::EncodeOpHeader({usbip::kVersion, usbip::kOpRepDevlist, usbip::kStOk},
                        usbip::OpHeaderBytes(reply.data(), usbip::kOpHeaderSize));
  StoreBe32(&reply[usbip::kOpHeaderSize], static_cast<std::uint32_t>(devices.size()));
  for (VirtualUsbDevice* device : devices) {
    const UsbDeviceIdentity id = device->Identity();
    // Kept as an offset because the resize may move the buffer.
    const std::size_t at = reply.size();
    reply.resize(at + usbip::kDeviceRecordSize +
                 id.m_interfaces.size() * usbip::kInterfaceRecordSize);
    if (!usbip::EncodeDeviceRecord(RecordOf(id),
                                   std::span<std::uint8_t, usbip::kDeviceRecordSize>(
                                       reply.data() + at, usbip::kDeviceRecordSize))) {
      return false;
    }
    std::size_t pos = at + usbip::kDeviceRecordSize;
    for (const auto& i : id.m_interfaces) {
      usbip::EncodeInterfaceRecord(
          {i.m_interfaceClass, i.m_interfaceSubclass, i.m_interfaceProtocol},
          std::span<std::uint8_t, usbip::kInterfaceRecordSize>(reply.data() + pos,
                                                               usbip::kInterfaceRecordSize));
      pos += usbip::kInterfaceRecordSize;
    }
  }
  return m_socket.SendAll(reply.data(), reply.size());
}

// Reads the bus id under the same deadline as the header, claims the device and stays in here as
// long as the client uses it. A claimed device is released even when the reply can't be sent.
void UsbIpConnection::ServeImport(Clock::time_point deadline) {
  std::uint8_t busid_bytes[usbip::kBusIdSize];
  if (!ReceiveRequest(busid_bytes, sizeof busid_bytes, deadline)) return;
  m_awaitingRequest.store(false);
  std::string busid;
  // Stands when the bus id doesn't decode and Claim is never asked.
  std::uint32_t status = usbip::kStNoDev;
  VirtualUsbDevice* device = nullptr;
  if (usbip::DecodeBusId(std::span<const std::uint8_t, usbip::kBusIdSize>(busid_bytes), busid)) {
    device = m_exports.Claim(busid, *this, status);
  }
  std::uint8_t reply[usbip::kOpHeaderSize + usbip::kDeviceRecordSize] = {};
  usbip::EncodeOpHeader({usbip::kVersion, usbip::kOpRepImport, device ? usbip::kStOk : status},
                        usbip::OpHeaderBytes(reply, usbip::kOpHeaderSize));
  if (device == nullptr) {
    // A refusal is the header alone; the device record follows only on success.
    m_socket.SendAll(reply, usbip::kOpHeaderSize);
    return;
  }
  usbip::EncodeDeviceRecord(RecordOf(device->Identity()),
                            std::span<std::uint8_t, usbip::kDeviceRecordSize>(
                                reply + usbip::kOpHeaderSize, usbip::kDeviceRecordSize));
  m_device = device;
  if (m_socket.SendAll(reply, sizeof reply)) {
    m_device->Attached();
    RunUrbs();
    // Comes before Detached, so that no endpoint thread is still inside the device when it is told
    // the client has gone.
    StopInEndpoints();
    m_device->Detached();
  }
  m_exports.Release(device);
  m_device = nullptr;
}

// Returning from this loop is how the import ends, whether the socket closed, a command was bad or
// the device dropped the connection.
void UsbIpConnection::RunUrbs() {
  std::uint8_t bytes[usbip::kUrbHeaderSize];
  usbip::UrbHeader header;
  std::string error;
  for (;;) {
    if (m_socket.RecvExact(bytes, sizeof bytes) != usbip::RecvResult::kOk) return;
    // A frozen device takes nothing more: the request waits in the socket until it thaws.
    if (!HoldWhileFrozen()) return;
    // A malformed command ends the connection, as a Linux USB/IP host does.
    if (!usbip::DecodeUrbHeader(std::span<const std::uint8_t, usbip::kUrbHeaderSize>(bytes), header,
                                error)) {
      return;
    }
    if (header.m_command == usbip::kCmdSubmit) {
      if (!HandleSubmit(header)) return;
    } else if (header.m_command == usbip::kCmdUnlink) {
      HandleUnlink(header);
    } else {
      return;  // a reply where a command was due
    }
  }
}

// False ends the connection. A stall or an error is not such a case: it travels to the client as
// the status of the reply.
bool UsbIpConnection::HandleSubmit(const usbip::UrbHeader& header) {
  const std::uint32_t length = header.m_transferBufferLength;
  const bool in = header.m_direction == usbip::kDirIn;
  if (!in && length > 0) {
    if (m_outBuffer.size() < length) m_outBuffer.resize(length);
    // The data follows its header in the stream, so it is read before anything is decided about
    // the transfer; otherwise the next header would be taken from the middle of it.
    if (m_socket.RecvExact(m_outBuffer.data(), length) != usbip::RecvResult::kOk) return false;
  }
  const std::span<const std::uint8_t> out(m_outBuffer.data(), in ? 0 : length);
  if (header.m_ep == 0) return SubmitControl(header, out);
  const auto ep = static_cast<std::uint8_t>(header.m_ep);
  if (in) return SubmitIn(header, ep);
  const UrbStatus status = m_device->Out(ep, out);
  // A disconnect gets no reply: the client sees the connection close, as if the device had been
  // unplugged.
  if (status == UrbStatus::kDisconnect) return false;
  return SendRetSubmit(header.m_seqnum, status, nullptr, status == UrbStatus::kOk ? length : 0);
}

bool UsbIpConnection::SubmitControl(const usbip::UrbHeader& header,
                                    std::span<const std::uint8_t> out) {
  const std::uint32_t length = header.m_transferBufferLength;
  const bool in = header.m_direction == usbip::kDirIn;
  UsbSetupPacket setup;
  setup.m_requestType = header.m_setup[0];
  setup.m_request = header.m_setup[1];
  // The setup packet keeps USB's little-endian order inside the URB header.
  setup.m_value = LoadLe16(&header.m_setup[2]);
  setup.m_index = LoadLe16(&header.m_setup[4]);
  setup.m_length = LoadLe16(&header.m_setup[6]);
  if (IsPortReset(setup)) {
    // Answered here, since the request is meant for the hub port and the device's Control would
    // not expect it.
    m_device->Reset();
    return SendRetSubmit(header.m_seqnum, UrbStatus::kOk, nullptr, 0);
  }
  // The data stage is what the URB carries, never more than the setup packet asks for.
  const std::uint32_t stage = std::min<std::uint32_t>(length, setup.m_length);
  std::size_t in_length = 0;
  if (in && m_controlBuffer.size() < stage) m_controlBuffer.resize(stage);
  const UrbStatus status = m_device->Control(
      setup,
      in ? std::span<const std::uint8_t>() : out.first(std::min<std::size_t>(out.size(), stage)),
      std::span<std::uint8_t>(m_controlBuffer.data(), in ? stage : 0), in_length);
  if (status == UrbStatus::kDisconnect) return false;
  if (!in) {
    return SendRetSubmit(header.m_seqnum, status, nullptr, status == UrbStatus::kOk ? length : 0);
  }
  if (in_length > stage) in_length = stage;
  return SendRetSubmit(header.m_seqnum, status, m_controlBuffer.data(),
                       status == UrbStatus::kOk ? static_cast<std::uint32_t>(in_length) : 0);
}

// Answers the transfer at once or queues it for the endpoint's thread. A full ring fails this URB
// but keeps the connection.
bool UsbIpConnection::SubmitIn(const usbip::UrbHeader& header, std::uint8_t ep) {
  InEndpoint& endpoint = Endpoint(ep);
  {
    std::unique_lock lock(endpoint.m_mutex);
    // A URB leaves the ring only after its reply was sent, so a count of 0 also means that no
    // earlier reply is still due.
    if (endpoint.m_count == 0 && !endpoint.m_stop) {
      // Nothing queued before it: a transfer the device answers at once goes out from here,
      // without waking the endpoint's thread. Only this thread queues IN URBs, so none can
      // overtake it meanwhile.
      lock.unlock();
      bool answered = false;
      const bool sent = AnswerInNow(header, ep, answered);
      if (answered) return sent;
      lock.lock();
    }
    if (endpoint.m_count == kInSlots) {
      // More IN URBs queued than this server holds: refuse this one.
      return SendRetSubmit(header.m_seqnum, UrbStatus::kError, nullptr, 0);
    }
    // The first free slot lies `m_count` places after the head, wrapping at the end. Slots are
    // reused, so the flags of the previous URB are cleared below.
    InUrb& slot = endpoint.m_ring[(endpoint.m_head + endpoint.m_count) % kInSlots];
    slot.m_seqnum = header.m_seqnum;
    slot.m_length = header.m_transferBufferLength;
    slot.m_cancelled.store(false);
    slot.m_replying = false;
    slot.m_unlinkSeqnum = 0;
    ++endpoint.m_count;
  }
  endpoint.m_cv.notify_one();
  return true;
}

// When `answered` comes back false nothing was sent and the result means nothing; the caller
// queues the URB. When it is true, false ends the connection.
bool UsbIpConnection::AnswerInNow(const usbip::UrbHeader& header, std::uint8_t ep, bool& answered) {
  const std::uint32_t length = header.m_transferBufferLength;
  // Used by the connection thread alone; each endpoint thread fills its own buffer, so the two
  // can't overwrite each other.
  if (m_inBuffer.size() < length) m_inBuffer.resize(length);
  std::size_t done = 0;
  UrbStatus status = UrbStatus::kOk;
  answered = m_device->InNow(ep, std::span<std::uint8_t>(m_inBuffer.data(), length), done, status);
  if (!answered) return true;
  if (status == UrbStatus::kDisconnect) return false;
  if (done > length) done = length;
  return SendRetSubmit(header.m_seqnum, status, m_inBuffer.data(),
                       status == UrbStatus::kOk ? static_cast<std::uint32_t>(done) : 0);
}

// Looks for the URB in every endpoint's ring, since the search goes by sequence number alone. The
// URB being run is found too, because it stays at the head until its reply is out.
void UsbIpConnection::HandleUnlink(const usbip::UrbHeader& header) {
  std::unique_lock endpoints_lock(m_endpointsMutex);
  for (auto& e : m_in) {
    if (e == nullptr) continue;
    std::unique_lock lock(e->m_mutex);
    for (std::size_t i = 0; i < e->m_count; ++i) {
      InUrb& slot = e->m_ring[(e->m_head + i) % kInSlots];
      if (slot.m_seqnum != header.m_unlinkSeqnum) continue;
      // The IN thread answers the unlink once the URB is done: RET_UNLINK alone when it was
      // cancelled, after its RET_SUBMIT when it completed first.
      slot.m_unlinkSeqnum = header.m_seqnum;
      // Once the reply has begun it is too late to cancel; the noted sequence number is then
      // picked up after the reply.
      if (!slot.m_replying) slot.m_cancelled.store(true);
      const std::uint8_t ep = e->m_ep;
      lock.unlock();
      endpoints_lock.unlock();
      e->m_cv.notify_one();
      // Cancelling only sets a flag, so a thread waiting inside the device must be woken to see
      // it.
      m_device->WakeIn(ep);
      return;
    }
  }
  endpoints_lock.unlock();
  // Not pending: it has completed and its reply has gone out already.
  SendRetUnlink(header.m_seqnum, 0);
}

UsbIpConnection::InEndpoint& UsbIpConnection::Endpoint(std::uint8_t ep) {
  std::lock_guard lock(m_endpointsMutex);
  // The direction bit is masked off, so 0x81 and 0x01 both give entry 1.
  auto& e = m_in[ep & 0x0F];
  if (e == nullptr) {
    e = std::make_unique<InEndpoint>();
    e->m_ep = ep;
    InEndpoint* raw = e.get();
    // The thread keeps a plain pointer to the endpoint, which stays valid until StopInEndpoints
    // has joined it.
    e->m_thread = std::thread([this, raw] { InLoop(*raw); });
  }
  return *e;
}

void UsbIpConnection::InLoop(InEndpoint& e) {
  for (;;) {
    InUrb* slot = nullptr;
    std::uint32_t seqnum = 0;
    std::uint32_t length = 0;
    {
      std::unique_lock lock(e.m_mutex);
      e.m_cv.wait(lock, [&] { return e.m_stop || e.m_count > 0; });
      // Checked before the count: on a stop, URBs still queued are left without a reply.
      if (e.m_stop) return;
      slot = &e.m_ring[e.m_head];
      seqnum = slot->m_seqnum;
      length = slot->m_length;
    }
    if (!RunInUrb(e, *slot, seqnum, length)) return;
  }
}

// Runs the URB at the head and sends what is due for it; false ends the endpoint's thread. With
// URB 7 and its unlink 9, a cancelled transfer sends only RET_UNLINK 9 with the connection-reset
// status, while a completed one sends RET_SUBMIT 7 and then RET_UNLINK 9 with status 0.
bool UsbIpConnection::RunInUrb(InEndpoint& e, InUrb& slot, std::uint32_t seqnum,
                               std::uint32_t length) {
  if (e.m_buffer.size() < length) e.m_buffer.resize(length);
  std::size_t done = 0;
  // The result for a URB unlinked while it was still queued, which never reaches the device.
  UrbStatus status = UrbStatus::kCancelled;
  if (!slot.m_cancelled.load()) {
    status = m_device->In(e.m_ep, std::span<std::uint8_t>(e.m_buffer.data(), length), done,
                          slot.m_cancelled);
  }
  if (status == UrbStatus::kDisconnect) {
    // Shutting the socket down makes the connection thread's receive fail, and that thread then
    // does the rest of the teardown.
    Drop();
    return false;
  }
  if (done > length) done = length;
  std::uint32_t unlink_seqnum = 0;
  {
    std::lock_guard lock(e.m_mutex);
    if (e.m_stop) return false;
    // Set under the same lock that reads the unlink number, so an unlink arrives either before
    // this and is seen here, or after it and is seen below.
    slot.m_replying = true;
    unlink_seqnum = slot.m_unlinkSeqnum;
  }
  const bool unlink_answered = unlink_seqnum != 0 && status == UrbStatus::kCancelled;
  if (unlink_answered) {
    SendRetUnlink(unlink_seqnum, usbip::kStatusConnReset);
  } else {
    SendRetSubmit(seqnum, status, e.m_buffer.data(),
                  status == UrbStatus::kOk ? static_cast<std::uint32_t>(done) : 0);
  }
  std::uint32_t late_unlink = 0;
  {
    std::lock_guard lock(e.m_mutex);
    // An unlink of a URB that completed anyway is answered after its RET_SUBMIT.
    if (!unlink_answered) late_unlink = slot.m_unlinkSeqnum;
    // Frees the slot under the lock that read the late unlink. An unlink coming after this no
    // longer finds the URB and is answered as already completed.
    e.m_head = (e.m_head + 1) % kInSlots;
    --e.m_count;
  }
  if (late_unlink != 0) SendRetUnlink(late_unlink, 0);
  return true;
}

// Runs on the connection thread once RunUrbs has returned, so no new URB can be queued meanwhile.
// All endpoints are told to stop before the first join, so they wind down together.
void UsbIpConnection::StopInEndpoints() {
  std::array<InEndpoint*, 16> endpoints{};
  {
    std::lock_guard lock(m_endpointsMutex);
    for (std::size_t i = 0; i < m_in.size(); ++i) endpoints[i] = m_in[i].get();
  }
  for (InEndpoint* e : endpoints) {
    if (e == nullptr) continue;
    {
      std::lock_guard lock(e->m_mutex);
      e->m_stop = true;
      // Ends the transfer now inside the device, which watches this flag and not `m_stop`.
      for (auto& slot : e->m_ring) slot.m_cancelled.store(true);
    }
    e->m_cv.notify_all();
    m_device->WakeIn(e->m_ep);
  }
  for (InEndpoint* e : endpoints) {
    if (e != nullptr && e->m_thread.joinable()) e->m_thread.join();
  }
  std::lock_guard lock(m_endpointsMutex);
  // Only after the joins: destroying a thread that is still joinable ends the program.
  for (auto& e : m_in) e.reset();
}

// Returns true once the device isn't frozen, at once when it never was, and false when the client
// has gone. Commands and replies both pass through here, so a freeze holds both directions.
bool UsbIpConnection::HoldWhileFrozen() {
  // The device wakes its waiters when it thaws; the hang-up of the client (or the drop of the
  // connection when the server stops) is looked for between the waits.
  while (m_device->WaitWhileFrozen(std::chrono::milliseconds(20))) {
    if (ClientGone()) return false;
  }
  return true;
}

bool UsbIpConnection::SendRetSubmit(std::uint32_t seqnum, UrbStatus status,
                                    const std::uint8_t* data, std::uint32_t length) {
  // Waited out before the send mutex is taken, so a frozen reply doesn't hold the lock.
  if (!HoldWhileFrozen()) return false;
  usbip::UrbHeader header;
  header.m_command = usbip::kRetSubmit;
  header.m_seqnum = seqnum;
  header.m_status = WireStatus(status);
  header.m_actualLength = length;
  header.m_numberOfPackets = 0;
  std::uint8_t bytes[usbip::kUrbHeaderSize];
  usbip::EncodeUrbHeader(header, usbip::UrbHeaderBytes(bytes, usbip::kUrbHeaderSize));
  // Header and data go out in one call without copying the data. The cast is needed because iovec
  // has no const form; sending only reads the bytes.
  iovec parts[2] = {{bytes, sizeof bytes}, {const_cast<std::uint8_t*>(data), length}};
  // Replies come from several threads, and one cutting into another would leave the client unable
  // to find the next header.
  std::lock_guard lock(m_sendMutex);
  return m_socket.SendAllv(parts, data != nullptr && length > 0 ? 2 : 1);
}

// Status 0 tells the client the URB had already completed; the connection-reset status tells it
// the URB was cancelled and gets no reply of its own.
bool UsbIpConnection::SendRetUnlink(std::uint32_t seqnum, std::int32_t status) {
  if (!HoldWhileFrozen()) return false;
  usbip::UrbHeader header;
  header.m_command = usbip::kRetUnlink;
  header.m_seqnum = seqnum;
  header.m_status = status;
  std::uint8_t bytes[usbip::kUrbHeaderSize];
  usbip::EncodeUrbHeader(header, usbip::UrbHeaderBytes(bytes, usbip::kUrbHeaderSize));
  std::lock_guard lock(m_sendMutex);
  return m_socket.SendAll(bytes, sizeof bytes);
}

}  // namespace sim
