/*
 * Lists the devices that USB/IP servers export and opens one of them by its locator. Listing makes
 * a short-lived connection to each server in turn: one request goes out, then a header with a
 * device count comes back, followed by each device's record and its interface records. Opening
 * only splits the locator and leaves the connection and the import to UsbIpDevice. The object
 * holds nothing but the constant server list and transfer time-out, so calls share no changing
 * state.
 */
#include "usbdriver/usbip/usbip_backend.h"

#include <cerrno>

#include "byte_order.h"
#include "usbdriver/driver_error.h"
#include "usbdriver/usbip/tcp_socket.h"
#include "usbdriver/usbip/usbip_device.h"

namespace usbdriver {
namespace {

// The device list is read on a connection of its own, so an unreachable or silent server must
// fail fast.
constexpr int kListTimeoutMs = 1000;

}  // namespace

UsbIpBackend::UsbIpBackend(std::vector<std::string> servers,
                           std::chrono::milliseconds transfer_timeout)
    : m_servers(std::move(servers)), m_transferTimeout(transfer_timeout) {}

// When a read fails partway, `devices` keeps the records completed before it, so the list counts
// only if the result is true.
bool UsbIpBackend::QueryDevices(const std::string& server,
                                std::vector<usbip::DeviceRecord>& devices) {
  devices.clear();
  std::string host;
  std::uint16_t port = 0;
  if (!usbip::SplitHostPort(server, host, port)) {
    SetErrorDetail(EINVAL, "bad USB/IP server address \"" + server + "\"");
    return false;
  }
  usbip::TcpSocket socket;
  if (!socket.Connect(host, port, kListTimeoutMs)) {
    // errno is saved first, because building the message may allocate and change it.
    const auto code = static_cast<std::uint32_t>(errno);
    SetErrorDetail(code,
                   "Cannot connect to USB/IP server " + server + ": " + StandardErrorText(code));
    return false;
  }
  // These limit each silence, not the whole exchange: a slow server that keeps sending can take
  // longer than kListTimeoutMs in total.
  socket.SetStallTimeout(kListTimeoutMs);
  socket.SetSendTimeout(kListTimeoutMs);
  const std::string bad = "USB/IP server " + server + " sent a malformed device list";
  auto recv_failed = [&](usbip::RecvResult r) {
    if (r == usbip::RecvResult::kStalled) {
      SetErrorDetail(ETIMEDOUT, "USB/IP server " + server + " did not answer the device list");
    } else {
      SetErrorDetail(EPROTO, bad + " (truncated)");
    }
  };
  // Sized for the reply, a header plus the 4-byte device count; the request uses only the header
  // part.
  std::uint8_t header_bytes[usbip::kOpHeaderSize + 4];
  usbip::EncodeOpHeader({usbip::kVersion, usbip::kOpReqDevlist, usbip::kStOk},
                        std::span<std::uint8_t, usbip::kOpHeaderSize>(header_bytes, 8));
  if (!socket.SendAll(header_bytes, usbip::kOpHeaderSize)) {
    const auto code = static_cast<std::uint32_t>(errno);
    SetErrorDetail(code, "USB/IP connection to " + server + " lost: " + StandardErrorText(code));
    return false;
  }
  // Passing true makes the wait for the first byte count as a stall; without it a silent server
  // would block this call without limit.
  if (auto r = socket.RecvExact(header_bytes, sizeof header_bytes, true);
      r != usbip::RecvResult::kOk) {
    recv_failed(r);
    return false;
  }
  usbip::OpHeader header;
  std::string error;
  if (!usbip::DecodeOpHeader(std::span<const std::uint8_t, usbip::kOpHeaderSize>(header_bytes, 8),
                             header, error) ||
      header.m_code != usbip::kOpRepDevlist || header.m_status != usbip::kStOk) {
    SetErrorDetail(EPROTO, bad + (error.empty() ? "" : " (" + error + ")"));
    return false;
  }
  const std::uint32_t count = LoadBe32(header_bytes + 8);
  // The count comes from the server, so it is bounded before it drives the loop.
  if (count > usbip::kMaxDevices) {
    SetErrorDetail(EPROTO, bad + " (" + std::to_string(count) + " devices)");
    return false;
  }
  std::uint8_t record_bytes[usbip::kDeviceRecordSize];
  std::uint8_t interface_bytes[usbip::kInterfaceRecordSize];
  for (std::uint32_t i = 0; i < count; ++i) {
    usbip::DeviceRecord record;
    if (auto r = socket.RecvExact(record_bytes, sizeof record_bytes, true);
        r != usbip::RecvResult::kOk) {
      recv_failed(r);
      return false;
    }
    if (!usbip::DecodeDeviceRecord(
            std::span<const std::uint8_t, usbip::kDeviceRecordSize>(record_bytes), record, error)) {
      SetErrorDetail(EPROTO, bad + " (" + error + ")");
      return false;
    }
    // The interface records are not kept, but they lie between device records in the stream: left
    // unread, they would be decoded as the next device.
    for (std::uint8_t k = 0; k < record.m_numInterfaces; ++k) {
      if (auto r = socket.RecvExact(interface_bytes, sizeof interface_bytes, true);
          r != usbip::RecvResult::kOk) {
        recv_failed(r);
        return false;
      }
    }
    devices.push_back(std::move(record));
  }
  return true;
}

void UsbIpBackend::ListDevices(std::vector<std::string>& locators) {
  std::vector<usbip::DeviceRecord> devices;
  for (const auto& server : m_servers) {
    // A server that fails is passed over, so the others are still listed.
    if (!QueryDevices(server, devices)) continue;
    for (const auto& d : devices) {
      // The bus id goes into a device path: a name with separators or odd characters is skipped.
      if (usbip::IsValidBusId(d.m_busid)) locators.push_back(server + "#" + d.m_busid);
    }
  }
}

std::shared_ptr<UsbDevice> UsbIpBackend::Open(const std::string& locator) {
  const auto hash = locator.rfind('#');
  if (hash == std::string::npos || hash == 0 || hash + 1 >= locator.size()) {
    SetErrorDetail(ENOENT, "bad USB/IP device name \"" + locator + "\"");
    return nullptr;
  }
  return UsbIpDevice::Import(locator.substr(0, hash), locator.substr(hash + 1), m_transferTimeout);
}

}  // namespace usbdriver
