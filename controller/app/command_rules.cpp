#include "command_rules.h"

#include "resource_ids.h"

CommandRule EvaluateCommand(int id, const CommandState& s) {
  const bool idle = s.connected && !s.busy && !s.multi;
  const bool gen3 = s.generation >= 3;
  const auto on = [](bool enabled) { return CommandRule{enabled, false}; };
  switch (id) {
    case res::kConnect:
      return on(!s.connected);
    case res::kRefresh:
      return on(idle);
    case res::kDisconnect:
      return on(s.connected && !s.busy);
    case res::kAppExit:
      return on(true);
    case res::kReceive:
      return on(idle && s.count > 0);
    case res::kSend:
    case res::kMultiReceive:
    case res::kMultiSend:
    case res::kReservation:
      return on(idle);
    case res::kPlayOnPc:
    case res::kConvertToM2t:
    case res::kSplitMpg:
      return on(!s.multi);
    case res::kDirectorySettings:
    case res::kViewSwitch:
    case res::kAppAbout:
      return on(true);
    case res::kShowRemote:
      return on(s.connected && gen3 && !s.multi);
    case res::kRename:
    case res::kDelete:
    case res::kEdit:
      return on(idle && s.count > 0 && gen3 && !s.locked);
    case res::kLock: {
      const bool enabled = idle && s.count > 0 && gen3;
      return CommandRule{enabled, enabled && s.locked};
    }
    case res::kCopy:
      return on(idle && s.count > 0 && gen3);
    case res::kJoin:
      return on(idle && s.count > 1 && gen3 && !s.locked);
    case res::kMultiJoin:
      return on(idle && s.count > 1 && gen3);
    case res::kPassThrough:
      return on(idle && gen3);
    case res::kViewToolbar:
      return CommandRule{true, s.toolbar1_visible};
    case res::kToggleToolbar2:
      return CommandRule{true, s.toolbar2_visible};
    case res::kToggleToolbar3:
      return CommandRule{true, s.toolbar3_visible};
    case res::kToggleDataBar:
      return CommandRule{true, s.data_bar_visible};
    case res::kToggleFreeSpaceBar:
      return CommandRule{true, s.free_space_bar_visible};
    case res::kViewStatusBar:
      return CommandRule{true, s.status_bar_visible};
    case res::kLarger:
      return on(s.connected && !s.busy && s.index_view_enabled && s.index_size < 5);
    case res::kSmaller:
      return on(s.connected && !s.busy && s.index_view_enabled && s.index_size > 1);
    case res::kSelectAll:
      return on(s.multi);
    default:
      if (id >= res::kSize1 && id <= res::kSize5) {
        return CommandRule{s.connected && !s.busy && s.index_view_enabled,
                           s.index_size == id - res::kSize1 + 1};
      }
      return CommandRule{};
  }
}
