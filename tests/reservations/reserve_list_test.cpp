// The list file, the list operations, ordering, matching and weekly dates.

#include "reserve_list.h"

#include <gtest/gtest.h>

#include <functional>

#include "byte_order.h"
#include "reserve_display.h"
#include "reserve_record.h"
#include "reserve_test_support.h"
#include "temp_dir.h"
#include "test_files.h"

namespace {

// Friday 18 December 2026, 12:00.
const SystemTime kNow = At(2026, 12, 18, 12, 0);

// Gives each test an empty folder, a clock standing at kNow and a list for generation 3; a list
// without a known generation refuses its operations. The clock is declared before the list because
// members are built in that order and the list's constructor takes the clock.
class ReserveListTest : public ::testing::Test {
 protected:
  ReserveListTest() : m_clock(kNow), m_list(m_clock) { m_list.SetGeneration(3); }

  std::string Path() const { return m_folder.File("RsvData.dat"); }

  TempDir m_folder;
  CManualClock m_clock;
  CReserveList m_list;
};

// The image is built by a function, so a case makes its bytes only when it runs. m_count is what
// the list holds after loading, which can be more than zero even when Load fails.
struct LoadCase {
  const char* m_name;
  std::function<std::vector<std::uint8_t>()> m_image;
  bool m_ok;
  int m_error;
  int m_count;
};

// Works on its own copy, so r0 and r1 stay intact for the other cases.
RecordBytes Patched(RecordBytes b, std::size_t offset, std::uint8_t value) {
  b[offset] = value;
  return b;
}

std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> image, std::size_t size) {
  image.resize(size);
  return image;
}

// Slots are read in order, and the first malformed one stops the load with error 2 while the
// records before it stay in the list. An unused slot ends the list normally.
TEST_F(ReserveListTest, LoadsListFiles) {
  const RecordBytes r0 = StoredRecord(0, 20, 19);
  const RecordBytes r1 = StoredRecord(1, 20, 21);
  const RecordBytes r2 = StoredRecord(2, 21, 8);
  // Bytes 40 to 43 hold the start month, day, hour and minute, and 48 to 51 the same for the end.
  // Byte 52 is the weekly mask and 53 the channel code. Months count from 0, so 12 is out of
  // range. A file cut at 72 bytes fails because nothing marks the end of the list; at 73 the first
  // byte of the next slot is enough to show it is unused.
  const LoadCase cases[] = {
      {"fifty unused slots", [] { return ListImage({}); }, true, 0, 0},
      {"three records",
       [&] {
         return ListImage({r0, r1, r2});
       },
       true, 0, 3},
      {"slot 3 numbered 4 fails after three records",
       [&] {
         // Byte 0 of a record has to equal its slot index, so a 4 in slot 3 is malformed.
         return ListImage({r0, r1, r2, StoredRecord(4, 22, 8)});
       },
       false, 2, 3},
      {"first slot numbered 1", [&] { return ListImage({StoredRecord(1, 20, 19)}); }, false, 2, 0},
      {"fifty records",
       [] {
         std::vector<RecordBytes> all;
         for (int i = 0; i < 50; ++i)
           all.push_back(StoredRecord(static_cast<std::uint8_t>(i), 20, 0));
         return ListImage(all);
       },
       true, 0, 50},
      {"bytes after fifty slots are ignored",
       [&] {
         auto image = ListImage({r0});
         image.resize(image.size() + 100, 0x55);
         return image;
       },
       true, 0, 1},
      {"an unused slot ends the list whatever follows",
       [&] {
         // The record after the unused slot carries number 7 in slot 2, which would be an error if
         // it were read.
         return ListImage({r0, UnusedSlot(), StoredRecord(7, 1, 1)});
       },
       true, 0, 1},
      {"empty file", [] { return std::vector<std::uint8_t>{}; }, false, 2, 0},
      {"file ends after one record", [&] { return Truncated(ListImage({r0}), 72); }, false, 2, 1},
      {"file ends inside the second record",
       [&] {
         // 72 + 45 bytes hold one whole record and part of a second. Only the whole one is kept.
         return Truncated(ListImage({r0, r1}), 72 + 45);
       },
       false, 2, 1},
      {"file ends inside an unused slot", [&] { return Truncated(ListImage({r0}), 73); }, true, 0,
       1},
      {"start month 12", [&] { return ListImage({Patched(r0, 40, 12)}); }, false, 2, 0},
      {"start day 0", [&] { return ListImage({Patched(r0, 41, 0)}); }, false, 2, 0},
      {"start day 32", [&] { return ListImage({Patched(r0, 41, 32)}); }, false, 2, 0},
      {"start day 31 is well formed", [&] { return ListImage({Patched(r0, 41, 31)}); }, true, 0, 1},
      {"start hour 24", [&] { return ListImage({Patched(r0, 42, 24)}); }, false, 2, 0},
      {"start minute 60", [&] { return ListImage({Patched(r0, 43, 60)}); }, false, 2, 0},
      {"end month 12", [&] { return ListImage({Patched(r0, 48, 12)}); }, false, 2, 0},
      {"end day 0", [&] { return ListImage({Patched(r0, 49, 0)}); }, false, 2, 0},
      {"end hour 24", [&] { return ListImage({Patched(r0, 50, 24)}); }, false, 2, 0},
      {"end minute 60", [&] { return ListImage({Patched(r0, 51, 60)}); }, false, 2, 0},
      {"weekly bit 7", [&] { return ListImage({Patched(r0, 52, 0x80)}); }, false, 2, 0},
      {"weekly 0x7F", [&] { return ListImage({Patched(r0, 52, 0x7F)}); }, true, 0, 1},
      {"channel code 131", [&] { return ListImage({Patched(r0, 53, 131)}); }, false, 2, 0},
      {"channel code 130", [&] { return ListImage({Patched(r0, 53, 130)}); }, true, 0, 1},
      {"malformed second record keeps the first",
       [&] {
         return ListImage({r0, Patched(r1, 42, 99)});
       },
       false, 2, 1},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.m_name);
    WriteFileBytes(Path(), c.m_image());
    // The same list serves all cases, so Load also has to drop what the previous case left: the
    // empty file follows a case with one record and must give 0.
    EXPECT_EQ(m_list.Load(Path()), c.m_ok);
    EXPECT_EQ(m_list.LastError(), c.m_error);
    EXPECT_EQ(m_list.Count(), c.m_count);
  }
}

