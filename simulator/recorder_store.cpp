/*
 * Keeps recordings as one folder each, holding the stream, its metadata, a marker table and
 * perhaps a picture, and mirrors the catalogue in memory. Open locks the store folder and repairs
 * what an interrupted run left before the catalogue is used. New recordings are built in a
 * temporary folder and appear through a rename in Commit or Copy. Changes to an existing stream
 * hinge on its metadata, whose byte count says how much of the stream is valid; joins and splits
 * add a journal because they touch two recordings. m_mutex guards the catalogue and index cache
 * but not the disk work, so two changes must not run on one recording at once.
 */
#include "recorder_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace sim {
namespace fs = std::filesystem;

namespace {

constexpr const char* kStream = "stream.ts";
constexpr const char* kMeta = "meta";
constexpr const char* kMarkers = "markers";
constexpr const char* kPicture = "picture";
// Lies in the store folder itself, so there is one journal and at most one join or split at a
// time.
constexpr const char* kJournal = ".journal";

// Titles are written in hex because LoadMeta splits the metadata at white space: "A b" becomes
// 412062, a single word.
std::string Hex(const std::string& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Odd lengths fail with `out` untouched; when a later pair fails, `out` holds the bytes decoded
// before it.
bool Unhex(const std::string& text, std::string& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) return false;
    out += static_cast<char>(value);
  }
  return true;
}

