// The five edit operations against the virtual recorder. The recorder's log of operations judges
// each sequence (operations, arguments, the temporary names exactly as stored); the recordings
// are judged by their bytes, cut where the recorder cuts; the editor's markers by their times.

#include "edit_operations.h"

#include <gtest/gtest.h>

#include "edit_test_support.h"

namespace edittest {
namespace {

const std::string kTitle = "01ch 番組";
const std::string kDel = "!!!!CHOICEDEL-DEFAULT-TITLE!";
const std::string kB = "!!!FILE_MOVE_DEFAULT_TITLE_B";
const std::string kC = "!!!FILE_MOVE_DEFAULT_TITLE_C";
const std::string kD = "!!!FILE_MOVE_DEFAULT_TITLE_D";

class EditOperationsTest : public ::testing::Test {
 protected:
  // One recording of `seconds` (0: imported already) with markers at `markers`, the editor's
  // table read back from the recorder, and the original bytes.
  void Open(int seconds, const std::vector<int>& markers, const std::string& title = kTitle) {
    m_title = title;
    if (seconds > 0) {
      ASSERT_TRUE(m_rig.Import(Clip(seconds), title));
    }
    ASSERT_TRUE(m_rig.Connect());
    ASSERT_TRUE(m_rig.SetMarkers(title, markers));
    MarkerBlock block;
    ASSERT_EQ(m_rig.Link().ReadMarkers(Cp932(title), block.m_bytes.data()), 0);
    m_markers = MarkerTable::FromBlock(block);
    m_slots.Reconcile(m_markers);
    m_length = m_rig.Duration(title);
    m_original = m_rig.Bytes(title);
    m_ops = std::make_unique<CEditOperations>(m_rig.Link(), Cp932(title), m_markers, m_slots);
    m_rig.ClearLog();
  }
  std::vector<int> Times() const {
    std::vector<int> seconds;
    for (int i = 0; i < m_markers.Count(); ++i) seconds.push_back(m_markers.Seconds(i));
    return seconds;
  }
  // The recording as the recorder would have it after a move of A..B to T, built from the
  // original bytes with the recorder's own cut points.
  Bytes MovedBytes(int a, int b, int t) const {
    const Bytes& o = m_original;
    const std::size_t ob = b < m_length ? CutAt(o, b) : o.size();
    const Bytes head = Part(o, 0, ob);
    const std::size_t oa = a > 0 ? CutAt(head, a) : 0;
    const Bytes range = Part(head, oa, ob);
    const Bytes rest = Cat({Part(head, 0, oa), Part(o, ob, o.size())});
    if (t == 0) return Cat({range, rest});
    if (t == m_length) return Cat({rest, range});
    const std::size_t ot = CutAt(rest, t > b ? t - (b - a) : t);
    return Cat({Part(rest, 0, ot), range, Part(rest, ot, rest.size())});
  }

  EditRig m_rig;
  std::string m_title;
  MarkerTable m_markers;
  MarkerSlots m_slots;
  int m_length = 0;
  Bytes m_original;
  std::unique_ptr<CEditOperations> m_ops;
};

TEST_F(EditOperationsTest, DeleteRangeFromInsideSplitsTruncatesAndJoins) {
  Open(1000, {0, 300, 450, 600, 900});
  int removed = 0;
  EXPECT_EQ(m_ops->DeleteRange(300, 600, &removed), RangeEditResult::kAdjusted);
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{
                                    "split(" + kTitle + ", 600, " + kDel + ")",
                                    "truncate(" + kTitle + ", 300)",
                                    "join(" + kTitle + ", " + kDel + ")",
                                }));
  EXPECT_EQ(removed, 300);
  EXPECT_EQ(Times(), (std::vector<int>{0, 300, 600}));
  // The bytes before A, then the bytes from B.
  const std::size_t ob = CutAt(m_original, 600);
  const std::size_t oa = CutAt(Part(m_original, 0, ob), 300, false);
  EXPECT_EQ(m_rig.Bytes(kTitle),
            Cat({Part(m_original, 0, oa), Part(m_original, ob, m_original.size())}));
  EXPECT_EQ(m_rig.Titles(), (std::vector<std::string>{kTitle}));
}

