#include "recorder_firmware.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cp932.h"
#include "m2t_header.h"
#include "recording_import.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kPieceBytes = 1u << 20;
constexpr std::size_t kMaxPicture = 8u << 20;
constexpr std::size_t kMaxReservations = 1u << 20;

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
void PutBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// A name field: the bytes up to the first zero, at most `max` bytes.
std::string NameField(const std::uint8_t* p, std::size_t max) {
  std::size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

const char* CommandName(std::uint8_t code) {
  switch (code) {
    case 0x01:
      return "Record";
    case 0x02:
      return "Play";
    case 0x03:
      return "PassThrough";
    case 0x10:
      return "Resume";
    case 0x11:
      return "Slow";
    case 0x12:
      return "FastForward";
    case 0x13:
      return "Rewind";
    case 0x14:
      return "Pause";
    case 0x15:
      return "Still";
    case 0x16:
      return "Stop";
    case 0x19:
      return "Seek";
    case 0x1F:
      return "AbortTransfer";
    case 0x20:
      return "DeleteFile";
    case 0x21:
      return "RenameFile";
    case 0x22:
      return "SetLock";
    case 0x23:
      return "TruncateFile";
    case 0x28:
      return "CopyFile";
    case 0x29:
      return "JoinFiles";
    case 0x2A:
      return "SplitFile";
    case 0x45:
      return "SelectInput";
    case 0x46:
      return "SetResolution";
    case 0x50:
      return "SetMarker";
    case 0x80:
      return "ReceiveFile";
    case 0x81:
      return "SendFile";
    case 0x82:
      return "ReadRecordingHead";
    case 0x83:
      return "ReadCatalogue";
    case 0x84:
      return "ReadFreeSpace";
    case 0x86:
      return "ReadStoredFile";
    case 0x87:
      return "WriteStoredFile";
    case 0x8A:
      return "ReadVersion";
    case 0x8B:
      return "ReadModelInfo";
    case 0x8F:
      return "ReceiveReservationList";
    case 0x90:
      return "SendReservationList";
    case 0x91:
      return "ReadMarkers";
    case 0x92:
      return "WriteMarkers";
    case 0x93:
      return "ReadRecordingPart";
    default:
      return "unknown";
  }
}

// Commands that only read: they are answered even while long work runs.
bool IsQuery(std::uint8_t code) {
  switch (code) {
    case 0x82:
    case 0x83:
    case 0x84:
    case 0x86:
    case 0x8A:
    case 0x8B:
    case 0x8F:
    case 0x91:
    case 0x93:
      return true;
    default:
      return false;
  }
}

// Commands that act on playback, recording or a transfer under way.
bool IsKey(std::uint8_t code) {
  return (code >= 0x10 && code <= 0x19) || code == 0x1F || code == 0x50;
}

bool StartsBackground(std::uint8_t code) {
  switch (code) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x23:
    case 0x28:
    case 0x29:
    case 0x2A:
      return true;
    default:
      return false;
  }
}

bool HasNameStage(std::uint8_t code) {
  return code == 0x21 || code == 0x28 || code == 0x29 || code == 0x2A;
}

std::uint32_t LocalNow() {
  return RecorderTimeNow();
}

std::uint32_t SecondsToUnits(std::uint32_t t) {
  return 2 * (t - t / 1000);
}

}  // namespace

RecorderFirmware::RecorderFirmware(const RecorderConfig& config, RecorderStore& store,
                                   BulkInQueue& bulk_in)
    : m_config(config), m_store(store), m_bulk_in(bulk_in) {
  std::string clip = config.input_clip;
  if (clip.empty()) clip = config.store_dir + "/input.ts";
  if (!m_input_signal.Load(clip)) m_input_signal.UseTestSignal();
}

RecorderFirmware::~RecorderFirmware() {
  Shutdown();
}

void RecorderFirmware::RequestStop() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
}

void RecorderFirmware::Shutdown() {
  m_stop = true;
  m_wake.notify_all();
  if (m_worker.joinable()) m_worker.join();
  std::lock_guard lock(m_mutex);
  AbandonTransfer();
  m_stop = false;
}

RecorderFaults RecorderFirmware::Faults() const {
  std::lock_guard lock(m_fault_mutex);
  return m_faults;
}

void RecorderFirmware::SetFaults(const RecorderFaults& faults) {
  std::lock_guard lock(m_fault_mutex);
  m_faults = faults;
}

RecorderState RecorderFirmware::State() const {
  std::lock_guard lock(m_mutex);
  RecorderState s;
  s.status = m_status.load();
  switch (m_mode) {
    case Mode::kIdle:
      s.activity = RecorderActivity::kIdle;
      break;
    case Mode::kReceive:
      s.activity = RecorderActivity::kReceiving;
      break;
    case Mode::kSend:
      s.activity = RecorderActivity::kSending;
      break;
    case Mode::kStage:
      s.activity = RecorderActivity::kDataStage;
      break;
    case Mode::kWork:
      s.activity = RecorderActivity::kCopying;
      break;
    case Mode::kPlay:
      s.activity = RecorderActivity::kPlaying;
      break;
    case Mode::kRecord:
      s.activity = RecorderActivity::kRecording;
      break;
    case Mode::kPass:
      s.activity = RecorderActivity::kPassThrough;
      break;
  }
  s.play_position = static_cast<std::uint32_t>(m_play_position);
  s.play_speed = m_play_speed_code;
  s.play_slow = m_play_slow;
  s.play_title = m_play_title;
  s.record_seconds = m_record_seconds;
  s.input = m_input;
  s.resolution = m_resolution;
  s.commands = m_commands;
  s.last_command = m_last_command;
  s.attached = m_attached;
  return s;
}