TEST_F(ReserveListTest, LoadReportsFilesThatCannotBeOpened) {
  WriteFileBytes(Path(), ListImage({StoredRecord(0, 20, 19)}));
  // A record is loaded first so that there is something for the failed opens to clear.
  ASSERT_TRUE(m_list.Load(Path()));
  const struct {
    const char* m_name;
    std::string m_path;
    int m_error;
  } cases[] = {
      {"missing file", m_folder.File("missing.dat"), 1},
      {"a folder", m_folder.Path().string(), 1},
      {"no path", "", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_name);
    EXPECT_FALSE(m_list.Load(c.m_path));
    EXPECT_EQ(m_list.LastError(), c.m_error);
  }
  // A failed open has emptied the list; a missing path leaves it as it was.
  EXPECT_EQ(m_list.Count(), 0);
}

TEST_F(ReserveListTest, SavingAnEmptyListWritesFiftyUnusedSlots) {
  ASSERT_TRUE(m_list.Save(Path()));
  const auto bytes = ReadFileBytes(Path());
  // 50 slots of 72 bytes each; the file has this size however few entries there are.
  ASSERT_EQ(bytes.size(), 3600u);
  EXPECT_EQ(bytes, ListImage({}));
  ASSERT_TRUE(m_list.Load(Path()));
  EXPECT_EQ(m_list.Count(), 0);
}

TEST_F(ReserveListTest, SaveAfterLoadKeepsEveryByteOfUnchangedRecords) {
  std::vector<RecordBytes> records = {StoredRecord(0, 20, 19), StoredRecord(1, 20, 21),
                                      StoredRecord(2, 21, 8)};
  // Recorder data in bytes 1..35 and in the bytes the controller writes as zero.
  for (std::size_t r = 0; r < records.size(); ++r) {
    // The pattern differs between records, so bytes copied from the wrong record would show. The
    // largest value, 35 * 7 + 2 = 247, still fits in a byte.
    for (std::size_t i = 1; i <= 35; ++i) records[r][i] = static_cast<std::uint8_t>(i * 7 + r);
    records[r][54] = 0x12;
    records[r][57] = 0xA5;
    records[r][60] = 0x5A;
    records[r][70] = 0xC3;
  }
  const auto input = ListImage(records);
  WriteFileBytes(Path(), input);
  ASSERT_TRUE(m_list.Load(Path()));
  ASSERT_EQ(m_list.Count(), 3);

  const std::string out = m_folder.File("out.dat");
  ASSERT_TRUE(m_list.Save(out));
  // The whole file has to match, including the bytes that have no field in ReserveEntry.
  EXPECT_EQ(ReadFileBytes(out), input);

  // Adding a record leaves the loaded ones intact; the new one carries no recorder data.
  ASSERT_TRUE(m_list.Add(OneTime(At(2026, 12, 20, 23, 0), At(2026, 12, 20, 23, 30))));
  ASSERT_TRUE(m_list.Save(out));
  const auto after = ReadFileBytes(out);
  ASSERT_EQ(after.size(), 3600u);
  // The new start, 20 December 23:00, sorts before the third loaded record. The new record
  // therefore takes slot 2 at byte 2 * 72 = 144, and the old slot 2 moves to byte 216.
  for (std::size_t i = 0; i < 72; ++i) {
    EXPECT_EQ(after[i], input[i]) << i;
    EXPECT_EQ(after[72 + i], input[72 + i]) << i;
  }
  EXPECT_EQ(after[144], 2);
  for (std::size_t i = 1; i <= 35; ++i) EXPECT_EQ(after[144 + i], 0) << i;
  // A new record gets 0xFF here, whereas the loaded ones keep the 0x12 they came with.
  EXPECT_EQ(after[144 + 54], 0xFF);
  // Starts at 1 because byte 0 is the slot number, which changes from 2 to 3 when the record
  // moves.
  for (std::size_t i = 1; i < 72; ++i) EXPECT_EQ(after[216 + i], input[144 + i]) << i;
  EXPECT_EQ(after[216], 3);
}