TEST_F(EditOperationsTest, DeleteRangeFromTheStartSplitsDeletesAndRenames) {
  Open(1000, {0, 300, 600, 900});
  int removed = 0;
  EXPECT_EQ(m_ops->DeleteRange(0, 600, &removed), RangeEditResult::kAdjusted);
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{
                                    "split(" + kTitle + ", 600, " + kDel + ")",
                                    "delete(" + kTitle + ")",
                                    "rename(" + kDel + ", " + kTitle + ")",
                                }));
  EXPECT_EQ(Times(), (std::vector<int>{0, 300}));
  EXPECT_EQ(m_rig.Bytes(kTitle), Part(m_original, CutAt(m_original, 600), m_original.size()));
  EXPECT_EQ(m_rig.Titles(), (std::vector<std::string>{kTitle}));
}

// A time in a case: kEnd + x stands for the recording's length plus x.
constexpr int kEnd = -1000000;

// "split N 120 B" as the recorder's log writes it, with N the title and B, C, D the stored
// temporary names.
std::string Expand(const std::string& step, const std::string& title) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < step.size()) {
    const std::size_t space = step.find(' ', at);
    words.push_back(step.substr(at, space == std::string::npos ? std::string::npos : space - at));
    at = space == std::string::npos ? step.size() : space + 1;
  }
  std::string line = words[0] + "(";
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    line += i > 1 ? ", " : "";
    line += w == "N" ? title : w == "B" ? kB : w == "C" ? kC : w == "D" ? kD : w;
  }
  return line + ")";
}

struct MoveCase {
  const char* m_name;
  std::vector<int> m_markers;
  int m_a, m_b, m_t;
  std::vector<const char*> m_steps;
  std::vector<int> m_times;  // the markers afterwards
};

void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << c.m_name;
}

class MoveRangeTest : public EditOperationsTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveRangeTest, IssuesTheStepsAndMovesTheBytesAndMarkers) {
  const MoveCase& c = GetParam();
  ASSERT_TRUE(m_rig.Import(Clip(600), kTitle));
  const int length = m_rig.Duration(kTitle);
  const auto at = [length](int t) { return t <= kEnd / 2 ? length + (t - kEnd) : t; };
  std::vector<int> markers;
  for (int t : c.m_markers) markers.push_back(at(t));
  Open(0, markers);
  EXPECT_EQ(m_ops->MoveRange(at(c.m_a), at(c.m_b), at(c.m_t), m_length),
            RangeEditResult::kAdjusted);
  std::vector<std::string> steps;
  for (const char* step : c.m_steps) steps.push_back(Expand(step, kTitle));
  EXPECT_EQ(m_rig.Operations(), steps);
  std::vector<int> times;
  for (int t : c.m_times) times.push_back(at(t));
  EXPECT_EQ(Times(), times);
  // The same bytes in the new order, under the recording's own name alone.
  const Bytes moved = m_rig.Bytes(kTitle);
  EXPECT_EQ(moved, MovedBytes(at(c.m_a), at(c.m_b), at(c.m_t)));
  EXPECT_NE(moved, m_original);
  EXPECT_EQ(moved.size(), m_original.size());
  EXPECT_EQ(m_rig.Titles(), (std::vector<std::string>{kTitle}));
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MoveRangeTest,
    ::testing::Values(
        // 90 s goes to 270 s and 200 s to 140 s.
        MoveCase{
            "Forward",
            {0, 60, 90, 120, 200, 300, 500},
            60,
            120,
            300,
            {"split N 120 B", "split N 60 C", "join N B", "split N 240 D", "join N C", "join N D"},
            {0, 60, 140, 240, 270, 300, 500}},
        MoveCase{
            "Backward",
            {0, 100, 300, 350, 400},
            300,
            400,
            100,
            {"split N 400 B", "split N 300 C", "join N B", "split N 100 D", "join N C", "join N D"},
            {0, 100, 150, 200, 400}},
        // The range is joined in front and takes the name.
        MoveCase{"ToTheStart",
                 {0, 60, 120, 300},
                 60,
                 120,
                 0,
                 {"split N 120 B", "split N 60 C", "join N B", "join C N", "rename C N"},
                 {0, 60, 120, 300}},
        MoveCase{"ToTheEnd",
                 {0, 60, 120, kEnd},
                 60,
                 120,
                 kEnd,
                 {"split N 120 B", "split N 60 C", "join N B", "join N C"},
                 {0, 60, kEnd - 60, kEnd}},
        // No tail to cut off.
        MoveCase{"EndingAtTheEnd",
                 {0, 100, 500, kEnd},
                 500,
                 kEnd,
                 100,
                 {"split N 500 C", "split N 100 D", "join N C", "join N D"},
                 {0, 100, kEnd - 400, kEnd}},
        // The range from the start is the recording itself once the tail is cut off.
        MoveCase{
            "FromTheStart",
            {0, 60, 300},
            0,
            60,
            300,
            {"split N 60 B", "rename N C", "rename B N", "split N 240 D", "join N C", "join N D"},
            {0, 240, 300}}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.m_name); });

