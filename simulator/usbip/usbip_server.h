#pragma once
// A USB/IP server (the Linux kernel's protocol, version 1.1.1) for software devices: it lists
// and exports VirtualUsbDevice objects to USB/IP clients over TCP, loopback by default.
//
//   sim::UsbIpServer server;
//   server.AddDevice(&device);        // before Start; the caller keeps the device alive
//   server.Start("127.0.0.1", 0);     // port 0: any free port, see Port()
//   ...
//   server.Stop();                    // drops every client and ends every thread
//
// One client imports a device at a time. An import of a device whose holder's connection has
// ended (a client reconnecting after a drop) waits until that connection has let go of it; an
// import while a live client holds the device waits up to a second, then is refused as busy.
//
// Idle clients cannot switch the server off: it serves a limited number of connections at once
// (one thread each), a connection must send its request within a time limit, and a new client
// that comes while every place is taken gets the place of the oldest connection that has not
// sent its request yet (it is turned away only when every place is at work). When accepting
// fails (out of descriptors) the server makes room the same way, waits a moment and goes on.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "simulator/usbip/usbip_connection.h"
#include "simulator/usbip/virtual_usb_device.h"
#include "usbdriver/usbip/tcp_socket.h"

namespace sim {

class UsbIpServer final : private UsbIpExports {
 public:
  UsbIpServer() = default;
  ~UsbIpServer() override;  // Stop
  UsbIpServer(const UsbIpServer&) = delete;
  UsbIpServer& operator=(const UsbIpServer&) = delete;

  static constexpr std::size_t kDefaultMaxConnections = 32;
  static constexpr std::chrono::milliseconds kDefaultRequestLimit{5000};

  // Exports `device` (not owned) under its Identity().m_busid. Call before Start.
  void AddDevice(VirtualUsbDevice* device);
  // At most `max_connections` (at least 1) client connections at once, and `request_limit` for
  // each to send its request. Call before Start.
  void SetConnectionLimits(std::size_t max_connections, std::chrono::milliseconds request_limit);

  // Listens on address:port; false with LastError set when that fails.
  bool Start(const std::string& address = "127.0.0.1", std::uint16_t port = 3240);
  // The port listened on (the chosen one when Start was given 0); 0 when not started.
  std::uint16_t Port() const { return m_port; }
  const std::string& LastError() const { return m_lastError; }

  // Drops every client connection but keeps listening (a cable pulled and plugged back).
  void DropConnections();
  // Stops listening, drops every client and joins all threads. Safe to call twice.
  void Stop();

 private:
  std::vector<VirtualUsbDevice*> Devices() const override;
  VirtualUsbDevice* Claim(const std::string& busid, const UsbIpConnection& client,
                          std::uint32_t& status) override;
  void Release(VirtualUsbDevice* device) override;

  using Connections = std::vector<std::unique_ptr<UsbIpConnection>>;

  void AcceptLoop();
  // Moves the connections that have ended into `gone` (destroyed by the caller without the
  // lock). m_mutex held.
  void TakeFinishedLocked(Connections& gone);
  // Drops the oldest connection still waiting for its request and moves it into `gone`; false
  // when there is none. m_mutex held.
  bool DropOldestIdleLocked(Connections& gone);

  struct Claimed {
    VirtualUsbDevice* m_device;
    const UsbIpConnection* m_holder;  // alive while it holds the claim
  };

  // How long an import waits for a live client to release the device.
  static constexpr std::chrono::milliseconds kReleaseWait{1000};
  // How often an import that waits looks again whether the holder's client has gone.
  static constexpr std::chrono::milliseconds kHolderCheck{20};
  // Connections the system holds for the server before it accepts them: enough that a burst of
  // clients is not made to try again a second later.
  static constexpr int kListenBacklog = 1024;
  // The pause after accepting failed, doubled while it keeps failing up to the longest.
  static constexpr std::chrono::milliseconds kAcceptPauseFirst{10};
  static constexpr std::chrono::milliseconds kAcceptPauseLongest{1000};

  std::vector<VirtualUsbDevice*> m_devices;  // fixed once started
  std::size_t m_maxConnections = kDefaultMaxConnections;
  std::chrono::milliseconds m_requestLimit = kDefaultRequestLimit;
  usbip::TcpSocket m_listener;
  std::uint16_t m_port = 0;
  std::string m_lastError;
  std::thread m_acceptThread;

  mutable std::mutex m_mutex;          // guards the members below
  std::condition_variable m_released;  // a device was released, or the server stops
  bool m_stopping = false;
  Connections m_connections;  // in the order they came
  std::vector<Claimed> m_claimed;
};

}  // namespace sim
