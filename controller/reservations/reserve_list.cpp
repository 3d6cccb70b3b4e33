/*
 * Holds reservation records in a vector, edits them against caller-supplied entries, and reads and
 * writes them as a file of fixed-size slots. Add and Change go through MakeRecord, which
 * validates, dates weekly entries and encodes, before they touch the vector, and then they call
 * Sort. Change and Delete locate their record with Find. The generation decides how quality is
 * encoded and compared, so it must be set before these calls. Load insists that a slot's stored
 * number equals its position, and Save renumbers to keep that true.
 */
#include "reserve_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <new>

#include "reserve_record.h"
#include "reserve_time.h"
#include "reserve_validation.h"

namespace {

// Closes its descriptor on every return path of Load and Save. Copying is disabled because two
// owners would close the same number twice. A negative value means a failed open and is left
// alone.
class FileDescriptor final {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return m_fd; }
  // Closes now and reports whether the close succeeded (a late write error shows here).
  bool Close() {
    const int fd = m_fd;
    // Cleared before the close, so neither a second Close() nor the destructor closes the number
    // again, even when this close fails.
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int m_fd;
};

// Reads up to `size` bytes, fewer only at the end of the file. -1 on a read error.
ssize_t ReadFully(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool WriteFully(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A zero return makes no progress and could loop forever, so it counts as a failure.
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

CReserveList::CReserveList(const LocalClock& clock) : m_clock(&clock) {}

void CReserveList::SetGeneration(int generation) {
  if (IsKnownGeneration(generation)) m_generation = generation;
}

bool CReserveList::Load(const std::string& path) {
  if (!IsConfigured()) return false;
  if (path.empty()) return Fail(kReserveBadArgument);
  // An empty path leaves the list as it was, while a failed open leaves it empty.
  m_records.clear();

  // Non-blocking open so that a FIFO cannot hang the caller; only regular files are read.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0) return Fail(kReserveOpenFailed);
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Fail(kReserveOpenFailed);
  }

  for (std::size_t slot = 0; slot < kReserveSlots; ++slot) {
    // A short slot reads as zeros after its last byte, so its day is 0 and it is malformed.
    std::array<std::uint8_t, kReserveRecordSize> bytes{};
    if (ReadFully(file.Get(), bytes.data(), bytes.size()) < 0) return Fail(kReserveOpenFailed);
    // Tested before decoding, because the zeros after the marker would fail the day check. Slots
    // after the first unused one are not read.
    if (bytes[0] == kUnusedSlot) return Succeed();
    const ReserveRecord record = DecodeRecord(bytes);
    if (record.m_slot != slot || !IsWellFormedRecord(record)) return Fail(kReserveMalformed);
    if (!Append(record)) return Fail(kReserveInvalidEntry);
  }
  return Succeed();
}

bool CReserveList::Save(const std::string& path) {
  if (!IsConfigured()) return false;
  if (path.empty()) return Fail(kReserveBadArgument);

  std::array<std::uint8_t, kReserveFileSize> image{};
  for (std::size_t slot = 0; slot < kReserveSlots; ++slot) {
    const std::span<std::uint8_t, kReserveRecordSize> bytes(
        image.data() + slot * kReserveRecordSize, kReserveRecordSize);
    if (slot < m_records.size()) {
      // Renumbers the stored record itself: Sort and Delete move records without updating their
      // numbers, and Load would reject the mismatch.
      m_records[slot].m_slot = static_cast<std::uint8_t>(slot);
      EncodeRecord(m_records[slot], bytes);
    } else {
      EncodeUnusedSlot(bytes);
    }
  }

  // Write a temporary file in the same folder and rename it over the target: the target is
  // either the old file or the complete new one, never a half-written list.
  std::string temp_name = path + ".XXXXXX";
  FileDescriptor file(::mkostemp(temp_name.data(), O_CLOEXEC));
  if (file.Get() < 0) return Fail(kReserveOpenFailed);
  // mkostemp creates the file for its owner only; the list is an ordinary data file.
  ::fchmod(file.Get(), 0644);
  // The data must be on disk before the rename makes it visible. The chain stops at the first
  // failure, so the file may still be open afterwards.
  const bool written = WriteFully(file.Get(), image.data(), image.size()) &&
                       ::fsync(file.Get()) == 0 && file.Close();
  if (!written || ::rename(temp_name.c_str(), path.c_str()) != 0) {
    file.Close();
    ::unlink(temp_name.c_str());
    return Fail(kReserveWriteFailed);
  }
  return Succeed();
}

int CReserveList::Count() const {
  return IsConfigured() ? static_cast<int>(m_records.size()) : 0;
}

bool CReserveList::GetEntry(int index, ReserveEntry& entry) {
  if (!IsConfigured()) return false;
  if (index < 0 || static_cast<std::size_t>(index) >= m_records.size()) {
    return Fail(kReserveBadArgument);
  }
  if (!RecordToEntry(m_records[static_cast<std::size_t>(index)], m_generation, entry)) {
    return Fail(kReserveBadArgument);
  }
  return Succeed();
}

bool CReserveList::GetAll(std::vector<ReserveEntry>& entries) {
  if (!IsConfigured()) return false;
  try {
    entries.assign(m_records.size(), ReserveEntry{});
  } catch (const std::bad_alloc&) {
    entries.clear();
    return Fail(kReserveBadArgument);
  }
  for (std::size_t i = 0; i < m_records.size(); ++i) {
    if (!RecordToEntry(m_records[i], m_generation, entries[i])) {
      entries.clear();
      return Fail(kReserveBadArgument);
    }
  }
  return Succeed();
}

// Works without touching the stored records, so a failure here leaves the list intact. Dates are
// filled in on a copy because the entry is const, and an error set by NextOccurrence is replaced
// by kReserveInvalidEntry.
bool CReserveList::MakeRecord(const ReserveEntry& entry, ReserveRecord& record) {
  if (!ValidateReserve(entry, *m_clock)) return Fail(kReserveInvalidEntry);
  ReserveEntry dated = entry;
  if (IsWeekly(dated) && !NextOccurrence(dated.m_start, dated.m_end, dated.m_weekly)) {
    return Fail(kReserveInvalidEntry);
  }
  if (!BuildRecord(dated, m_generation, record)) return Fail(kReserveInvalidEntry);
  return true;
}

bool CReserveList::Append(const ReserveRecord& record) {
  try {
    if (m_records.size() == m_records.capacity()) m_records.reserve(m_records.size() + kGrowthStep);
    m_records.push_back(record);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CReserveList::Sort() {
  // Stable: a record moves before another only if the other starts strictly later. In place,
  // so sorting needs no memory.
  for (std::size_t i = 1; i < m_records.size(); ++i) {
    // Copied out because the shifts overwrite its place. With starts 8:00, 10:00, 9:00, the last
    // is held, 10:00 moves up and 9:00 lands between them.
    const ReserveRecord moving = m_records[i];
    std::size_t j = i;
    while (j > 0 && StartsLater(m_records[j - 1], moving)) {
      m_records[j] = m_records[j - 1];
      --j;
    }
    m_records[j] = moving;
  }
}

bool CReserveList::Add(const ReserveEntry& entry) {
  if (!IsConfigured()) return false;
  ReserveRecord record;
  if (!MakeRecord(entry, record)) return false;
  // Checked after validation, so a bad entry is reported as invalid even when the list is full.
  if (m_records.size() >= kReserveSlots) return Fail(kReserveListFull);
  if (!Append(record)) return Fail(kReserveInvalidEntry);
  Sort();
  return Succeed();
}

bool CReserveList::Change(const ReserveEntry& newEntry, const ReserveEntry& oldEntry) {
  if (!IsConfigured()) return false;
  ReserveRecord record;
  if (!MakeRecord(newEntry, record)) return false;
  const int index = Find(oldEntry);
  if (index < 0) return Fail(kReserveNotFound);
  ReserveRecord& current = m_records[static_cast<std::size_t>(index)];
  // A change that leaves every stored field as it was keeps the record, recorder data included.
  record.m_slot = current.m_slot;
  const std::array<std::uint8_t, 35> built_data = record.m_recorderData;
  record.m_recorderData = current.m_recorderData;
  // Slot and recorder data now agree, so only the other fields can differ. If one does, the record
  // gets back the recorder data it was built with.
  if (!(record == current)) {
    record.m_recorderData = built_data;
    current = record;
  }
  Sort();
  return Succeed();
}

bool CReserveList::Delete(const ReserveEntry& entry) {
  if (!IsConfigured()) return false;
  const int index = Find(entry);
  if (index < 0) return Fail(kReserveNotFound);
  m_records.erase(m_records.begin() + index);
  return Succeed();
}

// Sets the last error on a hit and on a miss. Dates take part in the match, so a weekly entry must
// carry the dates stored in its record.
int CReserveList::Find(const ReserveEntry& entry) {
  if (!IsConfigured()) return -1;
  for (std::size_t i = 0; i < m_records.size(); ++i) {
    if (RecordMatches(m_records[i], entry, m_generation)) {
      Succeed();
      return static_cast<int>(i);
    }
  }
  Fail(kReserveNotFound);
  return -1;
}

bool CReserveList::NextOccurrence(SystemTime& start, SystemTime& end, std::uint8_t weekly) {
  if (!IsConfigured()) return false;
  // Read as signed, a weekly byte with bit 7 set is negative, so this rejects both that and 0. The
  // day search below relies on it to end.
  if (static_cast<std::int8_t>(weekly) <= 0 || start.m_hour > 23 || start.m_minute > 59 ||
      end.m_hour > 23 || end.m_minute > 59) {
    return Fail(kReserveBadArgument);
  }
  const SystemTime now = m_clock->Now();
  if (!IsCalendarDate(now.m_year, now.m_month, now.m_day)) return Fail(kReserveBadArgument);

  // d counts on past 6 without wrapping, so d - d0 is the number of days ahead. On a Wednesday (3)
  // at 20:00, a 19:00 start with weekly 0x08 begins at d = 4 and stops at 10, since 10 % 7 is 3:
  // seven days ahead.
  const int d0 = DayOfWeek(now.m_year, now.m_month, now.m_day);
  int d = d0;
  // Today's slot is gone once its start minute has come.
  if (now.m_hour > start.m_hour || (now.m_hour == start.m_hour && now.m_minute >= start.m_minute))
    d = d0 + 1;
  while ((weekly & (1u << (d % 7))) == 0) ++d;  // weekly > 0: some bit 0..6 is set

  SystemTime today;
  today.m_year = now.m_year;
  today.m_month = now.m_month;
  today.m_day = now.m_day;
  SystemTime first = AddDays(today, d - d0);
  first.m_dayOfWeek = 0;
  // 23:30 to 00:30 ends the next day; equal times stay on the same day.
  const bool ends_next_day =
      start.m_hour > end.m_hour || (start.m_hour == end.m_hour && start.m_minute > end.m_minute);
  SystemTime last = ends_next_day ? AddDays(first, 1) : first;
  last.m_dayOfWeek = 0;

  first.m_hour = start.m_hour;
  first.m_minute = start.m_minute;
  last.m_hour = end.m_hour;
  last.m_minute = end.m_minute;
  // Written last, so a failed call leaves the caller's dates unchanged.
  start = first;
  end = last;
  return Succeed();
}
