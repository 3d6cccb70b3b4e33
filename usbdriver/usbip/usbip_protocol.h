#pragma once
// Wire format of the Linux kernel's USB/IP protocol, version 1.1.1, shared by the driver's USB/IP
// client and the simulator's USB/IP server. Every field is big-endian on the wire.
//
// Management messages (a fresh TCP connection each): OP_REQ_DEVLIST / OP_REP_DEVLIST list the
// exported devices; OP_REQ_IMPORT / OP_REP_IMPORT attach one, after which the same connection
// carries URB messages: USBIP_CMD_SUBMIT / USBIP_RET_SUBMIT and USBIP_CMD_UNLINK /
// USBIP_RET_UNLINK, each a 48-byte header, followed by the transfer data for an OUT submit or
// an IN reply.
//
// Decoders take the bytes that were received and check every length and field against what the
// protocol allows; they never trust a count from the peer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace usbip {

inline constexpr std::uint16_t kVersion = 0x0111;

inline constexpr std::uint16_t kOpReqDevlist = 0x8005;
inline constexpr std::uint16_t kOpRepDevlist = 0x0005;
inline constexpr std::uint16_t kOpReqImport = 0x8003;
inline constexpr std::uint16_t kOpRepImport = 0x0003;

inline constexpr std::uint32_t kCmdSubmit = 0x00000001;
inline constexpr std::uint32_t kCmdUnlink = 0x00000002;
inline constexpr std::uint32_t kRetSubmit = 0x00000003;
inline constexpr std::uint32_t kRetUnlink = 0x00000004;

// Management reply status.
inline constexpr std::uint32_t kStOk = 0;
inline constexpr std::uint32_t kStNa = 1;
inline constexpr std::uint32_t kStDevBusy = 2;
inline constexpr std::uint32_t kStDevErr = 3;
inline constexpr std::uint32_t kStNoDev = 4;
inline constexpr std::uint32_t kStError = 5;

inline constexpr std::uint32_t kDirOut = 0;
inline constexpr std::uint32_t kDirIn = 1;

// URB status values (negated Linux errno values).
inline constexpr std::int32_t kStatusOk = 0;
inline constexpr std::int32_t kStatusNoEnt = -2;        // -ENOENT: killed
inline constexpr std::int32_t kStatusPipe = -32;        // -EPIPE: stall
inline constexpr std::int32_t kStatusProto = -71;       // -EPROTO
inline constexpr std::int32_t kStatusOverflow = -75;    // -EOVERFLOW: babble
inline constexpr std::int32_t kStatusConnReset = -104;  // -ECONNRESET: unlinked
inline constexpr std::int32_t kStatusShutdown = -108;   // -ESHUTDOWN: device gone

// number_of_packets of a transfer that is not isochronous.
inline constexpr std::uint32_t kNotIso = 0xFFFFFFFF;

// URB_SHORT_NOT_OK and URB_ZERO_PACKET of the Linux URB transfer flags.
inline constexpr std::uint32_t kUrbShortNotOk = 0x0001;
inline constexpr std::uint32_t kUrbZeroPacket = 0x0040;

inline constexpr std::size_t kOpHeaderSize = 8;
inline constexpr std::size_t kPathSize = 256;
inline constexpr std::size_t kBusIdSize = 32;
inline constexpr std::size_t kDeviceRecordSize = 312;
inline constexpr std::size_t kInterfaceRecordSize = 4;
inline constexpr std::size_t kImportRequestSize = kOpHeaderSize + kBusIdSize;
inline constexpr std::size_t kUrbHeaderSize = 48;

// Limits this implementation accepts from a peer.
inline constexpr std::uint32_t kMaxTransferLength = 16u * 1024 * 1024;
inline constexpr std::uint32_t kMaxDevices = 256;
inline constexpr std::uint32_t kMaxInterfaces = 32;

struct OpHeader {
  std::uint16_t m_version = kVersion;
  std::uint16_t m_code = 0;
  std::uint32_t m_status = kStOk;
};