TEST_F(ReserveListTest, SaveRenumbersAndWritesBigEndianWords) {
  ReserveEntry e = OneTime(At(2026, 12, 20, 19, 0), At(2026, 12, 20, 20, 0));
  e.m_audioKbps = 384;
  ASSERT_TRUE(m_list.Add(e));
  ASSERT_TRUE(m_list.Add(OneTime(At(2026, 12, 19, 19, 0), At(2026, 12, 19, 20, 0))));
  // The deleted entry starts a day earlier and so held slot 0. The remaining one has to move up
  // and be numbered 0 again.
  ASSERT_TRUE(m_list.Delete(OneTime(At(2026, 12, 19, 19, 0), At(2026, 12, 19, 20, 0))));
  ASSERT_TRUE(m_list.Save(Path()));
  const auto b = ReadFileBytes(Path());
  ASSERT_EQ(b.size(), 3600u);
  EXPECT_EQ(b[0], 0);
  // The year is stored as years since 1900 in a big-endian word, 2026 - 1900 = 126, and the month
  // counts from 0, so December is 11.
  EXPECT_EQ((std::vector<std::uint8_t>(b.begin() + 36, b.begin() + 44)),
            (std::vector<std::uint8_t>{0, 0, 0, 126, 11, 20, 19, 0}));
  // 384 kbps is 1 * 256 + 128 in a big-endian word; the last byte is the resolution.
  EXPECT_EQ((std::vector<std::uint8_t>(b.begin() + 64, b.begin() + 69)),
            (std::vector<std::uint8_t>{0, 0, 1, 128, 0}));
  // 0xFF in the first byte marks the slot as unused.
  EXPECT_EQ(b[72], 0xFF);
}

// The error tells where saving failed: 1 when the folder does not exist, 3 when the target is
// itself a folder, 7 when no path is given. In each case the existing list file has to stay as it
// was.
TEST_F(ReserveListTest, FailedSaveKeepsTheOldFile) {
  WriteFileBytes(Path(), ListImage({StoredRecord(0, 20, 19)}));
  const struct {
    const char* m_name;
    std::string m_path;
    int m_error;
  } cases[] = {
      {"folder that does not exist", m_folder.File("none/RsvData.dat"), 1},
      {"target is a folder", m_folder.Path().string(), 3},
      {"no path", "", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_name);
    EXPECT_FALSE(m_list.Save(c.m_path));
    EXPECT_EQ(m_list.LastError(), c.m_error);
  }
  EXPECT_EQ(ReadFileBytes(Path()), ListImage({StoredRecord(0, 20, 19)}));
  // No temporary file is left behind.
  int files = 0;
  for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(m_folder.Path())) {
    ++files;
  }
  // Only RsvData.dat may be there, so the missing folder "none" must not have been created either.
  EXPECT_EQ(files, 1);
}

