#pragma once
// The recorder's reservation list: up to 50 records, kept in ascending start order, loaded from
// and saved to the 3600-byte list file. Every operation returns success (true) or failure (false)
// and sets the last error (ReserveListError); a list without a generation is unconfigured, and
// then every operation fails without touching the last error.

#include <cstdint>
#include <string>
#include <vector>

#include "local_clock.h"
#include "reserve_types.h"

class CReserveList final {
 public:
  // The clock supplies "now" for weekly dates and validation; it must outlive the list.
  explicit CReserveList(const LocalClock& clock = SystemClock());

  CReserveList(const CReserveList&) = delete;
  CReserveList& operator=(const CReserveList&) = delete;

  // Accepts 1, 2, 3 or 11; any other value is ignored.
  void SetGeneration(int generation);
  int Generation() const { return m_generation; }  // 0 while unconfigured
  bool IsConfigured() const { return m_generation != 0; }
  const LocalClock& Clock() const { return *m_clock; }

  // Replaces the contents with the records of the list file. Stops with success at the first
  // unused slot; a malformed record or a wrong slot number fails with error 2 and leaves the
  // records before it in the list.
  bool Load(const std::string& path);
  // Writes the list file (records renumbered, then unused slots up to 50). The file is written
  // beside the target and moved over it only when complete, so a failed save leaves the old file.
  bool Save(const std::string& path);

  int Count() const;
  bool GetEntry(int index, ReserveEntry& entry);
  // Every record in order; `entries` is resized to Count().
  bool GetAll(std::vector<ReserveEntry>& entries);

  // Validates the entry, appends a record built from it and re-sorts.
  bool Add(const ReserveEntry& entry);
  // Replaces the record that matches oldEntry with one built from newEntry and re-sorts.
  bool Change(const ReserveEntry& newEntry, const ReserveEntry& oldEntry);
  // Removes the first record that matches the entry.
  bool Delete(const ReserveEntry& entry);
  // Index of the first record that matches the entry, or -1.
  int Find(const ReserveEntry& entry);

  // Fills the dates of a weekly reservation with its next occurrence from now: today if today
  // is one of its days and its start time is still ahead, else the next such day; the end date
  // is a day later when the end time of day is before the start time.
  bool NextOccurrence(SystemTime& start, SystemTime& end, std::uint8_t weekly);

  int LastError() const { return m_lastError; }

  // The stored records in list order (host byte order), for inspection.
  const std::vector<ReserveRecord>& Records() const { return m_records; }

 private:
  static constexpr std::size_t kGrowthStep = 10;

  bool Fail(int error) {
    m_lastError = error;
    return false;
  }
  bool Succeed() {
    m_lastError = kReserveOk;
    return true;
  }
  // Builds the record of an entry: validation, weekly date, generation scheme. Sets the error.
  bool MakeRecord(const ReserveEntry& entry, ReserveRecord& record);
  bool Append(const ReserveRecord& record);
  // Stable insertion sort by start date-time.
  void Sort();

  const LocalClock* m_clock;
  std::vector<ReserveRecord> m_records;
  int m_generation = 0;
  int m_lastError = kReserveOk;
};
