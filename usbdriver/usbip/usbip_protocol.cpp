/*
 * Converts USB/IP messages between host structs and fixed-size big-endian byte blocks, without
 * doing any socket I/O or keeping state between calls. Encoders fill a block whose size the span
 * type fixes; those that take strings return false when one does not fit. Decoders copy the fields
 * out first and then test them, so after a false return the output may be partly or wholly filled
 * and must not be used. String fields pass through one pair of helpers, so both directions agree
 * on NUL termination. For URB headers, the command word selects the layout of everything after the
 * first 20 bytes.
 */
#include "usbdriver/usbip/usbip_protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "byte_order.h"

namespace usbip {
namespace {

// The size test is >= so that one byte is left for the NUL: a 32-byte field takes 31 characters
// and refuses 32. An embedded NUL is refused because GetString would stop at it and return a
// shorter string. Clearing the whole field first keeps stale buffer bytes off the wire.
bool PutString(const std::string& s, std::uint8_t* p, std::size_t field) {
  if (s.size() >= field || s.find('\0') != std::string::npos) return false;
  std::memset(p, 0, field);
  std::memcpy(p, s.data(), s.size());
  return true;
}

// A NUL-terminated string within `field` bytes.
bool GetString(const std::uint8_t* p, std::size_t field, std::string& s) {
  // The search stops at the field's end, so an unterminated string cannot pull in the bytes of the
  // next field.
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
  StoreBe16(&out[0], header.m_version);
  StoreBe16(&out[2], header.m_code);
  StoreBe32(&out[4], header.m_status);
}

bool DecodeOpHeader(std::span<const std::uint8_t, kOpHeaderSize> in, OpHeader& header,
                    std::string& error) {
  header.m_version = LoadBe16(&in[0]);
  header.m_code = LoadBe16(&in[2]);
  header.m_status = LoadBe32(&in[4]);
  // Only the version is judged here. The code and status are handed over as received, for the
  // caller to compare with the reply it expects.
  if (header.m_version != kVersion) {
    char text[64];
    std::snprintf(text, sizeof text, "unsupported protocol version 0x%04X", header.m_version);
    error = text;
    return false;
  }
  return true;
}

bool EncodeDeviceRecord(const DeviceRecord& record,
                        std::span<std::uint8_t, kDeviceRecordSize> out) {
  std::uint8_t* p = out.data();
  if (!PutString(record.m_path, p, kPathSize)) return false;
  // Offsets follow from the field sizes: the path takes 0..255, the bus id 256..287, and the
  // numbers start at 288. If the bus id does not fit, the path has already been written to the
  // block.
  if (!PutString(record.m_busid, p + 256, kBusIdSize)) return false;
  StoreBe32(p + 288, record.m_busnum);
  StoreBe32(p + 292, record.m_devnum);
  StoreBe32(p + 296, record.m_speed);
  StoreBe16(p + 300, record.m_idVendor);
  StoreBe16(p + 302, record.m_idProduct);
  StoreBe16(p + 304, record.m_bcdDevice);
  p[306] = record.m_deviceClass;
  p[307] = record.m_deviceSubclass;
  p[308] = record.m_deviceProtocol;
  p[309] = record.m_configurationValue;
  p[310] = record.m_numConfigurations;
  p[311] = record.m_numInterfaces;
  return true;
}

bool DecodeDeviceRecord(std::span<const std::uint8_t, kDeviceRecordSize> in, DeviceRecord& record,
                        std::string& error) {
  const std::uint8_t* p = in.data();
  if (!GetString(p, kPathSize, record.m_path)) {
    error = "device path not terminated";
    return false;
  }
  if (!GetString(p + 256, kBusIdSize, record.m_busid)) {
    error = "bus id not terminated";
    return false;
  }
  record.m_busnum = LoadBe32(p + 288);
  record.m_devnum = LoadBe32(p + 292);
  record.m_speed = LoadBe32(p + 296);
  record.m_idVendor = LoadBe16(p + 300);
  record.m_idProduct = LoadBe16(p + 302);
  record.m_bcdDevice = LoadBe16(p + 304);
  record.m_deviceClass = p[306];
  record.m_deviceSubclass = p[307];
  record.m_deviceProtocol = p[308];
  record.m_configurationValue = p[309];
  record.m_numConfigurations = p[310];
  record.m_numInterfaces = p[311];
  // The count is a single byte and could say up to 255; 32 passes and 33 is refused, which bounds
  // how many interface records a caller would go on to read.
  if (record.m_numInterfaces > kMaxInterfaces) {
    error = "interface count " + std::to_string(record.m_numInterfaces) + " out of range";
    return false;
  }
  return true;
}

void EncodeInterfaceRecord(const InterfaceRecord& record,
                           std::span<std::uint8_t, kInterfaceRecordSize> out) {
  out[0] = record.m_interfaceClass;
  out[1] = record.m_interfaceSubclass;
  out[2] = record.m_interfaceProtocol;
  // The fourth byte is padding; it is zeroed here and ignored when decoding.
  out[3] = 0;
}

void DecodeInterfaceRecord(std::span<const std::uint8_t, kInterfaceRecordSize> in,
                           InterfaceRecord& record) {
  record.m_interfaceClass = in[0];
  record.m_interfaceSubclass = in[1];
  record.m_interfaceProtocol = in[2];
}

bool EncodeBusId(const std::string& busid, std::span<std::uint8_t, kBusIdSize> out) {
  return PutString(busid, out.data(), kBusIdSize);
}

// Checks termination only. A field starting with NUL gives an empty string, and characters that
// IsValidBusId refuses still come through.
bool DecodeBusId(std::span<const std::uint8_t, kBusIdSize> in, std::string& busid) {
  return GetString(in.data(), kBusIdSize, busid);
}

void EncodeUrbHeader(const UrbHeader& header, UrbHeaderBytes out) {
  std::uint8_t* p = out.data();
  // Commands use different amounts of the 28 bytes after the common part, so clearing first leaves
  // the unused ones zero. An unlink, for example, fills only bytes 20..23 of them.
  std::memset(p, 0, kUrbHeaderSize);
  StoreBe32(p + 0, header.m_command);
  StoreBe32(p + 4, header.m_seqnum);
  StoreBe32(p + 8, header.m_devid);
  StoreBe32(p + 12, header.m_direction);
  StoreBe32(p + 16, header.m_ep);
  switch (header.m_command) {
    case kCmdSubmit:
      StoreBe32(p + 20, header.m_transferFlags);
      StoreBe32(p + 24, header.m_transferBufferLength);
      StoreBe32(p + 28, header.m_startFrame);
      StoreBe32(p + 32, header.m_numberOfPackets);
      StoreBe32(p + 36, header.m_interval);
      // The setup packet is copied as raw bytes, without the big-endian conversion the other
      // fields get.
      std::memcpy(p + 40, header.m_setup, 8);
      break;
    case kRetSubmit:
      // The cast keeps the two's complement bits, so a stall status of -32 travels as 0xFFFFFFE0
      // and the decoder's reverse cast restores -32.
      StoreBe32(p + 20, static_cast<std::uint32_t>(header.m_status));
      StoreBe32(p + 24, header.m_actualLength);
      StoreBe32(p + 28, header.m_startFrame);
      StoreBe32(p + 32, header.m_numberOfPackets);
      StoreBe32(p + 36, header.m_errorCount);
      break;
    case kCmdUnlink:
      StoreBe32(p + 20, header.m_unlinkSeqnum);
      break;
    case kRetUnlink:
      StoreBe32(p + 20, static_cast<std::uint32_t>(header.m_status));
      break;
    default:
      break;
  }
}

bool DecodeUrbHeader(std::span<const std::uint8_t, kUrbHeaderSize> in, UrbHeader& header,
                     std::string& error) {
  const std::uint8_t* p = in.data();
  // Resetting first gives fields that the received command does not carry their defaults, not
  // values from an earlier message in a reused struct.
  header = UrbHeader{};
  header.m_command = LoadBe32(p + 0);
  header.m_seqnum = LoadBe32(p + 4);
  header.m_devid = LoadBe32(p + 8);
  header.m_direction = LoadBe32(p + 12);
  header.m_ep = LoadBe32(p + 16);
  switch (header.m_command) {
    case kCmdSubmit:
      header.m_transferFlags = LoadBe32(p + 20);
      header.m_transferBufferLength = LoadBe32(p + 24);
      header.m_startFrame = LoadBe32(p + 28);
      header.m_numberOfPackets = LoadBe32(p + 32);
      header.m_interval = LoadBe32(p + 36);
      std::memcpy(header.m_setup, p + 40, 8);
      if (header.m_direction != kDirOut && header.m_direction != kDirIn) {
        error = "bad direction " + Hex(header.m_direction);
        return false;
      }
      if (header.m_ep > 15) {
        error = "bad endpoint " + Hex(header.m_ep);
        return false;
      }
      if (header.m_transferBufferLength > kMaxTransferLength) {
        error =
            "transfer length " + std::to_string(header.m_transferBufferLength) + " above the limit";
        return false;
      }
      // Both 0xFFFFFFFF and 0 are taken to mean not isochronous; any other count is refused, since
      // packet descriptors are not handled here.
      if (header.m_numberOfPackets != kNotIso && header.m_numberOfPackets != 0) {
        error = "isochronous transfers are not supported";
        return false;
      }
      return true;
    case kRetSubmit:
      header.m_status = static_cast<std::int32_t>(LoadBe32(p + 20));
      header.m_actualLength = LoadBe32(p + 24);
      header.m_startFrame = LoadBe32(p + 28);
      header.m_numberOfPackets = LoadBe32(p + 32);
      header.m_errorCount = LoadBe32(p + 36);
      // This is only the global cap: 16777216 bytes pass, one more fails. The decoder does not
      // know the matching request, so comparing with that request's own length is left to the
      // caller.
      if (header.m_actualLength > kMaxTransferLength) {
        error = "reply length " + std::to_string(header.m_actualLength) + " above the limit";
        return false;
      }
      if (header.m_numberOfPackets != kNotIso && header.m_numberOfPackets != 0) {
        error = "isochronous reply to a non-isochronous request";
        return false;
      }
      return true;
    case kCmdUnlink:
      header.m_unlinkSeqnum = LoadBe32(p + 20);
      return true;
    case kRetUnlink:
      header.m_status = static_cast<std::int32_t>(LoadBe32(p + 20));
      return true;
    default:
      error = "unknown command " + Hex(header.m_command);
      return false;
  }
}

bool IsValidBusId(const std::string& busid) {
  // The same upper bound as PutString, so an id accepted here always fits EncodeBusId.
  if (busid.empty() || busid.size() >= kBusIdSize) return false;
  return std::all_of(busid.begin(), busid.end(), [](char c) {
    // Explicit ASCII ranges do not depend on the locale and work whether char is signed or not.
    // "1-1.2" passes, while "1/1" fails on the slash.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '-' || c == ':' || c == '_';
  });
}

}  // namespace usbip
