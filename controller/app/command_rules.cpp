/*
 * Decides from a command id and a state snapshot whether the command is enabled and whether it
 * carries a check mark. It changes nothing and keeps nothing between calls, so the result depends
 * on the arguments alone. Most cases combine the two shared conditions, idle and gen3, with the
 * catalogue count or the lock.
 */
#include "command_rules.h"

#include "resource_ids.h"

CommandRule EvaluateCommand(int id, const CommandState& s) {
  const bool idle = s.m_connected && !s.m_busy && !s.m_multi;
  const bool gen3 = s.m_generation >= 3;
  const auto on = [](bool enabled) { return CommandRule{enabled, false}; };
  switch (id) {
    case res::kConnect:
      return on(!s.m_connected);
    case res::kRefresh:
      return on(idle);
    case res::kDisconnect:
      // Leaves out idle because m_multi does not block disconnecting; only a busy state does.
      return on(s.m_connected && !s.m_busy);
    case res::kAppExit:
      return on(true);
    case res::kReceive:
      return on(idle && s.m_count > 0);
    case res::kSend:
    case res::kMultiReceive:
    case res::kMultiSend:
    case res::kReservation:
      return on(idle);
    case res::kPlayOnPc:
    case res::kConvertToM2t:
    case res::kSplitMpg:
      return on(!s.m_multi);
    case res::kDirectorySettings:
    case res::kViewSwitch:
    case res::kAppAbout:
      return on(true);
    case res::kShowRemote:
      return on(s.m_connected && gen3 && !s.m_multi);
    case res::kRename:
    case res::kDelete:
    case res::kEdit:
      return on(idle && s.m_count > 0 && gen3 && !s.m_locked);
    case res::kLock: {
      const bool enabled = idle && s.m_count > 0 && gen3;
      // The check mark needs the command enabled too: a locked recording shows none while the
      // program is busy.
      return CommandRule{enabled, enabled && s.m_locked};
    }
    case res::kCopy:
      return on(idle && s.m_count > 0 && gen3);
    case res::kJoin:
      return on(idle && s.m_count > 1 && gen3 && !s.m_locked);
    case res::kMultiJoin:
      // Unlike kJoin, this does not look at m_locked.
      return on(idle && s.m_count > 1 && gen3);
    case res::kPassThrough:
      return on(idle && gen3);
    case res::kViewToolbar:
      return CommandRule{true, s.m_toolbar1Visible};
    case res::kToggleToolbar2:
      return CommandRule{true, s.m_toolbar2Visible};
    case res::kToggleToolbar3:
      return CommandRule{true, s.m_toolbar3Visible};
    case res::kToggleDataBar:
      return CommandRule{true, s.m_dataBarVisible};
    case res::kToggleFreeSpaceBar:
      return CommandRule{true, s.m_freeSpaceBarVisible};
    case res::kViewStatusBar:
      return CommandRule{true, s.m_statusBarVisible};
    case res::kLarger:
      return on(s.m_connected && !s.m_busy && s.m_indexViewEnabled && s.m_indexSize < 5);
    case res::kSmaller:
      return on(s.m_connected && !s.m_busy && s.m_indexViewEnabled && s.m_indexSize > 1);
    case res::kSelectAll:
      return on(s.m_multi);
    default:
      // The size ids must be consecutive, since the offset from kSize1 gives the size: kSize1 + 2
      // is checked when m_indexSize is 3. The mark stays even while the command is disabled.
      if (id >= res::kSize1 && id <= res::kSize5) {
        return CommandRule{s.m_connected && !s.m_busy && s.m_indexViewEnabled,
                           s.m_indexSize == id - res::kSize1 + 1};
      }
      return CommandRule{};
  }
}