// Without a known generation the operations return false, or -1 from Find, and touch no file.
// LastError stays 0, so a caller cannot tell this state from the error code and has to ask
// IsConfigured.
TEST(ReserveListGeneration, OnlyKnownGenerationsConfigureTheList) {
  TempDir folder;
  WriteFileBytes(folder.File("l.dat"), ListImage({StoredRecord(0, 20, 19)}));
  CManualClock clock(kNow);
  const ReserveEntry entry = OneTime(At(2026, 12, 20, 19, 0), At(2026, 12, 20, 20, 0));
  // 10 and 12 lie on either side of the valid 11, and 4 comes right after 3.
  for (const int g : {0, -1, 4, 10, 12, 255}) {
    SCOPED_TRACE(g);
    CReserveList list(clock);
    list.SetGeneration(g);
    EXPECT_FALSE(list.IsConfigured());
    ReserveEntry out;
    std::vector<ReserveEntry> all;
    SystemTime s = TimeOfDay(1, 0);
    SystemTime e = TimeOfDay(2, 0);
    EXPECT_FALSE(list.Load(folder.File("l.dat")));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.Save(folder.File("s.dat")));
    EXPECT_FALSE(list.GetEntry(0, out));
    EXPECT_FALSE(list.GetAll(all));
    EXPECT_FALSE(list.Add(entry));
    EXPECT_FALSE(list.Change(entry, entry));
    EXPECT_FALSE(list.Delete(entry));
    EXPECT_EQ(list.Find(entry), -1);
    EXPECT_FALSE(list.NextOccurrence(s, e, kWeeklyMonday));
    EXPECT_EQ(list.LastError(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.File("s.dat")));
  }
  for (const int g : {1, 2, 3, 11}) {
    CReserveList list(clock);
    list.SetGeneration(g);
    EXPECT_EQ(list.Generation(), g);
    list.SetGeneration(7);  // ignored: stays configured as before
    EXPECT_EQ(list.Generation(), g);
  }
}

TEST_F(ReserveListTest, ChannelCodesRoundTrip) {
  // A TV channel is stored as its number less 1, so 62 gives 61, and a CATV channel as its number
  // plus 64, so 13 gives 77. The two inputs have the fixed codes 0x81 and 0x82 whatever number the
  // entry holds.
  const struct {
    std::int32_t m_type, m_number;
    std::uint8_t m_code;
  } cases[] = {
      {kChannelTv, 1, 0x00},     {kChannelTv, 62, 61},      {kChannelCatv, 13, 77},
      {kChannelCatv, 63, 0x7F},  {kChannelSVideo, 0, 0x81}, {kChannelComposite, 0, 0x82},
      {kChannelSVideo, 5, 0x81},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_type << "/" << c.m_number);
    CReserveList list(m_clock);
    list.SetGeneration(11);
    ASSERT_TRUE(list.Add(WithChannel(OneTime(At(2026, 12, 20, 19, 0), At(2026, 12, 20, 20, 0)),
                                     c.m_type, c.m_number)));
    ASSERT_TRUE(list.Save(Path()));
    EXPECT_EQ(ReadFileBytes(Path())[53], c.m_code);
    ASSERT_TRUE(list.Load(Path()));
    ReserveEntry back;
    ASSERT_TRUE(list.GetEntry(0, back));
    EXPECT_EQ(back.m_channelType, c.m_type);
    // The code of an input has no room for a number, so S-Video with number 5 reads back as 0.
    EXPECT_EQ(back.m_channelNumber, c.m_type <= kChannelCatv ? c.m_number : 0);
  }
  // Codes that name no channel read back as CATV 0.
  for (const std::uint8_t code : {62, 76, 128, 0x80}) {
    // 62 and 76 are the ends of the gap between the last TV code, 61, and the first CATV code, 77.
    // Starting both values at -1 shows that DecodeChannel sets them.
    std::int32_t type = -1;
    std::int32_t number = -1;
    DecodeChannel(code, type, number);
    EXPECT_EQ(type, kChannelCatv) << int(code);
    EXPECT_EQ(number, 0) << int(code);
  }
  // An unknown type is encoded as 0, the same code as TV channel 1.
  EXPECT_EQ(EncodeChannel(9, 4), 0);
}

TEST_F(ReserveListTest, PresetQualityOfGenerationTwo) {
  CReserveList list(m_clock);
  list.SetGeneration(2);
  ReserveEntry e = OneTime(At(2026, 12, 20, 19, 0), At(2026, 12, 20, 20, 0));
  e.m_quality = 12;  // "標準　ドラマ"
  // The caller leaves the rates at zero, because in this generation they come from the preset.
  e.m_peakRate = e.m_rateCode = e.m_resolution = 0;
  e.m_audioKbps = 0;
  ASSERT_TRUE(list.Add(e));
  ASSERT_TRUE(list.Save(Path()));
  const auto b = ReadFileBytes(Path());
  // Presets count from 10 in an entry and from 0 in the record, so 12 is stored as 2. The rates
  // checked next are those of the preset.
  EXPECT_EQ(b[58], 2);
  EXPECT_EQ(b[55], 9);
  EXPECT_EQ(b[56], 5);
  EXPECT_EQ(LoadBe32(&b[64]), 192u);
  EXPECT_EQ(b[68], 0);
  ReserveEntry back;
  // Reading back turns 2 into 12 again and leaves the rates at zero instead of showing the
  // preset's. The result is therefore matched by Find just like the entry that was added.
  ASSERT_TRUE(list.GetEntry(0, back));
  EXPECT_EQ(back.m_quality, 12);
  EXPECT_EQ(back.m_peakRate, 0);
  EXPECT_EQ(back.m_audioKbps, 0u);
  EXPECT_EQ(QualityText(back.m_quality), "　　　　");
  EXPECT_EQ(list.Find(e), 0);
  EXPECT_EQ(list.Find(back), 0);
}