// The usb_device record of the device list and the import reply.
struct DeviceRecord {
  std::string m_path;   // at most 255 bytes
  std::string m_busid;  // at most 31 bytes
  std::uint32_t m_busnum = 0;
  std::uint32_t m_devnum = 0;
  std::uint32_t m_speed = 0;
  std::uint16_t m_idVendor = 0;
  std::uint16_t m_idProduct = 0;
  std::uint16_t m_bcdDevice = 0;
  std::uint8_t m_deviceClass = 0;
  std::uint8_t m_deviceSubclass = 0;
  std::uint8_t m_deviceProtocol = 0;
  std::uint8_t m_configurationValue = 0;
  std::uint8_t m_numConfigurations = 0;
  std::uint8_t m_numInterfaces = 0;
};

struct InterfaceRecord {
  std::uint8_t m_interfaceClass = 0;
  std::uint8_t m_interfaceSubclass = 0;
  std::uint8_t m_interfaceProtocol = 0;
};

// One URB message header; which fields mean something depends on `m_command`.
struct UrbHeader {
  std::uint32_t m_command = 0;
  std::uint32_t m_seqnum = 0;
  std::uint32_t m_devid = 0;      // busnum << 16 | devnum in commands; 0 in replies
  std::uint32_t m_direction = 0;  // kDirOut or kDirIn in commands; 0 in replies
  std::uint32_t m_ep = 0;         // endpoint number 0..15 in commands; 0 in replies

  // CMD_SUBMIT
  std::uint32_t m_transferFlags = 0;
  std::uint32_t m_transferBufferLength = 0;
  std::uint32_t m_startFrame = 0;
  std::uint32_t m_numberOfPackets = kNotIso;
  std::uint32_t m_interval = 0;
  std::uint8_t m_setup[8] = {};

  // RET_SUBMIT (status also RET_UNLINK)
  std::int32_t m_status = 0;
  std::uint32_t m_actualLength = 0;
  std::uint32_t m_errorCount = 0;

  // CMD_UNLINK
  std::uint32_t m_unlinkSeqnum = 0;
};

using OpHeaderBytes = std::span<std::uint8_t, kOpHeaderSize>;
using UrbHeaderBytes = std::span<std::uint8_t, kUrbHeaderSize>;

void EncodeOpHeader(const OpHeader& header, OpHeaderBytes out);
// False when the version is not 1.1.1.
bool DecodeOpHeader(std::span<const std::uint8_t, kOpHeaderSize> in, OpHeader& header,
                    std::string& error);

// Writes kDeviceRecordSize bytes; false when path or busid do not fit their fields.
bool EncodeDeviceRecord(const DeviceRecord& record, std::span<std::uint8_t, kDeviceRecordSize> out);
// False when a string field is not NUL-terminated or the interface count is above the limit.
bool DecodeDeviceRecord(std::span<const std::uint8_t, kDeviceRecordSize> in, DeviceRecord& record,
                        std::string& error);

void EncodeInterfaceRecord(const InterfaceRecord& record,
                           std::span<std::uint8_t, kInterfaceRecordSize> out);
void DecodeInterfaceRecord(std::span<const std::uint8_t, kInterfaceRecordSize> in,
                           InterfaceRecord& record);

// The busid field of OP_REQ_IMPORT (32 bytes, NUL-padded); false when it does not fit.
bool EncodeBusId(const std::string& busid, std::span<std::uint8_t, kBusIdSize> out);
bool DecodeBusId(std::span<const std::uint8_t, kBusIdSize> in, std::string& busid);

// Encodes the fields that belong to header.m_command; the rest of the 48 bytes are zero.
void EncodeUrbHeader(const UrbHeader& header, UrbHeaderBytes out);

// Decodes a URB header and checks it: a known command, and for that command a direction,
// endpoint and length within the protocol's limits (no isochronous transfers). On failure
// `error` says what was wrong.
bool DecodeUrbHeader(std::span<const std::uint8_t, kUrbHeaderSize> in, UrbHeader& header,
                     std::string& error);

// A bus id is safe to show and to embed in a device path: 1..31 characters of [0-9A-Za-z.:-_].
bool IsValidBusId(const std::string& busid);

}  // namespace usbip
