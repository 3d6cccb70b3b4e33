// tavictl against the virtual recorder: a real tavi-recorder process serving a store of short
// recordings over USB/IP on loopback, and tavictl run as its own process the way a script runs
// it. Each test ends by looking at what the folder and the recorder now hold.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "recorder_process.h"
#include "tavictl_process.h"
#include "temp_dir.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using clitest::RunResult;

// The names in a folder.
std::set<std::string> Names(const fs::path& dir) {
  // Iteration order is unspecified, so a set lets callers compare with a literal set. Subfolders
  // appear as names but are not entered, and a folder that does not exist makes the iterator
  // throw.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Counts newlines, not pieces of text: "a\nb" gives 1. A test that asks for one line therefore
// also asks that the line is ended.
int LineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A received recording holds the clip behind its 256-byte header, then the zeros that fill the
// last 512-byte unit (the recorder counts in units from firmware 3.11).
void ExpectClipRecording(const fs::path& path) {
  const std::string clip = ReadFileText(TAVI_CLI_CLIP);
  const std::string file = ReadFileText(path);
  // The size is settled first because the checks below depend on it: the unsigned subtraction
  // would wrap on a shorter file, and compare() throws when its start lies past the end. The
  // assertion leaves this helper, not the test that called it.
  ASSERT_GE(file.size(), 256 + clip.size()) << path;
  // A clip of 1000 bytes, for example, needs two units, so its file has 256 + 1024 = 1280 bytes.
  EXPECT_EQ((file.size() - 256) % 512, 0u) << path;
  // Compared inside EXPECT_TRUE so that a mismatch prints the path and not the two binary strings.
  EXPECT_TRUE(file.compare(256, clip.size(), clip) == 0) << path << " differs from the clip";
  // Also holds when the clip fills its last unit exactly, since a search that starts at the end of
  // the string finds nothing.
  EXPECT_EQ(file.find_first_not_of('\0', 256 + clip.size()), std::string::npos) << path;
}

// One row of test data. The title and date go to the importer as text, and a row that leaves out
// the third value is unlocked.
struct Recording {
  const char* m_title;
  const char* m_date;
  bool m_locked = false;
};

// One recorder process with its own disk and a folder for what tavictl writes.
class TavictlTest : public testing::Test {
 protected:
  // Sets up paths and the output folder but starts no recorder, because the tests fill the disk
  // with Import() first and then call Start().
  void SetUp() override {
    m_store = m_dir.File("disk");
    m_out = m_dir.Path() / "out";
    fs::create_directories(m_out);
  }
  // Lets go of the recorder process before the members are destroyed, among them the temporary
  // folder that holds its disk.
  void TearDown() override { m_recorder.reset(); }

  // Puts the shared clip into the store by running the recorder program's own import command. Each
  // recording thus has the same content, and ExpectClipRecording() fits whichever one a test
  // receives.
  void Import(const Recording& r) {
    std::vector<std::string> args = {"import",  "--store", m_store,  TAVI_CLI_CLIP,
                                     "--title", r.m_title, "--date", r.m_date};
    if (r.m_locked) args.push_back("--locked");
    const RunResult result = clitest::Run(TAVI_RECORDER_EXE, args);
    ASSERT_EQ(result.m_exitCode, 0) << result.m_err;
  }

  // Starts the recorder on the store and notes its address, which Args() needs, so this comes
  // before the first Tavictl() call. Tests that must catch a transfer on its way pass a lower rate
  // than the default.
  void Start(std::vector<std::string> options = {"--rate", "40"}) {
    m_recorder = std::make_unique<simtest::RecorderProcess>(m_store, std::move(options));
    ASSERT_GT(m_recorder->Port(), 0);
    m_server = "127.0.0.1:" + std::to_string(m_recorder->Port());
  }

  // Puts the server option in front of the command. An empty list becomes a call with the server
  // but no command, which the usage test relies on.
  std::vector<std::string> Args(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--server", m_server});
    return args;
  }

  RunResult Tavictl(std::vector<std::string> args) const {
    return clitest::Run(TAVICTL_EXE, Args(std::move(args)));
  }

  // Runs a new tavictl process on each call, so the answer reflects the recorder's present state.
  // The exit code is checked with EXPECT because ASSERT cannot be used in a function that returns
  // a value; output that is not JSON throws and fails the test.
  Json ListJson() const {
    const RunResult r = Tavictl({"list", "--json"});
    EXPECT_EQ(r.m_exitCode, 0) << r.m_err;
    return Json::parse(r.m_out);
  }

  std::set<std::string> Titles() const {
    std::set<std::string> titles;
    for (const Json& e : ListJson()) titles.insert(e["title"].get<std::string>());
    return titles;
  }

  // Declared first and so destroyed last, after the process object that works on the disk inside
  // it.
  TempDir m_dir{"tavictl-test"};
  std::string m_store;
  fs::path m_out;
  // Null until Start(), as m_server is empty until then.
  std::unique_ptr<simtest::RecorderProcess> m_recorder;
  std::string m_server;
};

// The order is part of the data: tests pick rows by index and expect the catalogue to list them in
// the same order. Titles and dates are chosen so that each search condition separates some rows
// from the others.
const Recording kSearchSet[] = {
    {"01ch ニュース", "2024-05-01 21:00"},
    {"アイテム", "2024-05-02 08:00"},  // ア is 0x83 0x41: holds the byte of "A"
    {"Alpha", "2024-05-03 10:00", true},
    {"C13-映画", "2024-05-02 23:59"},
    {"in-S カメラ", "2024-04-30 12:00"},
};

TEST_F(TavictlTest, ListJsonHoldsEveryCatalogueField) {
  for (const Recording& r : kSearchSet) Import(r);
  Start();
  const Json list = ListJson();
  ASSERT_EQ(list.size(), 5u);
  const Json& news = list[0];
  EXPECT_EQ(news["title"], "01ch ニュース");
  // Five one-byte characters and four two-byte ones make 13 bytes, hence 26 hex digits.
  EXPECT_EQ(news["title_cp932"], "3031636820836a8385815b8358");
  EXPECT_EQ(news["recorded_at_text"], "2024-05-01 21:00:00");
  EXPECT_EQ(news["size_bytes"].get<std::uint64_t>(), news["size_units"].get<std::uint64_t>() * 512);
  // The units are the packet bytes rounded up: 1000 packets are 188000 bytes, and (188000 + 511) /
  // 512 gives 368 units. The 256-byte file header is not counted.
  EXPECT_EQ(news["size_units"].get<std::uint64_t>(),
            (news["packets"].get<std::uint64_t>() * 188 + 511) / 512);
  for (const char* field : {"index", "size_kib", "duration", "bit_rate", "peak_rate", "value_a",
                            "recorded_at", "value_b", "locked"}) {
    EXPECT_TRUE(news.contains(field)) << field;
  }
  EXPECT_FALSE(news["locked"].get<bool>());
  EXPECT_TRUE(list[2]["locked"].get<bool>());

  const RunResult table = Tavictl({"list"});
  EXPECT_EQ(table.m_exitCode, 0);
  EXPECT_NE(table.m_out.find("C13-映画"), std::string::npos);
  const Json info = Json::parse(Tavictl({"info", "--json"}).m_out);
  EXPECT_EQ(info["generation"], 3);
  EXPECT_EQ(info["recordings"], 5);
  EXPECT_EQ(info["max_recordings"], 200);
  const Json free = Json::parse(Tavictl({"free", "--json"}).m_out);
  EXPECT_GT(free["free_kib"].get<std::int64_t>(), 0);
}

TEST_F(TavictlTest, ReceivesOneRecordingByteForByte) {
  Import(kSearchSet[0]);
  Start();
  const RunResult r = Tavictl({"receive", "01ch ニュース", (m_out / "news.m2t").string()});
  ASSERT_EQ(r.m_exitCode, 0) << r.m_err;
  // Comparing the whole folder also catches a leftover news.m2t.part, the name under which a
  // running receive keeps its data.
  EXPECT_EQ(Names(m_out), std::set<std::string>{"news.m2t"});
  ExpectClipRecording(m_out / "news.m2t");

  // Into a folder the title names the file; an existing file is kept without --overwrite.
  ASSERT_EQ(Tavictl({"receive", "01ch ニュース", m_out.string()}).m_exitCode, 0);
  ExpectClipRecording(m_out / "01ch ニュース.m2t");
  // Different content makes an unwanted overwrite visible; another copy of the clip would look the
  // same before and after.
  WriteFileText(m_out / "news.m2t", "keep me");
  const RunResult again = Tavictl({"receive", "01ch ニュース", (m_out / "news.m2t").string()});
  EXPECT_EQ(again.m_exitCode, 1);
  EXPECT_EQ(LineCount(again.m_err), 1) << again.m_err;
  EXPECT_NE(again.m_err.find("--overwrite"), std::string::npos);
  EXPECT_EQ(ReadFileText(m_out / "news.m2t"), "keep me");
  ASSERT_EQ(Tavictl({"receive", "01ch ニュース", (m_out / "news.m2t").string(), "--overwrite"})
                .m_exitCode,
            0);
  ExpectClipRecording(m_out / "news.m2t");
}

TEST_F(TavictlTest, BatchReceiveTakesExactlyTheMatchingRecordings) {
  for (const Recording& r : kSearchSet) Import(r);
  Start();
  struct Case {
    std::vector<std::string> m_conditions;
    std::set<std::string> m_files;
  };
  // Conditions must all hold unless --any is given. A date without a time as --until covers the
  // whole day, so 23:59 still matches. "A" must not find アイテム, although its CP932 bytes contain
  // 0x41. The rows differ just in title, date and lock, so a channel can come from nothing but the
  // title.
  const Case cases[] = {
      {{"--since", "2024-05-02", "--until", "2024-05-02"}, {"アイテム.m2t", "C13-映画.m2t"}},
      {{"--title-contains", "A"}, {"Alpha.m2t"}},
      {{"--title-contains", "ム"}, {"アイテム.m2t"}},
      {{"--channel", "catv:13"}, {"C13-映画.m2t"}},
      {{"--channel", "tv:1"}, {"01ch ニュース.m2t"}},
      {{"--channel", "s-video"}, {"in-S カメラ.m2t"}},
      {{"--since", "2024-05-03", "--title-contains", "ニュース", "--any"},
       {"Alpha.m2t", "01ch ニュース.m2t"}},
      {{"--until", "2024-05-01 21:00", "--channel", "s-video"}, {"in-S カメラ.m2t"}},
      {{"--since", "2025-01-01"}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The folder does not exist yet, so tavictl has to create it. That includes the last case,
    // where nothing matches: Names() would throw on a missing folder.
    const fs::path into = m_dir.Path() / ("batch" + std::to_string(n++));
    std::vector<std::string> args = {"receive", "--into", into.string()};
    args.insert(args.end(), c.m_conditions.begin(), c.m_conditions.end());
    const RunResult r = Tavictl(args);
    ASSERT_EQ(r.m_exitCode, 0) << r.m_err;
    EXPECT_EQ(Names(into), c.m_files) << c.m_conditions.front() << " " << c.m_conditions.back();
    for (const std::string& name : c.m_files) ExpectClipRecording(into / name);
  }
}

TEST_F(TavictlTest, SecondBatchRunSkipsWhatExists) {
  for (const Recording& r : kSearchSet) Import(r);
  Start();
  const std::vector<std::string> args = {"receive", "--all", "--into", m_out.string()};
  RunResult first = Tavictl(args);
  ASSERT_EQ(first.m_exitCode, 0) << first.m_err;
  EXPECT_NE(first.m_out.find("5 received, 0 skipped, 0 failed"), std::string::npos) << first.m_out;
  ASSERT_EQ(Names(m_out).size(), 5u);
  // A file that is already there is left exactly as it is.
  WriteFileText(m_out / "Alpha.m2t", "mine");
  // The modification time shows that the file was not written again, which equal content could not
  // tell.
  const auto before = fs::last_write_time(m_out / "アイテム.m2t");
  // Of five files one is now gone and one altered, so the second run must receive 1 and skip 4.
  // The altered one counts as skipped: the name decides, not the content.
  fs::remove(m_out / "C13-映画.m2t");
  const RunResult second = Tavictl(args);
  ASSERT_EQ(second.m_exitCode, 0) << second.m_err;
  EXPECT_NE(second.m_out.find("1 received, 4 skipped, 0 failed"), std::string::npos)
      << second.m_out;
  EXPECT_NE(second.m_out.find("skipped \"Alpha\""), std::string::npos) << second.m_out;
  EXPECT_EQ(ReadFileText(m_out / "Alpha.m2t"), "mine");
  EXPECT_EQ(fs::last_write_time(m_out / "アイテム.m2t"), before);
  ExpectClipRecording(m_out / "C13-映画.m2t");
  EXPECT_EQ(Names(m_out).size(), 5u);
}

TEST_F(TavictlTest, TitlesBecomeFileNamesInsideTheFolder) {
  // A slash in a title must become an underscore. Taken literally, this title would put its file
  // one level above the output folder.
  Import({"../up", "2024-05-01 10:00"});
  Import({"a/b", "2024-05-01 11:00"});
  Import({"a_b", "2024-05-01 12:00"});
  Start();
  const RunResult r = Tavictl({"receive", "--all", "--into", m_out.string()});
  // "a/b" and "a_b" come out as the same name: the second one is refused, not written over it.
  EXPECT_EQ(r.m_exitCode, 1);
  EXPECT_EQ(LineCount(r.m_err), 1) << r.m_err;
  EXPECT_NE(r.m_err.find("a_b.m2t"), std::string::npos) << r.m_err;
  EXPECT_EQ(Names(m_out), (std::set<std::string>{".._up.m2t", "a_b.m2t"}));
  // The parent folder still holds just the disk and the output folder, so no title led outside.
  EXPECT_EQ(Names(m_dir.Path()), (std::set<std::string>{"disk", "out"}));
}

TEST_F(TavictlTest, ConvertsWhileReceiving) {
  Import(kSearchSet[1]);
  Start({"--rate", "4"});
  const RunResult r = Tavictl({"receive", "アイテム", (m_out / "item.m2t").string(), "--convert"});
  ASSERT_EQ(r.m_exitCode, 0) << r.m_err;
  // The converted file lies beside the recording under the same name with the extension .mpg.
  EXPECT_EQ(Names(m_out), (std::set<std::string>{"item.m2t", "item.mpg"}));
  ExpectClipRecording(m_out / "item.m2t");
  const std::string mpg = ReadFileText(m_out / "item.mpg");
  ASSERT_GT(mpg.size(), 100000u);
  EXPECT_EQ(mpg.size() % 2048, 0u);
  // An MPEG program stream starts with a pack header and closes with the program end code, here at
  // the start of the last 2048-byte block. The length 4 is given because the literals begin with
  // zero bytes, at which a plain C string would end.
  EXPECT_EQ(mpg.substr(0, 4), std::string("\x00\x00\x01\xBA", 4));
  EXPECT_EQ(mpg.substr(mpg.size() - 2048, 4), std::string("\x00\x00\x01\xB9", 4));
}

TEST_F(TavictlTest, NoTerminalCodesWhenTheOutputIsAPipe) {
  Import(kSearchSet[0]);
  Start({"--rate", "2"});
  const RunResult r = Tavictl({"receive", "01ch ニュース", m_out.string()});
  ASSERT_EQ(r.m_exitCode, 0) << r.m_err;
  // Escape starts a terminal sequence and a carriage return redraws a line; neither belongs in a
  // log or a script's input.
  for (const std::string* text : {&r.m_out, &r.m_err}) {
    EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
    EXPECT_EQ(text->find('\r'), std::string::npos) << *text;
  }
  EXPECT_TRUE(r.m_err.empty()) << r.m_err;
}

TEST_F(TavictlTest, ShowsProgressOnATerminalUnlessQuiet) {
  Import(kSearchSet[0]);
  Start({"--rate", "2"});
  // The last argument runs the child on a terminal instead of pipes, which is what turns the
  // progress display on.
  clitest::Child child(TAVICTL_EXE, Args({"receive", "01ch ニュース", m_out.string()}), true);
  const RunResult r = child.Wait();
  ASSERT_EQ(r.m_exitCode, 0) << r.m_out;
  EXPECT_NE(r.m_out.find("\r01ch ニュース"), std::string::npos) << r.m_out;
  EXPECT_NE(r.m_out.find("%"), std::string::npos);
  EXPECT_NE(r.m_out.find("MB/s"), std::string::npos);
  // This sequence erases to the end of the line, so a shorter progress text leaves no remains of a
  // longer one.
  EXPECT_NE(r.m_out.find("\x1b[K"), std::string::npos);

  // The first run left its file in the folder, so this one needs --overwrite to get as far as a
  // transfer that could show progress.
  clitest::Child quiet(
      TAVICTL_EXE, Args({"receive", "01ch ニュース", m_out.string(), "--overwrite", "-q"}), true);
  const RunResult q = quiet.Wait();
  ASSERT_EQ(q.m_exitCode, 0) << q.m_out;
  EXPECT_EQ(q.m_out, "");
}

TEST_F(TavictlTest, FailuresEndWithOneLineAndNoFile) {
  Import(kSearchSet[0]);
  Start();
  // A second recorder, with a disk of its own, is started just to learn a port and then killed,
  // which leaves an address where no recorder answers.
  const int free_port = [&] {
    simtest::RecorderProcess other(m_dir.File("other"));
    const int port = other.Port();
    other.Kill();
    return port;
  }();
  struct Case {
    std::vector<std::string> m_args;
    const char* m_says;
  };
  // The emoji has no CP932 form and the lone \xC3 is a cut-off UTF-8 sequence; both must be
  // reported as a CP932 problem. The case with its own --server follows the one Args() puts in
  // front, so it depends on the later option winning.
  const Case cases[] = {
      {{"receive", "no such title", m_out.string()}, "no recording titled \"no such title\""},
      {{"receive", "emoji \xF0\x9F\x98\x80", m_out.string()}, "CP932"},
      {{"receive", "\xC3", m_out.string()}, "CP932"},
      {{"--server", "127.0.0.1:" + std::to_string(free_port), "receive", "01ch ニュース",
        m_out.string()},
       "no recorder found"},
      {{"receive", "--title-contains", "\xF0\x9F\x98\x80", "--into", m_out.string()}, "CP932"},
  };
  for (const Case& c : cases) {
    const RunResult r = Tavictl(c.m_args);
    EXPECT_EQ(r.m_exitCode, 1) << c.m_args[1];
    EXPECT_EQ(LineCount(r.m_err), 1) << r.m_err;
    EXPECT_EQ(r.m_err.rfind("tavictl: ", 0), 0u) << r.m_err;
    EXPECT_NE(r.m_err.find(c.m_says), std::string::npos) << r.m_err;
    // Holds for partial files too, since the folder must be empty.
    EXPECT_TRUE(Names(m_out).empty()) << c.m_args[1];
  }
}

TEST_F(TavictlTest, RecorderKilledInTheMiddleOfAReceive) {
  Import(kSearchSet[0]);
  Start({"--rate", "0.5"});
  const fs::path target = m_out / "news.m2t";
  clitest::Child child(TAVICTL_EXE, Args({"receive", "01ch ニュース", target.string()}));
  // Killed once part of the recording has arrived.
  const fs::path part = m_out / "news.m2t.part";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::error_code ec;
  // Waits on the growing partial file rather than for a fixed time, so the kill falls inside the
  // transfer on slow machines as well. The error_code form of file_size() does not throw if the
  // file goes away between the two calls.
  while (std::chrono::steady_clock::now() < deadline &&
         (!fs::exists(part) || fs::file_size(part, ec) < 200000)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(fs::file_size(part, ec), 200000u);
  m_recorder->Kill();
  const RunResult r = child.Wait();
  EXPECT_EQ(r.m_exitCode, 1);
  EXPECT_EQ(LineCount(r.m_err), 1) << r.m_err;
  EXPECT_NE(r.m_err.find("receive \"01ch ニュース\": "), std::string::npos) << r.m_err;
  // Neither the target nor its .part file may remain after the failure.
  EXPECT_TRUE(Names(m_out).empty());
}

TEST_F(TavictlTest, InterruptedReceiveStopsTheRecorderAndLeavesNoFile) {
  Import(kSearchSet[0]);
  Start({"--rate", "0.5"});
  const fs::path part = m_out / "news.m2t.part";
  clitest::Child child(TAVICTL_EXE,
                       Args({"receive", "01ch ニュース", (m_out / "news.m2t").string()}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::error_code ec;
  while (std::chrono::steady_clock::now() < deadline &&
         (!fs::exists(part) || fs::file_size(part, ec) < 100000)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The signal a terminal sends for Ctrl-C. Unlike the test above, the recorder stays alive here,
  // so its state afterwards can be checked.
  child.Signal(SIGINT);
  const RunResult r = child.Wait();
  EXPECT_EQ(r.m_exitCode, 1);
  EXPECT_EQ(LineCount(r.m_err), 1) << r.m_err;
  EXPECT_NE(r.m_err.find("interrupted"), std::string::npos) << r.m_err;
  EXPECT_TRUE(Names(m_out).empty());
  // The recorder was taken out of the transfer: the next command finds it ready.
  const RunResult list = Tavictl({"list", "--json"});
  ASSERT_EQ(list.m_exitCode, 0) << list.m_err;
  EXPECT_EQ(Json::parse(list.m_out).size(), 1u);
}

TEST_F(TavictlTest, OperationsOnTheRecorder) {
  Import(kSearchSet[0]);
  Import(kSearchSet[2]);
  Start({"--rate", "40", "--copy-rate", "20"});
  const std::string m2t = (m_out / "news.m2t").string();
  // The received file is the material for the sends below. From here on each step works on what
  // the earlier ones left, so their order matters.
  ASSERT_EQ(Tavictl({"receive", "01ch ニュース", m2t}).m_exitCode, 0);

  ASSERT_EQ(Tavictl({"send", m2t, "--title", "送信"}).m_exitCode, 0);
  EXPECT_TRUE(Titles().count("送信"));
  // Sending under a title that exists is refused before anything travels.
  RunResult r = Tavictl({"send", m2t, "--title", "送信"});
  EXPECT_EQ(r.m_exitCode, 1);
  EXPECT_NE(r.m_err.find("already exists"), std::string::npos) << r.m_err;
  ASSERT_EQ(Tavictl({"send", m2t}).m_exitCode, 0);  // the file's name as title
  EXPECT_TRUE(Titles().count("news"));
  WriteFileText(m_out / "junk.m2t", std::string(1000, 'x'));
  r = Tavictl({"send", (m_out / "junk.m2t").string()});
  EXPECT_EQ(r.m_exitCode, 1);
  EXPECT_NE(r.m_err.find("not a recording file"), std::string::npos) << r.m_err;

  ASSERT_EQ(Tavictl({"rename", "送信", "改名"}).m_exitCode, 0);
  ASSERT_EQ(Tavictl({"copy", "改名", "写し"}).m_exitCode, 0);
  // The lock makes the next delete fail with the recorder's own message, and it must be lifted
  // again before the join, which uses up this recording.
  ASSERT_EQ(Tavictl({"lock", "写し"}).m_exitCode, 0);
  r = Tavictl({"delete", "写し"});
  EXPECT_EQ(r.m_exitCode, 1);
  EXPECT_EQ(LineCount(r.m_err), 1);
  EXPECT_NE(r.m_err.find("ファイルが保護されています"), std::string::npos) << r.m_err;
  ASSERT_EQ(Tavictl({"unlock", "写し"}).m_exitCode, 0);
  Json list = ListJson();
  // Reads the catalogue anew on each call. A title that is not there gives -1, so the same helper
  // also tells whether a recording exists.
  const auto duration = [&](const std::string& title) {
    for (const Json& e : ListJson()) {
      if (e["title"] == title) return e["duration"].get<int>();
    }
    return -1;
  };
  const int one = duration("改名");
  // More than one second is needed for the later cut at second 1 to shorten the recording.
  ASSERT_GT(one, 1);
  ASSERT_EQ(Tavictl({"join", "改名", "写し"}).m_exitCode, 0);
  EXPECT_EQ(duration("写し"), -1);
  // Leaves one second for rounding: with a length of 5, the joined recording must show at least 9.
  EXPECT_GE(duration("改名"), 2 * one - 1);
  // Splitting at the old length separates about the two halves that the join put together.
  ASSERT_EQ(Tavictl({"split", "改名", std::to_string(one), "--name", "後半"}).m_exitCode, 0);
  EXPECT_NE(duration("後半"), -1);
  // 0:99 is not a valid time and counts as a usage error, code 2. The 1000 below is well formed
  // but lies beyond the end, so it fails as an operation, code 1.
  r = Tavictl({"truncate", "改名", "0:99"});
  EXPECT_EQ(r.m_exitCode, 2);
  r = Tavictl({"truncate", "改名", "1000"});
  EXPECT_EQ(r.m_exitCode, 1);
  EXPECT_NE(r.m_err.find("not inside the recording"), std::string::npos) << r.m_err;
  ASSERT_EQ(Tavictl({"truncate", "改名", "1"}).m_exitCode, 0);
  EXPECT_LT(duration("改名"), one);
  ASSERT_EQ(Tavictl({"delete", "後半"}).m_exitCode, 0);
  // The copy went into the join, the second half was deleted and the sent title was renamed, which
  // leaves these four.
  EXPECT_EQ(Titles(), (std::set<std::string>{"01ch ニュース", "Alpha", "news", "改名"}));
  r = Tavictl({"rename", "改名", "Alpha"});
  EXPECT_EQ(r.m_exitCode, 1);
  EXPECT_NE(r.m_err.find("already exists"), std::string::npos);
}

TEST_F(TavictlTest, MarkersAndThumbnails) {
  Import(kSearchSet[0]);
  Start();
  const RunResult markers = Tavictl({"markers", "01ch ニュース", "--json"});
  ASSERT_EQ(markers.m_exitCode, 0) << markers.m_err;
  const Json m = Json::parse(markers.m_out);
  EXPECT_EQ(m["title"], "01ch ニュース");
  ASSERT_GE(m["markers"].size(), 1u);
  EXPECT_EQ(m["markers"][0]["seconds"], 0);

  // The extension chooses the picture format, and the upper-case name checks that its case does
  // not matter.
  for (const char* name : {"pic.png", "pic.BMP"}) {
    const fs::path out = m_out / name;
    const RunResult r = Tavictl({"thumbnail", "01ch ニュース", out.string()});
    ASSERT_EQ(r.m_exitCode, 0) << r.m_err;
    EXPECT_NE(r.m_out.find("360 x 240"), std::string::npos) << r.m_out;
    const std::string bytes = ReadFileText(out);
    if (out.extension() == ".png") {
      EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    } else {
      EXPECT_EQ(bytes.substr(0, 2), "BM");
      // 54 bytes of headers and three bytes a pixel: 54 + 259200 = 259254. A row has 1080 bytes,
      // already a multiple of four, so BMP adds no padding.
      EXPECT_EQ(bytes.size(), 54u + 360u * 240u * 3u);
    }
  }
  // An extension without a supported format is a usage error, and the folder check that follows
  // shows that no file was created for it.
  EXPECT_EQ(Tavictl({"thumbnail", "01ch ニュース", (m_out / "pic.gif").string()}).m_exitCode, 2);
  EXPECT_EQ(Names(m_out), (std::set<std::string>{"pic.png", "pic.BMP"}));
}

// A day of the month that begins about six weeks from now, so that every reservation lies in
// the future and within the year ahead that the recorder accepts, whatever today's date is.
std::string Ahead(int day, const char* time) {
  // On 10 March this gives 21 April, and day 10 then means 10 April, 31 days ahead. Since the day
  // replaces the one reached, day 10 can fall up to 21 days before it, which still leaves three
  // weeks.
  const std::time_t later = std::time(nullptr) + 42 * 24 * 60 * 60;
  std::tm local{};
  localtime_r(&later, &local);
  char text[32];
  // tm counts years from 1900 and months from 0. The day is used as given, so it must exist in
  // every month; the tests use 10 to 12.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %s", local.tm_year + 1900, local.tm_mon + 1, day,
                time);
  return text;
}

// Builds one reservation as JSON text. Nothing is escaped, so the arguments must not contain
// quotes or backslashes.
std::string Reservation(const std::string& start, const std::string& end,
                        const char* channel = "tv:4") {
  return "{\"start\": \"" + start + "\", \"end\": \"" + end + "\", \"channel\": \"" + channel +
         "\", \"quality\": 1, \"peak_rate\": 9, \"rate_code\": 5, \"audio_kbps\": 192, "
         "\"resolution\": 0}";
}

TEST_F(TavictlTest, ReservationsExportImportAndTheirRules) {
  Start();
  RunResult r = Tavictl({"reservations", "list"});
  ASSERT_EQ(r.m_exitCode, 0) << r.m_err;
  const fs::path good = m_out / "good.json";
  // One dated reservation and one weekly one, whose start and end are times without a date.
  WriteFileText(good,
                "{\"generation\": 3, \"reservations\": [" +
                    Reservation(Ahead(10, "21:00"), Ahead(10, "22:00")) + ", " +
                    "{\"start\": \"20:00\", \"end\": \"21:00\", \"weekly\": [\"mon\", \"thu\"], "
                    "\"channel\": \"catv:13\", \"quality\": 0, \"peak_rate\": 0, "
                    "\"rate_code\": 2, \"audio_kbps\": 128, \"resolution\": 2}]}");
  r = Tavictl({"reservations", "import", good.string()});
  ASSERT_EQ(r.m_exitCode, 0) << r.m_err;
  r = Tavictl({"reservations", "list", "--json"});
  ASSERT_EQ(r.m_exitCode, 0) << r.m_err;
  const Json stored = Json::parse(r.m_out);
  ASSERT_EQ(stored["reservations"].size(), 2u);
  bool found_weekly = false;
  // The entries are told apart by channel, so the order in which the recorder lists them does not
  // matter.
  for (const Json& e : stored["reservations"]) {
    if (e["channel"] == "catv:13") {
      found_weekly = true;
      EXPECT_EQ(e["weekly"], Json::array({"mon", "thu"}));
      // The list shows a weekly start with a date in front; skipping its ten characters and the
      // space leaves the time.
      EXPECT_EQ(e["start"].get<std::string>().substr(11), "20:00");
    } else {
      EXPECT_EQ(e["start"], Ahead(10, "21:00"));
      EXPECT_EQ(e["channel"], "tv:4");
    }
  }
  EXPECT_TRUE(found_weekly);

  // What export writes, import takes back unchanged.
  const fs::path exported = m_out / "exported.json";
  ASSERT_EQ(Tavictl({"reservations", "export", exported.string()}).m_exitCode, 0);
  // Succeeds without --yes although the same times are already stored, so a plain import replaces
  // the list instead of adding to it.
  ASSERT_EQ(Tavictl({"reservations", "import", exported.string()}).m_exitCode, 0);
  const fs::path again = m_out / "again.json";
  ASSERT_EQ(Tavictl({"reservations", "export", again.string()}).m_exitCode, 0);
  EXPECT_EQ(ReadFileText(again), ReadFileText(exported));

  struct Case {
    std::string m_json;
    std::vector<std::string> m_options;
    int m_exitCode;
    const char* m_says;
  };
  // Each row is refused for one reason. In the second, 19:30 to 20:30 is covered by the two
  // reservations that meet at 20:00, so even --yes does not help. Equal start and end times count
  // as an end before the start, and tv:63 is one past the highest channel.
  const Case cases[] = {
      // An overlap is a question: refused unless --yes answers it.
      {"[" + Reservation(Ahead(11, "19:00"), Ahead(11, "20:00")) + ", " +
           Reservation(Ahead(11, "19:30"), Ahead(11, "20:30")) + "]",
       {},
       1,
       "登録済みの予約と重複する録画時間帯がありますが 予約を登録しますか? (--yes"},
      // Wholly covered by reservations without a gap: refused in any case.
      {"[" + Reservation(Ahead(11, "19:00"), Ahead(11, "20:00")) + ", " +
           Reservation(Ahead(11, "20:00"), Ahead(11, "21:00")) + ", " +
           Reservation(Ahead(11, "19:30"), Ahead(11, "20:30")) + "]",
       {"--yes"},
       1,
       "すでに予約されているため"},
      {"[" + Reservation(Ahead(12, "10:00"), Ahead(12, "10:00")) + "]",
       {},
       1,
       "開始時間より終了時間の方が前の時間になっています。"},
      {"[" + Reservation("2001-01-01 10:00", "2001-01-01 11:00") + "]",
       {},
       1,
       "開始時刻が既に経過しています。"},
      {"[" + Reservation(Ahead(12, "10:00"), Ahead(12, "11:00"), "tv:63") + "]",
       {},
       1,
       "tv needs a number from 1 to 62"},
      {"[{\"start\": 5}]", {}, 1, "reservation 1: \"start\""},
      {"not json", {}, 1, "not valid JSON"},
      {"{\"generation\": 2, \"reservations\": []}", {}, 1, "generation 2"},
  };
  for (const Case& c : cases) {
    const fs::path file = m_out / "case.json";
    WriteFileText(file, c.m_json);
    std::vector<std::string> args = {"reservations", "import", file.string()};
    args.insert(args.end(), c.m_options.begin(), c.m_options.end());
    r = Tavictl(args);
    EXPECT_EQ(r.m_exitCode, c.m_exitCode) << c.m_json;
    EXPECT_EQ(LineCount(r.m_err), 1) << r.m_err;
    EXPECT_NE(r.m_err.find(c.m_says), std::string::npos) << r.m_err;
    // A refused import leaves the recorder's list as it was.
    const fs::path now = m_out / "now.json";
    // Exported after each case, so a partly applied import shows up at the case that caused it.
    ASSERT_EQ(Tavictl({"reservations", "export", now.string()}).m_exitCode, 0);
    EXPECT_EQ(ReadFileText(now), ReadFileText(exported)) << c.m_json;
  }

  // The overlap question answered with --yes; --merge keeps what was there.
  const fs::path overlap = m_out / "overlap.json";
  // Shares 21:30 to 22:00 with the stored reservation of that day but is not wholly covered, so it
  // is a question that --yes can answer.
  WriteFileText(overlap, "[" + Reservation(Ahead(10, "21:30"), Ahead(10, "22:30")) + "]");
  r = Tavictl({"reservations", "import", overlap.string(), "--merge"});
  EXPECT_EQ(r.m_exitCode, 1);
  r = Tavictl({"reservations", "import", overlap.string(), "--merge", "--yes"});
  ASSERT_EQ(r.m_exitCode, 0) << r.m_err;
  // The two stored reservations and the merged one.
  EXPECT_EQ(Json::parse(Tavictl({"reservations", "list", "--json"}).m_out)["reservations"].size(),
            3u);
}

TEST_F(TavictlTest, UsageErrorsExitWithTwo) {
  // With a recorder that answers, a code of 2 must come from the arguments; a recorder that cannot
  // be found would give 1.
  Start();
  // Among them are a date that does not exist, a channel beyond 62, --all without a folder, and
  // --all together with a title.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"nonsense"},
      {"receive"},
      {"receive", "a", "b", "c"},
      {"receive", "--channel", "tv:99", "--into", "x"},
      {"receive", "--channel", "radio", "--into", "x"},
      {"receive", "--since", "2024-02-30", "--into", "x"},
      {"receive", "--all"},
      {"receive", "--all", "--into", "x", "title"},
      {"list", "--bogus"},
      {"list", "extra"},
      {"split", "a"},
      {"reservations", "drop"},
  };
  for (const auto& args : cases) {
    const RunResult r = Tavictl(args);
    EXPECT_EQ(r.m_exitCode, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(LineCount(r.m_err), 1) << r.m_err;
  }
  // Help that was asked for is a success, both for the program and for a single command.
  const RunResult help = Tavictl({"--help"});
  EXPECT_EQ(help.m_exitCode, 0);
  EXPECT_NE(help.m_out.find("reservations"), std::string::npos);
  const RunResult receive_help = Tavictl({"receive", "--help"});
  EXPECT_EQ(receive_help.m_exitCode, 0);
  EXPECT_NE(receive_help.m_out.find("--title-contains"), std::string::npos);
}

}  // namespace
