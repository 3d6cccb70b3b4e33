#include "reserve_conflict.h"

#include <cstdint>

#include "reserve_time.h"

namespace {

// A reservation's span in minutes.
struct Span {
  std::int64_t m_start;
  std::int64_t m_end;
};

Span SpanOf(const ReserveEntry& entry) {
  return {ToMinutes(entry.m_start), ToMinutes(entry.m_end)};
}

// Entry `index` of the list; an entry that cannot be read compares as the all-zero entry.
Span SpanAt(CReserveList& list, int index, ReserveEntry* entry = nullptr) {
  ReserveEntry read;
  if (!list.GetEntry(index, read)) read = ReserveEntry{};
  if (entry != nullptr) *entry = read;
  return SpanOf(read);
}

// A weekly entry with the dates of its next occurrence; other entries as they are.
ReserveEntry Dated(CReserveList& list, const ReserveEntry& entry) {
  ReserveEntry dated = entry;
  if (IsWeekly(dated)) list.NextOccurrence(dated.m_start, dated.m_end, dated.m_weekly);
  return dated;
}

}  // namespace

int CheckConflict(CReserveList& list, const ReserveEntry& entry, int excludeIndex) {
  const ReserveEntry n = Dated(list, entry);
  const Span ns = SpanOf(n);
  if (ns.m_start == ns.m_end) return kConflictZeroLength;

  bool encloses = false;
  const int count = list.Count();
  for (int i = 0; i < count; ++i) {
    if (i == excludeIndex) continue;
    ReserveEntry e;
    const Span es = SpanAt(list, i, &e);
    if (es.m_start == ns.m_start && es.m_end == ns.m_end) {
      return IsWeekly(e) ? kConflictWeeklySame : kConflictTaken;
    }
    if (es.m_start <= ns.m_start && ns.m_start < es.m_end)
      return IsCovered(list, n, e, excludeIndex);
    if (es.m_start < ns.m_end && ns.m_end <= es.m_end) return kConflictOverlap;
    // The new span starts before this one and ends after it: the existing recording would
    // share the tuner for its whole length. Reported only when no later record gives a
    // stronger answer.
    if (ns.m_start < es.m_start && es.m_end < ns.m_end) encloses = true;
  }
  return encloses ? kConflictOverlap : kConflictNone;
}

int IsCovered(CReserveList& list, const ReserveEntry& entry, const ReserveEntry& containing,
              int excludeIndex) {
  const Span ns = SpanOf(entry);
  const Span rs = SpanOf(containing);
  // Follow the chain of reservations from the new start: each one that begins at or before the
  // point reached so far (touching ends leave no gap) and lasts beyond it carries the covered
  // part on. The new span is taken when the chain reaches its end.
  std::int64_t covered =
      (rs.m_start <= ns.m_start && ns.m_start < rs.m_end) ? rs.m_end : ns.m_start;
  const int count = list.Count();
  bool extended = true;
  while (covered < ns.m_end && extended) {
    extended = false;
    for (int i = 0; i < count; ++i) {
      if (i == excludeIndex) continue;
      const Span es = SpanAt(list, i);
      if (es.m_start <= covered && covered < es.m_end) {
        covered = es.m_end;
        extended = true;
      }
    }
  }
  return covered >= ns.m_end ? kConflictTaken : kConflictOverlap;
}

int CheckConflictForChange(CReserveList& list, const ReserveEntry& newEntry,
                           const ReserveEntry& oldEntry) {
  const ReserveEntry n = Dated(list, newEntry);
  const ReserveEntry o = Dated(list, oldEntry);
  const Span ns = SpanOf(n);
  const Span os = SpanOf(o);
  if (ns.m_start == os.m_start && ns.m_end == os.m_end) return kConflictNone;
  return CheckConflict(list, n, list.Find(o));
}

ConflictResponse ResponseToConflict(int code) {
  switch (code) {
    case kConflictNone:
      return {ConflictBox::kNone, ConflictIcon::kNone, {}, {}, ConflictGoOn::kAlways};
    case kConflictOverlap:
      return {ConflictBox::kYesNo, ConflictIcon::kInformation,
              "登録済みの予約と重複する録画時間帯がありますが\r\n予約を登録しますか?", "予約確認",
              ConflictGoOn::kOnYes};
    case kConflictWeeklySame:
      return {ConflictBox::kYesNo, ConflictIcon::kInformation,
              "毎週録画の予約と録画時間が重複しますが\r\n予約を登録しますか?", "予約確認",
              ConflictGoOn::kOnYes};
    case kConflictTaken:
      return {ConflictBox::kError, ConflictIcon::kStop,
              "設定した録画時間帯は，すでに予約されているため\r\n予約を登録できません。",
              "予約失敗", ConflictGoOn::kNever};
    default:  // -1 and any other code: refused
      return {ConflictBox::kError, ConflictIcon::kStop,
              "開始・終了時刻の設定が間違っているため，\r\n予約を登録できません。", "予約失敗",
              ConflictGoOn::kNever};
  }
}
