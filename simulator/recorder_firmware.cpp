// The firmware's command intake, data stages, pipe events and background machinery; the
// commands themselves are in the firmware_*.cpp files.

#include "recorder_firmware.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "byte_order.h"
#include "cp932.h"
#include "recording_import.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

// The one code that Command lets through with a transfer still under way, so its handler finds the
// transfer in place; a different command in its stead drops the transfer first.
constexpr std::uint8_t kAbortTransferCode = 0x1F;

// A name field: the bytes up to the first zero, at most `max` bytes.
std::string NameField(const std::uint8_t* p, std::size_t max) {
  // A name that fills the field needs no terminator: 32 bytes without a zero give a 32-byte
  // string, and a zero in the first byte gives an empty one.
  std::size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// A name from the client as the trace shows it between quotes: decoded from CP932 (which has no
// C1 controls), with control characters written as \xNN and quotes and backslashes escaped, so
// that no name can end the trace's line early, forge another one or drive the terminal.
std::string TraceName(const std::string& cp932) {
  std::string out;
  for (const char ch : Cp932ToUtf8(cp932)) {
    // Bytes of UTF-8 sequences are 0x80 and above. As a signed char they would be negative, pass
    // for control characters and be escaped one by one.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      char escape[8];
      // A tab (0x09) becomes the four characters \x09.
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += ch;
    }
  }
  return out;
}

}  // namespace

// A configured clip wins over input.ts in the store folder; when the chosen one does not load, the
// test signal stands in, so construction does not fail for want of a clip.
RecorderFirmware::RecorderFirmware(const RecorderConfig& config, RecorderStore& store,
                                   BulkInQueue& bulk_in)
    : m_config(config), m_store(store), m_bulkIn(bulk_in) {
  std::string clip = config.m_inputClip;
  if (clip.empty()) clip = config.m_storeDir + "/input.ts";
  if (!m_inputSignal.Load(clip)) m_inputSignal.UseTestSignal();
}

RecorderFirmware::~RecorderFirmware() {
  Shutdown();
}

// The flag is set under m_mutex because Pace checks it under that lock before it sleeps: a stop
// cannot slip in between the check and the wait and go unnoticed. The flag stays set here;
// Shutdown and StopBackground clear it after joining the worker.
void RecorderFirmware::RequestStop() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
}

// The worker is joined before m_mutex is taken, since Pace needs that lock to wake and return.
// Clearing m_stop at the end lets later background work run again.
void RecorderFirmware::Shutdown() {
  m_stop = true;
  m_wake.notify_all();
  if (m_worker.joinable()) m_worker.join();
  std::lock_guard lock(m_mutex);
  AbandonTransfer();
  m_stop = false;
}

// The faults have a lock of their own. RefusedByFault takes it while a command holds m_mutex, so
// code that runs under it, such as an EditFaults callback, must not take m_mutex, or the two could
// deadlock.
RecorderFaults RecorderFirmware::Faults() const {
  std::lock_guard lock(m_faultMutex);
  return m_faults;
}

void RecorderFirmware::SetFaults(const RecorderFaults& faults) {
  std::lock_guard lock(m_faultMutex);
  m_faults = faults;
}

bool RecorderFirmware::NegativeReplyCount() const {
  std::lock_guard lock(m_faultMutex);
  return m_faults.m_negativeReplyCount;
}

// Copies the fields under one lock, so that mode, title and counters belong together. The play
// position is cut to a whole number: 12.9 is given as 12.
RecorderState RecorderFirmware::State() const {
  std::lock_guard lock(m_mutex);
  RecorderState s;
  s.m_status = m_status.load();
  s.m_activity = ActivityOf(m_mode);
  s.m_playPosition = static_cast<std::uint32_t>(m_playPosition);
  s.m_playSpeed = m_playSpeedCode;
  s.m_playSlow = m_playSlow;
  s.m_playTitle = m_playTitle;
  s.m_recordSeconds = m_recordSeconds;
  s.m_input = m_input;
  s.m_resolution = m_resolution;
  s.m_commands = m_commands;
  s.m_lastCommand = m_lastCommand;
  s.m_attached = m_attached;
  return s;
}

