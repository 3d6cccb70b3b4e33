/*
 * Checks a subcommand's arguments and input, lets a converter write to a staged path, and puts the
 * result under the user's name only after the conversion succeeded and found something to convert.
 * The converters report through a ConvertReport, whose error fields become the message and whose
 * item count decides whether there is anything to commit. Each command keeps its CStagedOutput as
 * a local, so an early return removes the staging folder through the destructor and leaves
 * existing output files as they were.
 */
#include "commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "convert_report.h"
#include "m2t_header.h"
#include "mpeg_codes.h"
#include "mpg_splitter.h"
#include "ps_to_ts_mux.h"
#include "staged_output.h"
#include "ts2ps.h"

namespace {

// Returns the exit status 1, so that a command can print its message and end in one statement.
int Fail(const std::string& text) {
  std::fprintf(stderr, "tavi-media: %s\n", text.c_str());
  return 1;
}

// Empty when `path` is a regular file that can be read; else why not.
std::string InputRefusal(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0)
    return std::string("cannot open ") + path + ": " + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::string(path) + " is a folder, not a stream file";
  if (!S_ISREG(st.st_mode)) return std::string(path) + " is not a regular file";
  // Opened just to find out whether reading is permitted. This comes after the file type checks
  // because opening a named pipe for reading would block until a writer appears.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot open ") + path + ": " + std::strerror(errno);
  ::close(fd);
  return {};
}

// Checks the input and prepares where the one output is written; empty, or why not.
std::string PrepareSingle(const char* input, const std::string& output, CStagedOutput& staged) {
  // An input refusal skips the staging, so no folder is created for an input that cannot be used.
  // The bool of staged.PrepareSingle can be ignored because it sets `error` whenever it returns
  // false.
  std::string error = InputRefusal(input);
  if (error.empty()) staged.PrepareSingle(output, error);
  return error;
}

// After a conversion that returned 0: fails when it found nothing to convert (`nothing` says
// so), else puts the output in place.
int CommitConverted(const ConvertReport& report, CStagedOutput& staged,
                    const std::string& nothing) {
  // Returning before Commit keeps an older output file in place when the input held nothing
  // usable; the staged file goes away with `staged`.
  if (report.m_streamItems == 0) return Fail(nothing);
  std::string error;
  if (!staged.Commit(error)) return Fail(error);
  return 0;
}

// Why a conversion that returned -1 failed, in the user's names.
std::string FailureText(const char* input, const std::string& output, const ConvertReport& report,
                        const char* what) {
  // A read error is named before a write error when both are set. `output` is the name the user
  // typed, so the message does not show the staging path. `what` is used when neither field holds
  // an errno value.
  if (report.m_readError != 0) {
    return std::string("cannot read ") + input + ": " + std::strerror(report.m_readError);
  }
  if (report.m_writeError != 0) {
    return "cannot write " + output + ": " + std::strerror(report.m_writeError);
  }
  return std::string(what) + " of " + input + " failed";
}

// For a recording whose header announces more packets than the file holds: the warning that
// names the shortfall; else empty.
std::string ShortRecordingWarning(const char* path) {
  // Failures here stay silent and give no warning: this is an extra check, and the conversion
  // reports an unreadable input itself. A file shorter than the header is also passed over.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::uint8_t bytes[kM2tHeaderSize];
  const ssize_t got = ::pread(fd, bytes, sizeof bytes, 0);
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!known || got != static_cast<ssize_t>(sizeof bytes)) return {};
  const M2tHeader header = M2tHeader::FromBytes(bytes);
  // Widened before multiplying, so that a large packet count is not multiplied in a narrower type.
  // If the header announces 1,000 packets and the file holds 900, the shortfall is 100 *
  // kTsPacketSize bytes.
  const long long announced = static_cast<long long>(header.m_packets) * kTsPacketSize;
  const long long held =
      static_cast<long long>(st.st_size) - static_cast<long long>(kM2tHeaderSize);
  // A packet count of 0 announces nothing to compare with, and a file longer than announced is
  // accepted without a warning.
  if (header.m_packets == 0 || held >= announced) return {};
  return std::string("warning: ") + path + " holds " + std::to_string(held) + " of the " +
         std::to_string(announced) + " bytes (" + std::to_string(header.m_packets) +
         " packets) its header announces, " + std::to_string(announced - held) +
         " bytes short; converted what it holds";
}

}  // namespace

void PrintUsage() {
  std::fprintf(stderr,
               "usage: tavi-media ts2ps IN.m2t OUT.mpg [--no-header]\n"
               "       tavi-media ps2ts IN.mpg OUT.m2t\n"
               "       tavi-media split IN.mpg OUTBASE\n"
               "       tavi-media thumbnail ...\n"
               "\n"
               "ts2ps      converts a recording (.m2t) into an MPEG-2 program stream; with\n"
               "           --no-header the input is a plain transport stream\n"
               "ps2ts      converts an MPEG-2 program stream into the recorder's .m2t format\n"
               "split      cuts a program stream at every program end code into\n"
               "           OUTBASE0.mpg, OUTBASE1.mpg, ...\n");
}

