/*
 * Imports a recording file or a plain transport stream into a store, and puts a header in front of
 * a plain stream. An import first probes the source, settles the title and checks the room, so a
 * refused one leaves the store untouched. It then runs Begin, the copy, Commit and, where asked
 * for, WriteMarkers, in that order, tied together by the id from Begin. The wrapper scans the
 * stream with TsIndex, builds the header from the result and brings the finished file into place
 * by a rename.
 */
#include "recording_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "cp932.h"
#include "marker_table.h"
#include "recording_header.h"
#include "ts_index.h"

namespace sim {
namespace {

// Where a recording's stream lies in the file to import, and what its header says.
struct ImportSource {
  std::uint64_t m_offset = 0;  // the header's size, or 0 for a plain stream
  std::uint64_t m_keep = 0;    // stream bytes to take
  std::time_t m_modified = 0;  // the file's modification time
  RecordingMeta m_meta;        // still flag, audio rate and date from the header
};

// Reads the start of `path`: a recording file (a valid header) or a plain transport stream.
bool ProbeSource(const std::string& path, ImportSource& source, std::string& error) {
  struct stat st {};
  // Only a regular file is opened: opening a FIFO for reading could block until a writer turns up.
  const int fd = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                     ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC)
                     : -1;
  if (fd < 0) {
    error = "cannot read " + path;
    return false;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  source.m_modified = st.st_mtime;
  std::array<std::uint8_t, kRecordingHeaderSize> head{};
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  std::uint8_t probe[2] = {};
  // A plain stream must show the sync byte at offsets 0 and 188, so a file of one single packet
  // does not pass.
  const bool plain = ::pread(fd, probe, 1, 0) == 1 && probe[0] == 0x47 &&
                     ::pread(fd, probe + 1, 1, 188) == 1 && probe[1] == 0x47;
  ::close(fd);
  const RecordingHeader header = RecordingHeader::Decode(head);
  // The header is tried before the plain stream and must have been read in full: head starts
  // zeroed, so a shorter file would be judged on filler.
  if (got == static_cast<ssize_t>(head.size()) && header.ValidForFileSize(size)) {
    source.m_offset = kRecordingHeaderSize;
    source.m_meta.m_stillFlag = header.m_stillFlag;
    source.m_meta.m_audioKbps = header.m_audioKbps;
    source.m_meta.m_recordedAt = header.m_created;
  } else if (!plain) {
    error = path + " is neither a recording (.m2t) nor a transport stream";
    return false;
  }
  source.m_keep = size - source.m_offset;
  // The packet count trims what follows the last packet: 1000 packets announce 188,000 bytes, so
  // of 188,416 bytes behind the header the last 416 are left out. A count of 0, or one larger than
  // the file, is ignored. For a plain stream the decoded words are stream bytes, hence the test of
  // m_offset.
  const std::uint64_t announced = std::uint64_t{header.m_packets} * 188;
  if (source.m_offset > 0 && announced <= source.m_keep && header.m_packets > 0)
    source.m_keep = announced;
  return true;
}

// The CP932 title of an import: given as is, given as UTF-8, or the file name's.
bool ImportTitle(const ImportOptions& options, std::string& title, std::string& error) {
  title = options.m_titleCp932;
  if (title.empty()) {
    std::string utf8 = options.m_titleUtf8;
    // The stem drops the folder and the last extension: "/tv/News.ts" gives "News".
    if (utf8.empty()) utf8 = std::filesystem::path(options.m_path).stem().string();
    if (!Utf8ToCp932(utf8, title)) {
      error = "the title \"" + utf8 + "\" cannot be written in CP932";
      return false;
    }
  }
  // Checked for all three origins, since a title given in CP932 skips the conversion above.
  if (!IsValidRecordingTitle(title)) {
    error = "the title is not a valid recorder title (1 to 32 CP932 bytes)";
    return false;
  }
  return true;
}

// Whether `store` takes a recording of `bytes` titled `title`.
bool CheckRoom(const RecorderStore& store, const std::string& title, std::uint64_t bytes,
               std::uint64_t disk_size, std::size_t max_recordings, std::string& error) {
  RecordingMeta existing;
  if (store.Find(title, existing)) {
    error = "a recording titled \"" + Cp932ToUtf8(title) + "\" exists already";
  } else if (store.Count() >= max_recordings) {
    error = "the recorder holds the most recordings it can";
  } else if (bytes > store.FreeBytes(disk_size)) {
    error = "the recorder's disk is full";
  } else {
    return true;
  }
  return false;
}

}  // namespace

// The limit counts bytes, so 16 double-byte characters fill a title. The cast matters where char
// is signed: without it bytes from 0x80 up would be negative and count as control characters.
bool IsValidRecordingTitle(const std::string& title) {
  if (title.empty() || title.size() > 32 || !IsValidCp932(title)) return false;
  return std::none_of(title.begin(), title.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::uint32_t RecorderTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is the zone's distance from UTC in seconds, daylight saving included; nine hours
  // east adds 32,400.
  return static_cast<std::uint32_t>(now + local.tm_gmtoff);
}

bool ParseRecorderTime(const std::string& text, std::uint32_t& value) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // Filled only when a character follows the seconds. That makes n 7, which the range below
  // refuses.
  char tail = 0;
  // Only a text shaped like a date goes through the field scan; a number of seconds does not.
  const bool dated = text.size() >= 8 && text.size() <= 19 && text.find('-') == 4;
  const int n = dated ? std::sscanf(text.c_str(), "%4d-%2d-%2d%*[ T]%2d:%2d:%2d%c", &y, &mo, &d, &h,
                                    &mi, &s, &tail)
                      : 0;
  if (n >= 3 && n <= 6 && y >= 1970 && y <= 2099 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 &&
      h >= 0 && h < 24 && mi >= 0 && mi < 60 && s >= 0 && s < 60) {
    // Local wall-clock fields counted as seconds since 1970 without a time-zone conversion.
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // timegm takes the fields as UTC, so no zone offset enters: "1970-01-02 01:00" gives 86,400 +
    // 3,600 = 90,000 on a machine in any zone.
    value = static_cast<std::uint32_t>(timegm(&t));
    return true;
  }
  char* end = nullptr;
  const unsigned long long seconds = std::strtoull(text.c_str(), &end, 10);
  if (!text.empty() && end && *end == 0 && seconds <= 0xFFFFFFFFull) {
    value = static_cast<std::uint32_t>(seconds);
    return true;
  }
  return false;
}

bool ImportRecording(RecorderStore& store, const ImportOptions& options, std::uint64_t disk_size,
                     std::size_t max_recordings, std::string& error) {
  ImportSource source;
  std::string title;
  if (!ProbeSource(options.m_path, source, error) || !ImportTitle(options, title, error) ||
      !CheckRoom(store, title, source.m_keep, disk_size, max_recordings, error)) {
    return false;
  }
  RecordingMeta meta = source.m_meta;
  // The date comes from the options, else from the header, else from the file's modification time;
  // 0 stands for no date at each step.
  if (options.m_recordedAt != 0) meta.m_recordedAt = options.m_recordedAt;
  if (meta.m_recordedAt == 0) {
    std::tm local{};
    localtime_r(&source.m_modified, &local);
    meta.m_recordedAt = static_cast<std::uint32_t>(source.m_modified + local.tm_gmtoff);
  }
  meta.m_title = title;
  meta.m_locked = options.m_locked;
  meta.m_copyProtected = options.m_copyProtected;

  std::string id, stream;
  if (!store.Begin(id, stream) ||
      !CopyFileRange(options.m_path, source.m_offset, source.m_keep, stream, false)) {
    store.Abandon(id);
    error = "cannot write the recording into the store";
    return false;
  }
  if (!store.Commit(id, meta, error)) {
    store.Abandon(id);
    return false;
  }
  if (!options.m_markerSeconds.empty()) {
    // Markers past the end of the stream as scanned go to its end.
    RecordingMeta stored;
    store.Find(title, stored);
    std::vector<std::uint32_t> units;
    for (const std::uint32_t seconds : options.m_markerSeconds) {
      // With a stored duration of 100 seconds, markers at 30, 95 and 140 become 30, 95 and 100.
      units.push_back(SecondsToUnits(std::min(seconds, stored.m_duration)));
    }
    if (!store.WriteMarkers(id, MarkerTable(units))) {
      error = "cannot write the marker table";
      return false;
    }
  }
  return true;
}

bool WrapTransportStream(const std::string& ts_path, const std::string& m2t_path,
                         std::uint32_t created, std::string& error) {
  TsIndex index;
  if (!index.ScanFile(ts_path) || index.Packets() == 0) {
    error = "cannot read the transport stream " + ts_path;
    return false;
  }
  // Whole packets only: a stream of 1000 packets and 50 stray bytes is written as 188,000 bytes,
  // in step with the header's packet count.
  const std::uint64_t bytes = index.Packets() * kTsPacket;
  const RecordingHeader header =
      RecordingHeader::For(bytes, index.Packets(), index.DurationSeconds(), index.AverageMbps(),
                           index.AudioKbps(), created);
  const auto encoded = header.Encode();
  // The temporary file sits beside the target, so the rename stays within one file system and
  // replaces an older file in one step. Until then m2t_path is untouched.
  const std::string temp = m2t_path + ".tmp";
  if (!WriteFileAtomically(temp, encoded.data(), encoded.size()) ||
      !CopyFileRange(ts_path, 0, bytes, temp, true) ||
      ::rename(temp.c_str(), m2t_path.c_str()) != 0) {
    ::unlink(temp.c_str());
    error = "cannot write " + m2t_path;
    return false;
  }
  return true;
}

}  // namespace sim
