// tavictl receive: one recording to a file, or every recording that meets the search
// conditions into a folder.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "catalogue_filter.h"
#include "cp932.h"
#include "interrupt.h"
#include "part_file.h"
#include "progress_line.h"
#include "receive_job.h"
#include "recorder_session.h"
#include "tavictl_commands.h"
#include "title_file_name.h"

namespace {

// The CP932 limit of the title text in a search: the search dialog's field.
constexpr std::size_t kSearchTextMaxBytes = 30;

// An empty folder yields the bare name, which means the current directory; a slash at the end of
// the folder is not doubled.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string FileNameFor(const CatalogueEntry& entry) {
  return TitleToFileName(entry.m_title) + ".m2t";
}

// What is in the way of a target: its .m2t, or with conversion its .mpg; empty when nothing.
std::string TakenPath(const ReceiveTarget& target) {
  // The .m2t is looked at first, so it is the one named when both files exist.
  if (PathExists(target.m_path)) return target.m_path;
  if (target.m_convert && PathExists(target.m_mpgPath)) return target.m_mpgPath;
  return {};
}

void PrintReceived(const CommandContext& context, const ReceiveTarget& target) {
  if (context.m_quiet) return;
  std::printf("received %s -> %s\n", Quoted(target.m_entry->m_title).c_str(),
              target.m_path.c_str());
  if (target.m_convert) {
    std::printf("converted %s -> %s\n", Quoted(target.m_entry->m_title).c_str(),
                target.m_mpgPath.c_str());
  }
}

// Resolves the argument to a catalogue entry, settles both paths, refuses a taken name and then
// runs a single job. RunReceive has already ruled out an empty argument list, which positionals[0]
// relies on.
ExitCode ReceiveOne(CommandContext& context) {
  const auto& positionals = context.m_args.Positionals();
  if (positionals.size() > 2) return UsageError("receive: too many arguments");
  std::string error;
  const CatalogueEntry* entry = nullptr;
  if (!context.m_session.FindArgument(positionals[0], entry, error)) {
    return Fail("receive: " + error);
  }
  ReceiveTarget target;
  target.m_entry = entry;
  target.m_overwrite = context.m_args.Has("overwrite");
  target.m_convert = context.m_args.Has("convert");
  // A second argument that is an existing folder gets a file name made from the title. Anything
  // else is used as the file path itself, including the name of a folder that does not exist yet.
  if (positionals.size() == 2 && !IsDirectory(positionals[1])) {
    target.m_path = positionals[1];
  } else {
    target.m_path = JoinPath(positionals.size() == 2 ? positionals[1] : "", FileNameFor(*entry));
  }
  // Filled in even without --convert; TakenPath looks at it only when m_convert is set.
  target.m_mpgPath = MpgPathFor(target.m_path);
  // Refusing here saves a whole transfer. A file that appears later is still kept, because the
  // job's final rename does not replace it without --overwrite.
  if (const std::string taken = TakenPath(target); !taken.empty() && !target.m_overwrite) {
    return Fail("receive " + Quoted(entry->m_title) + ": " + taken +
                " exists (--overwrite replaces it)");
  }
  CProgressLine progress(!context.m_quiet);
  CReceiveJob job(context.m_session, progress);
  if (!job.Run(target, error)) return Fail(error);
  PrintReceived(context, target);
  return ExitCode::kSuccess;
}

// Reads the search conditions of the options. False after printing a usage error.
bool ReadConditions(const CommandContext& context, CatalogueConditions& conditions,
                    ExitCode& exit_code) {
  const CCommandLine& args = context.m_args;
  std::string error;
  // Stores the exit code and returns false, so that each check can report and leave in one
  // statement.
  auto usage = [&](const std::string& text) {
    exit_code = UsageError("receive: " + text);
    return false;
  };
  conditions.m_all = args.Has("all");
  conditions.m_any = args.Has("any");
  RecorderTime time = 0;
  if (const std::string* since = args.Value("since")) {
    if (!ParseRecordingDate(*since, false, time, error)) return usage("--since: " + error);
    conditions.m_from = time;
  }
  if (const std::string* until = args.Value("until")) {
    if (!ParseRecordingDate(*until, true, time, error)) return usage("--until: " + error);
    conditions.m_to = time;
  }
  // Compared only when both bounds were given; equal bounds pass.
  if (conditions.m_from && conditions.m_to && *conditions.m_from > *conditions.m_to) {
    return usage("--since is later than --until");
  }
  if (const std::string* channel = args.Value("channel")) {
    int kind = 0;
    int number = 0;
    if (!ParseChannelKind(*channel, kind, number, error)) return usage("--channel: " + error);
    conditions.m_channelPrefix = ChannelPrefix(kind, number);
  }
  if (const std::string* text = args.Value("title-contains")) {
    std::string cp932;
    if (text->empty()) return usage("--title-contains needs a text");
    if (!TitleFromArgument(*text, kSearchTextMaxBytes, cp932, error)) {
      // This goes through Fail and not through the usage lambda, so the exit code has to be set
      // here.
      exit_code = Fail("receive: --title-contains: " + error);
      return false;
    }
    conditions.m_titleText = cp932;
  }
  return true;
}

