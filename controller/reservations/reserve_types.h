#pragma once
// The records of a timer recording (reservation): the in-memory entry the dialogs fill and show,
// the 72-byte record of the recorder's list file, and the codes the list and its rules report.

#include <array>
#include <cstddef>
#include <cstdint>

// A local date and time in the layout of a Windows SYSTEMTIME. Reservations use minute
// resolution: m_dayOfWeek, m_second and m_milliseconds stay 0.
struct SystemTime {
  std::uint16_t m_year = 0;
  std::uint16_t m_month = 0;  // 1..12
  std::uint16_t m_dayOfWeek = 0;
  std::uint16_t m_day = 0;  // 1..31
  std::uint16_t m_hour = 0;
  std::uint16_t m_minute = 0;
  std::uint16_t m_second = 0;
  std::uint16_t m_milliseconds = 0;

  bool operator==(const SystemTime&) const = default;
};
static_assert(sizeof(SystemTime) == 16);

// Channel types of a reservation.
enum ReserveChannelType : std::int32_t {
  kChannelTv = 0,
  kChannelCatv = 1,
  kChannelSVideo = 2,     // "S端子"
  kChannelComposite = 3,  // "ビデオ"
};

// Weekly day bits: bit 0 Sunday .. bit 6 Saturday. Zero is a one-time reservation.
constexpr std::uint8_t kWeeklySunday = 0x01;
constexpr std::uint8_t kWeeklyMonday = 0x02;
constexpr std::uint8_t kWeeklyTuesday = 0x04;
constexpr std::uint8_t kWeeklyWednesday = 0x08;
constexpr std::uint8_t kWeeklyThursday = 0x10;
constexpr std::uint8_t kWeeklyFriday = 0x20;
constexpr std::uint8_t kWeeklySaturday = 0x40;

// One reservation as the dialogs fill and show it (64 bytes). All zero stands for "no entry".
struct ReserveEntry {
  SystemTime m_start;
  SystemTime m_end;
  std::int32_t m_channelType = 0;    // ReserveChannelType
  std::int32_t m_channelNumber = 0;  // TV 1..62, CATV 13..63, 0 for the two inputs
  std::uint8_t m_weekly = 0;         // weekly day bits; a set bit 7 makes the byte negative
  std::array<std::uint8_t, 3> m_weeklyPadding{};
  std::int32_t m_quality = 0;     // generations 1/2: 10..15 (preset); 3/11: 0..3
  std::int32_t m_peakRate = 0;    // Mbps for variable rate, 0 = constant rate (generations 3/11)
  std::int32_t m_rateCode = 0;    // 0 = 512 kbps, n = n Mbps (generations 3/11)
  std::uint32_t m_audioKbps = 0;  // one of kAudioRateTable (generations 3/11)
  std::int32_t m_resolution = 0;  // 0 D1, 1 half D1, 2 SIF, 3 QSIF (generations 3/11)

  bool operator==(const ReserveEntry&) const = default;
};
static_assert(sizeof(ReserveEntry) == 64);

// The weekly byte read as the signed byte the recorder stores: negative when bit 7 is set.
inline std::int8_t WeeklyByte(const ReserveEntry& entry) {
  return static_cast<std::int8_t>(entry.m_weekly);
}
inline bool IsWeekly(const ReserveEntry& entry) {
  return WeeklyByte(entry) > 0;
}
inline bool IsEmptyEntry(const ReserveEntry& entry) {
  return entry == ReserveEntry{};
}

