#include "usbdriver/usbip/usbip_protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "byte_order.h"

namespace usbip {
namespace {

bool PutString(const std::string& s, std::uint8_t* p, std::size_t field) {
  if (s.size() >= field || s.find('\0') != std::string::npos) return false;
  std::memset(p, 0, field);
  std::memcpy(p, s.data(), s.size());
  return true;
}

// A NUL-terminated string within `field` bytes.
bool GetString(const std::uint8_t* p, std::size_t field, std::string& s) {
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, field));
  if (end == nullptr) return false;
  s.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
  return true;
}

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

}  // namespace

void EncodeOpHeader(const OpHeader& header, OpHeaderBytes out) {
  StoreBe16(&out[0], header.version);
  StoreBe16(&out[2], header.code);
  StoreBe32(&out[4], header.status);
}

bool DecodeOpHeader(std::span<const std::uint8_t, kOpHeaderSize> in, OpHeader& header,
                    std::string& error) {
  header.version = LoadBe16(&in[0]);
  header.code = LoadBe16(&in[2]);
  header.status = LoadBe32(&in[4]);
  if (header.version != kVersion) {
    char text[64];
    std::snprintf(text, sizeof text, "unsupported protocol version 0x%04X", header.version);
    error = text;
    return false;
  }
  return true;
}

bool EncodeDeviceRecord(const DeviceRecord& record,
                        std::span<std::uint8_t, kDeviceRecordSize> out) {
  std::uint8_t* p = out.data();
  if (!PutString(record.path, p, kPathSize)) return false;
  if (!PutString(record.busid, p + 256, kBusIdSize)) return false;
  StoreBe32(p + 288, record.busnum);
  StoreBe32(p + 292, record.devnum);
  StoreBe32(p + 296, record.speed);
  StoreBe16(p + 300, record.id_vendor);
  StoreBe16(p + 302, record.id_product);
  StoreBe16(p + 304, record.bcd_device);
  p[306] = record.device_class;
  p[307] = record.device_subclass;
  p[308] = record.device_protocol;
  p[309] = record.configuration_value;
  p[310] = record.num_configurations;
  p[311] = record.num_interfaces;
  return true;
}

bool DecodeDeviceRecord(std::span<const std::uint8_t, kDeviceRecordSize> in, DeviceRecord& record,
                        std::string& error) {
  const std::uint8_t* p = in.data();
  if (!GetString(p, kPathSize, record.path)) {
    error = "device path not terminated";
    return false;
  }
  if (!GetString(p + 256, kBusIdSize, record.busid)) {
    error = "bus id not terminated";
    return false;
  }
  record.busnum = LoadBe32(p + 288);
  record.devnum = LoadBe32(p + 292);
  record.speed = LoadBe32(p + 296);
  record.id_vendor = LoadBe16(p + 300);
  record.id_product = LoadBe16(p + 302);
  record.bcd_device = LoadBe16(p + 304);
  record.device_class = p[306];
  record.device_subclass = p[307];
  record.device_protocol = p[308];
  record.configuration_value = p[309];
  record.num_configurations = p[310];
  record.num_interfaces = p[311];
  if (record.num_interfaces > kMaxInterfaces) {
    error = "interface count " + std::to_string(record.num_interfaces) + " out of range";
    return false;
  }
  return true;
}

void EncodeInterfaceRecord(const InterfaceRecord& record,
                           std::span<std::uint8_t, kInterfaceRecordSize> out) {
  out[0] = record.interface_class;
  out[1] = record.interface_subclass;
  out[2] = record.interface_protocol;
  out[3] = 0;
}

void DecodeInterfaceRecord(std::span<const std::uint8_t, kInterfaceRecordSize> in,
                           InterfaceRecord& record) {
  record.interface_class = in[0];
  record.interface_subclass = in[1];
  record.interface_protocol = in[2];
}

bool EncodeBusId(const std::string& busid, std::span<std::uint8_t, kBusIdSize> out) {
  return PutString(busid, out.data(), kBusIdSize);
}

bool DecodeBusId(std::span<const std::uint8_t, kBusIdSize> in, std::string& busid) {
  return GetString(in.data(), kBusIdSize, busid);
}

