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

  // Exports `device` (not owned) under its Identity().m_busid. Call before Start.
  void AddDevice(VirtualUsbDevice* device);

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

  void AcceptLoop();

  struct Claimed {
    VirtualUsbDevice* m_device;
    const UsbIpConnection* m_holder;  // alive while it holds the claim
  };

  // How long an import waits for a live client to release the device.
  static constexpr std::chrono::milliseconds kReleaseWait{1000};
  // How often an import that waits looks again whether the holder's client has gone.
  static constexpr std::chrono::milliseconds kHolderCheck{20};

  std::vector<VirtualUsbDevice*> m_devices;  // fixed once started
  usbip::TcpSocket m_listener;
  std::uint16_t m_port = 0;
  std::string m_lastError;
  std::thread m_acceptThread;

  mutable std::mutex m_mutex;          // guards the members below
  std::condition_variable m_released;  // a device was released, or the server stops
  bool m_stopping = false;
  std::vector<std::unique_ptr<UsbIpConnection>> m_connections;
  std::vector<Claimed> m_claimed;
};

}  // namespace sim