// One slot of the recorder's list file, in host byte order. Every byte of the stored form has a
// field, so a record that was loaded and not changed is written back exactly as it was read.
struct ReserveRecord {
  std::uint8_t m_slot = 0;                        // 0..49, 0xFF marks an unused slot
  std::array<std::uint8_t, 35> m_recorderData{};  // not interpreted; kept as read
  std::uint32_t m_startYear = 0;                  // year - 1900
  std::uint8_t m_startMonth = 0;                  // month - 1 (0..11)
  std::uint8_t m_startDay = 0;
  std::uint8_t m_startHour = 0;
  std::uint8_t m_startMinute = 0;
  std::uint32_t m_endYear = 0;
  std::uint8_t m_endMonth = 0;
  std::uint8_t m_endDay = 0;
  std::uint8_t m_endHour = 0;
  std::uint8_t m_endMinute = 0;
  std::uint8_t m_weekly = 0;
  std::uint8_t m_channel = 0;      // see EncodeChannel
  std::uint8_t m_builtMarker = 0;  // 0xFF in records the controller builds
  std::uint8_t m_peakRate = 0;
  std::uint8_t m_rateCode = 0;
  std::uint8_t m_byte57 = 0;
  std::uint8_t m_quality = 0;  // generations 1/2: preset row; 3/11: the quality code
  std::array<std::uint8_t, 5> m_bytes59{};
  std::uint32_t m_audioKbps = 0;
  std::uint8_t m_resolution = 0;
  std::array<std::uint8_t, 3> m_bytes69{};

  bool operator==(const ReserveRecord&) const = default;
};
static_assert(sizeof(ReserveRecord) == 72);

constexpr std::size_t kReserveRecordSize = 72;
constexpr std::size_t kReserveSlots = 50;
constexpr std::size_t kReserveFileSize = kReserveRecordSize * kReserveSlots;  // 3600
constexpr std::uint8_t kUnusedSlot = 0xFF;

// Last error of a CReserveList.
enum ReserveListError : int {
  kReserveOk = 0,
  kReserveOpenFailed = 1,    // the file could not be opened (or read)
  kReserveMalformed = 2,     // a record in the file is malformed
  kReserveWriteFailed = 3,   // write error while saving
  kReserveInvalidEntry = 4,  // the entry failed validation, or memory ran out loading/adding
  kReserveListFull = 5,      // 50 records are held
  kReserveNotFound = 6,      // no record matches the entry
  kReserveBadArgument = 7,   // bad argument or index
  kReserveSortOutOfMemory = 8,
};

// Fault bits of ValidateReserve.
enum ReserveFault : std::uint32_t {
  kFaultStartYear = 0x1,
  kFaultStartMonth = 0x2,
  kFaultStartDate = 0x4,
  kFaultStartHour = 0x8,
  kFaultStartMinute = 0x10,
  kFaultEndYear = 0x20,
  kFaultEndMonth = 0x40,
  kFaultEndDate = 0x80,
  kFaultEndHour = 0x100,
  kFaultEndMinute = 0x200,
  kFaultStartAfterEnd = 0x1000,
  kFaultStartEqualsEnd = 0x2000,
  kFaultLongerThanDay = 0x4000,
  kFaultStartInPast = 0x10000,
  kFaultBeyondYear = 0x20000,
  kFaultChannelType = 0x100000,
  kFaultChannelNumber = 0x200000,
  kFaultQuality = 0x400000,
  kFaultPeakRate = 0x800000,
  kFaultRateCode = 0x1000000,
  kFaultAudioRate = 0x2000000,
  kFaultResolution = 0x4000000,
  kFaultWeekly = 0x8000000,
};

// Results of the overlap rules.
enum ConflictCode : int {
  kConflictNone = 0,
  kConflictZeroLength = -1,
  kConflictOverlap = -2,     // a question: the user may go on
  kConflictTaken = -3,       // refused
  kConflictWeeklySame = -4,  // a question: the user may go on
};

// The recorder generations the list accepts: 1, 2 (quality presets), 3 and 11 (explicit rates).
inline bool IsKnownGeneration(int generation) {
  return generation == 1 || generation == 2 || generation == 3 || generation == 11;
}
inline bool UsesQualityPresets(int generation) {
  return generation == 1 || generation == 2;
}