ExitCode ReceiveMany(CommandContext& context) {
  CatalogueConditions conditions;
  ExitCode exit_code = ExitCode::kSuccess;
  // The exit code carries a meaning only when ReadConditions returned false.
  if (!ReadConditions(context, conditions, exit_code)) return exit_code;
  if (!context.m_args.Positionals().empty()) {
    return UsageError("receive: give either a TITLE or search conditions, not both");
  }
  const std::string* into = context.m_args.Value("into");
  if (into == nullptr || into->empty()) return UsageError("receive: --into DIR is needed");
  // mkdir creates just the last folder of the path, so its parent must exist. If a plain file has
  // that name, mkdir fails and the error is reported.
  if (!IsDirectory(*into) && ::mkdir(into->c_str(), 0777) != 0) {
    return Fail("receive: cannot use the folder " + *into + ": " + std::strerror(errno));
  }
  std::string error;
  if (!context.m_session.LoadCatalogue(error)) return Fail("receive: " + error);
  // The chosen indexes and each target's m_entry refer to this catalogue, so it must not be
  // reloaded or reordered before the loop ends.
  const auto& catalogue = context.m_session.Catalogue();
  const std::vector<std::size_t> chosen = SelectRecordings(catalogue, conditions);

  const bool overwrite = context.m_args.Has("overwrite");
  const bool convert = context.m_args.Has("convert");
  CProgressLine progress(!context.m_quiet);
  CReceiveJob job(context.m_session, progress);
  std::set<std::string> used_paths;
  int received = 0;
  int skipped = 0;
  int failed = 0;
  for (const std::size_t index : chosen) {
    // Catches a signal that came between two recordings; during a transfer Run itself stops, and
    // CanContinue then ends the loop. Counting it as failed makes the exit code a failure.
    if (Interrupted()) {
      Fail("receive: interrupted");
      ++failed;
      break;
    }
    ReceiveTarget target;
    target.m_entry = &catalogue[index];
    target.m_path = JoinPath(*into, FileNameFor(*target.m_entry));
    target.m_convert = convert;
    target.m_mpgPath = MpgPathFor(target.m_path);
    target.m_overwrite = overwrite;
    const std::string title = Quoted(target.m_entry->m_title);
    // Two titles can become the same file name; the second one must not replace the first.
    if (!used_paths.insert(target.m_path).second) {
      Fail("receive " + title + ": its file name " + target.m_path +
           " is taken by another recording of this run");
      ++failed;
      continue;
    }
    // Unlike in ReceiveOne, an existing file is no failure here, so running the same command again
    // fetches just what is still absent.
    if (const std::string taken = TakenPath(target); !taken.empty() && !overwrite) {
      if (!context.m_quiet) std::printf("skipped %s: %s exists\n", title.c_str(), taken.c_str());
      ++skipped;
      continue;
    }
    if (!job.Run(target, error)) {
      Fail(error);
      ++failed;
      // A refused recording or a local file error leaves the link usable and the loop goes on; a
      // lost connection would fail the remaining ones too.
      if (!job.CanContinue()) break;
      continue;
    }
    PrintReceived(context, target);
    ++received;
  }
  if (!context.m_quiet) {
    // The counts can add up to less than the matches after an early end: with 10 matches, a
    // connection lost in the fourth prints 3 received, 0 skipped, 1 failed of 10.
    std::printf("%d received, %d skipped, %d failed of %zu matching\n", received, skipped, failed,
                chosen.size());
  }
  return failed == 0 ? ExitCode::kSuccess : ExitCode::kFailure;
}

}  // namespace

ExitCode RunReceive(CommandContext& context) {
  const CCommandLine& args = context.m_args;
  // Having --into alone is enough for the batch path, so a title combined with --into is refused
  // in ReceiveMany and not taken as a single receive. The option --any is left out because it only
  // modifies other conditions; alone it is reported below.
  const bool batch = args.Has("all") || args.Has("since") || args.Has("until") ||
                     args.Has("channel") || args.Has("title-contains") || args.Has("into");
  if (batch) return ReceiveMany(context);
  if (args.Has("any")) return UsageError("receive: --any goes with search conditions");
  if (args.Positionals().empty()) {
    return UsageError("receive: give a TITLE, or search conditions with --into DIR");
  }
  return ReceiveOne(context);
}
