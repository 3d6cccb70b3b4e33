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

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string FileNameFor(const CatalogueEntry& entry) {
  return TitleToFileName(entry.m_title) + ".m2t";
}

// What is in the way of a target: its .m2t, or with conversion its .mpg; empty when nothing.
std::string TakenPath(const ReceiveTarget& target) {
  if (PathExists(target.path)) return target.path;
  if (target.convert && PathExists(target.mpgPath)) return target.mpgPath;
  return {};
}

void PrintReceived(const CommandContext& context, const ReceiveTarget& target) {
  if (context.quiet) return;
  std::printf("received %s -> %s\n", Quoted(target.entry->m_title).c_str(), target.path.c_str());
  if (target.convert) {
    std::printf("converted %s -> %s\n", Quoted(target.entry->m_title).c_str(),
                target.mpgPath.c_str());
  }
}

ExitCode ReceiveOne(CommandContext& context) {
  const auto& positionals = context.args.Positionals();
  if (positionals.size() > 2) return UsageError("receive: too many arguments");
  std::string error;
  const CatalogueEntry* entry = nullptr;
  if (!context.session.FindArgument(positionals[0], entry, error)) {
    return Fail("receive: " + error);
  }
  ReceiveTarget target;
  target.entry = entry;
  target.overwrite = context.args.Has("overwrite");
  target.convert = context.args.Has("convert");
  if (positionals.size() == 2 && !IsDirectory(positionals[1])) {
    target.path = positionals[1];
  } else {
    target.path = JoinPath(positionals.size() == 2 ? positionals[1] : "", FileNameFor(*entry));
  }
  target.mpgPath = MpgPathFor(target.path);
  if (const std::string taken = TakenPath(target); !taken.empty() && !target.overwrite) {
    return Fail("receive " + Quoted(entry->m_title) + ": " + taken +
                " exists (--overwrite replaces it)");
  }
  CProgressLine progress(!context.quiet);
  CReceiveJob job(context.session, progress);
  if (!job.Run(target, error)) return Fail(error);
  PrintReceived(context, target);
  return ExitCode::kSuccess;
}

// Reads the search conditions of the options. False after printing a usage error.
bool ReadConditions(const CommandContext& context, CatalogueConditions& conditions,
                    ExitCode& exit_code) {
  const CCommandLine& args = context.args;
  std::string error;
  auto usage = [&](const std::string& text) {
    exit_code = UsageError("receive: " + text);
    return false;
  };
  conditions.all = args.Has("all");
  conditions.any = args.Has("any");
  RecorderTime time = 0;
  if (const std::string* since = args.Value("since")) {
    if (!ParseRecordingDate(*since, false, time, error)) return usage("--since: " + error);
    conditions.from = time;
  }
  if (const std::string* until = args.Value("until")) {
    if (!ParseRecordingDate(*until, true, time, error)) return usage("--until: " + error);
    conditions.to = time;
  }
  if (conditions.from && conditions.to && *conditions.from > *conditions.to) {
    return usage("--since is later than --until");
  }
  if (const std::string* channel = args.Value("channel")) {
    int kind = 0;
    int number = 0;
    if (!ParseChannelKind(*channel, kind, number, error)) return usage("--channel: " + error);
    conditions.channelPrefix = ChannelPrefix(kind, number);
  }
  if (const std::string* text = args.Value("title-contains")) {
    std::string cp932;
    if (text->empty()) return usage("--title-contains needs a text");
    if (!TitleFromArgument(*text, kSearchTextMaxBytes, cp932, error)) {
      exit_code = Fail("receive: --title-contains: " + error);
      return false;
    }
    conditions.titleText = cp932;
  }
  return true;
}

ExitCode ReceiveMany(CommandContext& context) {
  CatalogueConditions conditions;
  ExitCode exit_code = ExitCode::kSuccess;
  if (!ReadConditions(context, conditions, exit_code)) return exit_code;
  if (!context.args.Positionals().empty()) {
    return UsageError("receive: give either a TITLE or search conditions, not both");
  }
  const std::string* into = context.args.Value("into");
  if (into == nullptr || into->empty()) return UsageError("receive: --into DIR is needed");
  if (!IsDirectory(*into) && ::mkdir(into->c_str(), 0777) != 0) {
    return Fail("receive: cannot use the folder " + *into + ": " + std::strerror(errno));
  }
  std::string error;
  if (!context.session.LoadCatalogue(error)) return Fail("receive: " + error);
  const auto& catalogue = context.session.Catalogue();
  const std::vector<std::size_t> chosen = SelectRecordings(catalogue, conditions);

  const bool overwrite = context.args.Has("overwrite");
  const bool convert = context.args.Has("convert");
  CProgressLine progress(!context.quiet);
  CReceiveJob job(context.session, progress);
  std::set<std::string> used_paths;
  int received = 0;
  int skipped = 0;
  int failed = 0;
  for (const std::size_t index : chosen) {
    if (Interrupted()) {
      Fail("receive: interrupted");
      ++failed;
      break;
    }
    ReceiveTarget target;
    target.entry = &catalogue[index];
    target.path = JoinPath(*into, FileNameFor(*target.entry));
    target.convert = convert;
    target.mpgPath = MpgPathFor(target.path);
    target.overwrite = overwrite;
    const std::string title = Quoted(target.entry->m_title);
    // Two titles can become the same file name; the second one must not replace the first.
    if (!used_paths.insert(target.path).second) {
      Fail("receive " + title + ": its file name " + target.path +
           " is taken by another recording of this run");
      ++failed;
      continue;
    }
    if (const std::string taken = TakenPath(target); !taken.empty() && !overwrite) {
      if (!context.quiet) std::printf("skipped %s: %s exists\n", title.c_str(), taken.c_str());
      ++skipped;
      continue;
    }
    if (!job.Run(target, error)) {
      Fail(error);
      ++failed;
      if (!job.CanContinue()) break;
      continue;
    }
    PrintReceived(context, target);
    ++received;
  }
  if (!context.quiet) {
    std::printf("%d received, %d skipped, %d failed of %zu matching\n", received, skipped, failed,
                chosen.size());
  }
  return failed == 0 ? ExitCode::kSuccess : ExitCode::kFailure;
}

}  // namespace

ExitCode RunReceive(CommandContext& context) {
  const CCommandLine& args = context.args;
  const bool batch = args.Has("all") || args.Has("since") || args.Has("until") ||
                     args.Has("channel") || args.Has("title-contains") || args.Has("into");
  if (batch) return ReceiveMany(context);
  if (args.Has("any")) return UsageError("receive: --any goes with search conditions");
  if (args.Positionals().empty()) {
    return UsageError("receive: give a TITLE, or search conditions with --into DIR");
  }
  return ReceiveOne(context);
}
