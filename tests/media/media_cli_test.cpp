// tavi-media as a user's script meets it: outputs that would destroy the input, folders, full
// and read-only disks, inputs that hold no stream and recordings shorter than their header says.
// Every failure must exit 1 with one line, leave the input byte for byte as it was and leave
// nothing the command created behind.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "byte_order.h"
#include "convert_state.h"
#include "m2t_header.h"
#include "media_test_util.h"
#include "mpg_splitter.h"
#include "tavictl_process.h"
#include "ts2ps.h"

namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& name) {
  return std::string(TAVI_MEDIA_FIXTURE_DIR) + "/" + name;
}

// Every entry under `root` (hidden ones included) with the bytes of each file; symbolic links
// and folders by name only.
std::map<std::string, Bytes> Snapshot(const fs::path& root) {
  std::map<std::string, Bytes> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink() || !entry.is_regular_file()) {
      out[name + (entry.is_directory() ? "/" : "@")] = {};
    } else {
      out[name] = ReadFileBytes(entry.path());
    }
  }
  return out;
}

std::vector<std::string> Names(const std::map<std::string, Bytes>& snapshot) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : snapshot) names.push_back(name);
  return names;
}

int LineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A recording header that announces `packets` packets.
Bytes HeaderAnnouncing(std::uint32_t packets) {
  const M2tHeader header = M2tHeader::FromCounters(packets, 0, 0, 0, false, 0);
  Bytes bytes(kM2tHeaderSize);
  header.Serialize(bytes.data());
  return bytes;
}

class MediaCli : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConvertInputComplete(1);
    if (!fs::exists(Fixture("rec.m2t"))) GTEST_SKIP() << "fixtures not made";
    fs::copy_file(Fixture("rec.m2t"), In("in.m2t"));
    fs::copy_file(Fixture("rec.mpg"), In("in.mpg"));
    // A program stream with a program end in the middle: the split gives two pieces of data.
    const std::string joined = In("joined.mpg");
    const char* argv[] = {"ts2ps", "", joined.c_str(), "1", "1", "0"};
    const std::string source = Fixture("joined.m2t");
    argv[1] = source.c_str();
    ASSERT_EQ(ts2ps(6, argv), 0);
  }

  std::string In(const std::string& name) const { return m_dir.File(name); }

  clitest::RunResult Run(const std::vector<std::string>& args) const {
    return clitest::Run(TAVI_MEDIA_CLI, args);
  }

  // Runs a command that must fail: exit 1, one line, and the folder exactly as before.
  void ExpectCleanFailure(const std::string& name, const std::vector<std::string>& args) {
    SCOPED_TRACE(name);
    const auto before = Snapshot(m_dir.Path());
    const clitest::RunResult r = Run(args);
    EXPECT_EQ(r.m_exitCode, 1) << r.m_err;
    EXPECT_EQ(LineCount(r.m_err), 1) << r.m_err;
    EXPECT_EQ(r.m_out, "");
    const auto after = Snapshot(m_dir.Path());
    EXPECT_EQ(Names(after), Names(before));
    EXPECT_TRUE(after == before) << "a file changed";
  }

  TempDir m_dir{"tavi-media-cli"};
};

// Outputs that are the input (by path, link or another spelling), a split piece that is the
// input, folders given as outputs: each refused, nothing written, nothing removed.
TEST_F(MediaCli, OutputsThatWouldDestroyTheInputAreRefused) {
  fs::create_symlink("in.m2t", In("link.m2t"));
  fs::create_symlink("in.mpg", In("link.mpg"));
  fs::create_hard_link(In("in.m2t"), In("hard.m2t"));
  fs::create_directory(In("empty"));
  fs::create_directory(In("cut0.mpg"));
  fs::copy_file(In("joined.mpg"), In("part1.mpg"));
  fs::copy_file(In("joined.mpg"), In("whole0.mpg"));
  struct Row {
    const char* m_name;
    std::vector<std::string> m_args;
  };
  const std::vector<Row> rows = {
      {"ts2ps onto its input by path", {"ts2ps", In("in.m2t"), In("in.m2t")}},
      {"ts2ps onto its input by a symbolic link", {"ts2ps", In("in.m2t"), In("link.m2t")}},
      {"ts2ps onto its input by a hard link", {"ts2ps", In("in.m2t"), In("hard.m2t")}},
      {"ts2ps onto its input through ./", {"ts2ps", In("in.m2t"), In("./in.m2t")}},
      {"ts2ps onto its input through ../", {"ts2ps", In("in.m2t"), In("empty/../in.m2t")}},
      {"ps2ts onto its input by a symbolic link", {"ps2ts", In("link.mpg"), In("in.mpg")}},
      {"ps2ts onto its input by path", {"ps2ts", In("in.mpg"), In("in.mpg")}},
      {"split whose second piece is the input", {"split", In("part1.mpg"), In("part")}},
      {"split whose first piece is the input", {"split", In("whole0.mpg"), In("whole")}},
      {"thumbnail onto its input", {"thumbnail", In("in.m2t"), In("in.m2t")}},
      {"thumbnail onto its input by a hard link", {"thumbnail", In("in.m2t"), In("hard.m2t")}},
      {"ts2ps into an existing empty folder", {"ts2ps", In("in.m2t"), In("empty")}},
      {"ps2ts into an existing empty folder", {"ps2ts", In("in.mpg"), In("empty")}},
      {"thumbnail into an existing empty folder", {"thumbnail", In("in.m2t"), In("empty")}},
      {"split whose first piece is an existing folder", {"split", In("joined.mpg"), In("cut")}},
      {"ts2ps into a folder that does not exist", {"ts2ps", In("in.m2t"), In("none/out.mpg")}},
  };
  for (const Row& row : rows) ExpectCleanFailure(row.m_name, row.m_args);
}

