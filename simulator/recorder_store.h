#pragma once
// The recorder's disk: one folder per recording holding the transport stream ("stream.ts"), its
// metadata ("meta", the title kept as its CP932 bytes), its marker table ("markers", 512 bytes
// as they travel) and its stored picture ("picture", once written). Folders are named by a
// sequence number, never by the title, so no title can reach a path.
//
// Every change is made in a temporary file or folder and renamed into place; join and split
// leave a journal first. Opening the store rolls an interrupted operation back or forward and
// removes leftovers, so a recorder killed at any moment restarts with only complete recordings.
//
// Thread-safe: the list is guarded by one mutex; the long operations (copy, join, split)
// copy data outside it and must not run concurrently with each other (the firmware runs one at a
// time).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "marker_table.h"
#include "ts_index.h"

namespace sim {

struct RecordingMeta {
  std::string m_id;           // folder name
  std::string m_title;        // CP932 bytes
  std::uint64_t m_bytes = 0;  // stream bytes
  std::uint64_t m_packets = 0;
  std::uint32_t m_duration = 0;
  std::uint32_t m_bitRate = 0;
  std::uint32_t m_peakRate = 0;
  std::uint32_t m_audioKbps = 0;
  std::uint32_t m_stillFlag = 1;
  std::uint32_t m_recordedAt = 0;
  std::uint32_t m_valueA = 0;
  std::uint32_t m_valueB = 0;
  bool m_locked = false;
  bool m_copyProtected = false;
  bool m_hasPicture = false;
};

inline constexpr const char* kReservationFileName = "rec_rsv.lst";

// Called with (done, total) bytes while a long operation copies; false aborts it.
using StoreProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

class RecorderStore final {
 public:
  RecorderStore() = default;
  ~RecorderStore();
  RecorderStore(const RecorderStore&) = delete;
  RecorderStore& operator=(const RecorderStore&) = delete;

  // Creates the folder when missing, takes it for this recorder alone (a second recorder or an
  // import on a store in use is refused), recovers, and loads the recordings.
  bool Open(const std::string& dir, std::string& error);
  bool IsOpen() const;
  const std::string& Dir() const { return m_dir; }

  std::vector<RecordingMeta> List() const;
  bool Find(const std::string& title, RecordingMeta& meta) const;
  std::size_t Count() const;
  std::uint64_t UsedBytes() const;
  // What a disk of `disk_size` bytes has left, never more than the file system of the store's
  // folder has free.
  std::uint64_t FreeBytes(std::uint64_t disk_size) const;
  std::string StreamPath(const std::string& id) const;

  // The stream's index (scanned on first use, then cached until the recording changes).
  std::shared_ptr<const TsIndex> Index(const std::string& id);

  // A new recording: a temporary folder to write "stream.ts" into, then Commit or Abandon.
  // Commit scans the stream, fills the counts of `meta` and adds a cleared marker table.
  bool Begin(std::string& id, std::string& stream_path);
  bool Commit(const std::string& id, RecordingMeta meta, std::string& error,
              std::uint64_t keep_bytes = ~0ull);
  void Abandon(const std::string& id);

  bool Delete(const std::string& id);
  bool UpdateMeta(const RecordingMeta& meta);  // title, lock and the like
  bool Truncate(const std::string& id, std::uint64_t offset);
  bool Copy(const std::string& id, const std::string& new_title, const StoreProgress& progress);
  bool Join(const std::string& first_id, const std::string& second_id,
            const StoreProgress& progress);
  bool Split(const std::string& id, std::uint64_t offset, const std::string& second_title,
             const StoreProgress& progress);

  bool ReadMarkers(const std::string& id, std::vector<std::uint8_t>& block) const;
  bool WriteMarkers(const std::string& id, const std::vector<std::uint8_t>& block);
  bool ReadPicture(const std::string& id, std::vector<std::uint8_t>& bytes) const;
  bool WritePicture(const std::string& id, const std::vector<std::uint8_t>& bytes);
  bool ReadReservations(std::vector<std::uint8_t>& bytes) const;
  bool WriteReservations(const std::vector<std::uint8_t>& bytes);

  // A marker table with one marker at the start, as every new recording gets.
  static std::vector<std::uint8_t> ClearedMarkers();

 private:
  std::string PathOf(const std::string& id) const { return m_dir + "/" + id; }
  std::string TempPathOf(const std::string& id) const { return m_dir + "/.tmp-" + id; }
  std::string NewId();
  // The listed recording `id`; false when there is none.
  bool MetaOf(const std::string& id, RecordingMeta& meta) const;
  // The first listed recording whose `field` is `value`.
  bool FindBy(std::string RecordingMeta::*field, const std::string& value,
              RecordingMeta& meta) const;
  bool WriteMeta(const std::string& folder, const RecordingMeta& meta);
  bool LoadMeta(const std::string& folder, RecordingMeta& meta) const;

  // Opening: an interrupted join or split, the recordings, and their duplicates.
  void Recover();
  void RollJournal();
  void LoadRecording(const std::string& name);
  void DropOlderDuplicates();

  bool WriteJournal(const std::string& op, const std::string& first, const std::string& second,
                    std::uint64_t original_bytes);
  void RemoveJournal();
  bool CutStream(const std::string& stream, std::uint64_t keep_bytes, std::uint64_t& size,
                 std::string& error);
  // Undoes an append to `first_id` that did not commit: the stream back to `original_bytes`.
  void UndoJoin(const std::string& first_id, std::uint64_t original_bytes);
  // The markers of a join: the first's, then the second's moved on by `first_seconds`.
  std::vector<std::uint32_t> JoinedMarkers(const std::string& first_id,
                                           const std::string& second_id,
                                           std::uint32_t first_seconds) const;
  // A split's second part in the temporary folder of `new_id`, committed; `head` gets the scan
  // of the part that stays and `before` its markers.
  bool MakeSplitPart(const RecordingMeta& first, std::uint64_t offset, const std::string& new_id,
                     const std::string& stream, const std::string& second_title,
                     const StoreProgress& progress, TsIndex& head,
                     std::vector<std::uint32_t>& before);
  // Cuts the first recording of a split back to `offset` once its second part is in place.
  bool CutSplitFirst(const RecordingMeta& first, std::uint64_t offset, const TsIndex& head,
                     const std::vector<std::uint32_t>& before, const std::string& new_id);
  // Replaces the listed metadata of meta.m_id; when its stream changed, its index goes too.
  void Replace(const RecordingMeta& meta, bool stream_changed = false);
  void Forget(const std::string& id);

  mutable std::mutex m_mutex;
  std::string m_dir;
  bool m_open = false;
  int m_lockFd = -1;  // holds the store's lock while open
  std::uint64_t m_next = 1;
  std::vector<RecordingMeta> m_recordings;  // catalogue order
  std::map<std::string, std::shared_ptr<const TsIndex>> m_indexes;
};

// Writes all `length` bytes to `fd`; false on an error.
bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t length);
// Writes `bytes` to `path` through a temporary file and a rename.
bool WriteFileAtomically(const std::string& path, const void* bytes, std::size_t length);
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes,
                   std::size_t max_bytes = 64u << 20);
// Copies `length` bytes of `from` starting at `offset` to `to` (appended, or as its whole
// content), calling `progress` (when set) after each piece with (bytes so far, length).
bool CopyFileRange(const std::string& from, std::uint64_t offset, std::uint64_t length,
                   const std::string& to, bool append, const StoreProgress& progress = {});

}  // namespace sim