RecorderActivity RecorderFirmware::ActivityOf(Mode mode) {
  switch (mode) {
    case Mode::kIdle:
      return RecorderActivity::kIdle;
    case Mode::kReceive:
      return RecorderActivity::kReceiving;
    case Mode::kSend:
      return RecorderActivity::kSending;
    case Mode::kStage:
      return RecorderActivity::kDataStage;
    // Long work of whatever kind shows as copying, since one mode covers it.
    case Mode::kWork:
      return RecorderActivity::kCopying;
    case Mode::kPlay:
      return RecorderActivity::kPlaying;
    case Mode::kRecord:
      return RecorderActivity::kRecording;
    case Mode::kPass:
      return RecorderActivity::kPassThrough;
  }
  return RecorderActivity::kIdle;
}

// Both the status and the mode are needed: a refused data stage already shows its refusal instead
// of busy while its bytes are still coming in. Pass-through counts as idle.
bool RecorderFirmware::Idle() const {
  std::lock_guard lock(m_mutex);
  return m_status.load() != kStatusBusy && (m_mode == Mode::kIdle || m_mode == Mode::kPass);
}

// True for 3.11 and 4.0, false for 3.9: the minor number is compared as a number and only within
// major version 3.
bool RecorderFirmware::Firmware311() const {
  return m_config.m_firmwareMajor > 3 ||
         (m_config.m_firmwareMajor == 3 && m_config.m_firmwareMinor >= 11);
}

std::uint64_t RecorderFirmware::FreeBytes() const {
  return m_store.FreeBytes(m_config.m_diskSize);
}

bool RecorderFirmware::ValidTitle(const std::string& title) const {
  return IsValidRecordingTitle(title);
}

// The order of the checks picks the status: a title that is taken in a full catalogue gives
// kStatusExists, not kStatusTooManyFiles. With `counts` false a full catalogue is no reason to
// refuse.
std::int32_t RecorderFirmware::CheckNewTitle(const std::string& title, bool counts) const {
  if (!ValidTitle(title)) return kStatusBadName;
  RecordingMeta meta;
  if (m_store.Find(title, meta)) return kStatusExists;
  if (counts && m_store.Count() >= MaxRecordings()) return kStatusTooManyFiles;
  return 0;
}