// A missing file and an empty one both give 0, and `exists` tells them apart. Several callers use
// it only for that and ignore the size.
std::uint64_t FileSize(const std::string& path, bool& exists) {
  struct stat st {};
  exists = ::stat(path.c_str(), &st) == 0;
  return exists ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Takes r000012 but not "r" or .damaged-r000012. Names read from the journal go through this too,
// so they cannot contain a slash and lead a removal out of the store folder.
bool IsRecordingFolder(const std::string& name) {
  if (name.size() < 2 || name[0] != 'r') return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The names are gathered before any is handled, since Recover renames and removes entries as it
// goes. The ids are zero-padded, so among names of equal width text order is creation order, which
// DropOlderDuplicates relies on. A folder that cannot be opened gives an empty list.
std::vector<std::string> SortedNames(const std::string& dir) {
  std::error_code ec;
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The counts of a stream from its scan.
void TakeCounts(RecordingMeta& meta, const TsIndex& index) {
  meta.m_packets = index.Packets();
  meta.m_duration = index.DurationSeconds();
  meta.m_bitRate = index.AverageMbps();
}

RecordingMeta JoinedMeta(const RecordingMeta& first, const RecordingMeta& second) {
  // Title, lock, date and picture flag are the first recording's; only the fields set below
  // change.
  RecordingMeta joined = first;
  joined.m_bytes = first.m_bytes + second.m_bytes;
  joined.m_packets = first.m_packets + second.m_packets;
  joined.m_duration = first.m_duration + second.m_duration;
  // Recomputed from the totals, since averaging two rates would ignore their lengths: 30,000,000
  // bytes over 10 seconds give 24 Mbit/s. A zero duration keeps the first's rate to avoid dividing
  // by zero.
  joined.m_bitRate =
      joined.m_duration == 0
          ? first.m_bitRate
          : static_cast<std::uint32_t>(joined.m_bytes * 8 / joined.m_duration / 1000000);
  joined.m_peakRate = std::max(first.m_peakRate, second.m_peakRate);
  return joined;
}

// One line of the "meta" file: a number field of RecordingMeta, in the order they are written.
struct MetaField {
  const char* m_key;
  // Exactly one of the three pointers is set in a row. FieldValue and SetField test the first two
  // and then use m_flag unchecked, so a row with none would go through a null member pointer.
  std::uint64_t RecordingMeta::*m_wide = nullptr;
  std::uint32_t RecordingMeta::*m_word = nullptr;
  bool RecordingMeta::*m_flag = nullptr;
};

// The keys are the file format: after a rename, the value in existing files is no longer found. A
// new row is harmless to old files, which just leave that field at what the caller's RecordingMeta
// held.
constexpr MetaField kMetaFields[] = {
    {"bytes", &RecordingMeta::m_bytes},
    {"packets", &RecordingMeta::m_packets},
    {"duration", nullptr, &RecordingMeta::m_duration},
    {"bit_rate", nullptr, &RecordingMeta::m_bitRate},
    {"peak_rate", nullptr, &RecordingMeta::m_peakRate},
    {"audio_kbps", nullptr, &RecordingMeta::m_audioKbps},
    {"still_flag", nullptr, &RecordingMeta::m_stillFlag},
    {"recorded_at", nullptr, &RecordingMeta::m_recordedAt},
    {"value_a", nullptr, &RecordingMeta::m_valueA},
    {"value_b", nullptr, &RecordingMeta::m_valueB},
    {"locked", nullptr, nullptr, &RecordingMeta::m_locked},
    {"copy_protected", nullptr, nullptr, &RecordingMeta::m_copyProtected},
};

std::uint64_t FieldValue(const MetaField& f, const RecordingMeta& m) {
  if (f.m_wide) return m.*f.m_wide;
  if (f.m_word) return m.*f.m_word;
  return m.*f.m_flag ? 1 : 0;
}

void SetField(const MetaField& f, RecordingMeta& m, std::uint64_t n) {
  if (f.m_wide) {
    m.*f.m_wide = n;
  } else if (f.m_word) {
    m.*f.m_word = static_cast<std::uint32_t>(n);
  } else {
    m.*f.m_flag = n != 0;
  }
}

}  // namespace

// write may take fewer bytes than asked, so the rest is offered again. A return of 0 counts as
// failure, or the loop could spin for ever.
bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t length) {
  for (std::size_t done = 0; done < length;) {
    const ssize_t n = ::write(fd, bytes + done, length - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The bytes go to a neighbour file that then takes the name, so a reader finds the old contents or
// the new, not a mixture. The temporary name is fixed per path: two writers of one path must not
// overlap. One left by a killed process is removed when the store opens.
bool WriteFileAtomically(const std::string& path, const void* bytes, std::size_t length) {
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  if (!WriteAll(fd, static_cast<const std::uint8_t*>(bytes), length)) {
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  // close comes first because some write errors show only there, and the old file must not be
  // replaced after one.
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// A file longer than `max_bytes` is refused, not cut; one of exactly that size is accepted. On
// failure `bytes` may hold the part read so far.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes,
                   std::size_t max_bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::uint8_t buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return ok;
}

// Appends to `to` or replaces it. After each piece, up to 1 MiB, `progress` gets the bytes done
// and can end the copy by returning false. Whatever was written by then stays, so the caller must
// undo or discard it.
bool CopyFileRange(const std::string& from, std::uint64_t offset, std::uint64_t length,
                   const std::string& to, bool append, const StoreProgress& progress) {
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
  for (std::uint64_t done = 0; ok && done < length;) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
    const ssize_t n = ::pread(in, buffer.data(), want, static_cast<off_t>(offset + done));
    // The end of the source before `length` bytes counts as failure: the metadata promised more
    // than the file holds.
    ok = n > 0 && WriteAll(out, buffer.data(), static_cast<std::size_t>(n));
    if (ok) done += static_cast<std::uint64_t>(n);
    if (ok && progress && !progress(done, length)) ok = false;
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  return ok;
}

RecorderStore::~RecorderStore() {
  // Closing the descriptor releases the lock, so another recorder can then open the store.
  if (m_lockFd >= 0) ::close(m_lockFd);
}

std::vector<std::uint8_t> RecorderStore::ClearedMarkers() {
  // A cleared table is built from the single position 0, not from an empty list.
  return MarkerTable({0});
}

bool RecorderStore::Open(const std::string& dir, std::string& error) {
  // Held through Recover, so nothing called there may lock m_mutex again, as Find and MetaOf do. A
  // store that is already open returns true without looking at `dir`.
  std::lock_guard lock(m_mutex);
  if (m_open) return true;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) {
    error = "cannot use the store folder " + dir;
    return false;
  }
  // One recorder per store: the lock goes with the process, so a killed one leaves none behind.
  const int fd = ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // LOCK_NB makes a second recorder fail at once instead of waiting for the first to end.
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) ::close(fd);
    error = "the store " + dir + " is in use by another recorder";
    return false;
  }
  m_lockFd = fd;
  m_dir = dir;
  // Only after the lock is held: recovery deletes temporary folders, which another running
  // recorder could be filling.
  Recover();
  m_open = true;
  return true;
}

bool RecorderStore::IsOpen() const {
  std::lock_guard lock(m_mutex);
  return m_open;
}

// ---------------------------------------------------------------------------------------------
// Opening

void RecorderStore::Recover() {
  // Must come before the folders are loaded, since it may remove one of them, which would
  // otherwise be listed in the catalogue without its files.
  RollJournal();
  ::unlink((m_dir + "/" + std::string(kReservationFileName) + ".tmp").c_str());
  for (const std::string& name : SortedNames(m_dir)) {
    // Temporary folders are recordings that were not committed; .del- folders are deletions whose
    // removal was cut short.
    if (name.rfind(".tmp-", 0) == 0 || name.rfind(".del-", 0) == 0) {
      std::error_code ec;
      fs::remove_all(m_dir + "/" + name, ec);
    } else if (IsRecordingFolder(name)) {
      LoadRecording(name);
    }
  }
  DropOlderDuplicates();
}

// An interrupted join or split: its journal says which way to go.
void RecorderStore::RollJournal() {
  std::vector<std::uint8_t> journal;
  // With no journal there was no join or split to settle. One that does not parse changes no
  // recording and is just removed below.
  if (!ReadWholeFile(m_dir + "/" + kJournal, journal, 4096)) return;
  std::istringstream in(std::string(journal.begin(), journal.end()));
  std::string op, a, b;
  std::uint64_t original = 0;
  if (in >> op >> a >> b >> original && IsRecordingFolder(a) && IsRecordingFolder(b)) {
    RecordingMeta meta;
    // The byte count tells whether the commit point was passed. A join of 1000 and 500 bytes
    // journals 1000: metadata still at 1000 means not committed and both stay, 1500 means
    // committed and the second goes. For a split of 1000 at 400, 400 means committed and 1000
    // drops the new part.
    const bool committed = LoadMeta(PathOf(a), meta) && meta.m_bytes != original;
    std::error_code ec;
    if (op == "join" && committed) fs::remove_all(PathOf(b), ec);    // forward: drop the second
    if (op == "split" && !committed) fs::remove_all(PathOf(b), ec);  // back: drop the part
    // The first's stream is cut back to its metadata when it is loaded, in either case.
  }
  RemoveJournal();
}

void RecorderStore::LoadRecording(const std::string& name) {
  const std::string path = m_dir + "/" + name;
  // Done before the checks, so the number of a damaged folder is not given out again in this run.
  // r000041 raises m_next to at least 42.
  m_next = std::max<std::uint64_t>(m_next, std::strtoull(name.c_str() + 1, nullptr, 10) + 1);
  for (const char* f : {kMeta, kMarkers, kPicture}) ::unlink((path + "/" + f + ".tmp").c_str());
  RecordingMeta meta;
  bool exists = false;
  // A stream shorter than its metadata has lost bytes and is set aside as damaged. A longer one is
  // what an interrupted join, split or truncation leaves, and is cut back below.
  const std::uint64_t size = FileSize(path + "/" + kStream, exists);
  if (!LoadMeta(path, meta) || !exists || size < meta.m_bytes) {
    // Not a recording this recorder finished: keep it out of the catalogue, but do not
    // destroy bytes that someone may want to look at.
    std::error_code ec;
    fs::rename(path, m_dir + "/.damaged-" + name, ec);
    return;
  }
  if (size > meta.m_bytes &&
      ::truncate((path + "/" + kStream).c_str(), static_cast<off_t>(meta.m_bytes)) != 0) {
    // The recording stays on disk but out of the catalogue for this run; the next opening tries
    // the cut again.
    return;
  }
  // The id and the picture flag are not in the metadata file: they come from the folder's name and
  // from whether the picture file is there.
  meta.m_id = name;
  bool picture = false;
  FileSize(path + "/" + kPicture, picture);
  meta.m_hasPicture = picture;
  m_recordings.push_back(meta);
}

// A send that replaced a recording and was stopped before the old one went: the newer of two
// recordings with the same title stays.
void RecorderStore::DropOlderDuplicates() {
  std::map<std::string, std::size_t> newest;
  // Later entries overwrite earlier ones. With the same title in r000004 and r000009, the map ends
  // at the index of r000009, and r000004 is removed.
  for (std::size_t i = 0; i < m_recordings.size(); ++i) newest[m_recordings[i].m_title] = i;
  std::vector<RecordingMeta> kept;
  for (std::size_t i = 0; i < m_recordings.size(); ++i) {
    if (newest[m_recordings[i].m_title] == i) {
      kept.push_back(m_recordings[i]);
    } else {
      std::error_code ec;
      fs::remove_all(PathOf(m_recordings[i].m_id), ec);
    }
  }
  m_recordings = std::move(kept);
}

// ---------------------------------------------------------------------------------------------
// The catalogue

std::vector<RecordingMeta> RecorderStore::List() const {
  std::lock_guard lock(m_mutex);
  // Returned as a copy, so the caller can go through it without the lock while recordings come and
  // go.
  return m_recordings;
}

bool RecorderStore::Find(const std::string& title, RecordingMeta& meta) const {
  return FindBy(&RecordingMeta::m_title, title, meta);
}

bool RecorderStore::MetaOf(const std::string& id, RecordingMeta& meta) const {
  return FindBy(&RecordingMeta::m_id, id, meta);
}

// Takes m_mutex itself, so the caller must not hold it. The comparison is byte for byte, and
// `meta` is left alone when nothing matches.
bool RecorderStore::FindBy(std::string RecordingMeta::*field, const std::string& value,
                           RecordingMeta& meta) const {
  std::lock_guard lock(m_mutex);
  for (const RecordingMeta& m : m_recordings) {
    if (m.*field == value) {
      meta = m;
      return true;
    }
  }
  return false;
}

std::size_t RecorderStore::Count() const {
  std::lock_guard lock(m_mutex);
  return m_recordings.size();
}

std::uint64_t RecorderStore::UsedBytes() const {
  std::lock_guard lock(m_mutex);
  std::uint64_t used = 0;
  // Counts stream bytes by the metadata; marker tables and pictures are left out.
  for (const RecordingMeta& m : m_recordings) used += m.m_bytes;
  return used;
}

std::uint64_t RecorderStore::FreeBytes(std::uint64_t disk_size) const {
  const std::uint64_t used = UsedBytes();
  // The subtraction is unsigned and would wrap to a huge value once the store holds more than the
  // modelled disk.
  const std::uint64_t left = used >= disk_size ? 0 : disk_size - used;
  // The disk it models can never hold more than the file system under it has room for; when
  // that cannot be told (the folder is gone), nothing can be written either.
  struct statvfs fs {};
  if (::statvfs(m_dir.c_str(), &fs) != 0) return 0;
  // With 400 GB left on the modelled disk but 50 GB on the real one, the answer is 50 GB.
  return std::min<std::uint64_t>(left, std::uint64_t{fs.f_bavail} * fs.f_frsize);
}

std::string RecorderStore::StreamPath(const std::string& id) const {
  return PathOf(id) + "/" + kStream;
}

// The scan reads the whole stream, so it runs without the lock. Two callers may both scan the same
// recording; the later result replaces the earlier in the cache. The shared pointer keeps an index
// alive for its holder after Replace or Forget drops it.
std::shared_ptr<const TsIndex> RecorderStore::Index(const std::string& id) {
  {
    std::lock_guard lock(m_mutex);
    auto it = m_indexes.find(id);
    if (it != m_indexes.end()) return it->second;
  }
  auto index = std::make_shared<TsIndex>();
  index->ScanFile(StreamPath(id));
  std::lock_guard lock(m_mutex);
  m_indexes[id] = index;
  return index;
}

// Changes memory only; callers write the disk first. `stream_changed` drops the cached index,
// which describes the old bytes, and the next Index call scans afresh.
void RecorderStore::Replace(const RecordingMeta& meta, bool stream_changed) {
  std::lock_guard lock(m_mutex);
  for (RecordingMeta& m : m_recordings) {
    if (m.m_id == meta.m_id) m = meta;
  }
  if (stream_changed) m_indexes.erase(meta.m_id);
}

void RecorderStore::Forget(const std::string& id) {
  std::lock_guard lock(m_mutex);
  m_recordings.erase(std::remove_if(m_recordings.begin(), m_recordings.end(),
                                    [&](const RecordingMeta& m) { return m.m_id == id; }),
                     m_recordings.end());
  m_indexes.erase(id);
}

// ---------------------------------------------------------------------------------------------
// New recordings

std::string RecorderStore::NewId() {
  // Call with m_mutex held, as m_next is raised here. 42 gives r000042, and numbers above 999999
  // just make a longer name.
  char name[32];
  std::snprintf(name, sizeof name, "r%06" PRIu64, m_next++);
  return name;
}

// Makes the temporary folder with an empty stream for the caller to fill. Commit or Abandon must
// follow. The number is used up even when this fails.
bool RecorderStore::Begin(std::string& id, std::string& stream_path) {
  {
    std::lock_guard lock(m_mutex);
    id = NewId();
  }
  const std::string temp = TempPathOf(id);
  std::error_code ec;
  // create_directory returns false for a folder that already exists, so a leftover would make this
  // fail.
  fs::remove_all(temp, ec);
  if (!fs::create_directory(temp, ec)) return false;
  stream_path = temp + "/" + kStream;
  const int fd = ::open(stream_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool RecorderStore::CutStream(const std::string& stream, std::uint64_t keep_bytes,
                              std::uint64_t& size, std::string& error) {
  bool exists = false;
  size = FileSize(stream, exists);
  if (!exists) {
    error = "the recording's stream is missing";
    return false;
  }
  // Only shortens: truncate would fill a longer length with zeros. A 1000-byte stream with
  // `keep_bytes` 940 ends at 940; with 2000 it stays at 1000.
  if (size <= keep_bytes) return true;
  if (::truncate(stream.c_str(), static_cast<off_t>(keep_bytes)) != 0) {
    error = "cannot cut the stream";
    return false;
  }
  size = keep_bytes;
  return true;
}

// Completes everything in the temporary folder, then publishes it with one rename. Byte count,
// packets, duration and bit rate are taken from the stream, whatever `meta` held. On failure the
// temporary folder is left, and the caller has to abandon it.
bool RecorderStore::Commit(const std::string& id, RecordingMeta meta, std::string& error,
                           std::uint64_t keep_bytes) {
  const std::string temp = TempPathOf(id);
  const std::string stream = temp + "/" + kStream;
  std::uint64_t size = 0;
  if (!CutStream(stream, keep_bytes, size, error)) return false;
  auto index = std::make_shared<TsIndex>();
  if (!index->ScanFile(stream)) {
    error = "cannot read the stream";
    return false;
  }
  meta.m_id = id;
  meta.m_bytes = size;
  TakeCounts(meta, *index);
  // A peak is stored only when the caller gave none and it lies clearly above the average: with an
  // average of 17, a peak of 18 is left at 0 and 19 is stored.
  if (meta.m_peakRate == 0 && index->PeakMbps() > meta.m_bitRate + 1) {
    meta.m_peakRate = index->PeakMbps();
  }
  if (meta.m_audioKbps == 0) meta.m_audioKbps = index->AudioKbps();
  bool markers = false;
  // A table already put in the folder is kept; MakeSplitPart writes the second part's markers this
  // way.
  FileSize(temp + "/" + kMarkers, markers);
  const std::vector<std::uint8_t> cleared = ClearedMarkers();
  if (!markers && !WriteFileAtomically(temp + "/" + kMarkers, cleared.data(), cleared.size())) {
    error = "cannot write the marker table";
    return false;
  }
  FileSize(temp + "/" + kPicture, meta.m_hasPicture);
  if (!WriteMeta(temp, meta) || ::rename(temp.c_str(), PathOf(id).c_str()) != 0) {
    error = "cannot write the recording's metadata";
    return false;
  }
  // Listed only after the rename, so that a reader who finds the recording also finds its files.
  // The index from the scan above is kept to save another.
  std::lock_guard lock(m_mutex);
  m_recordings.push_back(meta);
  m_indexes[id] = index;
  return true;
}

void RecorderStore::Abandon(const std::string& id) {
  std::error_code ec;
  // Touches only the temporary folder. A committed recording has left it, and removing that takes
  // Delete.
  fs::remove_all(TempPathOf(id), ec);
}

// ---------------------------------------------------------------------------------------------
// Changes

bool RecorderStore::Delete(const std::string& id) {
  // The rename is what deletes: after it the folder is no longer loaded, and a removal cut short
  // is finished by Recover. If the rename fails, nothing has changed.
  const std::string trash = m_dir + "/.del-" + id;
  if (::rename(PathOf(id).c_str(), trash.c_str()) != 0) return false;
  Forget(id);
  std::error_code ec;
  fs::remove_all(trash, ec);
  return true;
}

bool RecorderStore::UpdateMeta(const RecordingMeta& meta) {
  // Disk before memory, so a failed write leaves the catalogue in step with the file. The cached
  // index stays, since the stream is the same.
  if (!WriteMeta(PathOf(meta.m_id), meta)) return false;
  Replace(meta);
  return true;
}

bool RecorderStore::Truncate(const std::string& id, std::uint64_t offset) {
  RecordingMeta meta;
  if (!MetaOf(id, meta)) return false;
  // Cutting at or past the end is a success that changes nothing.
  if (offset >= meta.m_bytes) return true;
  TsIndex part;
  // Scans just the bytes that stay, to get the packets, duration and rate of the shortened stream.
  if (!part.ScanFile(StreamPath(id), 0, offset)) return false;
  const std::uint32_t old_duration = meta.m_duration;
  meta.m_bytes = offset;
  TakeCounts(meta, part);
  // Metadata first: a stream longer than its metadata is cut back when the store opens.
  if (!WriteMeta(PathOf(id), meta)) return false;
  // The cached index still covers the bytes about to go, so it is dropped along with the old
  // metadata.
  Replace(meta, true);
  ::truncate(StreamPath(id).c_str(), static_cast<off_t>(offset));
  std::vector<std::uint8_t> block;
  if (ReadMarkers(id, block) && old_duration > meta.m_duration) {
    std::vector<std::uint32_t> kept;
    for (std::uint32_t u : MarkerPositions(block)) {
      // A marker at the new end or later points at nothing: with 60 seconds left, one at 59 stays
      // and one at 60 goes.
      if (UnitsToSeconds(u) < meta.m_duration) kept.push_back(u);
    }
    WriteMarkers(id, MarkerTable(kept));
  }
  return true;
}

// Bypasses Commit because the counts are the source's and need no scan; Index scans the copy when
// first asked. The new title is not checked here, so the caller must know it to be valid and free.
bool RecorderStore::Copy(const std::string& id, const std::string& new_title,
                         const StoreProgress& progress) {
  RecordingMeta meta;
  if (!MetaOf(id, meta)) return false;
  std::string new_id, stream;
  if (!Begin(new_id, stream)) return false;
  const std::string temp = TempPathOf(new_id);
  bool ok = CopyFileRange(StreamPath(id), 0, meta.m_bytes, stream, false, progress);
  std::vector<std::uint8_t> bytes;
  if (ok && ReadMarkers(id, bytes)) {
    ok = WriteFileAtomically(temp + "/" + kMarkers, bytes.data(), bytes.size());
  }
  if (ok && meta.m_hasPicture && ReadPicture(id, bytes)) {
    ok = WriteFileAtomically(temp + "/" + kPicture, bytes.data(), bytes.size());
  }
  meta.m_title = new_title;
  // The lock belongs to the source; the copy starts unlocked.
  meta.m_locked = false;
  meta.m_id = new_id;
  if (ok) ok = WriteMeta(temp, meta) && ::rename(temp.c_str(), PathOf(new_id).c_str()) == 0;
  if (!ok) {
    Abandon(new_id);
    return false;
  }
  std::lock_guard lock(m_mutex);
  m_recordings.push_back(meta);
  return true;
}

// Gives a line such as "join r000003 r000007 1000", where the number is the first recording's size
// before the change; RollJournal compares the metadata with it.
bool RecorderStore::WriteJournal(const std::string& op, const std::string& first,
                                 const std::string& second, std::uint64_t original_bytes) {
  const std::string journal =
      op + " " + first + " " + second + " " + std::to_string(original_bytes) + "\n";
  return WriteFileAtomically(m_dir + "/" + kJournal, journal.data(), journal.size());
}

void RecorderStore::RemoveJournal() {
  ::unlink((m_dir + "/" + kJournal).c_str());
}

bool RecorderStore::Join(const std::string& first_id, const std::string& second_id,
                         const StoreProgress& progress) {
  RecordingMeta first, second;
  // Joining a recording to itself would append to the file being read and then delete the result.
  if (first_id == second_id || !MetaOf(first_id, first) || !MetaOf(second_id, second)) {
    return false;
  }
  // On disk before the first byte is appended, so a stop during the copy is recognised when the
  // store next opens.
  if (!WriteJournal("join", first_id, second_id, first.m_bytes)) return false;
  if (!CopyFileRange(StreamPath(second_id), 0, second.m_bytes, StreamPath(first_id), true,
                     progress)) {
    UndoJoin(first_id, first.m_bytes);
    return false;
  }
  const RecordingMeta joined = JoinedMeta(first, second);
  // Both tables are read now because the first is overwritten and the second deleted below.
  const std::vector<std::uint32_t> positions = JoinedMarkers(first_id, second_id, first.m_duration);
  // The new metadata is the commit point; the journal then says to drop the second.
  if (!WriteMeta(PathOf(first_id), joined)) {
    UndoJoin(first_id, first.m_bytes);
    return false;
  }
  Replace(joined, true);
  WriteMarkers(first_id, MarkerTable(positions));
  // The journal goes last: if the process stops before the second is gone, the next opening still
  // knows to remove it.
  Delete(second_id);
  RemoveJournal();
  return true;
}

// For use before the joined metadata is written. Cutting the appended bytes restores the first
// recording, and the second has not been touched.
void RecorderStore::UndoJoin(const std::string& first_id, std::uint64_t original_bytes) {
  ::truncate(StreamPath(first_id).c_str(), static_cast<off_t>(original_bytes));
  RemoveJournal();
}

std::vector<std::uint32_t> RecorderStore::JoinedMarkers(const std::string& first_id,
                                                        const std::string& second_id,
                                                        std::uint32_t first_seconds) const {
  std::vector<std::uint8_t> a, b;
  std::vector<std::uint32_t> positions;
  if (ReadMarkers(first_id, a)) positions = MarkerPositions(a);
  if (ReadMarkers(second_id, b)) {
    for (std::uint32_t u : MarkerPositions(b)) {
      // The second's markers move back by the first's length: with a first recording of 120
      // seconds, a marker at 30 lands at 150. The sum is done in seconds because durations are.
      positions.push_back(SecondsToUnits(UnitsToSeconds(u) + first_seconds));
    }
  }
  return positions;
}

bool RecorderStore::Split(const std::string& id, std::uint64_t offset,
                          const std::string& second_title, const StoreProgress& progress) {
  RecordingMeta first;
  // Both parts must get at least one byte, so offsets 0 and the end are refused.
  if (!MetaOf(id, first) || offset == 0 || offset >= first.m_bytes) return false;
  std::string new_id, stream;
  if (!Begin(new_id, stream)) return false;
  // Written before MakeSplitPart commits the new part. Otherwise a stop right after that commit
  // would leave the tail in both recordings with nothing to say so.
  if (!WriteJournal("split", id, new_id, first.m_bytes)) {
    Abandon(new_id);
    return false;
  }
  // Filled by MakeSplitPart and handed to CutSplitFirst, so the head is scanned once and the
  // markers are sorted out while the old table is still there.
  TsIndex head;
  std::vector<std::uint32_t> before;
  if (!MakeSplitPart(first, offset, new_id, stream, second_title, progress, head, before)) {
    Abandon(new_id);
    RemoveJournal();
    return false;
  }
  return CutSplitFirst(first, offset, head, before, new_id);
}

// Only reads the first recording; until CutSplitFirst runs, dropping the new part undoes
// everything.
bool RecorderStore::MakeSplitPart(const RecordingMeta& first, std::uint64_t offset,
                                  const std::string& new_id, const std::string& stream,
                                  const std::string& second_title, const StoreProgress& progress,
                                  TsIndex& head, std::vector<std::uint32_t>& before) {
  const std::string from = StreamPath(first.m_id);
  if (!CopyFileRange(from, offset, first.m_bytes - offset, stream, false, progress) ||
      !head.ScanFile(from, 0, offset)) {
    return false;
  }
  const std::uint32_t cut = head.DurationSeconds();
  std::vector<std::uint8_t> block;
  std::vector<std::uint32_t> after;
  if (ReadMarkers(first.m_id, block)) {
    for (std::uint32_t u : MarkerPositions(block)) {
      // With the cut at 100 seconds, a marker at 40 stays in the first part, one at 130 moves to
      // 30 in the second, and one at exactly 100 becomes the second's 0.
      const std::uint32_t t = UnitsToSeconds(u);
      if (t < cut) {
        before.push_back(u);
      } else {
        after.push_back(SecondsToUnits(t - cut));
      }
    }
  }
  const std::vector<std::uint8_t> second_markers = MarkerTable(after);
  // Has to be in place before Commit, which would otherwise write a cleared table.
  if (!WriteFileAtomically(TempPathOf(new_id) + "/" + kMarkers, second_markers.data(),
                           second_markers.size())) {
    return false;
  }
  // Date, audio rate and a stored peak rate carry over from the first; Commit recounts the rest.
  // The picture stays with the first part, and the new one starts unlocked.
  RecordingMeta second = first;
  second.m_title = second_title;
  second.m_locked = false;
  second.m_hasPicture = false;
  std::string error;
  return Commit(new_id, second, error);
}

bool RecorderStore::CutSplitFirst(const RecordingMeta& first, std::uint64_t offset,
                                  const TsIndex& head, const std::vector<std::uint32_t>& before,
                                  const std::string& new_id) {
  RecordingMeta cut_first = first;
  cut_first.m_bytes = offset;
  TakeCounts(cut_first, head);
  // This write is the commit point of the split. Until it succeeds the first recording is whole,
  // and the new part, by now an ordinary recording, is taken back with Delete, as Abandon would
  // not find it.
  if (!WriteMeta(PathOf(first.m_id), cut_first)) {
    // Not committed: the journal rolls the new part back on the next start; do it now.
    Delete(new_id);
    RemoveJournal();
    return false;
  }
  // From here the split stands. If the process stops before the stream is cut, LoadRecording cuts
  // it to the new byte count.
  Replace(cut_first, true);
  ::truncate(StreamPath(first.m_id).c_str(), static_cast<off_t>(offset));
  WriteMarkers(first.m_id, MarkerTable(before));
  RemoveJournal();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Markers, pictures, the reservation list and the metadata file

bool RecorderStore::ReadMarkers(const std::string& id, std::vector<std::uint8_t>& block) const {
  // The limit refuses a longer file and the size check a shorter one; these and a missing table
  // all read as cleared. The result is therefore always true and `block` always full size.
  if (!ReadWholeFile(PathOf(id) + "/" + kMarkers, block, kMarkerBlockSize) ||
      block.size() != kMarkerBlockSize) {
    block = ClearedMarkers();
  }
  return true;
}

bool RecorderStore::WriteMarkers(const std::string& id, const std::vector<std::uint8_t>& block) {
  // The size is not checked here: a block of another length is stored but reads back as a cleared
  // table.
  return WriteFileAtomically(PathOf(id) + "/" + kMarkers, block.data(), block.size());
}

bool RecorderStore::ReadPicture(const std::string& id, std::vector<std::uint8_t>& bytes) const {
  // Pictures above 8 MiB are refused on reading.
  return ReadWholeFile(PathOf(id) + "/" + kPicture, bytes, 8u << 20);
}

bool RecorderStore::WritePicture(const std::string& id, const std::vector<std::uint8_t>& bytes) {
  if (!WriteFileAtomically(PathOf(id) + "/" + kPicture, bytes.data(), bytes.size())) return false;
  std::lock_guard lock(m_mutex);
  for (RecordingMeta& m : m_recordings) {
    // Set in memory only; on the next opening the flag comes from the presence of the file.
    if (m.m_id == id) m.m_hasPicture = true;
  }
  return true;
}

bool RecorderStore::ReadReservations(std::vector<std::uint8_t>& bytes) const {
  return ReadWholeFile(m_dir + "/" + kReservationFileName, bytes, 1u << 20);
}

bool RecorderStore::WriteReservations(const std::vector<std::uint8_t>& bytes) {
  return WriteFileAtomically(m_dir + "/" + kReservationFileName, bytes.data(), bytes.size());
}

// Writes words in pairs, a key and its value, which is why even the closing "end" has a 1. The
// title must not be empty, or the pairs after it would be read one word out of step.
bool RecorderStore::WriteMeta(const std::string& folder, const RecordingMeta& m) {
  std::ostringstream out;
  out << "title " << Hex(m.m_title) << "\n";
  for (const MetaField& f : kMetaFields) out << f.m_key << " " << FieldValue(f, m) << "\n";
  out << "end 1\n";
  const std::string text = out.str();
  return WriteFileAtomically(folder + "/" + kMeta, text.data(), text.size());
}

// False when the file is missing, over 16 KiB, without its "end" line or without a usable title;
// `m` may be partly filled by then. The order of the keys does not matter, and unknown ones are
// skipped.
bool RecorderStore::LoadMeta(const std::string& folder, RecordingMeta& m) const {
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(folder + "/" + kMeta, bytes, 16384)) return false;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string key, value;
  bool complete = false, titled = false;
  while (in >> key >> value) {
    if (key == "title") {
      titled = Unhex(value, m.m_title) && !m.m_title.empty();
    } else if (key == "end") {
      complete = true;
    }
    for (const MetaField& f : kMetaFields) {
      // Text that is not a number reads as 0.
      if (key == f.m_key) SetField(f, m, std::strtoull(value.c_str(), nullptr, 10));
    }
  }
  return complete && titled;
}

}  // namespace sim
