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
  // One recording of `seconds` with markers at `markers`, the editor's table read back from the
  // recorder, and the original bytes.
  void Open(int seconds, const std::vector<int>& markers, const std::string& title = kTitle) {
    m_title = title;
    ASSERT_TRUE(m_rig.Import(Clip(seconds), title));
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

TEST_F(EditOperationsTest, MoveRangeForward) {
  Open(600, {0, 60, 90, 120, 200, 300, 500});
  EXPECT_EQ(m_ops->MoveRange(60, 120, 300, m_length), RangeEditResult::kAdjusted);
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{
                                    "split(" + kTitle + ", 120, " + kB + ")",
                                    "split(" + kTitle + ", 60, " + kC + ")",
                                    "join(" + kTitle + ", " + kB + ")",
                                    "split(" + kTitle + ", 240, " + kD + ")",
                                    "join(" + kTitle + ", " + kC + ")",
                                    "join(" + kTitle + ", " + kD + ")",
                                }));
  // 90 s goes to 270 s and 200 s to 140 s.
  EXPECT_EQ(Times(), (std::vector<int>{0, 60, 140, 240, 270, 300, 500}));
  EXPECT_EQ(m_rig.Bytes(kTitle), MovedBytes(60, 120, 300));
  // The same bytes in another order.
  EXPECT_NE(m_rig.Bytes(kTitle), m_original);
  EXPECT_EQ(m_rig.Bytes(kTitle).size(), m_original.size());
  EXPECT_EQ(m_rig.Titles(), (std::vector<std::string>{kTitle}));
}

TEST_F(EditOperationsTest, MoveRangeBackward) {
  Open(600, {0, 100, 300, 350, 400});
  EXPECT_EQ(m_ops->MoveRange(300, 400, 100, m_length), RangeEditResult::kAdjusted);
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{
                                    "split(" + kTitle + ", 400, " + kB + ")",
                                    "split(" + kTitle + ", 300, " + kC + ")",
                                    "join(" + kTitle + ", " + kB + ")",
                                    "split(" + kTitle + ", 100, " + kD + ")",
                                    "join(" + kTitle + ", " + kC + ")",
                                    "join(" + kTitle + ", " + kD + ")",
                                }));
  EXPECT_EQ(Times(), (std::vector<int>{0, 100, 150, 200, 400}));
  EXPECT_EQ(m_rig.Bytes(kTitle), MovedBytes(300, 400, 100));
}

TEST_F(EditOperationsTest, MoveRangeToTheStartJoinsItInFront) {
  Open(600, {0, 60, 120, 300});
  EXPECT_EQ(m_ops->MoveRange(60, 120, 0, m_length), RangeEditResult::kAdjusted);
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{
                                    "split(" + kTitle + ", 120, " + kB + ")",
                                    "split(" + kTitle + ", 60, " + kC + ")",
                                    "join(" + kTitle + ", " + kB + ")",
                                    "join(" + kC + ", " + kTitle + ")",
                                    "rename(" + kC + ", " + kTitle + ")",
                                }));
  EXPECT_EQ(Times(), (std::vector<int>{0, 60, 120, 300}));
  EXPECT_EQ(m_rig.Bytes(kTitle), MovedBytes(60, 120, 0));
  EXPECT_EQ(m_rig.Titles(), (std::vector<std::string>{kTitle}));
}

TEST_F(EditOperationsTest, MoveRangeToTheEndJoinsItBehind) {
  Open(600, {0, 60, 120});
  const int end = m_length;
  ASSERT_TRUE(m_markers.InsertPosition(MarkerUnits(end)));
  EXPECT_EQ(m_ops->MoveRange(60, 120, end, m_length), RangeEditResult::kAdjusted);
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{
                                    "split(" + kTitle + ", 120, " + kB + ")",
                                    "split(" + kTitle + ", 60, " + kC + ")",
                                    "join(" + kTitle + ", " + kB + ")",
                                    "join(" + kTitle + ", " + kC + ")",
                                }));
  EXPECT_EQ(Times(), (std::vector<int>{0, 60, end - 60, end}));
  EXPECT_EQ(m_rig.Bytes(kTitle), MovedBytes(60, 120, end));
}

TEST_F(EditOperationsTest, MoveRangeEndingAtTheEndNeedsNoTailSplit) {
  Open(600, {0, 100, 500});
  const int end = m_length;
  ASSERT_TRUE(m_markers.InsertPosition(MarkerUnits(end)));
  EXPECT_EQ(m_ops->MoveRange(500, end, 100, m_length), RangeEditResult::kAdjusted);
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{
                                    "split(" + kTitle + ", 500, " + kC + ")",
                                    "split(" + kTitle + ", 100, " + kD + ")",
                                    "join(" + kTitle + ", " + kC + ")",
                                    "join(" + kTitle + ", " + kD + ")",
                                }));
  EXPECT_EQ(m_rig.Bytes(kTitle), MovedBytes(500, end, 100));
}

TEST_F(EditOperationsTest, MoveRangeFromTheStartRenamesInsteadOfSplitting) {
  Open(600, {0, 60, 300});
  EXPECT_EQ(m_ops->MoveRange(0, 60, 300, m_length), RangeEditResult::kAdjusted);
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{
                                    "split(" + kTitle + ", 60, " + kB + ")",
                                    "rename(" + kTitle + ", " + kC + ")",
                                    "rename(" + kB + ", " + kTitle + ")",
                                    "split(" + kTitle + ", 240, " + kD + ")",
                                    "join(" + kTitle + ", " + kC + ")",
                                    "join(" + kTitle + ", " + kD + ")",
                                }));
  EXPECT_EQ(Times(), (std::vector<int>{0, 240, 300}));
  EXPECT_EQ(m_rig.Bytes(kTitle), MovedBytes(0, 60, 300));
}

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
