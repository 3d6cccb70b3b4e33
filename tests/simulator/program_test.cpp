// The tavi-recorder program: its options, its import and wrap commands and its trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "lyx_host.h"
#include "marker_table.h"
#include "recorder_process.h"
#include "recorder_test_support.h"
#include "recording_import.h"
#include "usb_target.h"
#include "usbdriver/usb_driver_testing.h"

namespace simtest {
namespace {

// The arguments become part of a shell command line, so values with spaces need their own quotes.
// Error output is merged into the text, which lets the tests look for messages in it.
int RunProgram(const std::string& arguments, std::string* output = nullptr) {
  int status = -1;
  const std::string text =
      RunCommand(std::string(TAVI_RECORDER_EXE) + " " + arguments + " 2>&1", &status);
  if (output) *output = text;
  return status;
}

class Program : public testing::Test {
 protected:
  // Points the USB access at the port of this process. The setting outlives the fixture object, so
  // TearDown puts the configured backends back for the tests that follow.
  void Use(const RecorderProcess& process) { UseUsbIpServer(process.Port()); }

  // Runs `commands` against a tavi-recorder on `store` started with --trace; the lines of its
  // trace once it has stopped.
  std::vector<std::string> Traced(const std::string& store,
                                  const std::function<void(LyxHost&)>& commands) {
    const std::string log = m_dir.File("trace.log");
    {
      RecorderProcess process(store, {"--trace"}, log);
      EXPECT_GT(process.Port(), 0);
      Use(process);
      LyxHost host;
      if (process.Port() > 0 && host.Connect()) {
        commands(host);
      } else {
        // ASSERT macros need a function that returns void, so the failure is added by hand and the
        // process is still shut down below.
        ADD_FAILURE() << "cannot connect to the traced recorder";
      }
      host.Disconnect();
      process.Kill(SIGTERM);
    }
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  void TearDown() override { usbdriver::UseConfiguredBackends(); }
  TempDir m_dir;
};

TEST_F(Program, ImportsWrapsAndRefusesBadInput) {
  const std::string store = m_dir.File("store");
  EXPECT_EQ(RunProgram("import --store " + store + " " + Fixture("clip.m2t") +
                       " --title '01ch テスト' --date '2025-10-01 21:00' --locked"),
            0);
  EXPECT_EQ(RunProgram("wrap " + Fixture("clip.ts") + " " + m_dir.File("w.m2t")), 0);
  // Without --title the name of the file is used, which gives the title w checked below.
  EXPECT_EQ(RunProgram("import --store " + store + " " + m_dir.File("w.m2t") + " --copy-protected"),
            0);
  std::string message;
  // The emoji has no CP932 code, and the recorder stores its titles in that encoding.
  EXPECT_NE(
      RunProgram("import --store " + store + " " + Fixture("clip.m2t") + " --title '😀'", &message),
      0);
  EXPECT_NE(message.find("CP932"), std::string::npos) << message;
  EXPECT_NE(
      RunProgram("import --store " + store + " " + Fixture("clip.m2t") + " --title '01ch テスト'",
                 &message),
      0);
  EXPECT_NE(message.find("exists"), std::string::npos) << message;
  // The program file itself serves as input that is no recording.
  EXPECT_NE(RunProgram("import --store " + store + " " + TAVI_RECORDER_EXE, &message), 0);
  EXPECT_NE(RunProgram("--store " + store + " --generation 7"), 0);

  sim::RecorderConfig config;
  config.m_storeDir = store;
  // Opens the same store inside the test, after the programs have exited. Two entries mean that
  // the refused imports left nothing in it.
  sim::VirtualRecorder recorder(config);
  const auto list = recorder.Recordings();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].m_titleUtf8, "01ch テスト");
  EXPECT_TRUE(list[0].m_locked);
  std::uint32_t date = 0;
  ASSERT_TRUE(sim::ParseRecorderTime("2025-10-01 21:00", date));
  EXPECT_EQ(list[0].m_recordedAt, date);
  EXPECT_EQ(list[1].m_titleUtf8, "w");
  EXPECT_TRUE(list[1].m_copyProtected);
  // Wrapping adds a header in front, so the stored stream equals the file it was made from.
  EXPECT_EQ(ReadFileBytes(list[1].m_streamPath), ReadFileBytes(Fixture("clip.ts")));
}

TEST_F(Program, ImportSetsMarkersInSecondsAndRefusesBadLists) {
  const std::string store = m_dir.File("store");
  // The clip lasts 3 seconds: a marker past its end goes to the end.
  EXPECT_EQ(RunProgram("import --store " + store + " " + Fixture("clip.m2t") +
                       " --title a --markers 2,1,60"),
            0);
  std::string message;
  // An empty list, an empty item, a word, a negative number and a fraction: markers are whole
  // seconds and each item needs a value.
  for (const char* bad : {"", "1,,2", "x", "-1", "1.5"}) {
    EXPECT_NE(RunProgram("import --store " + store + " " + Fixture("clip.m2t") +
                             " --title b --markers '" + bad + "'",
                         &message),
              0)
        << bad;
    EXPECT_NE(message.find("bad --markers"), std::string::npos) << message;
  }
  sim::RecorderConfig config;
  config.m_storeDir = store;
  sim::VirtualRecorder recorder(config);
  const auto list = recorder.Recordings();
  // Just a is stored; the refused imports of b added nothing.
  ASSERT_EQ(list.size(), 1u);
  const std::uint32_t end = sim::SecondsToUnits(list[0].m_duration);
  // Markers are kept sorted in half seconds with one at the start: 1 becomes 2, 2 becomes 4, and
  // 60 is brought back to the end of the clip.
  EXPECT_EQ(list[0].m_markers, (std::vector<std::uint32_t>{0, 2, 4, end}));
}

TEST_F(Program, TracePrintsOneLinePerCommandWithTheTitleAsText) {
  const std::string store = m_dir.File("store");
  ASSERT_EQ(RunProgram("import --store " + store + " " + Fixture("clip.m2t") +
                       " --title '01ch ニュース'"),
            0);
  const auto lines = Traced(store, [&](LyxHost& host) {
    EXPECT_EQ(ReadCatalogue(host).size(), 1u);
    host.Command(0x22, 1, 0, 0, Cp932("01ch ニュース"));
    EXPECT_EQ(host.WaitWhileBusy(), 0);
    // Frees the connection while the process keeps running and holding its store. Traced
    // disconnects once more afterwards, which does nothing.
    host.Disconnect();
    // The running recorder owns its store: an import now is refused, not mixed in.
    std::string message;
    EXPECT_NE(
        RunProgram("import --store " + store + " " + Fixture("clip.m2t") + " --title x", &message),
        0);
    EXPECT_NE(message.find("in use"), std::string::npos) << message;
  });
  ASSERT_GE(lines.size(), 2u);
  // The catalogue command is the first line, so the trace has nothing in front of the commands.
  EXPECT_NE(lines[0].find("0x83 ReadCatalogue"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("0x22 SetLock"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("sub=1"), std::string::npos) << lines[1];
  // The name was sent as CP932 bytes and is printed as UTF-8.
  EXPECT_NE(lines[1].find("name=\"01ch ニュース\""), std::string::npos) << lines[1];
}

TEST_F(Program, TraceEscapesControlCharactersInNamesFromTheClient) {
  const auto lines = Traced(m_dir.File("store"), [](LyxHost& host) {
    // A name that would clear the screen, begin a forged line and ring the bell, and a second
    // name that would return the cursor and rub out.
    host.Command(0x22, 1, 0, 0, "\x1b[2J\ncmd 0x20 \"forged\\\x07");
    host.WaitWhileBusy();
    SendNameStage(host, 0x21, Cp932("ない"), "a\rb\x7f");
    host.WaitWhileBusy();
  });
  std::vector<std::string> commands;
  for (const std::string& line : lines) {
    // A line break written out raw would start a further line with the forged cmd, and the count
    // of two below would fail.
    if (line.rfind("cmd ", 0) == 0) commands.push_back(line);
    // The cast matters where char is signed: the bytes of UTF-8 titles would be negative and count
    // as control characters.
    EXPECT_EQ(std::count_if(line.begin(), line.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
              0)
        << line;
  }
  ASSERT_EQ(commands.size(), 2u);
  // Control characters become \x and two digits, while quotes and backslashes get a backslash in
  // front, so the end of the name stays recognizable.
  EXPECT_NE(commands[0].find("name=\"\\x1B[2J\\x0Acmd 0x20 \\\"forged\\\\\\x07\""),
            std::string::npos)
      << commands[0];
  // 0x7F lies above the range counted in the loop, so its escape is checked here.
  EXPECT_NE(commands[1].find("name=\"ない\" second=\"a\\x0Db\\x7F\""), std::string::npos)
      << commands[1];
}

TEST_F(Program, AbortDrainKeepsTheBlocksReadAheadComing) {
  const std::string store = m_dir.File("store");
  ASSERT_EQ(RunProgram("import --store " + store + " " + Fixture("clip.m2t") + " --title clip"), 0);
  // A negative number of blocks is refused at the start.
  EXPECT_NE(RunProgram("--store " + store + " --abort-drain -1"), 0);
  RecorderProcess process(store, {"--abort-drain", "1"});
  ASSERT_GT(process.Port(), 0);
  Use(process);
  LyxHost host;
  ASSERT_TRUE(host.Connect());
  std::vector<std::uint8_t> file;
  // The transfer is aborted after two blocks, and the option leaves one more to come.
  ASSERT_EQ(Receive(host, "clip", true, file, 2), -102);
  std::vector<std::uint8_t> waiting;
  ASSERT_EQ(host.Vendor(true, 0xB4, 0, 1, waiting), sim::UrbStatus::kOk);
  EXPECT_EQ(waiting[0] & 0x10, 0);  // a block is still on its way
  // Reads exactly one block instead of calling DrainInput, so that the number of blocks left over
  // is checked too.
  std::vector<std::uint8_t> block(sim::kTransferBlock);
  EXPECT_EQ(host.ReadData(block.data(), block.size()), static_cast<long>(block.size()));
  ASSERT_EQ(host.Vendor(true, 0xB4, 0, 1, waiting), sim::UrbStatus::kOk);
  EXPECT_EQ(waiting[0] & 0x10, 0x10);
  // With that block taken, the recorder is idle and the catalogue below arrives undisturbed.
  EXPECT_EQ(host.Status(), 0);
  EXPECT_EQ(ReadCatalogue(host).size(), 1u);
}

TEST_F(Program, OptionsSetModelSpeedFirmwareAndFaults) {
  const std::string store = m_dir.File("store");
  RecorderProcess process(store, {"--generation", "11", "--firmware", "3.10", "--full-speed",
                                  "--disk-size", "2G", "--fault-status-message", "two"});
  ASSERT_GT(process.Port(), 0);
  Use(process);
  LyxHost host;
  ASSERT_TRUE(host.Connect());
  EXPECT_EQ(host.Packet(), 64u);
  host.Command(0x8B);
  // Generation 11 still fits the low four bits of the top byte, which the pipe tests mask out.
  EXPECT_EQ(host.ReadWord() >> 24, 11u);
  host.Command(0x8A);
  EXPECT_EQ(host.Read(4)[1], 10);
  host.ResetPipe(2);
  host.Command(0x84);
  // 2G is decimal: 2,000,000,000 / 1024 = 1953125, all of it free in a new store.
  EXPECT_EQ(host.ReadWord(), 2'000'000'000u / 1024);
  std::size_t length = 0;
  // The fault holds from the start, so the status is left for last and the commands above are
  // judged by their reply data alone.
  EXPECT_EQ(host.Status(&length), LyxHost::kShortStatus);
  EXPECT_EQ(length, 2u);
}

}  // namespace
}  // namespace simtest
