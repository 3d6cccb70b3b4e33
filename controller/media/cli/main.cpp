// tavi-media: the media converters of the controller as a command-line program, for users'
// scripts and for the benchmarks.

#include <csignal>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "convert_state.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage();
    return 1;
  }
  const char* command = argv[1];
  if (std::strcmp(command, "-h") == 0 || std::strcmp(command, "--help") == 0) {
    PrintUsage();
    return 0;
  }
  // A write past the file-size limit or into a pipe whose reader has gone fails with EFBIG or
  // EPIPE instead of ending the process, so that the command still removes what it created.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  // The input is complete: a read at its end ends the conversion.
  SetConvertInputComplete(1);
  if (std::strcmp(command, "ts2ps") == 0) return RunTs2PsCommand(argc - 1, argv + 1);
  if (std::strcmp(command, "ps2ts") == 0) return RunPs2TsCommand(argc - 1, argv + 1);
  if (std::strcmp(command, "split") == 0) return RunSplitCommand(argc - 1, argv + 1);
  if (std::strcmp(command, "thumbnail") == 0) return RunThumbnailCommand(argc - 1, argv + 1);
  std::fprintf(stderr, "tavi-media: unknown command '%s'\n", command);
  PrintUsage();
  return 1;
}