// Generations 1 and 2 take a preset number and fill the stored rates from it, ignoring the zeros
// in the entry. Generations 3 and 11 store the entry's own values. For example, quality 10 in
// generation 1 is stored as 0 with rates 5 and 1 and audio 96, while quality 2 in generation 3
// keeps 12, 9 and 320.
TEST_F(ReserveListTest, QualitySchemesPerGeneration) {
  const struct {
    int m_generation;
    std::int32_t m_quality, m_peak, m_code, m_resolution;
    std::uint32_t m_audio;
    bool m_ok;
    std::uint8_t m_b55, m_b56, m_b58, m_b68;
    std::uint32_t m_storedAudio;
  } cases[] = {
      {1, 10, 0, 0, 0, 0, true, 5, 1, 0, 2, 96},
      {1, 13, 0, 0, 0, 0, true, 9, 3, 3, 1, 192},
      {2, 15, 0, 0, 0, 0, true, 12, 8, 5, 0, 384},
      {2, 1, 8, 4, 0, 192, false, 0, 0, 0, 0, 0},  // no preset: refused, no table overrun
      {3, 2, 12, 9, 3, 320, true, 12, 9, 2, 3, 320},
      {11, 3, 0, 12, 1, 64, true, 0, 12, 3, 1, 64},
      {11, 0, 1, 0, 2, 64, true, 1, 0, 0, 2, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_generation << "/" << c.m_quality);
    CReserveList list(m_clock);
    list.SetGeneration(c.m_generation);
    ReserveEntry e = OneTime(At(2026, 12, 20, 19, 0), At(2026, 12, 20, 20, 0));
    e.m_quality = c.m_quality;
    e.m_peakRate = c.m_peak;
    e.m_rateCode = c.m_code;
    e.m_resolution = c.m_resolution;
    e.m_audioKbps = c.m_audio;
    ASSERT_EQ(list.Add(e), c.m_ok);
    if (!c.m_ok) {
      EXPECT_EQ(list.LastError(), 4);
      EXPECT_EQ(list.Count(), 0);
      // A refused entry leaves no record to look at.
      continue;
    }
    const ReserveRecord& r = list.Records()[0];
    EXPECT_EQ(r.m_peakRate, c.m_b55);
    EXPECT_EQ(r.m_rateCode, c.m_b56);
    EXPECT_EQ(r.m_quality, c.m_b58);
    EXPECT_EQ(r.m_resolution, c.m_b68);
    EXPECT_EQ(r.m_audioKbps, c.m_storedAudio);
    ReserveEntry back;
    ASSERT_TRUE(list.GetEntry(0, back));
    EXPECT_EQ(back.m_quality, c.m_quality);
    // Without presets nothing is replaced on the way in, so the whole entry has to come back
    // equal.
    if (!UsesQualityPresets(c.m_generation)) {
      EXPECT_EQ(back, e);
    }
  }
}

