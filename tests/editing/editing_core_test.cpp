// The recording editor's arithmetic without a recorder: marker units, the marker table and its
// slots, the adjustments after a delete range and a move range, the button rules, the marker
// placement plan and the names of a split at all markers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_button_rules.h"
#include "edit_operations.h"
#include "marker_placement.h"
#include "marker_slots.h"
#include "marker_table.h"
#include "test_text.h"

namespace {

// Checks the editor's pure calculations on values built in memory, with no link or window. The
// marker tests build a table with TableOf, run one operation and read the outcome back as seconds
// with SecondsOf, while the button, placement and naming tests loop over rows of a local Case
// struct. TableOf first sets the count in word 0 to zero and the first position to unused, so the
// table holds just the times passed in. It inserts them in recorder units, so a test must pick
// times that survive the conversion both ways: 90 does, 1000 comes back as 999.
MarkerTable TableOf(const std::vector<int>& seconds) {
  MarkerTable table;
  table.Words()[0] = 0;
  table.Words()[7] = MarkerTable::kUnused;
  for (int s : seconds) EXPECT_TRUE(table.InsertPosition(MarkerUnits(s)));
  return table;
}

std::vector<int> SecondsOf(const MarkerTable& table) {
  std::vector<int> seconds;
  for (int i = 0; i < table.Count(); ++i) seconds.push_back(table.Seconds(i));
  return seconds;
}

TEST(MarkerUnits, ConvertWithTheRecordersIntegerRule) {
  struct Case {
    std::uint32_t m_units;
    int m_seconds;
  };
  const Case cases[] = {{7194, 3600}, {7196, 3601}, {1998, 999}, {180, 90}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(MarkerSeconds(c.m_units), c.m_seconds) << c.m_units;
  // The conversion is not reversible for every time: 1000 s becomes 1998 units, and 1998 units
  // read back as 999 s. Code that compares markers has to stay in one unit, or expect to be a
  // second off.
  EXPECT_EQ(MarkerUnits(1000), 1998u);
  EXPECT_EQ(MarkerSeconds(MarkerUnits(1000)), 999);
  EXPECT_EQ(MarkerUnits(90), 180u);
  EXPECT_EQ(MarkerUnits(3600), 7194u);
}

TEST(MarkerTable, BlockRoundTripSendsWordsOneAndTwoAsZero) {
  std::uint32_t words[128];
  // A different multiple in each word makes a shifted or swapped word show up as a mismatch. Words
  // 0, 7 and 8 are then overwritten, because the count and the first two positions must be
  // plausible: 20 units in word 8 is the 10 s expected from Seconds(1).
  for (int i = 0; i < 128; ++i) words[i] = 0x01020304u * static_cast<std::uint32_t>(i + 1);
  words[0] = 2;
  words[7] = 10;
  words[8] = 20;
  const MarkerTable table = MarkerTable::FromBlock(MarkerBlock::FromWords(words));
  EXPECT_EQ(table.Count(), 2);
  EXPECT_EQ(table.Seconds(1), 10);
  std::uint32_t back[128];
  table.ToBlock().ToWords(back);
  EXPECT_EQ(back[1], 0u);
  EXPECT_EQ(back[2], 0u);
  // Words 3 to 6 must come back as they were read, and so must word 127, which lies far beyond the
  // two counted positions. The block is carried through whole, not rebuilt from the markers in
  // use.
  for (int i : {0, 3, 4, 5, 6, 7, 8, 127}) EXPECT_EQ(back[i], words[i]) << i;
  // The editor's own copy keeps what it read.
  EXPECT_EQ(table.Words()[1], words[1]);
}

TEST(MarkerTable, ACountBeyondTheTableIsCut) {
  std::uint32_t words[128] = {};
  // Seven header words leave 128 - 7 = 121 positions. A count of 5000 taken at face value would
  // send loops over Count() past the end of the table.
  words[0] = 5000;
  EXPECT_EQ(MarkerTable::FromBlock(MarkerBlock::FromWords(words)).Count(), 121);
}

TEST(MarkerTable, ClearLeavesOneMarkerAtTheStart) {
  MarkerTable table = TableOf({0, 30, 60});
  table.Clear();
  // Clearing does not give an empty table: the count is 1 and word 7 holds position 0. Word 3
  // becomes all ones while words 4 to 6 become 0, so the header cannot be filled with a single
  // value.
  const auto& w = table.Words();
  EXPECT_EQ(w[0], 1u);
  EXPECT_EQ(w[1], 0u);
  EXPECT_EQ(w[2], 0u);
  EXPECT_EQ(w[3], 0xFFFFFFFFu);
  EXPECT_EQ(w[4] | w[5] | w[6], 0u);
  EXPECT_EQ(w[7], 0u);
  for (int i = 8; i < 128; ++i) EXPECT_EQ(w[static_cast<std::size_t>(i)], 0xFFFFFFFFu);
}

TEST(MarkerTable, AddMarkersStopsPastTheLengthAndSkipsPositionsThere) {
  MarkerTable table = TableOf({0, 120});
  // Start 0, step 60, up to 11 markers, length 200: 0 and 120 exist already and are passed over,
  // 60 and 180 are added, and 240 lies past the length, so the run ends there. Stopping early
  // still counts as success.
  EXPECT_TRUE(table.AddMarkers(0, 60, 11, 200));
  EXPECT_EQ(SecondsOf(table), (std::vector<int>{0, 60, 120, 180}));
  EXPECT_FALSE(table.AddMarkers(-1, 10, 1, 200));
  EXPECT_FALSE(table.AddMarkers(0, -1, 1, 200));
  EXPECT_FALSE(table.AddMarkers(0, 10, 0, 200));
  // 4 + 118 would be 122 markers.
  EXPECT_FALSE(table.AddMarkers(1, 1, 118, 200));
  // The refused call left the table as it was. The room is judged by the number asked for before
  // anything is inserted, so there is no partial result to undo.
  EXPECT_EQ(table.Count(), 4);
  // 4 + 117 = 121 fills the table exactly, which shows that the limit itself is still allowed.
  EXPECT_TRUE(table.AddMarkers(1000, 1, 117, 2000));
  EXPECT_EQ(table.Count(), 121);
}

TEST(MarkerTable, RemoveSecondsTakesEveryMarkerOfThatSecond) {
  MarkerTable table = TableOf({0, 10, 20});
  // 10 s is 20 units, and 21 units also read as 10 s. Removal compares seconds, so both entries
  // go, and the freed tail position is marked unused again.
  table.InsertPosition(MarkerUnits(10) + 1);  // odd units: the same second
  ASSERT_EQ(table.Count(), 4);
  table.RemoveSeconds(10);
  EXPECT_EQ(SecondsOf(table), (std::vector<int>{0, 20}));
  EXPECT_EQ(table.Position(2), MarkerTable::kUnused);
}

TEST(MarkerAdjustment, DeleteRangeMovesLaterMarkersDown) {
  // Deleting 300..600 of markers 0, 300, 450, 600, 900 leaves 0, 300 (was 600), 600 (was 900).
  MarkerTable table = TableOf({0, 300, 450, 600, 900});
  // The slots hold the pictures beside the table, so an edit has to adjust both in the same way.
  // Here each used slot gets a one-pixel picture, to see afterwards whether it moved along with
  // its marker.
  MarkerSlots slots;
  slots.Reconcile(table);
  for (int i = 0; i < MarkerSlots::kCount; ++i) {
    if (slots[i].IsUsed()) {
      const std::uint8_t pixel[3] = {1, 2, 3};
      ASSERT_TRUE(slots[i].m_picture.Create(1, 1, pixel, 0));
    }
  }
  const int was_900 = slots.FindSeconds(900);
  // Freeing comes before shifting. The other way round, the marker of 600 s would already sit at
  // 300 s, on the start of the range about to be freed.
  slots.FreeRange(300, 600);
  slots.ShiftFrom(600, 300);
  // The two indexes are looked up in the table as it was before the shift, here 1 and 3; after the
  // shift those seconds would name other markers.
  table.ShiftAfterDeleteRange(table.FindSeconds(300), table.FindSeconds(600), 300, 600);
  EXPECT_EQ(SecondsOf(table), (std::vector<int>{0, 300, 600}));
  EXPECT_EQ(table.Position(3), MarkerTable::kUnused);
  EXPECT_EQ(table.Position(4), MarkerTable::kUnused);
  // The picture of 900 s travels with its marker; 450 s has gone.
  EXPECT_EQ(slots.FindSeconds(600), was_900);
  EXPECT_TRUE(slots[was_900].m_picture.IsPresent());
  EXPECT_EQ(slots.FindSeconds(450), -1);
  EXPECT_EQ(slots.UsedInTimeOrder().size(), 3u);
}

TEST(MarkerAdjustment, MovedSecondsFollowThePart) {
  struct Case {
    int m_seconds, m_a, m_b, m_t, m_moved;
  };
  // The columns are the marker's time, A, B, T and the expected time. With B - A = 60 and T = 300,
  // a marker at 90 lands at 90 + (300 - 120) = 270. The range includes A but not B: A travels with
  // the part, while B belongs to what follows and closes the gap.
  const Case cases[] = {
      {90, 60, 120, 300, 270},    // inside the range, moved forward
      {200, 60, 120, 300, 140},   // between B and T: earlier by B - A
      {60, 60, 120, 300, 240},    // A goes to T - (B - A)
      {120, 60, 120, 300, 60},    // B goes to A
      {300, 60, 120, 300, 300},   // T stays
      {30, 60, 120, 300, 30},     // before A stays
      {350, 300, 400, 100, 150},  // moved backward: A - T earlier
      {150, 300, 400, 100, 250},  // between T and A: later by B - A
      {100, 300, 400, 100, 200}, {400, 300, 400, 100, 400}, {10, 60, 120, 0, 70},  // to 0
      {60, 60, 120, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MovedSeconds(c.m_seconds, c.m_a, c.m_b, c.m_t), c.m_moved)
        << c.m_seconds << " in " << c.m_a << ".." << c.m_b << " to " << c.m_t;
  }
  // The table must also be sorted again: 60, 90, 120 and 200 become 240, 270, 60 and 140, so the
  // two groups change places. 0, 300 and 500 do not move.
  MarkerTable table = TableOf({0, 60, 90, 120, 200, 300, 500});
  table.ShiftAfterMoveRange(60, 120, 300);
  EXPECT_EQ(SecondsOf(table), (std::vector<int>{0, 60, 140, 240, 270, 300, 500}));
}

TEST(MarkerSlots, ReconcileKeepsPicturesOfMarkersThatStay) {
  MarkerSlots slots;
  slots.Reconcile(TableOf({0, 10, 20}));
  const int ten = slots.FindSeconds(10);
  const std::uint8_t pixel[3] = {9, 9, 9};
  ASSERT_TRUE(slots[ten].m_picture.Create(1, 1, pixel, 0));
  // Reconciling a second time matches by marker and does not start afresh: 10 keeps its slot index
  // and its picture, 20 gives its slot up and 30 gets one without a picture. 0 never had a
  // picture, so two slots are left to be fetched.
  slots.Reconcile(TableOf({0, 10, 30}));
  EXPECT_EQ(slots.FindSeconds(10), ten);
  EXPECT_TRUE(slots[ten].m_picture.IsPresent());
  EXPECT_EQ(slots.FindSeconds(20), -1);
  EXPECT_GE(slots.FindSeconds(30), 0);
  EXPECT_EQ(slots.WithoutPicture().size(), 2u);
  EXPECT_EQ(slots.FindPosition(MarkerUnits(30)), slots.FindSeconds(30));
}

TEST(EditButtons, FollowModesAndSelection) {
  struct Case {
    const char* m_name;
    EditButtonMode m_mode;
    EditSelectionState m_state;
    EditButtons m_buttons;
  };
  EditSelectionState single;
  single.m_single = true;
  single.m_singleSeconds = 30;
  single.m_barEmpty = false;
  single.m_markerCount = 2;
  single.m_recordingCount = 10;
  // Two things change at once here. Time 0 rules out truncating, splitting there and deleting the
  // marker, and a lone marker rules out splitting at all markers.
  EditSelectionState at_zero = single;
  at_zero.m_singleSeconds = 0;
  at_zero.m_markerCount = 1;
  EditSelectionState range = single;
  range.m_single = false;
  range.m_range = true;
  EditSelectionState full = single;
  // 200 is the recorder's file limit. Truncating needs no new file and stays on; a split creates
  // one, and so does a range deletion, which begins with a split. Splitting at all markers stays
  // on because the dialog compares the free places with the marker count when it is clicked.
  full.m_recordingCount = 200;
  EditSelectionState full_range = range;
  full_range.m_recordingCount = 200;
  // play, transport, truncate, split, delete range, split all, delete marker, place, close
  const Case cases[] = {
      {"idle single",
       EditButtonMode::kIdle,
       single,
       {true, false, true, true, false, true, true, true, true}},
      {"idle at 0",
       EditButtonMode::kIdle,
       at_zero,
       {true, false, false, false, false, false, false, true, true}},
      {"idle range",
       EditButtonMode::kIdle,
       range,
       {true, false, false, false, true, true, false, true, true}},
      {"playing",
       EditButtonMode::kPlaying,
       single,
       {true, true, false, false, false, false, false, false, false}},
      {"worker single",
       EditButtonMode::kWorker,
       single,
       {false, false, true, true, false, true, false, false, true}},
      {"worker range",
       EditButtonMode::kWorker,
       range,
       {false, false, false, false, true, true, false, false, true}},
      {"all off", EditButtonMode::kAllOff, single, {}},
      {"200 recordings",
       EditButtonMode::kIdle,
       full,
       {true, false, true, false, false, true, true, true, true}},
      {"200 recordings, range",
       EditButtonMode::kIdle,
       full_range,
       {true, false, false, false, false, true, false, true, true}},
  };
  // The whole button set is compared at once, so a button that is on by mistake fails the row just
  // as one that is off does.
  for (const Case& c : cases) {
    EXPECT_EQ(EvaluateEditButtons(c.m_mode, c.m_state), c.m_buttons) << c.m_name;
  }
}

TEST(MarkerPlacement, PlansFromTheChosenSpan) {
  struct Case {
    const char* m_name;
    PlacementRequest m_request;
    PlacementOutcome m_outcome;
    int m_start, m_end, m_interval, m_count;
  };
  // The arguments are the current position, the recording's length, the markers already set, the
  // span, the interval as typed, and the number of seconds with whether that number could be read.
  const auto request = [](int p, int l, int m, PlacementSpan span, const char* interval, int n = 0,
                          bool n_valid = true) {
    PlacementRequest r;
    r.m_position = p;
    r.m_length = l;
    r.m_markers = m;
    r.m_span = span;
    r.m_interval = interval;
    r.m_seconds = n;
    r.m_secondsValid = n_valid;
    return r;
  };
  using S = PlacementSpan;
  using O = PlacementOutcome;
  const Case cases[] = {
      {"whole, 60 s", request(0, 600, 1, S::kWhole, "60"), O::kPlace, 0, 600, 60, 11},
      {"3,601 over the room", request(0, 3600, 1, S::kWhole, "1"), O::kAskToShorten, 0, 118, 1,
       119},
      {"letters", request(0, 600, 1, S::kWhole, "abc"), O::kBadInterval, 0, 0, 0, 0},
      {"longer than the span", request(100, 600, 1, S::kToPosition, "101"), O::kBadInterval, 0, 0,
       0, 0},
      {"digits then letters", request(0, 600, 1, S::kWhole, "30s"), O::kPlace, 0, 600, 30, 21},
      {"to the position", request(100, 600, 1, S::kToPosition, "10"), O::kPlace, 0, 100, 10, 11},
      {"from the position", request(100, 600, 1, S::kFromPosition, "100"), O::kPlace, 100, 600, 100,
       6},
      {"N seconds", request(100, 600, 1, S::kSecondsFrom, "5", 20), O::kPlace, 100, 120, 5, 5},
      {"N invalid", request(100, 600, 1, S::kSecondsFrom, "5", 20, false), O::kBadSeconds, 0, 0, 0,
       0},
      {"M = 119: one marker at the start", request(100, 600, 119, S::kToPosition, "10"),
       O::kAskToShorten, 0, 0, 10, 1},
      {"M = 119 from P: one marker at the end", request(100, 600, 119, S::kFromPosition, "10"),
       O::kAskToShorten, 600, 600, 10, 1},
  };
  // A plan leaves room up to 120 markers, one fewer than the table can hold. With one marker set,
  // 119 are free, so 3601 requested at 1 s shrink to 119, ending at 118 s. With 119 set a single
  // marker fits, placed at 0 for the span up to the position and at 600 for the span from it.
  for (const Case& c : cases) {
    const PlacementPlan plan = PlanMarkerPlacement(c.m_request);
    EXPECT_EQ(plan.m_outcome, c.m_outcome) << c.m_name;
    // For a refused request the numbers in the row are fillers; only the outcome means something,
    // so a caller must look at it before using the plan.
    if (c.m_outcome == O::kPlace || c.m_outcome == O::kAskToShorten) {
      EXPECT_EQ(plan.m_start, c.m_start) << c.m_name;
      EXPECT_EQ(plan.m_end, c.m_end) << c.m_name;
      EXPECT_EQ(plan.m_interval, c.m_interval) << c.m_name;
      EXPECT_EQ(plan.m_count, c.m_count) << c.m_name;
    }
  }
  // Span and position keep their defaults, which act as the whole recording. 119 markers at 1 s
  // end at 118 s, shown as 00:01:58 in the question.
  PlacementRequest over;
  over.m_length = 3600;
  over.m_markers = 1;
  over.m_interval = "1";
  EXPECT_EQ(ShortenQuestion(PlanMarkerPlacement(over)),
            "指定された範囲・間隔ではマーカーの設定可能個数をオーバーします。\r\n\r\n"
            "00:00:00 から 00:01:58 まで 1 秒間隔で\r\nで設定して宜しいですか?\r\n\r\n"
            "(マーカーは120個まで設定できます。必要ないマーカーは消すなどして下さい)");
}

TEST(MarkerPlacement, IntervalTextReadsLikeAtoi) {
  // Leading blanks are skipped and reading stops at the first character that is not part of a
  // number. Text without a number gives 0, and a negative number passes through unchanged.
  EXPECT_EQ(ParseIntervalText("15"), 15);
  EXPECT_EQ(ParseIntervalText("  7x"), 7);
  EXPECT_EQ(ParseIntervalText("x7"), 0);
  EXPECT_EQ(ParseIntervalText(""), 0);
  EXPECT_EQ(ParseIntervalText("-5"), -5);
}

TEST(SplitAtAllMarkers, BaseNameIsMadeUnique) {
  struct Case {
    const char* m_name;
    std::string m_title;
    std::vector<std::string> m_others;
    std::string m_base;
  };
  const std::string long_title = std::string(30, 'x');
  // 23 single bytes and a double-byte character that would end at byte 25.
  const std::string cut_title = std::string(23, 'y') + Cp932("番組");
  // The lists contain the title itself, which does not count as a clash. Any other title that
  // starts with the base does, since the pieces would mix with it: "News 2" rules out "News", and
  // "NewsAB" rules out "NewsA". After Z the search goes on one letter longer, from "NZ" to "NZA".
  const Case cases[] = {
      {"unique", "News", {"News", "Drama"}, "News"},
      {"used as a prefix", "News", {"News", "News 2"}, "NewsA"},
      {"A taken", "News", {"News", "News 2", "NewsAB"}, "NewsB"},
      {"through Z",
       "N",
       {"N",  "N1", "NA", "NB", "NC", "ND", "NE", "NF", "NG", "NH", "NI", "NJ", "NK", "NL",
        "NM", "NN", "NO", "NP", "NQ", "NR", "NS", "NT", "NU", "NV", "NW", "NX", "NY", "NZ"},
       "NZA"},
      {"long title cut to 24 bytes", long_title, {long_title}, std::string(24, 'x')},
      {"letters replace the end of a long title",
       long_title,
       {long_title, long_title + "2"},
       std::string(23, 'x') + "A"},
      {"never half a character", cut_title, {cut_title}, std::string(23, 'y')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CEditOperations::SplitBaseName(c.m_title, c.m_others), c.m_base) << c.m_name;
  }
  // The piece number has three digits and counts from 0. A hyphen and three digits add 4 bytes, so
  // a 24-byte base gives a name of 28, which is why the base is cut at 24.
  EXPECT_EQ(CEditOperations::PieceName("base", 0), "base-000");
  EXPECT_EQ(CEditOperations::PieceName("base", 12), "base-012");
  // Every piece name of a 24-byte base fits the second-name stage.
  EXPECT_EQ(CEditOperations::PieceName(std::string(24, 'x'), 121).size(), kSecondNameSize);
}

TEST(SplitAtAllMarkers, CutPositionsLieInsideTheRecording) {
  MarkerSlots slots;
  slots.Reconcile(TableOf({0, 100, 200, 300}));
  bool outside = false;
  // Neither 0 nor 300, the length, can be a cut, as one side would be empty. They are dropped from
  // the list and reported through the flag instead of failing the call.
  EXPECT_EQ(CEditOperations::CutPositions(slots, 300, &outside), (std::vector<int>{100, 200}));
  EXPECT_TRUE(outside);
  MarkerSlots only_start;
  only_start.Reconcile(TableOf({0}));
  EXPECT_TRUE(CEditOperations::CutPositions(only_start, 300, &outside).empty());
  EXPECT_TRUE(outside);
}

TEST(TemporaryNames, AreUsedAsTheRecorderStoresThem) {
  // The recorder keeps 28 bytes of a name, so a later command has to use the shortened form to
  // find the file. The three move names stay distinct because their differing letter is the 28th
  // byte.
  EXPECT_EQ(CEditOperations::kDeleteRangeName.size(), 31u);
  EXPECT_EQ(CEditOperations::Stored(CEditOperations::kDeleteRangeName),
            "!!!!CHOICEDEL-DEFAULT-TITLE!");
  EXPECT_EQ(CEditOperations::Stored(CEditOperations::kMoveTailName),
            "!!!FILE_MOVE_DEFAULT_TITLE_B");
  EXPECT_EQ(CEditOperations::Stored(CEditOperations::kMoveRangeName),
            "!!!FILE_MOVE_DEFAULT_TITLE_C");
  EXPECT_EQ(CEditOperations::Stored(CEditOperations::kMoveRestName),
            "!!!FILE_MOVE_DEFAULT_TITLE_D");
}

}  // namespace
