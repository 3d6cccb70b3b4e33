/*
 * Checks EvaluateCommand as a plain function from a command id and a CommandState to an enabled
 * flag and a checked flag, with no window or recorder involved. The main test runs a table of
 * states against a list of commands, where the position of a character in a row selects the
 * command. The smaller tests cover what the table leaves out: the check mark of a disabled
 * command, the bar toggles and the thumbnail sizes. They start from a default or connected state
 * and change single fields before asking again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "command_rules.h"
#include "resource_ids.h"

namespace {

// A default CommandState already describes a program without a connection, so nothing has to be
// set.
CommandState Disconnected() {
  return CommandState{};
}

// The defaults enable as much as possible: two recordings are enough for joining, and generation 3
// has the commands that generation 2 lacks, such as rename and lock.
CommandState Connected(int count = 2, int generation = 3) {
  CommandState s;
  s.m_connected = true;
  s.m_generation = generation;
  s.m_count = count;
  return s;
}

// One row per state; each column an enabled ('1'), disabled ('0') or checked ('C') command.
struct Row {
  // The name appears in each failure message, since every row is checked by the same lines of
  // code.
  const char* m_name;
  CommandState m_state;
  const char* m_expected;  // in the order of kIds
};

// The order must match the columns of the table below. A new command needs its id here and a
// character at the same place in every row.
constexpr int kIds[] = {
    res::kConnect,      res::kRefresh,
    res::kDisconnect,   res::kAppExit,
    res::kReceive,      res::kSend,
    res::kMultiReceive, res::kMultiSend,
    res::kPlayOnPc,     res::kDirectorySettings,
    res::kShowRemote,   res::kRename,
    res::kLock,         res::kDelete,
    res::kCopy,         res::kJoin,
    res::kEdit,         res::kMultiJoin,
    res::kReservation,  res::kPassThrough,
    res::kViewSwitch,   res::kAppAbout,
    res::kConvertToM2t, res::kSplitMpg,
};

TEST(CommandRules, OneTableOverStates) {
  // Each of the next three states differs from Connected() in a single field, so a column that
  // differs from the "connected" row is due to that field.
  CommandState busy = Connected();
  busy.m_busy = true;
  CommandState multi = Connected();
  multi.m_multi = true;
  CommandState locked = Connected();
  locked.m_locked = true;
  // Here two limits meet. The lock alone turns off join and edit but leaves multi join on, and the
  // count of 1 then turns off multi join as well.
  CommandState locked_one = Connected(1);
  locked_one.m_locked = true;
  // clang-format off
  const Row rows[] = {
      //                                  conn refr disc exit recv send mrcv msnd play dir  rmt  ren  lock del  copy join edit mjn  rsv  pass view abt  cnv  spl
      {"disconnected", Disconnected(),    "1    0    0    1    0    0    0    0    1    1    0    0    0    0    0    0    0    0    0    0    1    1    1    1"},
      {"connected", Connected(),          "0    1    1    1    1    1    1    1    1    1    1    1    1    1    1    1    1    1    1    1    1    1    1    1"},
      {"busy", busy,                      "0    0    0    1    0    0    0    0    1    1    1    0    0    0    0    0    0    0    0    0    1    1    1    1"},
      {"multi", multi,                    "0    0    1    1    0    0    0    0    0    1    0    0    0    0    0    0    0    0    0    0    1    1    0    0"},
      {"generation 2", Connected(2, 2),   "0    1    1    1    1    1    1    1    1    1    0    0    0    0    0    0    0    0    1    0    1    1    1    1"},
      {"locked", locked,                  "0    1    1    1    1    1    1    1    1    1    1    0    C    0    1    0    0    1    1    1    1    1    1    1"},
      {"count 0", Connected(0),           "0    1    1    1    0    1    1    1    1    1    1    0    0    0    0    0    0    0    1    1    1    1    1    1"},
      {"count 1", Connected(1),           "0    1    1    1    1    1    1    1    1    1    1    1    1    1    1    0    1    0    1    1    1    1    1    1"},
      {"count 1 locked", locked_one,      "0    1    1    1    1    1    1    1    1    1    1    0    C    0    1    0    0    0    1    1    1    1    1    1"},
  };
  // clang-format on
  for (const Row& row : rows) {
    std::string expected(row.m_expected);
    // The blanks only line up the columns for the reader. Without them, character i belongs to
    // kIds[i].
    expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
    // A row that is too short would make the loop read past its end, so the test stops here if the
    // 24 characters and ids do not match.
    ASSERT_EQ(expected.size(), std::size(kIds)) << row.m_name;
    for (std::size_t i = 0; i < std::size(kIds); ++i) {
      const char want = expected[i];
      const CommandRule got = EvaluateCommand(kIds[i], row.m_state);
      // A 'C' counts as enabled as well as checked, so only '0' means disabled. A '1' demands that
      // the command is not checked.
      EXPECT_EQ(got.m_enabled, want != '0') << row.m_name << " command " << kIds[i];
      EXPECT_EQ(got.m_checked, want == 'C') << row.m_name << " command " << kIds[i];
    }
  }
}

TEST(CommandRules, LockIsUncheckedWhileDisabled) {
  CommandState s = Disconnected();
  s.m_locked = true;
  // The recording is locked in both cases, but the command is unavailable, first for want of a
  // connection and then because of generation 2. The mark appears only on an enabled command.
  EXPECT_EQ(EvaluateCommand(res::kLock, s), (CommandRule{false, false}));
  s = Connected(2, 2);
  s.m_locked = true;
  EXPECT_EQ(EvaluateCommand(res::kLock, s), (CommandRule{false, false}));
}

TEST(CommandRules, BarTogglesAreCheckedWhenVisible) {
  // The bars do not depend on a connection, so a default state will do. It has the bars visible,
  // and the two switched off here must lose their mark and stay enabled.
  CommandState s;
  s.m_toolbar2Visible = false;
  s.m_dataBarVisible = false;
  EXPECT_EQ(EvaluateCommand(res::kViewToolbar, s), (CommandRule{true, true}));
  EXPECT_EQ(EvaluateCommand(res::kToggleToolbar2, s), (CommandRule{true, false}));
  EXPECT_EQ(EvaluateCommand(res::kToggleToolbar3, s), (CommandRule{true, true}));
  EXPECT_EQ(EvaluateCommand(res::kToggleDataBar, s), (CommandRule{true, false}));
  EXPECT_EQ(EvaluateCommand(res::kToggleFreeSpaceBar, s), (CommandRule{true, true}));
}

TEST(CommandRules, ThumbnailSizes) {
  CommandState s = Connected();
  // Size 5 is the upper end and size 1 the lower, so one direction is disabled at each. The check
  // mark belongs to the size in use, while the other sizes stay enabled.
  s.m_indexSize = 5;
  EXPECT_FALSE(EvaluateCommand(res::kLarger, s).m_enabled);
  EXPECT_TRUE(EvaluateCommand(res::kSmaller, s).m_enabled);
  EXPECT_EQ(EvaluateCommand(res::kSize5, s), (CommandRule{true, true}));
  EXPECT_EQ(EvaluateCommand(res::kSize1, s), (CommandRule{true, false}));
  s.m_indexSize = 1;
  EXPECT_TRUE(EvaluateCommand(res::kLarger, s).m_enabled);
  EXPECT_FALSE(EvaluateCommand(res::kSmaller, s).m_enabled);
  s.m_busy = true;
  // The size ids are taken to be consecutive, so kSize1 + 2 is the third size. A busy recorder
  // blocks the choice of any size, not just the steps.
  EXPECT_FALSE(EvaluateCommand(res::kSize1 + 2, s).m_enabled);
  // Assigning a fresh state also clears the busy flag, so the missing connection alone disables
  // the commands.
  s = Disconnected();
  EXPECT_FALSE(EvaluateCommand(res::kLarger, s).m_enabled);
  EXPECT_FALSE(EvaluateCommand(res::kSize1, s).m_enabled);
}

}  // namespace
