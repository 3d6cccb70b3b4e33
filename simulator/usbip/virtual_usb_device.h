#pragma once
// A USB device modelled in software, served to USB/IP clients by UsbIpServer. The server calls
// these operations from its own threads: control requests and OUT transfers of one connection
// arrive in order; each IN endpoint has one thread that calls In for its transfers in order, so
// In may block until data is queued. A request the client unlinks is cancelled through its flag
// and WakeIn; the server's Stop relies on that too, so In must return once its flag is set and
// WakeIn has been called.
//
// One client at a time imports a device: a second import while one is attached is refused as
// busy. Identity().m_busid names the device on the wire (1..31 characters of [0-9A-Za-z.:_-]).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

enum class UsbSpeed : std::uint8_t { kFull = 2, kHigh = 3 };  // USB/IP speed values

// Outcome of one transfer as the wire reports it.
enum class UrbStatus : std::int8_t {
  kOk = 0,
  kStall,       // -EPIPE: request not supported or endpoint halted
  kCancelled,   // -ECONNRESET: unlinked by the client
  kError,       // -EPROTO: the device failed the transfer
  kDisconnect,  // the device drops the client connection (fault injection)
};

struct UsbSetupPacket {
  std::uint8_t m_requestType = 0;  // bmRequestType
  std::uint8_t m_request = 0;      // bRequest
  std::uint16_t m_value = 0;
  std::uint16_t m_index = 0;
  std::uint16_t m_length = 0;
};

struct UsbDeviceIdentity {
  std::string m_busid = "1-1";
  std::uint32_t m_busnum = 1;
  std::uint32_t m_devnum = 1;
  UsbSpeed m_speed = UsbSpeed::kHigh;
  std::uint16_t m_vendor = 0x1209;
  std::uint16_t m_product = 2;
  std::uint16_t m_bcdDevice = 0x0100;
  std::uint8_t m_deviceClass = 0;
  std::uint8_t m_deviceSubclass = 0;
  std::uint8_t m_deviceProtocol = 0;
  std::uint8_t m_configurationValue = 1;
  std::uint8_t m_numConfigurations = 1;
  struct Interface {
    std::uint8_t m_interfaceClass = 0xFF;
    std::uint8_t m_interfaceSubclass = 0;
    std::uint8_t m_interfaceProtocol = 0;
  };
  std::vector<Interface> m_interfaces{Interface{}};
};

class VirtualUsbDevice {
 public:
  virtual ~VirtualUsbDevice() = default;

  // What the device list and import replies describe. Any thread.
  virtual UsbDeviceIdentity Identity() const = 0;

  // One control transfer on endpoint 0, standard requests included (GET_DESCRIPTOR, GET_STATUS,
  // CLEAR_FEATURE, SET_CONFIGURATION, ...). `out` is the data stage of a host-to-device request;
  // for device-to-host requests the reply goes into `in` (sized to the requested length) and
  // `in_length` receives its count. Connection thread.
  virtual UrbStatus Control(const UsbSetupPacket& setup, std::span<const std::uint8_t> out,
                            std::span<std::uint8_t> in, std::size_t& in_length) = 0;

  // One OUT transfer on endpoint `ep` (1..15). Connection thread.
  virtual UrbStatus Out(std::uint8_t ep, std::span<const std::uint8_t> data) = 0;

  // One IN transfer on endpoint `ep` (1..15, without the direction bit): fills `buffer` with
  // whole packets until it is full or a short packet ends the transfer, blocking while nothing is
  // queued. It returns kCancelled, consuming nothing, once `cancelled` is set while it waits. The
  // endpoint's own server thread.
  virtual UrbStatus In(std::uint8_t ep, std::span<std::uint8_t> buffer, std::size_t& length,
                       const std::atomic<bool>& cancelled) = 0;

  // An IN transfer that the device can answer at once, without waiting for anything (a status
  // pipe that always holds its current message): fills `buffer` like In and returns true, or
  // returns false, consuming nothing, when the transfer would have to wait; the server then
  // runs it on the endpoint's thread. Answering on the connection thread saves a thread
  // handoff per transfer. Connection thread, only while no other IN transfer of `ep` is queued.
  virtual bool InNow(std::uint8_t ep, std::span<std::uint8_t> buffer, std::size_t& length,
                     UrbStatus& status) {
    (void)ep;
    (void)buffer;
    (void)length;
    (void)status;
    return false;
  }

  // Wakes the In call waiting on `ep`, if any, so that it looks at its `cancelled` flag again.
  // The server sets the flag first. Any thread.
  virtual void WakeIn(std::uint8_t ep) = 0;

  // A client attached (import) or went away; the device resets its transfer state. Any thread.
  virtual void Attached() {}
  virtual void Detached() {}

  // The client reset the device (a port reset, SET_FEATURE(PORT_RESET) to the hub port, which
  // the server answers itself instead of passing it to Control). Called on the connection
  // thread while no OUT or control transfer runs; IN transfers may still be waiting. The
  // default treats it as the client going away and coming back.
  virtual void Reset() {
    Detached();
    Attached();
  }

  // False makes the server refuse an import request as a device error (a device that does not
  // come up). Any thread.
  virtual bool AcceptsImport() const { return true; }

  // While a fault freezes the device the server answers nothing for it and takes no further
  // request from its client. Waits at most `most` for the device to thaw; true when it is
  // still frozen. Any thread.
  virtual bool WaitWhileFrozen(std::chrono::milliseconds most) {
    (void)most;
    return false;
  }
};

}  // namespace sim
