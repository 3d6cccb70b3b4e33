#pragma once
// The records that travel between the controller and the recorder, and the conversions of their
// fields. On the cable the command block, status message, 4-byte replies and catalogue records
// are little-endian; the reply header's words 1..63, the marker table and the reservation records
// are big-endian words.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Sizes and limits of the exchange.
inline constexpr std::size_t kCommandBlockSize = 64;
inline constexpr std::size_t kCommandNameSize = 32;
inline constexpr std::size_t kNewNameSize = 31;     // title bytes in a rename's data stage
inline constexpr std::size_t kSecondNameSize = 28;  // title bytes in a copy, join or split stage
inline constexpr std::size_t kStatusMessageSize = 8;
inline constexpr std::size_t kCatalogueRecordSize = 64;
inline constexpr std::size_t kReplyHeaderSize = 256;
inline constexpr std::size_t kMarkerBlockSize = 512;
inline constexpr std::size_t kMarkerWords = 128;
inline constexpr std::size_t kMaxMarkerPositions = 121;
inline constexpr std::size_t kTransferBlockSize = 96256;  // 512 x 188
inline constexpr std::size_t kCatalogueCapacity = 200;    // the document's table
inline constexpr std::size_t kPathFieldSize = 260;        // path and title fields, with the NUL

// Command codes.
enum RecorderCommand : std::uint8_t {
  kCmdRecord = 0x01,
  kCmdPlay = 0x02,
  kCmdPassThrough = 0x03,
  kCmdResume = 0x10,
  kCmdSlow = 0x11,
  kCmdFastForward = 0x12,
  kCmdRewind = 0x13,
  kCmdPause = 0x14,
  kCmdStill = 0x15,
  kCmdStop = 0x16,
  kCmdSeek = 0x19,
  kCmdAbortTransfer = 0x1F,
  kCmdDeleteFile = 0x20,
  kCmdRenameFile = 0x21,
  kCmdSetLock = 0x22,
  kCmdTruncateFile = 0x23,
  kCmdCopyFile = 0x28,
  kCmdJoinFiles = 0x29,
  kCmdSplitFile = 0x2A,
  kCmdSelectInput = 0x45,
  kCmdSetResolution = 0x46,
  kCmdSetMarker = 0x50,
  kCmdReceiveFile = 0x80,
  kCmdSendFile = 0x81,
  kCmdReadRecordingHead = 0x82,
  kCmdReadCatalogue = 0x83,
  kCmdReadFreeSpace = 0x84,
  kCmdReadStoredFile = 0x86,
  kCmdWriteStoredFile = 0x87,
  kCmdReadVersion = 0x8A,
  kCmdReadModelInfo = 0x8B,
  kCmdReceiveReservations = 0x8F,
  kCmdSendReservations = 0x90,
  kCmdReadMarkers = 0x91,
  kCmdWriteMarkers = 0x92,
  kCmdReadRecordingPart = 0x93,
};

// The recorder-side name of the reservation list file.
inline constexpr std::string_view kReservationListName = "rec_rsv.lst";

// The 64-byte command record written on the command pipe.
struct CommandBlock {
  std::array<std::uint8_t, kCommandBlockSize> m_bytes{};

  // Code, sub-parameter, word and dword little-endian; the name (CP932 bytes) copied with at most
  // 32 bytes and zero-padded; a name of 32 bytes or more fills the field with no terminating
  // zero. The 24 reserved bytes stay zero.
  static CommandBlock Make(std::uint8_t code, std::uint8_t sub, std::uint16_t word,
                           std::uint32_t dword, std::string_view name);
};

// The first word of the status message: 1 busy, 0 idle, negative a status code, 2 or more the
// progress of a long operation.
using RecorderStatus = std::int32_t;
inline constexpr RecorderStatus kStatusIdle = 0;
inline constexpr RecorderStatus kStatusBusy = 1;