// Command and Data hold m_mutex when this runs, so neither the observer nor the sink may call back
// into State, Idle or another method that takes it. The observer is called even with tracing off
// and gets the names as raw CP932 bytes; only the text line has them decoded and escaped.
void RecorderFirmware::Trace(const Block& b, const std::string& second) {
  const CommandRow* row = FindCommand(b.m_code);
  if (m_config.m_commandObserver) {
    CommandRecord record;
    record.m_code = b.m_code;
    record.m_name = row ? row->m_name : "unknown";
    record.m_sub = b.m_sub;
    record.m_word = b.m_word;
    record.m_dword = b.m_dword;
    record.m_name1 = b.m_name;
    record.m_name2 = second;
    record.m_takenAt = std::chrono::steady_clock::now();
    m_config.m_commandObserver(record);
  }
  if (!m_config.m_trace) return;
  char line[512];
  std::snprintf(line, sizeof line, "cmd 0x%02X %-22s sub=%u word=%u dword=%u name=\"%s\"", b.m_code,
                row ? row->m_name : "unknown", b.m_sub, b.m_word, b.m_dword,
                TraceName(b.m_name).c_str());
  std::string text = line;
  if (!second.empty()) text += " second=\"" + TraceName(second) + "\"";
  if (m_config.m_traceSink) {
    m_config.m_traceSink(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

// ---------------------------------------------------------------------------------------------
// Command intake

RecorderFirmware::Block RecorderFirmware::ParseBlock(std::span<const std::uint8_t, 64> raw) {
  // Layout of the block: code in byte 0, sub in 1, a little-endian 16-bit word at 2, a 32-bit one
  // at 4 and the name in bytes 8 to 39. So 05 00 in bytes 2 and 3 gives a word of 5.
  Block b;
  b.m_code = raw[0];
  b.m_sub = raw[1];
  b.m_word = LoadLe16(&raw[2]);
  b.m_dword = LoadLe32(&raw[4]);
  b.m_name = NameField(&raw[8], 32);
  return b;
}

void RecorderFirmware::Command(std::span<const std::uint8_t, 64> raw) {
  const Block b = ParseBlock(raw);
  const CommandRow* row = FindCommand(b.m_code);
  const CommandTraits traits = row ? row->m_traits : CommandTraits::kNone;
  // Waiting and stopping both join the worker, and the worker takes m_mutex in Pace; doing either
  // after the lock below would deadlock. Queries and keys skip the wait, which lets them be
  // answered while a long copy runs.
  if (!Has(traits, CommandTraits::kQuery | CommandTraits::kKey)) WaitForWork();
  if (Has(traits, CommandTraits::kEndsBackground)) StopBackground();

  std::lock_guard lock(m_mutex);
  ++m_commands;
  m_lastCommand = b.m_code;
  // A transfer or data stage that was not finished is given up by the next command.
  if (TransferUnderWay() && b.m_code != kAbortTransferCode) AbandonTransfer();
  Dispatch(row, b);
}

void RecorderFirmware::Dispatch(const CommandRow* row, const Block& b) {
  if (row == nullptr) {
    Trace(b);
    SetStatus(kStatusBadRequest);
  } else if (Has(row->m_traits, CommandTraits::kNameStage)) {
    // Traced once the second name has come.
    BeginStage(b, 32, row->m_handler);
  } else {
    Trace(b);
    if (!RefusedByFault(b)) (this->*row->m_handler)(b);
  }
}

// Takes effect once. With m_refuseSkip at 2 the first two matching commands pass and the third is
// refused, which also disarms the fault. Name-stage commands come here from FinishStage, so each
// counts once, after its second name.
bool RecorderFirmware::RefusedByFault(const Block& b) {
  std::int32_t status = 0;
  {
    std::lock_guard lock(m_faultMutex);
    if (m_faults.m_refuseCode == 0 || m_faults.m_refuseCode != b.m_code) return false;
    if (m_faults.m_refuseSkip > 0) {
      --m_faults.m_refuseSkip;
      return false;
    }
    status = m_faults.m_refuseStatus;
    m_faults.m_refuseCode = 0;
  }
  SetStatus(status);
  return true;
}

void RecorderFirmware::SetQueryStatus(std::int32_t status) {
  if (m_mode != Mode::kWork && m_mode != Mode::kPlay && m_mode != Mode::kRecord) {
    SetStatus(status);
  }
}

bool RecorderFirmware::TransferUnderWay() const {
  return m_mode == Mode::kStage || m_mode == Mode::kSend || m_mode == Mode::kReceive;
}

// ---------------------------------------------------------------------------------------------
// Data stages

void RecorderFirmware::BeginStage(const Block& b, std::size_t length, Handler done) {
  m_mode = Mode::kStage;
  m_stageBlock = b;
  m_stageDone = done;
  m_stage.clear();
  // The length can come straight from the host's 32-bit field, so at most 1 MiB is reserved up
  // front; a larger stage grows as its bytes really arrive.
  m_stage.reserve(std::min<std::size_t>(length, 1u << 20));
  m_stageLength = length;
  m_stageTaken = 0;
  m_stageDiscard = false;
  SetStatus(kStatusBusy);
}

// A refused stage still takes its bytes, so that they are not mistaken for the data of the next
// command. The refusal replaces the busy status at once, before the data has come. With a length
// of zero no Data call would end the stage, so it ends here.
void RecorderFirmware::BeginDataStage(const Block& b, std::int32_t refusal, Handler done) {
  BeginStage(b, b.m_dword, done);
  if (refusal != 0) {
    m_stageDiscard = true;
    SetStatus(refusal);
  }
  if (m_stageLength == 0) FinishStage();
}

void RecorderFirmware::Data(std::span<const std::uint8_t> data) {
  std::lock_guard lock(m_mutex);
  if (m_mode == Mode::kSend) return SendData(data);
  if (m_mode != Mode::kStage) return;  // nothing expected: the bytes are dropped
  // Bytes beyond the stage are dropped: with 20 of 32 taken, a 64-byte packet gives 12 to the
  // stage and loses 52.
  const std::size_t take = std::min(data.size(), m_stageLength - m_stageTaken);
  // Refused data is counted and dropped, so a wrong length cannot make the recorder hold it.
  if (!m_stageDiscard) {
    m_stage.insert(m_stage.end(), data.begin(), data.begin() + static_cast<long>(take));
  }
  m_stageTaken += take;
  if (m_stageTaken >= m_stageLength) FinishStage();
}

void RecorderFirmware::FinishStage() {
  // The stage is copied out and the mode set to idle before the handler runs, so the handler may
  // begin a new stage or mode without having it overwritten here. The caller holds m_mutex
  // throughout.
  Block b = m_stageBlock;
  b.m_stage = std::move(m_stage);
  const bool discard = m_stageDiscard;
  const Handler done = m_stageDone;
  m_stage.clear();
  m_stageLength = 0;
  m_mode = Mode::kIdle;
  if (HasNameStage(b.m_code)) {
    // A rename's stage is the new name; the others carry a word before it.
    b.m_second =
        b.m_code == 0x21 ? NameField(b.m_stage.data(), 32) : NameField(b.m_stage.data() + 4, 28);
    Trace(b, b.m_second);
    if (RefusedByFault(b)) return;
  } else if (discard) {
    return;  // the status already says why
  }
  (this->*done)(b);
}

// Call with m_mutex held. The bulk-in queue is cleared only for a receive, so replies queued by
// other commands survive. Playback, recording and long work keep their mode, and the status word
// is left to the caller.
void RecorderFirmware::AbandonTransfer() {
  if (m_mode == Mode::kReceive) m_bulkIn.Clear();
  if (m_sendFd >= 0) {
    ::close(m_sendFd);
    m_sendFd = -1;
  }
  if (!m_sendId.empty()) {
    m_store.Abandon(m_sendId);
    m_sendId.clear();
  }
  m_stage.clear();
  m_stageLength = 0;
  if (TransferUnderWay()) m_mode = Mode::kIdle;
}

// ---------------------------------------------------------------------------------------------
// Pipe events

void RecorderFirmware::ResetPipe(int pipe) {
  // Pipes count from 0 in endpoint order, so 2 is data in (0x83) and 3 is data out (0x04). The
  // status is zeroed only when a receive was cut off; otherwise it may belong to work that goes
  // on.
  std::lock_guard lock(m_mutex);
  if (pipe == 2) {
    m_bulkIn.Clear();
    if (m_mode == Mode::kReceive) {
      m_mode = Mode::kIdle;
      SetStatus(0);
    }
  } else if (pipe == 3 && (m_mode == Mode::kSend || m_mode == Mode::kStage)) {
    AbandonTransfer();
  }
}

void RecorderFirmware::Attached() {
  std::lock_guard lock(m_mutex);
  m_attached = true;
}

// Playback, recording and long work go on without a host. The queue is emptied in every mode so
// that the next host does not read replies meant for this one.
void RecorderFirmware::Detached() {
  std::lock_guard lock(m_mutex);
  m_attached = false;
  if (TransferUnderWay()) {
    AbandonTransfer();
    SetStatus(0);
  }
  m_bulkIn.Clear();
}

// ---------------------------------------------------------------------------------------------
// Background work

void RecorderFirmware::WaitForWork() {
  {
    std::lock_guard lock(m_mutex);
    // The lock is dropped before the join because the worker needs it to finish. Playback and
    // recording are not waited for, as they could go on without end.
    if (m_mode != Mode::kWork) return;
  }
  if (m_worker.joinable()) m_worker.join();
}

void RecorderFirmware::StopBackground() {
  m_stop = true;
  m_wake.notify_all();
  if (m_worker.joinable()) m_worker.join();
  m_stop = false;
}

// Called from the worker without m_mutex. Each due time is counted from m_workStart, not from the
// last call, so time spent on real disk work is absorbed instead of added. Half of a 10-second job
// at time scale 2 is due 2.5 seconds after the start. False means stop.
bool RecorderFirmware::Pace(std::uint64_t done, std::uint64_t total, double seconds_total,
                            bool report_progress) {
  const Clock::time_point start = m_workStart;
  if (report_progress && total > 0) {
    // Progress runs from 2 to 1000: half done gives 2 + 499 = 501.
    SetStatus(static_cast<std::int32_t>(2 + done * 998 / total));
  }
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  const auto due =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                  seconds_total * fraction / std::max(m_config.m_timeScale, 1e-3)));
  std::unique_lock lock(m_mutex);
  m_wake.wait_until(lock, due, [&] { return m_stop.load(); });
  return !m_stop.load();
}

}  // namespace sim
