#pragma once
// Settings and fault switches of the virtual recorder, and the status codes it answers with.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace sim {

// Status words the recorder keeps on its status pipe.
inline constexpr std::int32_t kStatusIdle = 0;
inline constexpr std::int32_t kStatusBusy = 1;
inline constexpr std::int32_t kStatusDiskFull = -5;
inline constexpr std::int32_t kStatusBadRequest = -7;  // unknown command, bad header or parameter
inline constexpr std::int32_t kStatusNotFound = -8;
inline constexpr std::int32_t kStatusLocked = -9;
inline constexpr std::int32_t kStatusExists = -10;
inline constexpr std::int32_t kStatusBadName = -11;
inline constexpr std::int32_t kStatusCopyProtected = -13;
inline constexpr std::int32_t kStatusTooManyFiles = -18;

// Bytes per transfer block: whole 512-byte USB packets and whole 188-byte transport packets.
inline constexpr std::uint32_t kTransferBlock = 96256;

// One command block as the recorder took it, for tests that judge a controller by the
// operations it issued and when.
struct CommandRecord {
  std::uint8_t m_code = 0;
  const char* m_name = "unknown";  // as the trace shows it
  std::uint8_t m_sub = 0;
  std::uint16_t m_word = 0;
  std::uint32_t m_dword = 0;
  std::string m_name1;  // the block's name field, CP932 bytes as sent (up to 32)
  std::string m_name2;  // the second-name stage (rename: 32 bytes, others: 28), empty if none
  std::chrono::steady_clock::time_point m_takenAt;
};

struct RecorderConfig {
  std::string m_storeDir;  // folder of the recorder's disk (created when missing)
  std::string m_listenHost = "127.0.0.1";
  std::uint16_t m_listenPort = 0;  // 0: an ephemeral port, see VirtualRecorder::Port
  int m_generation = 3;            // 1, 2, 3 or 11: bits 24..27 of the model information
  int m_firmwareMajor = 3;
  int m_firmwareMinor = 11;
  int m_firmwareThird = 0;
  bool m_fullSpeed = false;  // 64-byte packets instead of 512
  std::uint16_t m_vendorId = 0x1209;
  std::uint64_t m_diskSize = 80ull * 1000 * 1000 * 1000;  // bytes
  double m_rateMbPerS = 0;   // bulk data rate limit in 10^6 bytes/s; 0 = unthrottled
  double m_timeScale = 1;    // the recorder's clock runs this many times faster
  double m_copyRate = 20e6;  // bytes per recorder second of an on-disk copy
  std::string m_inputClip;   // transport stream looped as the recorder's input;
                             // empty: <store>/input.ts, else a built-in test signal
  bool m_trace = false;      // one line per command
  std::function<void(const std::string&)> m_traceSink;  // default: standard error
  // Hears every command block as the recorder takes it (after its second-name stage, where one
  // follows), whether or not it is traced. Runs on the device's thread under the recorder's
  // lock: it must return quickly and must not call back into the recorder.
  std::function<void(const CommandRecord&)> m_commandObserver;
  // Blocks of a receive that still come after the host's abort (0x1F), as a real recorder
  // delivers what it has read ahead into its buffer; 0: the bulk-in pipe is empty at once.
  std::uint32_t m_abortDrainBlocks = 0;
};

// The most recordings the recorder holds: 100 below generation 3, 200 from it.
inline std::size_t MaxRecordings(const RecorderConfig& config) {
  return config.m_generation >= 3 ? 200 : 100;
}

// Kinds of damage done to catalogue records when that fault is on.
enum class MalformedRecord : std::uint8_t {
  kNone,
  kUnterminatedTitle,  // 32 title bytes without a zero
  kInvalidTitle,       // a title that does not decode as CP932
  kNegativePackets,    // packet count below zero
  kShortRecord,        // the record travels as a 32-byte packet
};

enum class StatusMessage : std::uint8_t { kNormal, kZeroLength, kTwoBytes };

// Fault switches. One-shot faults clear themselves once they have fired.
struct RecorderFaults {
  std::int64_t m_dropAfterBytes = -1;  // one-shot: drop the connection once a bulk transfer
                                       // that follows a command has moved this many bytes
  int m_statusAtBlock = -1;            // one-shot: before block K (0-based) of a receive or
  std::int32_t m_statusValue = 0;      //   send the status word becomes m_statusValue
  int m_stallMs = 0;                   // one-shot: stop answering every pipe for this long,
  int m_stallAfterCommands = 0;        //   starting after this many further command blocks
  StatusMessage m_statusMessage = StatusMessage::kNormal;      // persistent
  MalformedRecord m_malformedRecord = MalformedRecord::kNone;  // persistent
  int m_malformedIndex = 0;                                    // which catalogue record is damaged
  bool m_negativeReplyCount = false;  // persistent: replies with a length say "nothing"
  bool m_refuseImport = false;        // persistent: USB/IP import requests are refused
  std::uint8_t m_refuseCode = 0;      // one-shot: the command with this code (0: none), once
  int m_refuseSkip = 0;               //   this many more of them have been carried out, is
  std::int32_t m_refuseStatus = 0;    //   answered with this status and not carried out
  bool m_frozen = false;              // persistent until thawed: the device answers nothing at
                                      //   all (no transfer, no unlink), its connection open
  std::uint8_t m_freezeCode = 0;      // one-shot: the command with this code (0: none), once
  int m_freezeSkip = 0;               //   this many more of them have come, freezes it
};

}  // namespace sim
