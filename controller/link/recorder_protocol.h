#pragma once
// The command layer: 64-byte command blocks on the command pipe, waiting on the recorder's status
// word, the model information and firmware version read at connect, and the texts of the
// recorder's status codes.

#include <cstdint>
#include <string>
#include <string_view>

#include "recorder_records.h"
#include "usb_transport.h"

class CRecorderProtocol : public CUsbTransport {
 public:
  static constexpr int kRecorderProductId = 2;

  explicit CRecorderProtocol(UsbPort& port = DefaultUsbPort());
  ~CRecorderProtocol() override;

  // Opens the transport, then reads the model information and the firmware version. true =
  // failed; a failure after the transport opened closes it again, keeping the error.
  bool Connect(int product_id) override;
  void SetError(std::int32_t code, std::uint32_t system_error, std::int32_t detail) override;

  // 0 or -1.
  virtual std::int32_t ReadVersion();
  virtual std::int32_t ReadModelInfo();
  // True when the firmware is major.minor or later (also before any version was read).
  virtual bool IsVersionAtLeast(int major, int minor) const;
  // The first status other than 1 (busy), polling every 10 ms with no time-out.
  virtual std::int32_t WaitWhileBusy();
  // Sets the device status and the error text for a recorder status code.
  virtual void SetStatusError(std::int32_t status);

  // Connect(2).
  bool Open() { return Connect(kRecorderProductId); }

  // Resets pipe 1, writes the block, sleeps 2 ms. true = failed (-6 on pipe 1 recorded). `name`
  // is CP932 bytes; at most 32 of them go into the block.
  bool IssueCommand(std::uint8_t code, std::uint8_t sub = 0, std::uint16_t word = 0,
                    std::uint32_t dword = 0, std::string_view name = {});

  std::int32_t DeviceStatus() const { return m_deviceStatus; }
  std::uint32_t ModelInformation() const { return m_modelInformation; }
  int Generation() const { return RecorderGeneration(m_modelInformation); }
  std::uint8_t FirmwareMajor() const { return m_firmwareMajor; }
  std::uint8_t FirmwareMinor() const { return m_firmwareMinor; }
  std::uint8_t FirmwareThird() const { return m_firmwareThird; }

 protected:
  // Reads a 4-byte little-endian reply on the bulk-in pipe; false on failure (-5 recorded).
  bool ReadReply32(std::uint32_t& value);

 private:
  std::int32_t m_deviceStatus = 0;
  std::uint32_t m_modelInformation = 0xFFFFFFFFu;
  std::uint8_t m_firmwareMajor = 255;
  std::uint8_t m_firmwareMinor = 255;
  std::uint8_t m_firmwareThird = 255;
};

// The text of a recorder status code ("Status error. Code == %d\r\n" for codes without one).
std::string RecorderStatusText(std::int32_t status);