// The result is the first marked day, today included, whose start is later than the current time.
// At 21:00 a 21:00 start has already passed and moves a week, from the 14th to the 21st; at
// 20:59:59 it is still today. An end earlier in the day than the start falls on the next day, as
// with 23:30 to 23:10.
TEST_F(ReserveListTest, WeeklyDates) {
  const struct {
    const char* m_name;
    SystemTime m_now;
    std::uint8_t m_weekly;
    int m_sh, m_sm, m_eh, m_em;
    SystemTime m_start, m_end;
  } cases[] = {
      // 14 December 2026 is a Monday.
      {"Monday 21:00 added at 21:00 goes to next Monday", At(2026, 12, 14, 21, 0), kWeeklyMonday,
       21, 0, 22, 0, At(2026, 12, 21, 21, 0), At(2026, 12, 21, 22, 0)},
      {"Monday 21:00 added at 20:59 is today", At(2026, 12, 14, 20, 59, 59), kWeeklyMonday, 21, 0,
       22, 0, At(2026, 12, 14, 21, 0), At(2026, 12, 14, 22, 0)},
      {"23:00-01:00 ends the next day", At(2026, 12, 14, 12, 0), kWeeklyMonday, 23, 0, 1, 0,
       At(2026, 12, 14, 23, 0), At(2026, 12, 15, 1, 0)},
      {"same hour, start minute after end minute", At(2026, 12, 14, 12, 0), kWeeklyMonday, 23, 30,
       23, 10, At(2026, 12, 14, 23, 30), At(2026, 12, 15, 23, 10)},
      {"Monday and Wednesday on a Tuesday", At(2026, 12, 15, 8, 0),
       kWeeklyMonday | kWeeklyWednesday, 7, 0, 8, 0, At(2026, 12, 16, 7, 0),
       At(2026, 12, 16, 8, 0)},
      {"Friday after New Year's Eve", At(2026, 12, 31, 23, 59), kWeeklyFriday, 0, 0, 0, 30,
       At(2027, 1, 1, 0, 0), At(2027, 1, 1, 0, 30)},
      {"Sunday from Saturday night", At(2026, 12, 19, 23, 59), kWeeklySunday, 23, 59, 0, 30,
       At(2026, 12, 20, 23, 59), At(2026, 12, 21, 0, 30)},
      {"every day after today's start", At(2026, 12, 18, 12, 0), 0x7F, 11, 0, 12, 0,
       At(2026, 12, 19, 11, 0), At(2026, 12, 19, 12, 0)},
      {"leap day", At(2028, 2, 28, 22, 0), kWeeklyTuesday, 20, 0, 21, 0, At(2028, 2, 29, 20, 0),
       At(2028, 2, 29, 21, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_name);
    m_clock.Set(c.m_now);
    // Only the time of day goes in; NextOccurrence replaces both values with full dates.
    SystemTime start = TimeOfDay(c.m_sh, c.m_sm);
    SystemTime end = TimeOfDay(c.m_eh, c.m_em);
    ASSERT_TRUE(m_list.NextOccurrence(start, end, c.m_weekly));
    EXPECT_EQ(start, c.m_start);
    EXPECT_EQ(end, c.m_end);
  }
}

// A weekly mask of 0 means a one-time entry, which has no next date to find, and bit 7 stands for
// no day.
TEST_F(ReserveListTest, WeeklyDatesRefuseBadArguments) {
  const struct {
    const char* m_name;
    std::uint8_t m_weekly;
    int m_sh, m_sm, m_eh, m_em;
  } cases[] = {
      {"one-time", 0, 21, 0, 22, 0},      {"bit 7", 0x81, 21, 0, 22, 0},
      {"start hour 24", 2, 24, 0, 22, 0}, {"start minute 60", 2, 21, 60, 22, 0},
      {"end hour 24", 2, 21, 0, 24, 0},   {"end minute 60", 2, 21, 0, 22, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_name);
    SystemTime start = TimeOfDay(c.m_sh, c.m_sm);
    SystemTime end = TimeOfDay(c.m_eh, c.m_em);
    // The copies show that a refused call leaves both times alone, although it would otherwise
    // write to them.
    const SystemTime s0 = start;
    const SystemTime e0 = end;
    EXPECT_FALSE(m_list.NextOccurrence(start, end, c.m_weekly));
    EXPECT_EQ(m_list.LastError(), 7);
    EXPECT_EQ(start, s0);
    EXPECT_EQ(end, e0);
  }
}

TEST_F(ReserveListTest, WeeklyEntryIsStoredWithItsNextDate) {
  m_clock.Set(At(2026, 12, 14, 21, 0));  // Monday
  // The clock stands exactly at the start time, so today no longer counts and the entry is dated
  // 21 December.
  ASSERT_TRUE(m_list.Add(Weekly(kWeeklyMonday, 21, 0, 22, 0)));
  ReserveEntry stored;
  ASSERT_TRUE(m_list.GetEntry(0, stored));
  EXPECT_EQ(stored.m_start, At(2026, 12, 21, 21, 0));
  EXPECT_EQ(stored.m_end, At(2026, 12, 21, 22, 0));
  EXPECT_EQ(stored.m_weekly, kWeeklyMonday);
  // It sorts by that date: a one-time reservation this week comes first.
  ASSERT_TRUE(m_list.Add(OneTime(At(2026, 12, 16, 9, 0), At(2026, 12, 16, 9, 30))));
  // The entry was at index 0 until the one-time reservation of 16 December was sorted in ahead of
  // it.
  EXPECT_EQ(m_list.Find(stored), 1);
}

// Entries are sorted by start alone, and equal starts keep the order in which they were added.
// same_b ends before same_a but was added later, so it stays behind it. The entry over midnight
// comes before late because 23:30 is earlier than 00:10, although the two overlap.
TEST_F(ReserveListTest, OrderIsByStartAndStable) {
  const ReserveEntry over_midnight = OneTime(At(2026, 12, 20, 23, 30), At(2026, 12, 21, 0, 30));
  const ReserveEntry late = OneTime(At(2026, 12, 21, 0, 10), At(2026, 12, 21, 1, 0));
  const ReserveEntry early = OneTime(At(2026, 12, 19, 6, 0), At(2026, 12, 19, 7, 0));
  const ReserveEntry same_a =
      WithChannel(OneTime(At(2026, 12, 20, 19, 0), At(2026, 12, 20, 20, 0)), kChannelTv, 4);
  const ReserveEntry same_b =
      WithChannel(OneTime(At(2026, 12, 20, 19, 0), At(2026, 12, 20, 19, 30)), kChannelTv, 8);
  const ReserveEntry same_c =
      WithChannel(OneTime(At(2026, 12, 20, 19, 0), At(2026, 12, 20, 21, 0)), kChannelCatv, 20);
  for (const ReserveEntry& e : {late, over_midnight, same_a, early, same_b, same_c}) {
    ASSERT_TRUE(m_list.Add(e));
  }
  std::vector<ReserveEntry> all;
  ASSERT_TRUE(m_list.GetAll(all));
  const std::vector<ReserveEntry> expected = {early, same_a, same_b, same_c, over_midnight, late};
  EXPECT_EQ(all, expected);

  // Changing the middle one of three equal starts keeps its place among them.
  ReserveEntry changed = same_b;
  changed.m_channelNumber = 9;
  ASSERT_TRUE(m_list.Change(changed, same_b));
  // early is at 0 and same_a at 1, so index 2 is the old place. Removing the entry and adding it
  // again would have put it behind same_c, at 3.
  EXPECT_EQ(m_list.Find(changed), 2);
}

// Each case runs on the same two-entry list, and the full comparison afterwards shows that nothing
// was added, lost or moved. This matters most for Change, which must not drop the old entry when
// the new one is refused.
TEST_F(ReserveListTest, OperationsThatFailChangeNothing) {
  const ReserveEntry a = OneTime(At(2026, 12, 20, 19, 0), At(2026, 12, 20, 20, 0));
  const ReserveEntry b = OneTime(At(2026, 12, 20, 21, 0), At(2026, 12, 20, 22, 0));
  const ReserveEntry absent = OneTime(At(2026, 12, 22, 21, 0), At(2026, 12, 22, 22, 0));
  ReserveEntry invalid = b;
  // OneTime makes a TV entry, and TV channels end at 62; 63 exists only for CATV.
  invalid.m_channelNumber = 63;
  ASSERT_TRUE(m_list.Add(a));
  ASSERT_TRUE(m_list.Add(b));

  const struct {
    const char* m_name;
    std::function<bool(CReserveList&)> m_op;
    int m_error;
  } cases[] = {
      {"add invalid", [&](CReserveList& l) { return l.Add(invalid); }, 4},
      {"add in the past",
       [&](CReserveList& l) {
         // The start is one minute before the clock's 12:00. That the end is still to come does
         // not help.
         return l.Add(OneTime(At(2026, 12, 18, 11, 59), At(2026, 12, 18, 13, 0)));
       },
       4},
      {"change to invalid", [&](CReserveList& l) { return l.Change(invalid, a); }, 4},
      {"change of a missing entry", [&](CReserveList& l) { return l.Change(absent, absent); }, 6},
      {"delete of a missing entry", [&](CReserveList& l) { return l.Delete(absent); }, 6},
      {"entry past the end",
       [&](CReserveList& l) {
         ReserveEntry e;
         // With two entries the valid indexes are 0 and 1, so 2 is the first one past the end.
         return l.GetEntry(2, e);
       },
       7},
      {"negative index",
       [&](CReserveList& l) {
         ReserveEntry e;
         return l.GetEntry(-1, e);
       },
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_name);
    EXPECT_FALSE(c.m_op(m_list));
    EXPECT_EQ(m_list.LastError(), c.m_error);
    std::vector<ReserveEntry> all;
    ASSERT_TRUE(m_list.GetAll(all));
    EXPECT_EQ(all, (std::vector<ReserveEntry>{a, b}));
  }
  EXPECT_EQ(m_list.Find(absent), -1);
  // Find reports a missing entry both by returning -1 and by setting error 6, the code Change and
  // Delete also use.
  EXPECT_EQ(m_list.LastError(), 6);
}

TEST_F(ReserveListTest, AddRefusesTheFiftyFirst) {
  for (int i = 0; i < 50; ++i) {
    // Twenty entries a day, three minutes apart and two minutes long, so none overlap and the
    // minutes stay below 60. The last one, i = 49, starts on day 21 at 10:27.
    const int day = 19 + i / 20;
    const int minute = (i % 20) * 3;
    ASSERT_TRUE(
        m_list.Add(OneTime(At(2026, 12, day, 10, minute), At(2026, 12, day, 10, minute + 2))))
        << i;
  }
  EXPECT_FALSE(m_list.Add(OneTime(At(2026, 12, 25, 10, 0), At(2026, 12, 25, 11, 0))));
  EXPECT_EQ(m_list.LastError(), 5);
  EXPECT_EQ(m_list.Count(), 50);
  ASSERT_TRUE(m_list.Save(Path()));
  // A full file has no unused slot to mark the end, so loading has to stop by itself after the
  // fiftieth record.
  ASSERT_TRUE(m_list.Load(Path()));
  EXPECT_EQ(m_list.Count(), 50);
}

TEST_F(ReserveListTest, MatchingComparesTimesWeeklyQualityAndChannelOnly) {
  // Number 40 exists for both TV and CATV, which lets the last case show that the number alone
  // does not make a match.
  const ReserveEntry stored =
      WithChannel(OneTime(At(2026, 12, 20, 19, 0), At(2026, 12, 20, 20, 0)), kChannelCatv, 40);
  ASSERT_TRUE(m_list.Add(stored));
  const struct {
    const char* m_name;
    std::function<void(ReserveEntry&)> m_edit;
    int m_found;
  } cases[] = {
      {"identical", [](ReserveEntry&) {}, 0},
      {"other rates, audio and resolution",
       [](ReserveEntry& e) {
         e.m_peakRate = 0;
         e.m_rateCode = 12;
         e.m_audioKbps = 64;
         e.m_resolution = 3;
       },
       0},
      {"seconds and day of week are not compared",
       [](ReserveEntry& e) {
         e.m_start.m_second = 30;
         e.m_end.m_dayOfWeek = 3;
       },
       0},
      {"start minute", [](ReserveEntry& e) { e.m_start.m_minute = 1; }, -1},
      {"start year", [](ReserveEntry& e) { e.m_start.m_year = 2027; }, -1},
      {"end day", [](ReserveEntry& e) { e.m_end.m_day = 21; }, -1},
      {"end hour", [](ReserveEntry& e) { e.m_end.m_hour = 21; }, -1},
      {"weekly byte", [](ReserveEntry& e) { e.m_weekly = 1; }, -1},
      {"quality", [](ReserveEntry& e) { e.m_quality = 2; }, -1},
      {"channel number", [](ReserveEntry& e) { e.m_channelNumber = 41; }, -1},
      {"channel type with the same number", [](ReserveEntry& e) { e.m_channelType = kChannelTv; },
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_name);
    // Each edit starts from a fresh copy, so a mismatch comes from that one field.
    ReserveEntry probe = stored;
    c.m_edit(probe);
    EXPECT_EQ(m_list.Find(probe), c.m_found);
  }
}

TEST_F(ReserveListTest, ChangeKeepsRecorderDataOnlyWhenNothingChanged) {
  RecordBytes r = StoredRecord(0, 20, 19);
  // Marks the recorder's bytes with a value that a newly built record would not have, since those
  // are zero there.
  for (std::size_t i = 1; i <= 35; ++i) r[i] = 0xEE;
  WriteFileBytes(Path(), ListImage({r}));
  ASSERT_TRUE(m_list.Load(Path()));
  ReserveEntry shown;
  ASSERT_TRUE(m_list.GetEntry(0, shown));

  // The new entry comes first and the one to replace second. As both are equal here, the stored
  // record is kept and the file stays identical to the last byte.
  ASSERT_TRUE(m_list.Change(shown, shown));
  ASSERT_TRUE(m_list.Save(Path()));
  EXPECT_EQ(ReadFileBytes(Path()), ListImage({r}));

  ReserveEntry moved = shown;
  moved.m_end.m_minute = 30;
  // One changed field is enough for the record to be built anew, which clears bytes 1 to 35
  // because they belonged to the old reservation.
  ASSERT_TRUE(m_list.Change(moved, shown));
  ASSERT_TRUE(m_list.Save(Path()));
  const auto b = ReadFileBytes(Path());
  for (std::size_t i = 1; i <= 35; ++i) EXPECT_EQ(b[i], 0) << i;
  // Byte 51 is the end minute, which shows that the change itself reached the file.
  EXPECT_EQ(b[51], 30);
}

}  // namespace