int RunTs2PsCommand(int argc, char** argv) {
  // argc counts the subcommand's name, so 3 means input and output alone. The option is recognised
  // only as the last argument; a fourth argument with other text leads to the usage.
  const bool no_header = argc == 4 && std::strcmp(argv[3], "--no-header") == 0;
  if (argc != 3 && !no_header) {
    PrintUsage();
    return 1;
  }
  const char* input = argv[1];
  const std::string output = argv[2];
  CStagedOutput staged(input);
  const std::string error = PrepareSingle(input, output, staged);
  if (!error.empty()) return Fail(error);
  // Worked out before the conversion but printed after the commit, so a failed conversion reports
  // its own cause instead. With --no-header there is no packet count to compare.
  const std::string warning = no_header ? std::string() : ShortRecordingWarning(input);
  // Laid out like an argv of seven entries, with the command name first, matching the count passed
  // to Ts2PsWithReport. The last entry is "0" for a plain transport stream and "1" when the input
  // starts with a header.
  const char* args[] = {"ts2ps", input, staged.WritePath().c_str(), "1",
                        "1",     "0",   no_header ? "0" : "1"};
  ConvertReport report;
  if (Ts2PsWithReport(7, args, report) != 0) {
    return Fail(FailureText(input, output, report, "the conversion"));
  }
  const int status = CommitConverted(
      report, staged,
      std::string(input) +
          " holds no MPEG-2 transport stream with a picture to start from: nothing to convert");
  if (status != 0) return status;
  // The output is complete for what the input holds; the exit status tells a script it is short.
  if (!warning.empty()) return Fail(warning);
  return 0;
}

// Follows the same order as RunTs2PsCommand: check and stage, convert, then commit. There is no
// shortfall warning, because the input is a program stream without the recorder's header.
int RunPs2TsCommand(int argc, char** argv) {
  if (argc != 3) {
    PrintUsage();
    return 1;
  }
  const char* input = argv[1];
  const std::string output = argv[2];
  CStagedOutput staged(input);
  const std::string error = PrepareSingle(input, output, staged);
  if (!error.empty()) return Fail(error);
  ConvertReport report;
  if (PsToTsMuxWithReport(input, staged.WritePath().c_str(), "", "", 0, 0, report) != 0) {
    return Fail(FailureText(input, output, report, "the conversion"));
  }
  return CommitConverted(
      report, staged, std::string(input) + " holds no MPEG-2 program stream: nothing to convert");
}

// Stages a number of pieces unknown in advance, so it uses BeginFolder and Add in place of
// PrepareSingle. For the base "out/rec", the splitter writes piece0.mpg and so on in a staging
// folder inside "out", and the commit renames them to out/rec0.mpg and onwards.
int RunSplitCommand(int argc, char** argv) {
  if (argc != 3 || argv[2][0] == '\0') {
    PrintUsage();
    return 1;
  }
  const char* input = argv[1];
  const std::string base = argv[2];
  auto piece_name = [](const std::string& prefix, int i) {
    return prefix + std::to_string(i) + ".mpg";
  };
  std::string error = InputRefusal(input);
  if (!error.empty()) return Fail(error);
  // The pieces are named only while the split runs: they are made in the staging folder, and
  // each final name is checked against the input before any is replaced.
  CStagedOutput staged(input);
  // The name of piece 0 serves to locate the output folder; nothing is written under it yet.
  if (!staged.BeginFolder(piece_name(base, 0), error)) return Fail(error);
  const std::string staged_base = staged.StagingFolder() + "/piece";
  ConvertReport report;
  const int result = MpgSplitterWithReport(input, staged_base.c_str(), 0, 0, report);
  // Tested before `result` so that the message names the one piece that could not be written, not
  // the whole group. EIO supplies a text when the report holds no errno value.
  if (report.m_missedOutput >= 0) {
    return Fail("cannot write " + piece_name(base, report.m_missedOutput) + ": " +
                std::strerror(report.m_writeError != 0 ? report.m_writeError : EIO));
  }
  if (result != 0)
    return Fail(FailureText(input, "the pieces " + base + "*.mpg", report, "the split"));
  // Staged and final names differ only in their prefix. piece_name has to build the same names the
  // splitter gives its files, or the renames in Commit will not find them.
  for (int i = 0; i < report.m_outputs; ++i) {
    staged.Add(piece_name(staged_base, i), piece_name(base, i));
  }
  return CommitConverted(report, staged,
                         std::string(input) + " holds no MPEG-2 program stream: nothing to split");
}
