// Validation of one entry, its message, and the overlap rules against the list.

#include <gtest/gtest.h>

#include <functional>

#include "reserve_conflict.h"
#include "reserve_list.h"
#include "reserve_test_support.h"
#include "reserve_validation.h"

namespace {

// Friday 18 December 2026, 12:00:30.
const SystemTime kNow = At(2026, 12, 18, 12, 0, 30);

// Passes every check at kNow, so a fault in a row built from it comes from that row's edit alone.
// If this baseline picked up a fault of its own, the exact mask comparisons would fail in all the
// rows derived from it.
ReserveEntry Valid() {
  return OneTime(At(2026, 12, 20, 19, 0), At(2026, 12, 20, 20, 0));
}

// The edit runs on a fresh copy and the result is returned by value, so a row can spoil several
// fields inside the table initializer without touching other rows.
template <typename Edit>
ReserveEntry Edited(Edit edit) {
  ReserveEntry e = Valid();
  edit(e);
  return e;
}

// Expected when no fault bit has a text of its own, for instance 0x80 or 0x800000 alone. Once
// another bit supplies a text, this one is left out. Unlike the other full sentences it has no
// trailing line break.
constexpr const char* kOdd = "入力された値がおかしいです。";
// Shared by two bits: 0x1000 for a start after the end and 0x2000 for a start equal to the end.
constexpr const char* kWrongTimes = "開始時間より終了時間の方が前の時間になっています。\r\n";

struct ValidationCase {
  const char* m_name;
  // Each row brings its own clock because the past and one-year limits depend on it. The past
  // check works in whole minutes: at 12:00:30 a start of 12:00 passes and 11:59 fails. The far
  // limit is midnight opening the same date next year, so from 18 December 2026 a start on 18
  // December 2027 passes at 00:00 and fails at 00:01, whatever the time of day now.
  SystemTime m_now;
  ReserveEntry m_entry;
  // The exact mask, not a subset: an extra bit fails the row as surely as a missing one. Zero
  // means the entry is valid.
  std::uint32_t m_faults;
  std::string m_message;  // checked when faults are expected
};

TEST(ValidateReserve, ReportsEveryFaultWithItsMessage) {
  // The rows fix the bit layout. Start year, month, day, hour and minute are 0x1, 0x2, 0x4, 0x8
  // and 0x10; the same end fields are 0x20, 0x40, 0x80, 0x100 and 0x200. Relations between the
  // times follow from 0x1000, then the channel, quality and rate bits from 0x100000, and the
  // weekly byte at 0x8000000. A weekly entry may end at an earlier clock time than it starts, as
  // 23:00-01:00 does, while equal times are refused for both kinds.
  const ValidationCase cases[] = {
      {"valid one-time", kNow, Valid(), 0, ""},
      {"10:00-10:00 on the same day", kNow,
       OneTime(At(2026, 12, 20, 10, 0), At(2026, 12, 20, 10, 0)), 0x2000, kWrongTimes},
      {"start after end", kNow, OneTime(At(2026, 12, 20, 20, 0), At(2026, 12, 20, 19, 0)), 0x1000,
       kWrongTimes},
      {"exactly one day", kNow, OneTime(At(2026, 12, 20, 22, 0), At(2026, 12, 21, 22, 0)), 0, ""},
      {"one day and a minute", kNow, OneTime(At(2026, 12, 20, 22, 0), At(2026, 12, 21, 22, 1)),
       0x4000, "一日を越える予約はできません。\r\n"},
      {"start a minute in the past", kNow,
       OneTime(At(2026, 12, 18, 11, 59), At(2026, 12, 18, 13, 0)), 0x10000,
       "開始時刻が既に経過しています。\r\n"},
      {"start in the current minute", kNow,
       OneTime(At(2026, 12, 18, 12, 0), At(2026, 12, 18, 13, 0)), 0, ""},
      {"29 February: the limit is 28 February next year, 00:01 is refused", At(2028, 2, 29, 10, 0),
       OneTime(At(2029, 2, 28, 0, 1), At(2029, 2, 28, 1, 0)), 0x20000,
       "予約できるのは，今日以降１年間です。\r\n"},
      {"29 February: 28 February next year at 00:00 is allowed", At(2028, 2, 29, 10, 0),
       OneTime(At(2029, 2, 28, 0, 0), At(2029, 2, 28, 1, 0)), 0, ""},
      {"the same date next year at 00:00 is allowed", kNow,
       OneTime(At(2027, 12, 18, 0, 0), At(2027, 12, 18, 1, 0)), 0, ""},
      {"the same date next year at 00:01 is refused", kNow,
       OneTime(At(2027, 12, 18, 0, 1), At(2027, 12, 18, 1, 0)), 0x20000,
       "予約できるのは，今日以降１年間です。\r\n"},
      {"29 February of a leap year ahead", At(2027, 12, 18, 9, 0),
       OneTime(At(2028, 2, 29, 19, 0), At(2028, 2, 29, 20, 0)), 0, ""},
      {"weekly 21:00-21:00", kNow, Weekly(kWeeklyMonday, 21, 0, 21, 0), 0x2000, kWrongTimes},
      {"weekly 23:00-01:00", kNow, Weekly(kWeeklyMonday, 23, 0, 1, 0), 0, ""},
      {"weekly start hour 24", kNow, Weekly(kWeeklyMonday, 24, 0, 1, 0), 0x8,
       "「開始時」に間違った値が入力されています。\r\n"},
      {"TV channel 63", kNow, WithChannel(Valid(), kChannelTv, 63), 0x200000,
       "「チャンネル番号」に間違った値が入力されています。\r\n"},
      {"TV channel 0", kNow, WithChannel(Valid(), kChannelTv, 0), 0x200000,
       "「チャンネル番号」に間違った値が入力されています。\r\n"},
      {"TV channel 62", kNow, WithChannel(Valid(), kChannelTv, 62), 0, ""},
      {"CATV channel 12", kNow, WithChannel(Valid(), kChannelCatv, 12), 0x200000,
       "「チャンネル番号」に間違った値が入力されています。\r\n"},
      {"CATV channel 64", kNow, WithChannel(Valid(), kChannelCatv, 64), 0x200000,
       "「チャンネル番号」に間違った値が入力されています。\r\n"},
      {"CATV channel 13", kNow, WithChannel(Valid(), kChannelCatv, 13), 0, ""},
      {"S-video with number 0", kNow, WithChannel(Valid(), kChannelSVideo, 0), 0, ""},
      {"composite video number is not checked", kNow, WithChannel(Valid(), kChannelComposite, 99),
       0, ""},
      {"channel type 4", kNow, WithChannel(Valid(), 4, 1), 0x100000,
       "「チャンネルタイプ」に間違った値が入力されています。\r\n"},
      {"channel type -1", kNow, WithChannel(Valid(), -1, 1), 0x100000,
       "「チャンネルタイプ」に間違った値が入力されています。\r\n"},
      {"quality 4", kNow, Edited([](ReserveEntry& e) { e.m_quality = 4; }), 0x400000,
       "「録画画質」に間違った値が入力されています。\r\n"},
      {"quality 9", kNow, Edited([](ReserveEntry& e) { e.m_quality = 9; }), 0x400000,
       "「録画画質」に間違った値が入力されています。\r\n"},
      {"quality 16", kNow, Edited([](ReserveEntry& e) { e.m_quality = 16; }), 0x400000,
       "「録画画質」に間違った値が入力されています。\r\n"},
      {"channel type and quality", kNow, Edited([](ReserveEntry& e) {
         // 0x100000 | 0x400000 gives 0x500000. The message strings the two field names together
         // before one shared ending instead of repeating the sentence.
         e.m_channelType = 5;
         e.m_quality = -1;
       }),
       0x500000, "「チャンネルタイプ」「録画画質」に間違った値が入力されています。\r\n"},
      {"quality 3 has no rate checks", kNow, Edited([](ReserveEntry& e) {
         // Values that are faults under quality 0 must be ignored here, so the mask stays 0.
         e.m_quality = 3;
         e.m_peakRate = 99;
         e.m_rateCode = -4;
         e.m_audioKbps = 1;
         e.m_resolution = 9;
       }),
       0, ""},
      {"presets have no rate checks", kNow, Edited([](ReserveEntry& e) {
         e.m_quality = 12;
         e.m_peakRate = 99;
         e.m_audioKbps = 0;
       }),
       0, ""},
      {"peak rate 13", kNow, Edited([](ReserveEntry& e) { e.m_peakRate = 13; }), 0x800000, kOdd},
      {"peak rate -1", kNow, Edited([](ReserveEntry& e) { e.m_peakRate = -1; }), 0x800000, kOdd},
      {"rate code 13", kNow, Edited([](ReserveEntry& e) { e.m_rateCode = 13; }), 0x1000000, kOdd},
      {"audio 100 kbps", kNow, Edited([](ReserveEntry& e) { e.m_audioKbps = 100; }), 0x2000000,
       kOdd},
      {"resolution 4", kNow, Edited([](ReserveEntry& e) { e.m_resolution = 4; }), 0x4000000, kOdd},
      {"quality 0 with every rate wrong", kNow, Edited([](ReserveEntry& e) {
         // The four rate bits add up: 0x800000 + 0x1000000 + 0x2000000 + 0x4000000 = 0x7800000.
         // None has its own text, so four faults still give the one general message.
         e.m_quality = 0;
         e.m_peakRate = 20;
         e.m_rateCode = 20;
         e.m_audioKbps = 20;
         e.m_resolution = -1;
       }),
       0x7800000, kOdd},
      {"start hour 24 stops the date checks", kNow,
       Edited([](ReserveEntry& e) { e.m_start.m_hour = 24; }), 0x8,
       "「開始時」に間違った値が入力されています。\r\n"},
      {"start minute and end hour", kNow, Edited([](ReserveEntry& e) {
         // Start minute 0x10 and end hour 0x100 make 0x110.
         e.m_start.m_minute = 60;
         e.m_end.m_hour = 24;
       }),
       0x110, "「開始分」「終了時」に間違った値が入力されています。\r\n"},
      {"all four time fields", kNow, Edited([](ReserveEntry& e) {
         // 0x8 + 0x10 + 0x100 + 0x200 = 0x318. The start, 30:61, is also later than the end,
         // 25:99, yet 0x1000 is not expected: a bad time field stops the comparison of start and
         // end.
         e.m_start.m_hour = 30;
         e.m_start.m_minute = 61;
         e.m_end.m_hour = 25;
         e.m_end.m_minute = 99;
       }),
       0x318, "「開始時」「開始分」「終了時」「終了分」に間違った値が入力されています。\r\n"},
      {"weekly byte with bit 7", kNow, Edited([](ReserveEntry& e) { e.m_weekly = 0x82; }),
       0x8000000, kOdd},
      {"start year 1999", kNow, Edited([](ReserveEntry& e) { e.m_start.m_year = 1999; }),
       0x1 | 0x4000 | 0x10000,
       "日付の入力が間違っています。一日を越える予約はできません。\r\n開始時刻が既に経過しています"
       "。\r\n"},
      {"start month 13", kNow, Edited([](ReserveEntry& e) { e.m_start.m_month = 13; }), 0x2,
       "日付の入力が間違っています。"},
      {"29 February of a common year", kNow,
       OneTime(At(2027, 2, 29, 19, 0), At(2027, 2, 29, 20, 0)), 0x4 | 0x80,
       "日付の入力が間違っています。"},
      {"only an end-date fault", kNow, OneTime(At(2027, 2, 28, 19, 0), At(2027, 2, 30, 20, 0)),
       0x80, kOdd},
      {"end month 0", kNow, Edited([](ReserveEntry& e) { e.m_end.m_month = 0; }), 0x40, kOdd},
      {"end year 1999", kNow, Edited([](ReserveEntry& e) { e.m_end.m_year = 1999; }), 0x20 | 0x1000,
       kWrongTimes},
      {"the empty entry", kNow, ReserveEntry{}, 0x1 | 0x2 | 0x20 | 0x40 | 0x200000 | 0x2000000,
       "日付の入力が間違っています。「チャンネル番号」に間違った値が入力されています。\r\n"},
  };
  for (const ValidationCase& c : cases) {
    SCOPED_TRACE(c.m_name);
    const CManualClock clock(c.m_now);
    // Starts out nonzero so that valid rows prove the function writes 0 on success, and faulty
    // rows prove it overwrites the variable and does not merge bits into it.
    std::uint32_t faults = 0xDEAD;
    EXPECT_EQ(ValidateReserve(c.m_entry, clock, &faults), c.m_faults == 0);
    EXPECT_EQ(faults, c.m_faults) << std::hex << faults;
    // The fault output may be left out, and the verdict must not depend on it.
    EXPECT_EQ(ValidateReserve(c.m_entry, clock), c.m_faults == 0);
    // Valid rows carry an empty message, but ValidationMessage(0) returns kOdd, so comparing them
    // would fail.
    if (c.m_faults != 0) {
      EXPECT_EQ(ValidationMessage(faults), c.m_message);
    }
  }
}

// With all bits set the texts do not come in bit order: the one-day text of 0x4000 precedes the
// text of 0x1000 and 0x2000, which appears once for both. The already-past text sits between the
// time fields and the channel fields.
TEST(ValidationMessage, PiecesComeInTheirOrder) {
  EXPECT_EQ(
      ValidationMessage(0xFFFFFFFF),
      "日付の入力が間違っています。"
      "一日を越える予約はできません。\r\n"
      "開始時間より終了時間の方が前の時間になっています。\r\n"
      "予約できるのは，今日以降１年間です。\r\n"
      "「開始時」「開始分」「終了時」「終了分」に間違った値が入力されています。\r\n"
      "開始時刻が既に経過しています。\r\n"
      "「チャンネルタイプ」「チャンネル番号」「録画画質」に間違った値が入力されています。\r\n");
  // Zero still yields an error text, so a caller has to go by the result of ValidateReserve, not
  // by whether the message is empty.
  EXPECT_EQ(ValidationMessage(0), kOdd);
  EXPECT_EQ(kValidationTitle, "入力ｴﾗｰ");
}

// Reservations on Sunday 20 December 2026, from a clock on Friday 18 December.
ReserveEntry Span(int h1, int m1, int h2, int m2) {
  // Compares minutes since midnight: for 23:30-0:30, 30 < 1410 puts the end on the 21st. The
  // comparison is strict so that equal times stay on one day and give the zero-length entry that a
  // row below needs, not a 24-hour one.
  const bool next_day = h2 * 60 + m2 < h1 * 60 + m1;
  return OneTime(At(2026, 12, 20, h1, m1), At(2026, 12, next_day ? 21 : 20, h2, m2));
}

struct ConflictCase {
  const char* m_name;
  std::vector<ReserveEntry> m_existing;
  ReserveEntry m_entry;
  // Zero-based position in m_existing of the record to ignore, or -1 to compare with all of them.
  int m_exclude;
  // 0 means no overlap, -1 a zero-length entry, -2 an overlap that leaves some of the requested
  // time free or is only partial, -3 a request wholly covered by existing reservations, and -4 the
  // same times as a stored weekly one.
  int m_code;
};

TEST(CheckConflict, AnswersEveryOverlap) {
  // With the clock on Friday the 18th, the next Sunday is the 20th, the date Span uses, so weekly
  // and one-time entries meet. Which side is weekly matters: a stored weekly gives -4 for
  // identical times, a stored one-time gives -3.
  const ReserveEntry weekly_sunday = Weekly(kWeeklySunday, 19, 0, 20, 0);
  ReserveEntry zero = Span(19, 0, 19, 0);
  // Having both ends inside reservations is not enough for -3. A request for 19:30-21:00 against
  // 19:00-20:00, 20:10-22:00 and 20:30-21:30 leaves 20:00-20:10 free, so the answer is -2. Neither
  // end needs to be inside for an overlap: 19:00-21:00 around a stored 19:30-20:00 also gives -2.
  // An identical record must still win with -3 when an enclosed one stands before it.
  const ConflictCase cases[] = {
      {"empty list", {}, Span(19, 0, 20, 0), -1, 0},
      {"ends may touch (after)", {Span(19, 0, 20, 0)}, Span(20, 0, 21, 0), -1, 0},
      {"ends may touch (before)", {Span(19, 0, 20, 0)}, Span(18, 0, 19, 0), -1, 0},
      {"another day",
       {Span(19, 0, 20, 0)},
       OneTime(At(2026, 12, 21, 19, 0), At(2026, 12, 21, 20, 0)),
       -1,
       0},
      {"zero length", {}, zero, -1, -1},
      {"start inside, end in none", {Span(19, 0, 20, 0)}, Span(19, 30, 20, 30), -1, -2},
      {"end inside, start in none", {Span(19, 0, 20, 0)}, Span(18, 30, 19, 30), -1, -2},
      {"covered by neighbours without a gap",
       {Span(19, 0, 20, 0), Span(20, 0, 21, 0)},
       Span(19, 30, 20, 30),
       -1,
       -3},
      {"a ten-minute gap", {Span(19, 0, 20, 0), Span(20, 10, 21, 0)}, Span(19, 30, 20, 30), -1, -2},
      {"inside one reservation", {Span(19, 0, 21, 0)}, Span(19, 30, 20, 30), -1, -3},
      {"same start, shorter", {Span(19, 0, 21, 0)}, Span(19, 0, 20, 0), -1, -3},
      {"covered by a chain of three",
       {Span(19, 0, 20, 0), Span(20, 0, 20, 30), Span(20, 30, 21, 30)},
       Span(19, 30, 21, 0),
       -1,
       -3},
      {"a chain with a gap in the middle",
       {Span(19, 0, 20, 0), Span(20, 10, 20, 30), Span(20, 30, 21, 30)},
       Span(19, 30, 21, 0),
       -1,
       -2},
      {"a gap hidden by a longer later reservation",
       {Span(19, 0, 20, 0), Span(20, 10, 22, 0), Span(20, 30, 21, 30)},
       Span(19, 30, 21, 0),
       -1,
       -2},
      {"overlapping reservations cover it",
       {Span(19, 0, 20, 30), Span(20, 0, 21, 0)},
       Span(19, 30, 20, 45),
       -1,
       -3},
      {"identical one-time", {Span(19, 0, 20, 0)}, Span(19, 0, 20, 0), -1, -3},
      {"weekly identical to a weekly", {weekly_sunday}, weekly_sunday, -1, -4},
      {"one-time identical to a weekly", {weekly_sunday}, Span(19, 0, 20, 0), -1, -4},
      {"weekly identical to a one-time", {Span(19, 0, 20, 0)}, weekly_sunday, -1, -3},
      {"weekly overlapping a one-time", {Span(19, 30, 21, 0)}, weekly_sunday, -1, -2},
      {"across midnight", {Span(23, 30, 0, 30)}, Span(0, 0, 1, 0), -1, 0},
      {"across midnight, next day",
       {Span(23, 30, 0, 30)},
       OneTime(At(2026, 12, 21, 0, 0), At(2026, 12, 21, 1, 0)),
       -1,
       -2},
      {"wholly encloses an existing one", {Span(19, 30, 20, 0)}, Span(19, 0, 21, 0), -1, -2},
      {"identical beside an enclosed one",
       {Span(19, 10, 19, 20), Span(19, 0, 21, 0)},
       Span(19, 0, 21, 0),
       -1,
       -3},
      {"the excluded record is left out", {Span(19, 0, 20, 0)}, Span(19, 30, 20, 30), 0, 0},
      {"an excluded neighbour leaves a gap",
       {Span(19, 0, 20, 0), Span(20, 0, 20, 30), Span(20, 30, 21, 30)},
       Span(19, 30, 21, 0),
       1,
       -2},
  };
  for (const ConflictCase& c : cases) {
    SCOPED_TRACE(c.m_name);
    const CManualClock clock(kNow);
    CReserveList list(clock);
    list.SetGeneration(3);
    // Add accepts reservations that overlap each other, which several rows rely on. A failed Add
    // ends the whole test, since a code computed from an incomplete list would mean nothing.
    for (const ReserveEntry& e : c.m_existing) ASSERT_TRUE(list.Add(e));
    EXPECT_EQ(CheckConflict(list, c.m_entry, c.m_exclude), c.m_code);
  }
}

// The third argument is the reservation in which the request starts; from its end the cover must
// continue through the rest of the list.
TEST(CheckConflict, IsCoveredAnswersForTheContainingReservation) {
  const CManualClock clock(kNow);
  CReserveList list(clock);
  list.SetGeneration(3);
  ASSERT_TRUE(list.Add(Span(19, 0, 20, 0)));
  ASSERT_TRUE(list.Add(Span(20, 0, 21, 0)));
  // 19:30-20:30 leaves the first reservation at 20:00, exactly where the second begins, so there
  // is no gap.
  EXPECT_EQ(IsCovered(list, Span(19, 30, 20, 30), Span(19, 0, 20, 0), -1), -3);
  // The second reservation ends at 21:00, leaving 21:00-21:30 free.
  EXPECT_EQ(IsCovered(list, Span(19, 30, 21, 30), Span(19, 0, 20, 0), -1), -2);
  // Excluding index 1 drops 20:00-21:00, so nothing covers the request after 20:00.
  EXPECT_EQ(IsCovered(list, Span(19, 30, 20, 30), Span(19, 0, 20, 0), 1), -2);
}

struct ChangeCase {
  const char* m_name;
  std::vector<ReserveEntry> m_existing;
  // The old reservation is found by its content, not by an index. If it is not in the list,
  // nothing is left out and the new entry is compared with every record.
  ReserveEntry m_oldEntry;
  ReserveEntry m_newEntry;
  int m_code;
};

TEST(CheckConflictForChange, LeavesTheOldReservationOut) {
  const ReserveEntry a = Span(19, 0, 20, 0);
  const ReserveEntry b = Span(19, 30, 20, 30);
  const ReserveEntry c = Span(20, 0, 21, 0);
  // Entries a and b already overlap from 19:30 to 20:00, yet changing only the channel of a gives
  // 0, because its times stay the same. In the last row the added Saturday makes the next
  // recording fall on the 19th, so b on the 20th no longer collides.
  const ChangeCase cases[] = {
      {"a change of channel only", {a, b}, a, WithChannel(a, kChannelCatv, 30), 0},
      {"moving over its own old span", {a}, a, Span(19, 30, 20, 30), 0},
      {"moving into another", {a, c}, a, Span(20, 30, 21, 30), -2},
      {"moving into a covered span", {a, c, Span(21, 0, 22, 0)}, a, Span(20, 30, 21, 30), -3},
      {"an old entry that is not stored compares with all",
       {a},
       Span(8, 0, 9, 0),
       Span(19, 30, 20, 30),
       -2},
      {"weekly changed to other times",
       {Weekly(kWeeklySunday, 19, 0, 20, 0), c},
       Weekly(kWeeklySunday, 19, 0, 20, 0),
       Weekly(kWeeklySunday, 19, 0, 20, 30),
       -2},
      {"weekly with a day added moves to the earlier day",
       {Weekly(kWeeklySunday, 19, 0, 20, 0), b},
       Weekly(kWeeklySunday, 19, 0, 20, 0),
       Weekly(kWeeklySunday | kWeeklySaturday, 19, 0, 20, 0),
       0},
  };
  for (const ChangeCase& cc : cases) {
    SCOPED_TRACE(cc.m_name);
    const CManualClock clock(kNow);
    CReserveList list(clock);
    list.SetGeneration(3);
    for (const ReserveEntry& e : cc.m_existing) ASSERT_TRUE(list.Add(e));
    // The new entry is passed before the old one, the reverse of the field order in ChangeCase.
    EXPECT_EQ(CheckConflictForChange(list, cc.m_newEntry, cc.m_oldEntry), cc.m_code);
  }
}

TEST(ResponseToConflict, GivesTheBoxForEachCode) {
  const struct {
    int m_code;
    ConflictBox m_box;
    ConflictIcon m_icon;
    const char* m_text;
    const char* m_title;
    // Tells the caller whether to register: at once without a box, only after a yes, or not at
    // all. Codes -2 and -4 leave the choice to the user, while -3 and -1 refuse.
    ConflictGoOn m_goOn;
  } cases[] = {
      {0, ConflictBox::kNone, ConflictIcon::kNone, "", "", ConflictGoOn::kAlways},
      {-2, ConflictBox::kYesNo, ConflictIcon::kInformation,
       "登録済みの予約と重複する録画時間帯がありますが\r\n予約を登録しますか?", "予約確認",
       ConflictGoOn::kOnYes},
      {-4, ConflictBox::kYesNo, ConflictIcon::kInformation,
       "毎週録画の予約と録画時間が重複しますが\r\n予約を登録しますか?", "予約確認",
       ConflictGoOn::kOnYes},
      {-3, ConflictBox::kError, ConflictIcon::kStop,
       "設定した録画時間帯は，すでに予約されているため\r\n予約を登録できません。", "予約失敗",
       ConflictGoOn::kNever},
      {-1, ConflictBox::kError, ConflictIcon::kStop,
       "開始・終了時刻の設定が間違っているため，\r\n予約を登録できません。", "予約失敗",
       ConflictGoOn::kNever},
      {-7, ConflictBox::kError, ConflictIcon::kStop,
       "開始・終了時刻の設定が間違っているため，\r\n予約を登録できません。", "予約失敗",
       ConflictGoOn::kNever},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_code);
    // The row with -7 fixes the fallback: a code outside the known set is refused with the same
    // box and text as -1, so it cannot let a reservation through.
    const ConflictResponse r = ResponseToConflict(c.m_code);
    EXPECT_EQ(r.m_box, c.m_box);
    EXPECT_EQ(r.m_icon, c.m_icon);
    EXPECT_EQ(r.m_text, c.m_text);
    EXPECT_EQ(r.m_title, c.m_title);
    EXPECT_EQ(r.m_goOn, c.m_goOn);
  }
}

}  // namespace