TEST_F(EditOperationsTest, ATitleLongerThanTheSecondNameStageCanBeMovedToTheStart) {
  // 30 bytes: a join could not name it in its second-name stage.
  const std::string title = "01ch The Long Programme Titles";
  ASSERT_EQ(Cp932(title).size(), 30u);
  Open(600, {0, 60, 120}, title);
  EXPECT_EQ(m_ops->MoveRange(60, 120, 0, m_length), RangeEditResult::kAdjusted);
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{
                                    "split(" + title + ", 120, " + kB + ")",
                                    "split(" + title + ", 60, " + kC + ")",
                                    "join(" + title + ", " + kB + ")",
                                    "rename(" + title + ", " + kD + ")",
                                    "join(" + kC + ", " + kD + ")",
                                    "rename(" + kC + ", " + title + ")",
                                }));
  EXPECT_EQ(m_rig.Bytes(title), MovedBytes(60, 120, 0));
  EXPECT_EQ(m_rig.Titles(), (std::vector<std::string>{title}));
}

TEST_F(EditOperationsTest, ARefusedStepStopsAMoveAndLeavesTheMarkers) {
  Open(600, {0, 60, 90, 120, 300});
  const std::vector<int> before = Times();
  // The join that puts the tail back is refused.
  m_rig.Recorder().RefuseCommand(0x29, sim::kStatusDiskFull);
  EXPECT_EQ(m_ops->MoveRange(60, 120, 300, m_length), RangeEditResult::kFailed);
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{
                                    "split(" + kTitle + ", 120, " + kB + ")",
                                    "split(" + kTitle + ", 60, " + kC + ")",
                                    "join(" + kTitle + ", " + kB + ")",
                                }));
  EXPECT_EQ(Times(), before);
  // The pieces stay under the names the recorder stored.
  const auto titles = m_rig.Titles();
  EXPECT_EQ(titles.size(), 3u);
  EXPECT_NE(std::find(titles.begin(), titles.end(), kB), titles.end());
  EXPECT_NE(std::find(titles.begin(), titles.end(), kC), titles.end());
}

