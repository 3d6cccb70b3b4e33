#pragma once
// The recorder's USB device: product id 2 on a vendor-specific interface 0 with four bulk
// endpoints in pipe order (0x81 status in, 0x02 command out, 0x83 data in, 0x04 data out), the
// standard descriptors and requests, the vendor requests 0xB1 (device information), 0xB3 (pipe
// reset) and 0xB4 (input waiting), and the USB-level faults (dropped connection, stalled
// device, short status messages) and the bulk rate limit.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "bulk_in_queue.h"
#include "recorder_config.h"
#include "recorder_firmware.h"
#include "simulator/usbip/virtual_usb_device.h"

namespace sim {

class RecorderDevice final : public VirtualUsbDevice {
 public:
  RecorderDevice(const RecorderConfig& config, RecorderStore& store);
  ~RecorderDevice() override;

  UsbDeviceIdentity Identity() const override;
  UrbStatus Control(const UsbSetupPacket& setup, std::span<const std::uint8_t> out,
                    std::span<std::uint8_t> in, std::size_t& in_length) override;
  UrbStatus Out(std::uint8_t ep, std::span<const std::uint8_t> data) override;
  UrbStatus In(std::uint8_t ep, std::span<std::uint8_t> buffer, std::size_t& length,
               const std::atomic<bool>& cancelled) override;
  // The status pipe, unless a stall fault holds every pipe.
  bool InNow(std::uint8_t ep, std::span<std::uint8_t> buffer, std::size_t& length,
             UrbStatus& status) override;
  void WakeIn(std::uint8_t ep) override;
  void Attached() override;
  void Detached() override;

  // False while the refuse-import fault is on.
  bool AcceptsImport() const override;
  bool WaitWhileFrozen(std::chrono::milliseconds most) override;
  // Wakes the server threads held by a freeze after the fault was cleared.
  void Thawed();

  RecorderFirmware& Firmware() { return m_firmware; }
  std::size_t PacketSize() const { return m_packet; }

 private:
  UrbStatus StandardRequest(const UsbSetupPacket& setup, std::vector<std::uint8_t>& reply);
  UrbStatus VendorRequest(const UsbSetupPacket& setup, std::vector<std::uint8_t>& reply);
  UrbStatus Descriptor(int kind, int index, std::vector<std::uint8_t>& reply) const;
  std::vector<std::uint8_t> DeviceDescriptor() const;
  std::vector<std::uint8_t> ConfigDescriptor(bool other_speed) const;
  void TakeCommandBytes(std::span<const std::uint8_t> data);
  void CountForStall();
  // Freezes the device when the freeze fault waits for this command code.
  void CountForFreeze(std::uint8_t code);
  void StatusMessageInto(std::span<std::uint8_t> buffer, std::size_t& length);

  // Waits out a stall fault; false when `cancelled` was set meanwhile.
  bool WaitStall(const std::atomic<bool>* cancelled);
  // Counts `bytes` of a bulk transfer for the drop fault: true when the connection must drop
  // now, with `within` the bytes that go through before it does.
  bool CountForDrop(std::size_t bytes, std::size_t& within);
  // Holds a transfer of `bytes` to the configured rate; an IN transfer that its client unlinks
  // meanwhile (`cancelled`) is let go at once with what it carries, as a host controller
  // completes a cancelled transfer with the packets already moved.
  void Throttle(std::size_t bytes, const std::atomic<bool>* cancelled = nullptr);

  const RecorderConfig& m_config;
  const std::size_t m_packet;
  BulkInQueue m_bulkIn;
  RecorderFirmware m_firmware;

  std::mutex m_mutex;  // guards the fields below
  std::condition_variable m_cv;
  std::chrono::steady_clock::time_point m_stallUntil{};
  std::uint64_t m_transferBytes = 0;  // bulk bytes since the last command block
  std::chrono::steady_clock::time_point m_rateNext{};
  std::uint8_t m_configuration = 1;
  std::uint8_t m_command[64] = {};
  std::size_t m_commandFill = 0;
};

}  // namespace sim