// Recorder status codes that have a text of their own.
inline constexpr RecorderStatus kStatusTooManyFiles = -18;
inline constexpr RecorderStatus kStatusCopyProtected = -13;
inline constexpr RecorderStatus kStatusBadName = -11;
inline constexpr RecorderStatus kStatusExists = -10;
inline constexpr RecorderStatus kStatusProtected = -9;
inline constexpr RecorderStatus kStatusNotFound = -8;
inline constexpr RecorderStatus kStatusDiskFull = -5;

// Bits 24..27 of the model information: 1, 2, 3 or 11.
constexpr int RecorderGeneration(std::uint32_t model_information) {
  return static_cast<int>((model_information >> 24) & 0x0F);
}

// The 256 bytes in front of a reply's data, handed to callers as 64 host-order words: word 0 is
// the little-endian signed byte count as it stands (negative: nothing to send), words 1..63 are
// the big-endian words byte-swapped.
struct ReplyHeader {
  std::array<std::uint32_t, 64> m_words{};

  std::int32_t ByteCount() const { return static_cast<std::int32_t>(m_words[0]); }
  static ReplyHeader FromBytes(const std::uint8_t* bytes256);
};

// One recording as the recorder lists it (64 bytes, little-endian).
struct CatalogueRecord {
  std::array<char, 32> m_title{};  // CP932, zero-terminated within the 32 bytes (or all 32 used)
  std::uint32_t m_duration = 0;    // seconds
  std::int32_t m_packets = 0;      // 188-byte transport packets
  std::uint32_t m_bitRate = 0;     // Mbit/s
  std::uint32_t m_valueA = 0;      // kept, not interpreted
  std::uint32_t m_peakRate = 0;    // Mbit/s; 0 = constant rate
  std::uint32_t m_recordedAt = 0;  // RecorderTime
  std::uint32_t m_valueB = 0;      // kept, not interpreted
  std::uint32_t m_flags = 0;       // bit 0: locked

  static CatalogueRecord FromBytes(const std::uint8_t* bytes64);
  void ToBytes(std::uint8_t* bytes64) const;
  // The title up to its first zero (all 32 bytes when there is none).
  std::string_view Title() const;
  // A first byte of 0 ends the list.
  bool IsEnd() const { return m_title[0] == '\0'; }
  // Size in 512-byte units: ceil(packets x 188 / 512), computed in 64 bits.
  std::uint32_t SizeUnits() const;
};

// Seconds since 1970-01-01 00:00:00 of local wall-clock time (no time zone).
using RecorderTime = std::uint32_t;

struct RecorderDateTime {
  int m_year = 1970;
  int m_month = 1;  // 1..12
  int m_day = 1;    // 1..31
  int m_hour = 0;
  int m_minute = 0;
  int m_second = 0;
};

// Exact from 1970 to 2099 (every fourth year a leap year).
RecorderDateTime RecorderTimeToDate(RecorderTime seconds);
// From local calendar fields; taken modulo 2^32.
RecorderTime DateToRecorderTime(const RecorderDateTime& date);

// The 512-byte marker table: 128 big-endian words on the recorder, moved unchanged by the link.
// Word 0 counts the positions in use; positions start at word 7, ascending; unused words are
// all ones.
struct MarkerBlock {
  std::array<std::uint8_t, kMarkerBlockSize> m_bytes{};

  // Host-order words <-> the cable's big-endian bytes.
  void ToWords(std::uint32_t* words128) const;
  static MarkerBlock FromWords(const std::uint32_t* words128);
  // A table with every marker removed (one marker at the start), in host order.
  static void ClearedWords(std::uint32_t* words128);
};

// Marker positions: recorder units u and seconds t.
constexpr std::uint32_t SecondsToRecorderUnits(std::uint32_t seconds) {
  return 2 * (seconds - seconds / 1000);
}
constexpr std::uint32_t RecorderUnitsToSeconds(std::uint32_t units) {
  return units / 2 + (units / 2) / 1000;
}