void EncodeUrbHeader(const UrbHeader& header, UrbHeaderBytes out) {
  std::uint8_t* p = out.data();
  std::memset(p, 0, kUrbHeaderSize);
  StoreBe32(p + 0, header.command);
  StoreBe32(p + 4, header.seqnum);
  StoreBe32(p + 8, header.devid);
  StoreBe32(p + 12, header.direction);
  StoreBe32(p + 16, header.ep);
  switch (header.command) {
    case kCmdSubmit:
      StoreBe32(p + 20, header.transfer_flags);
      StoreBe32(p + 24, header.transfer_buffer_length);
      StoreBe32(p + 28, header.start_frame);
      StoreBe32(p + 32, header.number_of_packets);
      StoreBe32(p + 36, header.interval);
      std::memcpy(p + 40, header.setup, 8);
      break;
    case kRetSubmit:
      StoreBe32(p + 20, static_cast<std::uint32_t>(header.status));
      StoreBe32(p + 24, header.actual_length);
      StoreBe32(p + 28, header.start_frame);
      StoreBe32(p + 32, header.number_of_packets);
      StoreBe32(p + 36, header.error_count);
      break;
    case kCmdUnlink:
      StoreBe32(p + 20, header.unlink_seqnum);
      break;
    case kRetUnlink:
      StoreBe32(p + 20, static_cast<std::uint32_t>(header.status));
      break;
    default:
      break;
  }
}

bool DecodeUrbHeader(std::span<const std::uint8_t, kUrbHeaderSize> in, UrbHeader& header,
                     std::string& error) {
  const std::uint8_t* p = in.data();
  header = UrbHeader{};
  header.command = LoadBe32(p + 0);
  header.seqnum = LoadBe32(p + 4);
  header.devid = LoadBe32(p + 8);
  header.direction = LoadBe32(p + 12);
  header.ep = LoadBe32(p + 16);
  switch (header.command) {
    case kCmdSubmit:
      header.transfer_flags = LoadBe32(p + 20);
      header.transfer_buffer_length = LoadBe32(p + 24);
      header.start_frame = LoadBe32(p + 28);
      header.number_of_packets = LoadBe32(p + 32);
      header.interval = LoadBe32(p + 36);
      std::memcpy(header.setup, p + 40, 8);
      if (header.direction != kDirOut && header.direction != kDirIn) {
        error = "bad direction " + Hex(header.direction);
        return false;
      }
      if (header.ep > 15) {
        error = "bad endpoint " + Hex(header.ep);
        return false;
      }
      if (header.transfer_buffer_length > kMaxTransferLength) {
        error =
            "transfer length " + std::to_string(header.transfer_buffer_length) + " above the limit";
        return false;
      }
      if (header.number_of_packets != kNotIso && header.number_of_packets != 0) {
        error = "isochronous transfers are not supported";
        return false;
      }
      return true;
    case kRetSubmit:
      header.status = static_cast<std::int32_t>(LoadBe32(p + 20));
      header.actual_length = LoadBe32(p + 24);
      header.start_frame = LoadBe32(p + 28);
      header.number_of_packets = LoadBe32(p + 32);
      header.error_count = LoadBe32(p + 36);
      if (header.actual_length > kMaxTransferLength) {
        error = "reply length " + std::to_string(header.actual_length) + " above the limit";
        return false;
      }
      if (header.number_of_packets != kNotIso && header.number_of_packets != 0) {
        error = "isochronous reply to a non-isochronous request";
        return false;
      }
      return true;
    case kCmdUnlink:
      header.unlink_seqnum = LoadBe32(p + 20);
      return true;
    case kRetUnlink:
      header.status = static_cast<std::int32_t>(LoadBe32(p + 20));
      return true;
    default:
      error = "unknown command " + Hex(header.command);
      return false;
  }
}

bool IsValidBusId(const std::string& busid) {
  if (busid.empty() || busid.size() >= kBusIdSize) return false;
  return std::all_of(busid.begin(), busid.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '-' || c == ':' || c == '_';
  });
}

}  // namespace usbip
