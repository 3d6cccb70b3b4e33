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
#include "m2t_header.h"
#include "ts_index.h"

namespace sim {
namespace {

// Copies `length` bytes of `from` starting at `offset` to the new file `to`.
bool CopyBytes(const std::string& from, std::uint64_t offset, std::uint64_t length,
               const std::string& to, bool append) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out =
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::vector<std::uint8_t> buffer(1 << 20);
  bool ok = true;
  std::uint64_t done = 0;
  while (ok && done < length) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
    const ssize_t n = ::pread(in, buffer.data(), want, static_cast<off_t>(offset + done));
    if (n <= 0) {
      ok = false;
      break;
    }
    ok = ::write(out, buffer.data(), static_cast<std::size_t>(n)) == n;
    done += static_cast<std::uint64_t>(n);
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  return ok;
}

}  // namespace

bool IsValidRecordingTitle(const std::string& title) {
  if (title.empty() || title.size() > 32 || !IsValidCp932(title)) return false;
  return std::none_of(title.begin(), title.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::uint32_t RecorderTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<std::uint32_t>(now + local.tm_gmtoff);
}

bool ParseRecorderTime(const std::string& text, std::uint32_t& value) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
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
  struct stat st {};
  if (::stat(options.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "cannot read " + options.path;
    return false;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::array<std::uint8_t, kM2tHeaderSize> head{};
  const int fd = ::open(options.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + options.path;
    return false;
  }
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  std::uint8_t probe[3] = {};
  const bool plain = ::pread(fd, probe, 1, 0) == 1 && probe[0] == 0x47 &&
                     ::pread(fd, probe + 1, 1, 188) == 1 && probe[1] == 0x47;
  ::close(fd);
  std::uint64_t offset = 0;
  RecordingMeta meta;
  const M2tHeader header = M2tHeader::Decode(head);
  if (got == static_cast<ssize_t>(head.size()) && header.ValidForFileSize(size)) {
    offset = kM2tHeaderSize;
    meta.still_flag = header.still_flag;
    meta.audio_kbps = header.audio_kbps;
    meta.recorded_at = header.created;
  } else if (!plain) {
    error = options.path + " is neither a recording (.m2t) nor a transport stream";
    return false;
  }
  std::uint64_t keep = size - offset;
  if (offset > 0 && std::uint64_t{header.packets} * 188 <= keep && header.packets > 0) {
    keep = std::uint64_t{header.packets} * 188;
  }

  std::string title = options.title_cp932;
  if (title.empty()) {
    std::string utf8 = options.title_utf8;
    if (utf8.empty()) utf8 = std::filesystem::path(options.path).stem().string();
    if (!Utf8ToCp932(utf8, title)) {
      error = "the title \"" + utf8 + "\" cannot be written in CP932";
      return false;
    }
  }
  if (!IsValidRecordingTitle(title)) {
    error = "the title is not a valid recorder title (1 to 32 CP932 bytes)";
    return false;
  }
  RecordingMeta existing;
  if (store.Find(title, existing)) {
    error = "a recording titled \"" + Cp932ToUtf8(title) + "\" exists already";
    return false;
  }
  if (store.Count() >= max_recordings) {
    error = "the recorder holds the most recordings it can";
    return false;
  }
  if (store.UsedBytes() + keep > disk_size) {
    error = "the recorder's disk is full";
    return false;
  }
  if (options.recorded_at != 0) meta.recorded_at = options.recorded_at;
  if (meta.recorded_at == 0) {
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    meta.recorded_at = static_cast<std::uint32_t>(st.st_mtime + local.tm_gmtoff);
  }
  meta.title = title;
  meta.locked = options.locked;
  meta.copy_protected = options.copy_protected;

  std::string id, stream;
  if (!store.Begin(id, stream) || !CopyBytes(options.path, offset, keep, stream, false)) {
    store.Abandon(id);
    error = "cannot write the recording into the store";
    return false;
  }
  if (!store.Commit(id, meta, error)) {
    store.Abandon(id);
    return false;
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
  const std::uint64_t bytes = index.Packets() * kTsPacket;
  const M2tHeader header = M2tHeader::For(bytes, index.Packets(), index.DurationSeconds(),
                                          index.AverageMbps(), index.AudioKbps(), created);
  const auto encoded = header.Encode();
  const std::string temp = m2t_path + ".tmp";
  if (!WriteFileAtomically(temp, encoded.data(), encoded.size()) ||
      !CopyBytes(ts_path, 0, bytes, temp, true) || ::rename(temp.c_str(), m2t_path.c_str()) != 0) {
    ::unlink(temp.c_str());
    error = "cannot write " + m2t_path;
    return false;
  }
  return true;
}

}  // namespace sim