TEST_F(EditOperationsTest, ARefusedStepStopsADeleteRangeAndLeavesTheMarkers) {
  Open(1000, {0, 300, 600});
  const std::vector<int> before = Times();
  m_rig.Recorder().RefuseCommand(0x23, sim::kStatusBadRequest);
  int removed = 7;
  EXPECT_EQ(m_ops->DeleteRange(300, 600, &removed), RangeEditResult::kFailed);
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{
                                    "split(" + kTitle + ", 600, " + kDel + ")",
                                    "truncate(" + kTitle + ", 300)",
                                }));
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(Times(), before);
}

TEST_F(EditOperationsTest, SplitAtAllMarkersMakesNumberedPieces) {
  Open(300, {0, 100, 200});
  const std::string base = CEditOperations::SplitBaseName(Cp932(kTitle), {Cp932(kTitle)});
  EXPECT_EQ(base, Cp932(kTitle));
  bool outside = false;
  const std::vector<int> cuts = CEditOperations::CutPositions(m_slots, m_length, &outside);
  EXPECT_EQ(cuts, (std::vector<int>{100, 200}));
  EXPECT_TRUE(m_ops->SplitAtPositions(base, cuts));
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{
                                    "split(" + kTitle + ", 100, " + kTitle + "-001)",
                                    "split(" + kTitle + "-001, 100, " + kTitle + "-002)",
                                    "rename(" + kTitle + ", " + kTitle + "-000)",
                                }));
  // The pieces joined give back the original.
  EXPECT_EQ(Cat({m_rig.Bytes(kTitle + "-000"), m_rig.Bytes(kTitle + "-001"),
                 m_rig.Bytes(kTitle + "-002")}),
            m_original);
  EXPECT_EQ(Part(m_original, 0, CutAt(m_original, 100)), m_rig.Bytes(kTitle + "-000"));
}

TEST_F(EditOperationsTest, SplitAtAllMarkersOfALongTitleKeepsItsPiecesApart) {
  // 30 bytes: with a 25-byte base the second-name stage would store base-001 and base-002
  // alike; the base keeps to 24 bytes so that every piece name arrives whole.
  const std::string title = "01ch The Long Programme Titles";
  Open(300, {0, 100, 200}, title);
  const std::string base = CEditOperations::SplitBaseName(Cp932(title), {Cp932(title)});
  EXPECT_EQ(base.size(), 24u);
  EXPECT_TRUE(
      m_ops->SplitAtPositions(base, CEditOperations::CutPositions(m_slots, m_length, nullptr)));
  const std::string b = Cp932ToUtf8(base);
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{
                                    "split(" + title + ", 100, " + b + "-001)",
                                    "split(" + b + "-001, 100, " + b + "-002)",
                                    "rename(" + title + ", " + b + "-000)",
                                }));
  EXPECT_EQ(Cat({m_rig.Bytes(b + "-000"), m_rig.Bytes(b + "-001"), m_rig.Bytes(b + "-002")}),
            m_original);
}

TEST_F(EditOperationsTest, SplitAtAllMarkersWithABaseUsedAsAPrefixAppendsALetter) {
  ASSERT_TRUE(m_rig.Import(Clip(300), kTitle + " 再"));
  Open(300, {0, 150});
  const std::string base =
      CEditOperations::SplitBaseName(Cp932(kTitle), {Cp932(kTitle), Cp932(kTitle + " 再")});
  EXPECT_EQ(base, Cp932(kTitle + "A"));
  EXPECT_TRUE(m_ops->SplitAtPositions(base, {150}));
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{
                                    "split(" + kTitle + ", 150, " + kTitle + "A-001)",
                                    "rename(" + kTitle + ", " + kTitle + "A-000)",
                                }));
}

TEST_F(EditOperationsTest, TruncateCutsAtTheMarker) {
  Open(300, {0, 100});
  EXPECT_TRUE(m_ops->Truncate(100));
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{"truncate(" + kTitle + ", 100)"}));
  EXPECT_EQ(m_rig.Bytes(kTitle), Part(m_original, 0, CutAt(m_original, 100, false)));
}

}  // namespace
}  // namespace edittest
