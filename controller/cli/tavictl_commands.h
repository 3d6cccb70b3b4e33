#pragma once
// The commands of tavictl: one row per command (name, synopsis, what it does, its options,
// its handler), from which the dispatcher and the help text are made.

#include <span>
#include <string_view>

#include "cli_output.h"
#include "command_line.h"

class CRecorderSession;

struct CommandContext {
  const CCommandLine& m_args;
  bool m_quiet;
  CRecorderSession& m_session;  // connects on first use
};

using CommandHandler = ExitCode (*)(CommandContext& context);

struct CommandRow {
  std::string_view m_name;
  std::string_view m_synopsis;  // the arguments after the name
  std::string_view m_summary;   // one or more lines of explanation
  std::span<const OptionDef> m_options;
  CommandHandler m_handler;
};

std::span<const CommandRow> Commands();
const CommandRow* FindCommand(std::string_view name);

// Handlers, grouped by family in their own files.
ExitCode RunList(CommandContext& context);
ExitCode RunInfo(CommandContext& context);
ExitCode RunFree(CommandContext& context);
ExitCode RunReceive(CommandContext& context);
ExitCode RunSend(CommandContext& context);
ExitCode RunDelete(CommandContext& context);
ExitCode RunRename(CommandContext& context);
ExitCode RunLock(CommandContext& context);
ExitCode RunUnlock(CommandContext& context);
ExitCode RunCopy(CommandContext& context);
ExitCode RunJoin(CommandContext& context);
ExitCode RunSplit(CommandContext& context);
ExitCode RunTruncate(CommandContext& context);
ExitCode RunMarkers(CommandContext& context);
ExitCode RunThumbnail(CommandContext& context);
ExitCode RunReservations(CommandContext& context);