// Commands that succeed change only their outputs and leave nothing staged; a replaced file keeps
// its permissions, a symbolic link is written through, a device is written and kept.
TEST_F(MediaCli, SuccessfulCommandsLeaveOnlyTheirOutputs) {
  WriteFileText(In("old.mpg"), "an older output");
  ::chmod(In("old.mpg").c_str(), 0640);
  fs::create_symlink("target.m2t", In("through.m2t"));
  WriteFileText(In("target.m2t"), "replaced through the link");
  struct Row {
    const char* m_name;
    std::vector<std::string> m_args;
    std::vector<std::string> m_made;  // files that must appear or change
  };
  const std::vector<Row> rows = {
      {"ts2ps to a new name", {"ts2ps", In("in.m2t"), In("new.mpg")}, {"new.mpg"}},
      {"ts2ps over an older output", {"ts2ps", In("in.m2t"), In("old.mpg")}, {"old.mpg"}},
      {"ps2ts through a symbolic link", {"ps2ts", In("in.mpg"), In("through.m2t")}, {"target.m2t"}},
      {"split into pieces",
       {"split", In("joined.mpg"), In("piece")},
       {"piece0.mpg", "piece1.mpg", "piece2.mpg"}},
      {"thumbnail", {"thumbnail", In("in.m2t"), In("in.bmp")}, {"in.bmp"}},
      {"ts2ps to /dev/null", {"ts2ps", In("in.m2t"), "/dev/null"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.m_name);
    const auto before = Snapshot(m_dir.Path());
    const clitest::RunResult r = Run(row.m_args);
    EXPECT_EQ(r.m_exitCode, 0) << r.m_err;
    EXPECT_EQ(r.m_err, "");
    auto after = Snapshot(m_dir.Path());
    for (const std::string& made : row.m_made) {
      EXPECT_TRUE(after.count(made)) << made;
      if (before.count(made)) {
        EXPECT_NE(after[made], before.at(made)) << made;
      }
      after.erase(made);
    }
    auto expected = before;
    for (const std::string& made : row.m_made) expected.erase(made);
    EXPECT_TRUE(after == expected) << "something else changed or was left behind";
  }
  // The split pieces are the input cut at its program end; the older output kept its mode.
  EXPECT_EQ(ReadFileBytes(In("piece0.mpg")).size() + ReadFileBytes(In("piece1.mpg")).size() +
                ReadFileBytes(In("piece2.mpg")).size(),
            ReadFileBytes(In("joined.mpg")).size());
  struct stat st {};
  ASSERT_EQ(::stat(In("old.mpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(fs::is_symlink(In("through.m2t")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Inputs with no stream in them: each command exits 1 with one line and writes nothing.
TEST_F(MediaCli, InputsWithoutAStreamFailCleanly) {
  WriteFileBytes(In("empty.m2t"), Bytes{});
  Bytes random(300'000);
  std::uint32_t x = 12345;
  for (auto& b : random) {
    x = x * 1103515245 + 12345;
    b = static_cast<std::uint8_t>(x >> 23);
  }
  WriteFileBytes(In("random.m2t"), random);
  // A sparse file of zeros, larger than any read buffer.
  {
    const int fd = ::open(In("zeros.m2t").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 8 << 20), 0);
    ::close(fd);
  }
  // An image: the thumbnail of the recording, a real bitmap file.
  ASSERT_EQ(Run({"thumbnail", In("in.m2t"), In("image.bmp")}).m_exitCode, 0);
  for (const char* input : {"empty.m2t", "random.m2t", "zeros.m2t", "image.bmp"}) {
    for (const char* command : {"ts2ps", "ps2ts", "thumbnail"}) {
      ExpectCleanFailure(std::string(command) + " of " + input,
                         {command, In(input), In("out.bin")});
    }
    ExpectCleanFailure(std::string("ts2ps --no-header of ") + input,
                       {"ts2ps", In(input), In("out.mpg"), "--no-header"});
    ExpectCleanFailure(std::string("split of ") + input, {"split", In(input), In("piece")});
  }
}

// A recording cut short (its header announces more packets than it holds) is converted as far
// as it goes; the warning names the shortfall and the exit status is 1.
TEST_F(MediaCli, ShortRecordingIsConvertedWithAWarning) {
  const Bytes ts = ReadFileBytes(Fixture("rec.ts"));
  const auto packets = static_cast<std::uint32_t>(ts.size() / 188);
  struct Row {
    std::uint32_t m_announced;
    int m_exit;
  };
  for (const Row row : {Row{packets, 0}, Row{packets + 1000, 1}, Row{0, 0}}) {
    SCOPED_TRACE(row.m_announced);
    WriteFileBytes(In("cut.m2t"), HeaderAnnouncing(row.m_announced) + ts);
    fs::remove(In("cut.mpg"));
    const clitest::RunResult r = Run({"ts2ps", In("cut.m2t"), In("cut.mpg")});
    EXPECT_EQ(r.m_exitCode, row.m_exit) << r.m_err;
    EXPECT_EQ(LineCount(r.m_err), row.m_exit) << r.m_err;
    if (row.m_exit != 0) {
      EXPECT_NE(r.m_err.find("warning"), std::string::npos) << r.m_err;
      EXPECT_NE(r.m_err.find(std::to_string(188'000) + " bytes short"), std::string::npos)
          << r.m_err;
    }
    // Converted as far as it goes: the same program stream as the whole recording gives.
    const clitest::RunResult whole = Run({"ts2ps", Fixture("rec.m2t"), In("whole.mpg")});
    ASSERT_EQ(whole.m_exitCode, 0);
    EXPECT_TRUE(ReadFileBytes(In("cut.mpg")) == ReadFileBytes(In("whole.mpg")));
  }
}

// Writes that fail on a device: /dev/full (ENOSPC) and a file-size limit (EFBIG). The device
// is never removed and nothing is left.
TEST_F(MediaCli, FailedWritesReportTheErrorAndLeaveNothing) {
  for (const char* command : {"ts2ps", "ps2ts", "thumbnail"}) {
    const std::string input = std::string(command) == "ps2ts" ? In("in.mpg") : In("in.m2t");
    ExpectCleanFailure(std::string(command) + " to /dev/full", {command, input, "/dev/full"});
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
  // prlimit runs the program with the limit; the command must not die of SIGXFSZ.
  const std::string cli = TAVI_MEDIA_CLI;
  for (const char* command : {"ts2ps", "ps2ts", "split"}) {
    SCOPED_TRACE(command);
    const std::string input = std::string(command) == "ts2ps" ? In("in.m2t") : In("joined.mpg");
    const auto before = Snapshot(m_dir.Path());
    const clitest::RunResult r =
        clitest::Run("/usr/bin/prlimit", {"--fsize=65536", cli, command, input, In("limited")});
    EXPECT_EQ(r.m_exitCode, 1) << r.m_err;
    EXPECT_EQ(LineCount(r.m_err), 1) << r.m_err;
    EXPECT_NE(r.m_err.find("too large"), std::string::npos) << r.m_err;
    EXPECT_TRUE(Snapshot(m_dir.Path()) == before);
  }
}

// A small file system of its own for one command: a tmpfs mounted in a private mount namespace
// (as root, or through a user namespace), gone when the command ends. Returns false when no
// such mount can be made here.
struct DiskRun {
  int m_exitCode = -1;
  std::string m_err;
  std::vector<std::string> m_left;  // what the disk holds afterwards
};

bool CanMountPrivately(const TempDir& dir, std::string* how) {
  const std::string probe = dir.File("probe");
  fs::create_directory(probe);
  for (const char* prefix : {"unshare --mount", "unshare --map-root-user --mount"}) {
    int status = -1;
    RunCommand(std::string(prefix) + " sh -c 'mount -t tmpfs -o size=4k tmpfs \"$0\"' '" + probe +
                   "' 2>/dev/null",
               &status);
    if (status == 0) {
      *how = prefix;
      fs::remove(probe);
      return true;
    }
  }
  fs::remove(probe);
  return false;
}

DiskRun RunOnSmallDisk(const std::string& how, const TempDir& dir, const std::string& options,
                       const std::vector<std::string>& args) {
  const std::string script = dir.File("disk.sh");
  WriteFileText(script,
                "disk=$1; opts=$2; err=$3; shift 3\n"
                "mount -t tmpfs -o \"$opts\" tmpfs \"$disk\" || exit 99\n"
                "\"$@\" 2>\"$err\"\n"
                "echo \"rc=$?\"\n"
                "ls -A \"$disk\"\n");
  std::string command = how + " sh '" + script + "' '" + dir.File("disk") + "' '" + options +
                        "' '" + dir.File("disk.err") + "' '" + TAVI_MEDIA_CLI + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  DiskRun run;
  int status = -1;
  const std::string out = RunCommand(command, &status);
  const std::size_t rc = out.find("rc=");
  if (rc == std::string::npos) return run;
  run.m_exitCode = std::atoi(out.c_str() + rc + 3);
  std::string rest = out.substr(out.find('\n', rc) + 1);
  for (std::size_t pos = 0; pos < rest.size();) {
    const std::size_t end = rest.find('\n', pos);
    run.m_left.push_back(rest.substr(pos, end - pos));
    pos = end == std::string::npos ? rest.size() : end + 1;
  }
  run.m_err = ReadFileText(dir.File("disk.err"));
  return run;
}

// Every command on a full disk and in a read-only folder: exit 1 with one line, the input as it
// was, the disk empty afterwards (split's finished pieces go with the one that did not fit).
TEST_F(MediaCli, FullAndReadOnlyDisksLeaveNothingBehind) {
  std::string how;
  if (!CanMountPrivately(m_dir, &how)) {
    GTEST_SKIP() << "no private tmpfs mount here (needs root or user namespaces): the full and "
                    "read-only disk rows are not run";
  }
  fs::create_directory(In("disk"));
  // The split's first piece fits, the second does not.
  const std::string pieces = In("pieces");
  ASSERT_EQ(MpgSplitter(In("joined.mpg").c_str(), pieces.c_str(), 0, 0), 0);
  const auto first = fs::file_size(pieces + "0.mpg");
  const auto second = fs::file_size(pieces + "1.mpg");
  ASSERT_GT(second, 64u * 1024);
  const std::string split_size = "size=" + std::to_string((first + 4095) / 4096 * 4096 + 32768);
  const std::string disk = In("disk");
  struct Command {
    std::vector<std::string> m_args;
    std::string m_fullDisk;  // the tmpfs options of a disk too small for it
  };
  const std::vector<Command> commands = {
      {{"ts2ps", In("in.m2t"), disk + "/out.mpg"}, "size=64k"},
      {{"ps2ts", In("in.mpg"), disk + "/out.m2t"}, "size=64k"},
      {{"split", In("joined.mpg"), disk + "/piece"}, split_size},
      {{"thumbnail", In("in.m2t"), disk + "/t.bmp"}, "size=64k"},
  };
  struct Row {
    std::string m_name;
    std::string m_options;
    std::vector<std::string> m_args;
    const char* m_error;  // in the message
  };
  std::vector<Row> rows;
  for (const Command& c : commands) {
    rows.push_back({c.m_args[0] + " on a full disk", c.m_fullDisk, c.m_args, "No space left"});
    rows.push_back({c.m_args[0] + " into a read-only folder", "ro,size=1m", c.m_args, "Read-only"});
  }
  const auto before = Snapshot(m_dir.Path());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.m_name);
    const DiskRun r = RunOnSmallDisk(how, m_dir, row.m_options, row.m_args);
    EXPECT_EQ(r.m_exitCode, 1) << r.m_err;
    EXPECT_EQ(LineCount(r.m_err), 1) << r.m_err;
    EXPECT_NE(r.m_err.find(row.m_error), std::string::npos) << r.m_err;
    EXPECT_TRUE(r.m_left.empty()) << r.m_left.front();
  }
  fs::remove(In("disk.sh"));
  fs::remove(In("disk.err"));
  EXPECT_TRUE(Snapshot(m_dir.Path()) == before) << "the inputs changed";
  // On a disk with room the split succeeds: the rows above failed for want of room alone.
  const DiskRun roomy =
      RunOnSmallDisk(how, m_dir, "size=64m", {"split", In("joined.mpg"), disk + "/piece"});
  EXPECT_EQ(roomy.m_exitCode, 0) << roomy.m_err;
  EXPECT_EQ(roomy.m_left, (std::vector<std::string>{"piece0.mpg", "piece1.mpg", "piece2.mpg"}));
}

}  // namespace