bool RecorderFirmware::Idle() const {
  std::lock_guard lock(m_mutex);
  return m_status.load() != kStatusBusy && (m_mode == Mode::kIdle || m_mode == Mode::kPass);
}

bool RecorderFirmware::Firmware311() const {
  return m_config.firmware_major > 3 ||
         (m_config.firmware_major == 3 && m_config.firmware_minor >= 11);
}

std::uint64_t RecorderFirmware::FreeBytes() const {
  const std::uint64_t used = m_store.UsedBytes();
  return used >= m_config.disk_size ? 0 : m_config.disk_size - used;
}

bool RecorderFirmware::ValidTitle(const std::string& title) const {
  return IsValidRecordingTitle(title);
}

std::int32_t RecorderFirmware::CheckNewTitle(const std::string& title, bool counts) const {
  if (!ValidTitle(title)) return kStatusBadName;
  RecordingMeta meta;
  if (m_store.Find(title, meta)) return kStatusExists;
  if (counts && m_store.Count() >= MaxRecordings()) return kStatusTooManyFiles;
  return 0;
}

void RecorderFirmware::Trace(const Block& b, const std::string& second) {
  if (!m_config.trace) return;
  char line[512];
  std::snprintf(line, sizeof line, "cmd 0x%02X %-22s sub=%u word=%u dword=%u name=\"%s\"", b.code,
                CommandName(b.code), b.sub, b.word, b.dword, Cp932ToUtf8(b.name).c_str());
  std::string text = line;
  if (!second.empty()) text += " second=\"" + Cp932ToUtf8(second) + "\"";
  if (m_config.trace_sink) {
    m_config.trace_sink(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

// ---------------------------------------------------------------------------------------------
// Commands

void RecorderFirmware::Command(std::span<const std::uint8_t, 64> raw) {
  Block b;
  b.code = raw[0];
  b.sub = raw[1];
  b.word = static_cast<std::uint16_t>(raw[2] | (raw[3] << 8));
  b.dword = Le32(&raw[4]);
  b.name = NameField(&raw[8], 32);

  if (!IsQuery(b.code) && !IsKey(b.code)) WaitForWork();
  if (StartsBackground(b.code) || b.code == 0x16) StopBackground();

  std::lock_guard lock(m_mutex);
  ++m_commands;
  m_last_command = b.code;
  // A transfer or data stage that was not finished is given up by the next command.
  if ((m_mode == Mode::kStage || m_mode == Mode::kSend || m_mode == Mode::kReceive) &&
      b.code != 0x1F) {
    AbandonTransfer();
  }
  if (!HasNameStage(b.code)) Trace(b);
  Execute(b);
}

void RecorderFirmware::Execute(const Block& b) {
  const bool busy_background =
      m_mode == Mode::kWork || m_mode == Mode::kPlay || m_mode == Mode::kRecord;
  // Queries leave the status word to the work under way.
  const auto query_status = [&](std::int32_t s) {
    if (!busy_background) SetStatus(s);
  };
  RecordingMeta meta;
  switch (b.code) {
    case 0x8B: {  // model information
      ReplyWord((static_cast<std::uint32_t>(m_config.generation & 0x0F) << 24) | 0x0102);
      query_status(0);
      return;
    }
    case 0x8A: {  // firmware version
      std::uint8_t v[4] = {static_cast<std::uint8_t>(m_config.firmware_major),
                           static_cast<std::uint8_t>(m_config.firmware_minor),
                           static_cast<std::uint8_t>(m_config.firmware_third), 0};
      m_bulk_in.PushBytes(v);
      query_status(0);
      return;
    }
    case 0x83:
      Catalogue();
      query_status(0);
      return;
    case 0x84:
      ReplyWord(
          static_cast<std::uint32_t>(std::min<std::uint64_t>(FreeBytes() / 1024, 0x7FFFFFFF)));
      query_status(0);
      return;
    case 0x80: {  // receive a recording
      if (!m_store.Find(b.name, meta)) {
        ReplyHeaderAndFile(-1, nullptr, {}, 0, 0, 0, false);
        SetStatus(kStatusNotFound);
        return;
      }
      if (meta.copy_protected) {
        ReplyHeaderAndFile(-1, nullptr, {}, 0, 0, 0, false);
        SetStatus(kStatusCopyProtected);
        return;
      }
      const M2tHeader header = M2tHeader::Decode(HeaderFor(meta));
      const std::uint64_t count = header.TransferBytes(Firmware311());
      const std::uint64_t from_file = std::min(count, meta.bytes);
      {
        // The status fault before the first block: the header goes out, the data does not.
        std::lock_guard faults(m_fault_mutex);
        if (m_faults.status_at_block == 0) {
          m_faults.status_at_block = -1;
          m_bulk_in.PushBytes(HeaderFor(meta));
          SetStatus(m_faults.status_value);
          return;
        }
      }
      m_mode = Mode::kReceive;
      m_receive_delivered = 0;
      SetStatus(kStatusBusy);
      ReplyHeaderAndFile(0, &meta, m_store.StreamPath(meta.id), 0, from_file, count - from_file,
                         true);
      return;
    }
    case 0x82:
    case 0x93: {  // the first bytes, or a piece at a position
      if (!m_store.Find(b.name, meta)) {
        ReplyHeaderAndFile(-1, nullptr, {}, 0, 0, 0, false);
        query_status(kStatusNotFound);
        return;
      }
      std::uint64_t offset = 0;
      std::uint64_t wanted = b.dword;
      if (b.code == 0x93) {
        offset = m_store.Index(meta.id)->OffsetAt(b.dword);
        wanted = kPieceBytes;
      }
      const std::uint64_t count =
          std::min<std::uint64_t>(wanted, meta.bytes - std::min(offset, meta.bytes));
      ReplyHeaderAndFile(static_cast<std::int32_t>(count), &meta, m_store.StreamPath(meta.id),
                         offset, count, 0, false);
      query_status(0);
      return;
    }
    case 0x86: {  // stored picture
      std::vector<std::uint8_t> picture;
      if (!m_store.Find(b.name, meta) || !meta.has_picture ||
          !m_store.ReadPicture(meta.id, picture)) {
        ReplyHeaderAndFile(-1, nullptr, {}, 0, 0, 0, false);
        query_status(kStatusNotFound);
        return;
      }
      ReplyHeaderAndBytes(picture);
      query_status(0);
      return;
    }
    case 0x91: {  // markers
      std::lock_guard faults(m_fault_mutex);
      if (!m_store.Find(b.name, meta) || m_faults.negative_reply_count) {
        ReplyWord(0xFFFFFFFF);
        query_status(m_faults.negative_reply_count ? 0 : kStatusNotFound);
        return;
      }
      std::vector<std::uint8_t> block;
      m_store.ReadMarkers(meta.id, block);
      ReplyWord(static_cast<std::uint32_t>(block.size()));
      m_bulk_in.PushBytes(block);
      query_status(0);
      return;
    }
    case 0x8F: {  // reservation list
      std::lock_guard faults(m_fault_mutex);
      std::vector<std::uint8_t> list;
      if (b.name != kReservationFileName || m_faults.negative_reply_count ||
          !m_store.ReadReservations(list)) {
        ReplyWord(0xFFFFFFFF);
        query_status(b.name != kReservationFileName ? kStatusNotFound : 0);
        return;
      }
      ReplyWord(static_cast<std::uint32_t>(list.size()));
      if (!list.empty()) m_bulk_in.PushBytes(list);
      query_status(0);
      return;
    }
    case 0x81:
      StartSend(b);
      return;
    case 0x87:
    case 0x90:
    case 0x92: {
      BeginStage(b, b.dword);
      std::int32_t refuse = 0;
      if (b.code == 0x87) {
        if (!m_store.Find(b.name, meta)) refuse = kStatusNotFound;
        if (b.dword > kMaxPicture) refuse = kStatusBadRequest;
      } else if (b.code == 0x90) {
        if (b.name != kReservationFileName) refuse = kStatusBadName;
        if (b.dword > kMaxReservations) refuse = kStatusBadRequest;
      } else {
        if (!m_store.Find(b.name, meta)) refuse = kStatusNotFound;
        if (b.dword != kMarkerBlockSize) refuse = kStatusBadRequest;
      }
      if (refuse != 0) {
        m_stage_discard = true;
        SetStatus(refuse);
      }
      if (m_stage_length == 0) FinishStage();
      return;
    }
    case 0x21:
    case 0x28:
    case 0x29:
    case 0x2A:
      BeginStage(b, 32);
      return;
    case 0x20: {  // delete
      if (!m_store.Find(b.name, meta)) return SetStatus(kStatusNotFound);
      if (meta.locked) return SetStatus(kStatusLocked);
      SetStatus(m_store.Delete(meta.id) ? 0 : kStatusBadRequest);
      return;
    }
    case 0x22: {  // lock
      if (b.sub > 1) return SetStatus(kStatusBadRequest);
      if (!m_store.Find(b.name, meta)) return SetStatus(kStatusNotFound);
      meta.locked = b.sub == 1;
      SetStatus(m_store.UpdateMeta(meta) ? 0 : kStatusBadRequest);
      return;
    }
    case 0x23: {  // truncate at a position
      if (!m_store.Find(b.name, meta)) return SetStatus(kStatusNotFound);
      if (meta.locked) return SetStatus(kStatusLocked);
      if (b.dword >= meta.duration) return SetStatus(0);  // nothing after the cut
      const std::uint64_t offset = m_store.Index(meta.id)->OffsetAt(b.dword);
      if (offset == 0) return SetStatus(kStatusBadRequest);
      const std::string id = meta.id;
      RunWork(Mode::kWork, [this, id, offset] {
        const bool ok = m_store.Truncate(id, offset);
        return ok ? 0 : kStatusBadRequest;
      });
      return;
    }
    case 0x01: {  // record from the input
      std::int32_t s = CheckNewTitle(b.name, true);
      if (s == 0 && FreeBytes() < (1u << 20)) s = kStatusDiskFull;
      if (s != 0) return SetStatus(s);
      const std::string title = b.name;
      const std::uint32_t seconds = b.dword;
      const std::uint8_t peak = b.sub;
      m_mode = Mode::kRecord;
      m_record_seconds = 0;
      SetStatus(kStatusBusy);
      m_worker = std::thread([this, title, seconds, peak] { RecordLoop(title, seconds, peak); });
      return;
    }
    case 0x02: {  // play
      if (!m_store.Find(b.name, meta)) return SetStatus(kStatusNotFound);
      if (b.dword >= meta.duration) return SetStatus(0);
      m_mode = Mode::kPlay;
      m_play_title = meta.title;
      m_play_duration = meta.duration;
      m_play_position = b.dword;
      m_play_speed = 1;
      m_play_speed_code = 1;
      SetStatus(static_cast<std::int32_t>(b.dword) + 1);
      const std::string title = meta.title;
      const std::uint32_t start = b.dword;
      m_worker = std::thread([this, title, start] { PlayLoop(title, start); });
      return;
    }
    case 0x03:
      m_mode = Mode::kPass;
      SetStatus(0);
      return;
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x15: {
      if (m_mode != Mode::kPlay) return;
      const int speed = std::max<int>(b.word, 2);
      m_play_slow = 0;
      switch (b.code) {
        case 0x10:
          m_play_speed = 1;
          m_play_speed_code = 1;
          break;
        case 0x11:
          m_play_speed = 1.0 / std::min(speed, 32);
          m_play_speed_code = 1;
          m_play_slow = std::min(speed, 32);
          break;
        case 0x12:
          m_play_speed = std::min(speed, 999);
          m_play_speed_code = std::min(speed, 999);
          break;
        case 0x13:
          m_play_speed = -std::min(speed, 999);
          m_play_speed_code = -std::min(speed, 999);
          break;
        default:
          m_play_speed = 0;
          m_play_speed_code = 0;
          break;
      }
      return;
    }
    case 0x19:
      if (m_mode == Mode::kPlay) {
        m_play_position = std::min<double>(b.dword, m_play_duration);
        SetStatus(static_cast<std::int32_t>(m_play_position) + 1);
      }
      return;
    case 0x16:  // stop: playback and recording were ended before the lock was taken
      if (m_mode == Mode::kPass) m_mode = Mode::kIdle;
      return;
    case 0x1F:  // abort the transfer under way
      if (m_mode == Mode::kReceive || m_mode == Mode::kSend || m_mode == Mode::kStage) {
        AbandonTransfer();
        SetStatus(0);
      }
      return;
    case 0x45:
      if (b.sub != 1 && b.sub != 2) return SetStatus(kStatusBadRequest);
      m_input = b.sub;
      SetStatus(0);
      return;
    case 0x46:
      m_resolution = b.word;
      SetStatus(0);
      return;
    case 0x50: {  // a marker where playback stands
      if (m_mode != Mode::kPlay || !m_store.Find(m_play_title, meta)) return;
      std::vector<std::uint8_t> block;
      m_store.ReadMarkers(meta.id, block);
      const std::uint32_t count = std::min<std::uint32_t>(
          (std::uint32_t{block[0]} << 24) | (block[1] << 16) | (block[2] << 8) | block[3], 121);
      std::vector<std::uint32_t> positions;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &block[4 * (7 + i)];
        positions.push_back((std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
      }
      const std::uint32_t u = SecondsToUnits(static_cast<std::uint32_t>(m_play_position));
      if (std::find(positions.begin(), positions.end(), u) != positions.end() ||
          positions.size() >= 121) {
        return;
      }
      positions.push_back(u);
      std::sort(positions.begin(), positions.end());
      std::fill(block.begin() + 28, block.end(), 0xFF);
      PutBe32(&block[0], static_cast<std::uint32_t>(positions.size()));
      for (std::size_t i = 0; i < positions.size(); ++i) PutBe32(&block[4 * (7 + i)], positions[i]);
      m_store.WriteMarkers(meta.id, block);
      return;
    }
    default:
      SetStatus(kStatusBadRequest);
      return;
  }
}

// ---------------------------------------------------------------------------------------------
// Replies

void RecorderFirmware::ReplyWord(std::uint32_t value) {
  std::uint8_t b[4];
  PutLe32(b, value);
  m_bulk_in.PushBytes(b);
}

std::array<std::uint8_t, 256> RecorderFirmware::HeaderFor(const RecordingMeta& meta) const {
  M2tHeader h = M2tHeader::For(meta.bytes, meta.packets, meta.duration, meta.bit_rate,
                               meta.audio_kbps, meta.recorded_at);
  h.still_flag = std::min<std::uint32_t>(meta.still_flag, 16);
  return h.Encode();
}

void RecorderFirmware::ReplyHeaderAndFile(std::int32_t count, const RecordingMeta* meta,
                                          const std::string& path, std::uint64_t offset,
                                          std::uint64_t file_bytes, std::uint64_t zeros,
                                          bool receive) {
  std::array<std::uint8_t, 256> header{};
  if (meta) header = HeaderFor(*meta);
  bool negative = count < 0;
  {
    std::lock_guard faults(m_fault_mutex);
    negative = negative || m_faults.negative_reply_count;
  }
  if (negative) {
    PutLe32(header.data(), 0xFFFFFFFF);
    m_bulk_in.PushBytes(header);
    if (receive) {
      m_mode = Mode::kIdle;
      SetStatus(0);
    }
    return;
  }
  // The receive header is the recording's own file header; other replies carry their count.
  if (!receive) PutLe32(header.data(), static_cast<std::uint32_t>(count));
  m_bulk_in.PushBytes(header);
  if (file_bytes + zeros == 0) {
    if (receive) {
      m_mode = Mode::kIdle;
      SetStatus(0);
    }
    return;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  auto file = std::make_shared<SharedFile>(fd);
  if (fd < 0) {
    zeros += file_bytes;
    file_bytes = 0;
  }
  std::function<void()> done;
  if (receive) {
    const std::uint64_t generation = ++m_receive_generation;
    done = [this, generation] {
      std::lock_guard lock(m_mutex);
      if (m_mode == Mode::kReceive && m_receive_generation == generation) {
        m_mode = Mode::kIdle;
        SetStatus(0);
      }
    };
  }
  m_bulk_in.PushFile(std::move(file), offset, file_bytes, zeros, std::move(done));
}

void RecorderFirmware::ReplyHeaderAndBytes(const std::vector<std::uint8_t>& bytes) {
  std::array<std::uint8_t, 256> header{};
  bool negative;
  {
    std::lock_guard faults(m_fault_mutex);
    negative = m_faults.negative_reply_count;
  }
  PutLe32(header.data(), negative ? 0xFFFFFFFF : static_cast<std::uint32_t>(bytes.size()));
  m_bulk_in.PushBytes(header);
  if (!negative && !bytes.empty()) m_bulk_in.PushBytes(bytes);
}

void RecorderFirmware::Catalogue() {
  const std::vector<RecordingMeta> list = m_store.List();
  RecorderFaults faults = Faults();
  std::uint8_t r[64];
  for (std::size_t i = 0; i < list.size(); ++i) {
    const RecordingMeta& m = list[i];
    std::memset(r, 0, sizeof r);
    std::memcpy(r, m.title.data(), std::min<std::size_t>(m.title.size(), 32));
    PutLe32(r + 32, m.duration);
    PutLe32(r + 36, static_cast<std::uint32_t>(std::min<std::uint64_t>(m.packets, 0x7FFFFFFF)));
    PutLe32(r + 40, m.bit_rate);
    PutLe32(r + 44, m.value_a);
    PutLe32(r + 48, m.peak_rate);
    PutLe32(r + 52, m.recorded_at);
    PutLe32(r + 56, m.value_b);
    PutLe32(r + 60, m.locked ? 1 : 0);
    std::size_t length = sizeof r;
    if (faults.malformed_record != MalformedRecord::kNone &&
        static_cast<std::size_t>(std::max(faults.malformed_index, 0)) == i) {
      switch (faults.malformed_record) {
        case MalformedRecord::kUnterminatedTitle:
          for (std::size_t k = m.title.size(); k < 32; ++k) r[k] = 'X';
          break;
        case MalformedRecord::kInvalidTitle:
          r[0] = 0x82;
          r[1] = 0xFF;
          r[2] = 0xFF;
          r[3] = 0x80;
          break;
        case MalformedRecord::kNegativePackets:
          PutLe32(r + 36, 0xFFFFFF00);
          break;
        case MalformedRecord::kShortRecord:
          length = 32;
          break;
        case MalformedRecord::kNone:
          break;
      }
    }
    m_bulk_in.PushBytes({r, length});
  }
  std::memset(r, 0, sizeof r);
  m_bulk_in.PushBytes(r);
}

// ---------------------------------------------------------------------------------------------
// Data stages and the send

void RecorderFirmware::BeginStage(const Block& b, std::size_t length) {
  m_mode = Mode::kStage;
  m_stage_block = b;
  m_stage.clear();
  m_stage.reserve(std::min<std::size_t>(length, 1u << 20));
  m_stage_length = length;
  m_stage_taken = 0;
  m_stage_discard = false;
  SetStatus(kStatusBusy);
}

void RecorderFirmware::AbandonTransfer() {
  if (m_mode == Mode::kReceive) m_bulk_in.Clear();
  if (m_send_fd >= 0) {
    ::close(m_send_fd);
    m_send_fd = -1;
  }
  if (!m_send_id.empty()) {
    m_store.Abandon(m_send_id);
    m_send_id.clear();
  }
  m_stage.clear();
  m_stage_length = 0;
  if (m_mode == Mode::kReceive || m_mode == Mode::kSend || m_mode == Mode::kStage) {
    m_mode = Mode::kIdle;
  }
}

void RecorderFirmware::ResetPipe(int pipe) {
  std::lock_guard lock(m_mutex);
  if (pipe == 2) {
    m_bulk_in.Clear();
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

void RecorderFirmware::Detached() {
  std::lock_guard lock(m_mutex);
  m_attached = false;
  if (m_mode == Mode::kReceive || m_mode == Mode::kSend || m_mode == Mode::kStage) {
    AbandonTransfer();
    SetStatus(0);
  }
  m_bulk_in.Clear();
}

void RecorderFirmware::Delivered(std::size_t bytes) {
  std::lock_guard lock(m_mutex);
  if (m_mode != Mode::kReceive) return;
  m_receive_delivered += bytes;
  std::lock_guard faults(m_fault_mutex);
  const int k = m_faults.status_at_block;
  if (k > 0 &&
      m_receive_delivered >= 256 + std::uint64_t{kTransferBlock} * static_cast<unsigned>(k)) {
    m_faults.status_at_block = -1;
    m_bulk_in.Clear();
    m_mode = Mode::kIdle;
    SetStatus(m_faults.status_value);
  }
}

void RecorderFirmware::Data(std::span<const std::uint8_t> data) {
  std::lock_guard lock(m_mutex);
  if (m_mode == Mode::kSend) return SendData(data);
  if (m_mode != Mode::kStage) return;  // nothing expected: the bytes are dropped
  const std::size_t take = std::min(data.size(), m_stage_length - m_stage_taken);
  // Refused data is counted and dropped, so a wrong length cannot make the recorder hold it.
  if (!m_stage_discard) {
    m_stage.insert(m_stage.end(), data.begin(), data.begin() + static_cast<long>(take));
  }
  m_stage_taken += take;
  if (m_stage_taken >= m_stage_length) FinishStage();
}

void RecorderFirmware::FinishStage() {
  const Block b = m_stage_block;
  std::vector<std::uint8_t> stage = std::move(m_stage);
  const bool discard = m_stage_discard;
  m_stage.clear();
  m_stage_length = 0;
  m_mode = Mode::kIdle;
  RecordingMeta meta;
  if (HasNameStage(b.code)) {
    const std::string second =
        b.code == 0x21 ? NameField(stage.data(), 32) : NameField(stage.data() + 4, 28);
    Trace(b, second);
    if (b.code == 0x21) {  // rename
      if (!m_store.Find(b.name, meta)) return SetStatus(kStatusNotFound);
      if (meta.locked) return SetStatus(kStatusLocked);
      if (second == b.name) return SetStatus(0);
      const std::int32_t s = CheckNewTitle(second, false);
      if (s != 0) return SetStatus(s);
      meta.title = second;
      return SetStatus(m_store.UpdateMeta(meta) ? 0 : kStatusBadRequest);
    }
    if (!m_store.Find(b.name, meta)) return SetStatus(kStatusNotFound);
    const std::string id = meta.id;
    if (b.code == 0x28) {  // copy
      const std::int32_t s = CheckNewTitle(second, true);
      if (s != 0) return SetStatus(s);
      if (FreeBytes() < meta.bytes) return SetStatus(kStatusDiskFull);
      const double seconds = static_cast<double>(meta.bytes) / std::max(m_config.copy_rate, 1.0);
      RunWork(Mode::kWork, [this, id, second, seconds] {
        const bool ok = m_store.Copy(id, second, [&](std::uint64_t done, std::uint64_t total) {
          return Pace(done, total, seconds, true);
        });
        return ok ? 0 : (m_stop ? kStatusBadRequest : kStatusDiskFull);
      });
      return;
    }
    if (b.code == 0x29) {  // join: the second is appended to the first and removed
      RecordingMeta other;
      if (!m_store.Find(second, other)) return SetStatus(kStatusNotFound);
      if (meta.locked || other.locked) return SetStatus(kStatusLocked);
      if (other.id == id) return SetStatus(kStatusBadRequest);
      const std::string other_id = other.id;
      const double seconds = static_cast<double>(other.bytes) / std::max(m_config.copy_rate, 1.0);
      RunWork(Mode::kWork, [this, id, other_id, seconds] {
        const bool ok = m_store.Join(id, other_id, [&](std::uint64_t done, std::uint64_t total) {
          return Pace(done, total, seconds, false);
        });
        return ok ? 0 : kStatusBadRequest;
      });
      return;
    }
    // split
    if (meta.locked) return SetStatus(kStatusLocked);
    const std::int32_t s = CheckNewTitle(second, true);
    if (s != 0) return SetStatus(s);
    if (b.dword == 0 || b.dword >= meta.duration) return SetStatus(kStatusBadRequest);
    const auto index = m_store.Index(id);
    std::uint64_t offset = index->OffsetAt(b.dword);
    if (offset == 0) offset = index->OffsetAt(b.dword, true);
    if (offset == 0 || offset >= meta.bytes) return SetStatus(kStatusBadRequest);
    if (FreeBytes() < meta.bytes - offset) return SetStatus(kStatusDiskFull);
    const double seconds =
        static_cast<double>(meta.bytes - offset) / std::max(m_config.copy_rate, 1.0);
    RunWork(Mode::kWork, [this, id, offset, second, seconds] {
      const bool ok =
          m_store.Split(id, offset, second, [&](std::uint64_t done, std::uint64_t total) {
            return Pace(done, total, seconds, false);
          });
      return ok ? 0 : kStatusBadRequest;
    });
    return;
  }
  if (discard) return;  // the status already says why
  switch (b.code) {
    case 0x87:
      if (!m_store.Find(b.name, meta)) return SetStatus(kStatusNotFound);
      SetStatus(m_store.WritePicture(meta.id, stage) ? 0 : kStatusDiskFull);
      return;
    case 0x90:
      SetStatus(m_store.WriteReservations(stage) ? 0 : kStatusDiskFull);
      return;
    case 0x92:
      if (!m_store.Find(b.name, meta)) return SetStatus(kStatusNotFound);
      SetStatus(m_store.WriteMarkers(meta.id, stage) ? 0 : kStatusDiskFull);
      return;
    default:
      SetStatus(0);
      return;
  }
}

void RecorderFirmware::StartSend(const Block& b) {
  RecordingMeta existing;
  std::int32_t s = 0;
  const bool replaces = m_store.Find(b.name, existing);
  if (!ValidTitle(b.name)) {
    s = kStatusBadName;
  } else if (replaces && existing.locked) {
    s = kStatusLocked;
  } else if (!replaces && m_store.Count() >= MaxRecordings()) {
    s = kStatusTooManyFiles;
  } else if (b.dword > FreeBytes() + (replaces ? existing.bytes : 0)) {
    s = kStatusDiskFull;
  }
  if (s != 0) return SetStatus(s);
  std::string path;
  if (!m_store.Begin(m_send_id, path) ||
      (m_send_fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC)) < 0) {
    m_store.Abandon(m_send_id);
    m_send_id.clear();
    return SetStatus(kStatusDiskFull);
  }
  m_mode = Mode::kSend;
  m_send_header = false;
  m_send_head.clear();
  m_send_head.reserve(256);
  m_send_expected = b.dword;
  m_send_received = 0;
  m_send_title = b.name;
  m_stage_block = b;
  SetStatus(kStatusBusy);
}

void RecorderFirmware::SendData(std::span<const std::uint8_t> data) {
  if (!m_send_header) {
    const std::size_t take = std::min(data.size(), 256 - m_send_head.size());
    m_send_head.insert(m_send_head.end(), data.begin(), data.begin() + static_cast<long>(take));
    if (m_send_head.size() < 256) return;
    // The rest of this transfer is the padding of the header's last packet.
    m_send_header = true;
    const M2tHeader h =
        M2tHeader::Decode(std::span<const std::uint8_t, 256>(m_send_head.data(), 256));
    const std::uint64_t count = h.TransferBytes(Firmware311());
    if (!h.FixedWordsValid() || (count & 0xFFFFFFFF) != m_stage_block.dword || count == 0) {
      AbandonTransfer();
      return SetStatus(kStatusBadRequest);
    }
    std::uint64_t replaced = 0;
    RecordingMeta existing;
    if (m_store.Find(m_send_title, existing)) replaced = existing.bytes;
    if (count > FreeBytes() + replaced) {
      AbandonTransfer();
      return SetStatus(kStatusDiskFull);
    }
    m_send_expected = count;
    // Keep the announced packets and drop the padding of the last 512-byte unit.
    const std::uint64_t packets = std::uint64_t{h.packets} * 188;
    m_send_keep = packets > 0 && packets <= count ? packets : count;
    m_send_still = h.still_flag;
    m_send_audio = h.audio_kbps;
    RecorderFaults f = Faults();
    if (f.status_at_block == 0) {
      EditFaults([](RecorderFaults& x) { x.status_at_block = -1; });
      AbandonTransfer();
      return SetStatus(f.status_value);
    }
    return;
  }
  const std::size_t take = static_cast<std::size_t>(
      std::min<std::uint64_t>(data.size(), m_send_expected - m_send_received));
  std::size_t done = 0;
  while (done < take) {
    const ssize_t n = ::write(m_send_fd, data.data() + done, take - done);
    if (n <= 0) {
      AbandonTransfer();
      return SetStatus(kStatusDiskFull);
    }
    done += static_cast<std::size_t>(n);
  }
  const std::uint64_t before = m_send_received;
  m_send_received += take;
  {
    std::lock_guard faults(m_fault_mutex);
    const int k = m_faults.status_at_block;
    if (k > 0 && before < std::uint64_t{kTransferBlock} * static_cast<unsigned>(k) &&
        m_send_received >= std::uint64_t{kTransferBlock} * static_cast<unsigned>(k) &&
        m_send_received < m_send_expected) {
      m_faults.status_at_block = -1;
      const std::int32_t value = m_faults.status_value;
      AbandonTransfer();
      return SetStatus(value);
    }
  }
  if (m_send_received >= m_send_expected) FinishSend();
}

void RecorderFirmware::FinishSend() {
  ::close(m_send_fd);
  m_send_fd = -1;
  RecordingMeta meta;
  meta.title = m_send_title;
  meta.recorded_at = LocalNow();
  meta.still_flag = m_send_still;
  meta.audio_kbps = m_send_audio;
  RecordingMeta replaced;
  const bool replaces = m_store.Find(m_send_title, replaced);
  std::string error;
  const std::string id = m_send_id;
  m_send_id.clear();
  m_mode = Mode::kIdle;
  if (!m_store.Commit(id, meta, error, m_send_keep)) {
    m_store.Abandon(id);
    return SetStatus(kStatusDiskFull);
  }
  // The new recording is in place; the one it replaces goes. A restart between the two keeps
  // the newer of two recordings with the same title.
  if (replaces) m_store.Delete(replaced.id);
  SetStatus(0);
}

// ---------------------------------------------------------------------------------------------
// Background work

void RecorderFirmware::WaitForWork() {
  {
    std::lock_guard lock(m_mutex);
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

template <typename F>
void RecorderFirmware::RunWork(Mode mode, F&& work) {
  m_mode = mode;
  SetStatus(kStatusBusy);
  m_work_start = Clock::now();
  m_worker = std::thread([this, work = std::forward<F>(work)]() mutable {
    const std::int32_t result = work();
    std::lock_guard lock(m_mutex);
    m_mode = Mode::kIdle;
    SetStatus(result);
  });
}

bool RecorderFirmware::Pace(std::uint64_t done, std::uint64_t total, double seconds_total,
                            bool report_progress) {
  const Clock::time_point start = m_work_start;
  if (report_progress && total > 0) {
    SetStatus(static_cast<std::int32_t>(2 + done * 998 / total));
  }
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  const auto due =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                  seconds_total * fraction / std::max(m_config.time_scale, 1e-3)));
  std::unique_lock lock(m_mutex);
  m_wake.wait_until(lock, due, [&] { return m_stop.load(); });
  return !m_stop.load();
}

void RecorderFirmware::PlayLoop(std::string title, std::uint32_t start) {
  (void)title;
  (void)start;
  auto last = Clock::now();
  std::unique_lock lock(m_mutex);
  while (!m_stop.load()) {
    m_wake.wait_for(lock, std::chrono::milliseconds(20), [&] { return m_stop.load(); });
    const auto now = Clock::now();
    const double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    m_play_position += dt * m_config.time_scale * m_play_speed;
    if (m_play_position < 0) {
      m_play_position = 0;
      m_play_speed = 1;
      m_play_speed_code = 1;
    }
    if (m_play_position >= m_play_duration) break;
    SetStatus(static_cast<std::int32_t>(m_play_position) + 1);
  }
  m_mode = Mode::kIdle;
  m_play_title.clear();
  SetStatus(0);
}

void RecorderFirmware::RecordLoop(std::string title, std::uint32_t seconds, std::uint8_t peak) {
  std::string id, path;
  std::int32_t result = 0;
  int fd = -1;
  if (!m_store.Begin(id, path) || (fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC)) < 0) {
    std::lock_guard lock(m_mutex);
    m_store.Abandon(id);
    m_mode = Mode::kIdle;
    SetStatus(kStatusDiskFull);
    return;
  }
  std::vector<std::uint8_t> chunk;
  chunk.reserve(1u << 20);
  const double rate = m_input_signal.BytesPerSecond();
  const std::uint64_t free_bytes = FreeBytes();
  std::uint64_t written = 0;
  const auto begin = Clock::now();
  for (;;) {
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return m_stop.load(); });
    }
    const double elapsed =
        std::chrono::duration<double>(Clock::now() - begin).count() * m_config.time_scale;
    const double until = seconds > 0 ? std::min<double>(elapsed, seconds) : elapsed;
    const auto target = static_cast<std::uint64_t>(until * rate) / kTsPacket;
    const std::uint64_t have = written / kTsPacket;
    if (target > have) {
      chunk.clear();
      m_input_signal.Produce(
          chunk, static_cast<std::size_t>(std::min<std::uint64_t>(target - have, 20000)));
      if (written + chunk.size() > free_bytes) {
        result = kStatusDiskFull;
        break;
      }
      if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
        result = kStatusDiskFull;
        break;
      }
      written += chunk.size();
    }
    {
      std::lock_guard lock(m_mutex);
      m_record_seconds = static_cast<std::uint32_t>(until);
    }
    if ((seconds > 0 && elapsed >= seconds && written / kTsPacket >= target) || m_stop.load())
      break;
  }
  ::close(fd);
  RecordingMeta meta;
  meta.title = title;
  meta.recorded_at = LocalNow();
  meta.peak_rate = peak;
  std::string error;
  std::lock_guard lock(m_mutex);
  // The recording ends where the last picture group of the input begins, so that it does not
  // end inside a picture.
  TsIndex index;
  std::uint64_t keep = written;
  if (index.ScanFile(path) && index.EntryPoints().size() > 1) {
    keep = index.EntryPoints().back().packet * kTsPacket;
  }
  if (written == 0 || !m_store.Commit(id, meta, error, keep)) {
    m_store.Abandon(id);
    if (result == 0 && written > 0) result = kStatusDiskFull;
  }
  m_mode = Mode::kIdle;
  SetStatus(result);
}

}  // namespace sim
