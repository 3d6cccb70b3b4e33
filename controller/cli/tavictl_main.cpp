// tavictl: the recorder from a terminal and from scripts, over the same device link as the
// window program.

#include <cstdio>
#include <string>
#include <vector>

#include "interrupt.h"
#include "recorder_session.h"
#include "tavictl_commands.h"

namespace {

// The second field marks an option that takes a value, the third gives its short letter. The table
// serves the parse after the command name; main reads the options before it by hand, so a new
// entry needs a branch there too.
constexpr OptionDef kGlobalOptions[] = {
    {"server", true},
    {"quiet", false, 'q'},
    {"help", false, 'h'},
    {"version", false},
};

// With a row, prints each row of the same name; with null, the general help and all commands. The
// string_views are copied into std::string because %s needs a terminating zero, which a view does
// not promise.
void PrintHelp(const CommandRow* only) {
  if (only != nullptr) {
    // A command may have several forms, one row each.
    for (const CommandRow& row : Commands()) {
      if (row.m_name != only->m_name) continue;
      std::printf("Usage: tavictl %s %s\n\n%s\n\n", std::string(row.m_name).c_str(),
                  std::string(row.m_synopsis).c_str(), std::string(row.m_summary).c_str());
    }
    return;
  }
  std::printf(
      "Usage: tavictl [--server HOST:PORT] [--quiet] COMMAND [ARGUMENTS]\n"
      "\n"
      "Lists, receives, sends and edits the recordings of the recorder, and its timer\n"
      "recordings, over the same USB link as the window program tavictrl.\n"
      "\n"
      "Options:\n"
      "  --server HOST:PORT  reach the recorder at this USB/IP server for this run (else the\n"
      "                      setting Driver/UsbIpServers or TAVI_USBIP_SERVERS; a recorder\n"
      "                      plugged into this machine is found through libusb)\n"
      "  -q, --quiet         print nothing but failures and asked-for output\n"
      "  -h, --help          show this help (tavictl COMMAND --help: that command's)\n"
      "  --version           show the version\n"
      "\n"
      "Commands:\n");
  for (const CommandRow& row : Commands()) {
    std::printf("  %s %s\n", std::string(row.m_name).c_str(), std::string(row.m_synopsis).c_str());
    std::string summary(row.m_summary);
    std::size_t start = 0;
    while (start < summary.size()) {
      const std::size_t end = summary.find('\n', start);
      // On the last line `end` is npos, and the huge length is cut at the end of the string.
      std::printf("      %s\n", summary.substr(start, end - start).c_str());
      // Needed because npos + 1 wraps to 0 and would print the summary from its start again,
      // without end.
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  std::printf(
      "\n"
      "Titles are given and shown in UTF-8; the recorder keeps them in CP932. A received file\n"
      "appears under its name only when it is complete and checked (until then it is\n"
      "NAME.part). A progress line is shown on a terminal only.\n"
      "\n"
      "Exit status: 0 success, 1 failure (one line on standard error says why), 2 usage.\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Global options may stand before the command; the command's own parse accepts them too.
  std::size_t at = 0;
  std::string server;
  bool quiet = false;
  bool help = false;
  // Stops at the first argument that is not a global option, leaving `at` on the command name. For
  // "-q list" that is index 1.
  for (; at < args.size(); ++at) {
    const std::string& a = args[at];
    if (a == "--server" && at + 1 < args.size()) {
      // The value is the next argument, so `at` moves past it here as well as in the loop header.
      server = args[++at];
    } else if (a.rfind("--server=", 0) == 0) {
      server = a.substr(9);
    } else if (a == "-q" || a == "--quiet") {
      quiet = true;
    } else if (a == "-h" || a == "--help") {
      help = true;
    } else if (a == "--version") {
      std::printf("tavictl %s\n", TAVI_VERSION);
      return 0;
    } else {
      break;
    }
  }
  // Only options were given: --help alone is a success, anything else lacks a command and is a
  // usage error.
  if (at == args.size()) {
    if (help) {
      PrintHelp(nullptr);
      return 0;
    }
    return static_cast<int>(UsageError("no command given"));
  }
  // The length is tested first because an argument may be an empty string; that one goes on to the
  // command lookup.
  if (!args[at].empty() && args[at][0] == '-') {
    return static_cast<int>(UsageError("unknown option " + args[at]));
  }
  const CommandRow* row = FindCommand(args[at]);
  if (row == nullptr) return static_cast<int>(UsageError("unknown command " + args[at]));

  // The command's own options join the global ones, so "tavictl -q list" and "tavictl list -q"
  // have the same effect.
  std::vector<OptionDef> options(std::begin(kGlobalOptions), std::end(kGlobalOptions));
  options.insert(options.end(), row->m_options.begin(), row->m_options.end());
  CCommandLine command_line;
  std::string error;
  const std::vector<std::string> rest(args.begin() + static_cast<long>(at) + 1, args.end());
  if (!command_line.Parse(rest, options, error)) {
    return static_cast<int>(UsageError(std::string(row->m_name) + ": " + error));
  }
  // Help comes after the parse, so a wrong option is reported even next to --help, but before the
  // session exists, so it needs no recorder.
  if (help || command_line.Has("help")) {
    PrintHelp(row);
    return 0;
  }
  // A server given after the command replaces one given before it.
  if (const std::string* value = command_line.Value("server")) server = *value;
  if (command_line.Has("server") && server.find(':') == std::string::npos) {
    return static_cast<int>(UsageError("--server needs HOST:PORT"));
  }
  quiet = quiet || command_line.Has("quiet");

  // The server choice and the interrupt handler are in place before the session is created and the
  // handler can connect.
  CRecorderSession::UseServer(server);
  InstallInterruptHandler();
  CRecorderSession session;
  // The context holds references to locals of main, which is enough because the handler returns
  // before they go.
  CommandContext context{command_line, quiet, session};
  return static_cast<int>(row->m_handler(context));
}
