#include "simulator/usbip/usbip_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

UsbIpServer::~UsbIpServer() {
  Stop();
}

void UsbIpServer::AddDevice(VirtualUsbDevice* device) {
  m_devices.push_back(device);
}

void UsbIpServer::SetConnectionLimits(std::size_t max_connections,
                                      std::chrono::milliseconds request_limit) {
  m_maxConnections = std::max<std::size_t>(max_connections, 1);
  m_requestLimit = request_limit;
}

bool UsbIpServer::Start(const std::string& address, std::uint16_t port) {
  if (m_listener.IsOpen()) {
    m_lastError = "already started";
    return false;
  }
  if (!m_listener.Listen(address, port, kListenBacklog)) {
    m_lastError =
        "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  m_port = m_listener.LocalPort();
  {
    std::lock_guard lock(m_mutex);
    m_stopping = false;
  }
  m_acceptThread = std::thread([this] { AcceptLoop(); });
  return true;
}

void UsbIpServer::AcceptLoop() {
  std::chrono::milliseconds pause = kAcceptPauseFirst;
  for (;;) {
    usbip::TcpSocket client = m_listener.Accept();
    // Connections that end or are dropped here are joined once the lock is let go: one that has
    // just received its request may be waiting for the lock to claim its device.
    Connections gone;
    std::unique_lock lock(m_mutex);
    if (m_stopping) return;
    TakeFinishedLocked(gone);
    if (!client.IsOpen()) {
      // Out of descriptors (or another failure that passes): an idle connection gives its
      // descriptor up, and accepting starts again after a pause instead of spinning or ending.
      DropOldestIdleLocked(gone);
      m_released.wait_for(lock, pause, [this] { return m_stopping; });
      pause = std::min(pause * 2, kAcceptPauseLongest);
      continue;
    }
    pause = kAcceptPauseFirst;
    // With every place taken by a client at work, the newcomer is turned away (closed).
    if (m_connections.size() >= m_maxConnections && !DropOldestIdleLocked(gone)) continue;
    auto connection =
        std::make_unique<UsbIpConnection>(std::move(client), static_cast<UsbIpExports&>(*this));
    if (connection->Start(m_requestLimit)) m_connections.push_back(std::move(connection));
  }
}

void UsbIpServer::TakeFinishedLocked(Connections& gone) {
  for (auto it = m_connections.begin(); it != m_connections.end();) {
    if ((*it)->Finished()) {
      gone.push_back(std::move(*it));
      it = m_connections.erase(it);
    } else {
      ++it;
    }
  }
}

bool UsbIpServer::DropOldestIdleLocked(Connections& gone) {
  const auto idle = std::find_if(m_connections.begin(), m_connections.end(),
                                 [](const auto& c) { return c->AwaitingRequest(); });
  if (idle == m_connections.end()) return false;
  (*idle)->Drop();
  gone.push_back(std::move(*idle));
  m_connections.erase(idle);
  return true;
}

void UsbIpServer::DropConnections() {
  std::lock_guard lock(m_mutex);
  for (auto& c : m_connections) c->Drop();
}

void UsbIpServer::Stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_released.notify_all();
  m_listener.Shutdown();
  if (m_acceptThread.joinable()) m_acceptThread.join();
  m_listener.Close();
  std::vector<std::unique_ptr<UsbIpConnection>> connections;
  {
    std::lock_guard lock(m_mutex);
    connections.swap(m_connections);
  }
  for (auto& c : connections) c->Drop();
  connections.clear();  // each destructor waits for its threads
  m_port = 0;
}

std::vector<VirtualUsbDevice*> UsbIpServer::Devices() const {
  return m_devices;
}

VirtualUsbDevice* UsbIpServer::Claim(const std::string& busid, const UsbIpConnection& client,
                                     std::uint32_t& status) {
  std::unique_lock lock(m_mutex);
  for (VirtualUsbDevice* device : m_devices) {
    if (device->Identity().m_busid != busid) continue;
    // A client that reconnects right after its connection dropped may come before the old
    // connection has finished. Once the old client is gone the device is certain to be
    // released, so the import waits for that however long it takes; a live holder gets a
    // moment to let go, then the import is refused.
    const auto refuse_at = std::chrono::steady_clock::now() + kReleaseWait;
    for (;;) {
      if (m_stopping) {
        status = usbip::kStDevBusy;
        return nullptr;
      }
      const auto held = std::find_if(m_claimed.begin(), m_claimed.end(),
                                     [&](const Claimed& c) { return c.m_device == device; });
      if (held == m_claimed.end()) break;
      // The importing client may have given up waiting itself.
      if (client.ClientGone() ||
          (!held->m_holder->ClientGone() && std::chrono::steady_clock::now() >= refuse_at)) {
        status = usbip::kStDevBusy;
        return nullptr;
      }
      // Released is signalled; a holder's client going is not, so look again now and then.
      m_released.wait_for(lock, kHolderCheck);
    }
    if (!device->AcceptsImport()) {
      status = usbip::kStDevErr;
      return nullptr;
    }
    m_claimed.push_back({device, &client});
    status = usbip::kStOk;
    return device;
  }
  status = usbip::kStNoDev;
  return nullptr;
}

void UsbIpServer::Release(VirtualUsbDevice* device) {
  {
    std::lock_guard lock(m_mutex);
    m_claimed.erase(std::remove_if(m_claimed.begin(), m_claimed.end(),
                                   [&](const Claimed& c) { return c.m_device == device; }),
                    m_claimed.end());
  }
  m_released.notify_all();
}

}  // namespace sim
