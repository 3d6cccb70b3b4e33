// A full disk: every command that changes the recorder's disk answers -5 when the disk has no
// room for what it would write, whether the disk's own size is used up or the file system
// under the store is full, and leaves the recordings as they were; the free space the recorder
// reports is never more than that file system has.

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "device_host.h"
#include "lyx_host.h"
#include "recorder_fixture.h"
#include "recorder_test_support.h"
#include "tavictl_process.h"
#include "usb_target.h"
#include "usbdriver/usb_driver.h"
#include "usbdriver/usb_driver_testing.h"

namespace simtest {
namespace {

using namespace std::chrono_literals;

const char* const kFirst = "01ch 一";
const char* const kSecond = "01ch 二";

// The status once the recorder is done: busy (1) and progress (2 and more) are waited out.
template <typename Host>
std::int32_t Finish(Host& host) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  std::int32_t s = host.Status();
  while (s >= 1 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
    s = host.Status();
  }
  return s;
}

template <typename Host>
std::int32_t NameStageDone(Host& host, std::uint8_t code, const std::string& second,
                           std::uint32_t dword = 0) {
  if (SendNameStage(host, code, Cp932(kFirst), Cp932(second), dword) != sim::UrbStatus::kOk) {
    return -2000;
  }
  return Finish(host);
}

template <typename Host>
std::int32_t DataStageDone(Host& host, std::uint8_t code, const std::string& name,
                           const std::vector<std::uint8_t>& stage) {
  host.ResetPipe(3);
  host.Command(code, 0, 0, static_cast<std::uint32_t>(stage.size()), name);
  if (host.WriteData(stage) != sim::UrbStatus::kOk) return -2000;
  return Finish(host);
}

// The marker table of the first recording as it travels.
template <typename Host>
std::vector<std::uint8_t> Markers(Host& host) {
  host.ResetPipe(2);
  host.Command(0x91, 0, 0, 0, Cp932(kFirst));
  if (host.ReadWord() != 512) return {};
  return host.Read(512);
}

// One command that changes the disk, on the recordings kFirst and kSecond.
template <typename Host>
struct Change {
  const char* m_name;
  bool m_takesRoom;  // it adds bytes to the disk (the others rewrite what is there)
  std::function<std::int32_t(Host&)> m_run;
};

template <typename Host>
std::vector<Change<Host>> EveryChange() {
  return {
      {"rename", false, [](Host& h) { return NameStageDone(h, 0x21, "01ch 新"); }},
      {"lock", false,
       [](Host& h) {
         h.Command(0x22, 1, 0, 0, Cp932(kFirst));
         return Finish(h);
       }},
      {"truncate", false,
       [](Host& h) {
         h.ResetPipe(3);
         h.Command(0x23, 0, 0, 1, Cp932(kFirst));
         return Finish(h);
       }},
      {"join", false, [](Host& h) { return NameStageDone(h, 0x29, kSecond); }},
      {"markers", false,
       [](Host& h) {
         std::vector<std::uint8_t> block = Markers(h);
         if (block.size() != 512) return -1000;
         block[3] = 2;
         std::fill_n(block.begin() + 32, 4, 0);
         block[35] = 4;
         return DataStageDone(h, 0x92, Cp932(kFirst), block);
       }},
      {"reservation list", false,
       [](Host& h) {
         return DataStageDone(h, 0x90, "rec_rsv.lst", std::vector<std::uint8_t>(3600, 0x33));
       }},
      {"split", true, [](Host& h) { return NameStageDone(h, 0x2A, "01ch 後", 1); }},
      {"copy", true, [](Host& h) { return NameStageDone(h, 0x28, "01ch 写"); }},
      {"send", true,
       [](Host& h) { return Send(h, Cp932("01ch 送"), WithHeader(TestSignal(0.5)), true); }},
      {"record", true,
       [](Host& h) {
         h.Command(0x01, 0, 0, 2, Cp932("01ch 録"));
         return Finish(h);
       }},
      {"picture", true,
       [](Host& h) {
         return DataStageDone(h, 0x87, Cp932(kFirst), std::vector<std::uint8_t>(0x10000, 0x5A));
       }},
  };
}

// Title and duration of each recording, as the catalogue lists them.
template <typename Host>
std::vector<std::pair<std::string, std::uint32_t>> Listed(Host& host) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  for (const CatalogueRow& row : ReadCatalogue(host)) out.emplace_back(row.m_title, row.m_duration);
  return out;
}

std::uint64_t FileSystemFree(const std::string& path) {
  struct statvfs fs {};
  return ::statvfs(path.c_str(), &fs) == 0 ? std::uint64_t{fs.f_bavail} * fs.f_frsize : 0;
}

// A disk whose own size the two recordings use up, on a file system with room to spare: what
// takes room is refused with -5 and changes nothing, what only rewrites goes ahead.
TEST(DiskFull, ADiskUsedUpRefusesWhatTakesRoom) {
  for (const Change<DeviceHost>& change : EveryChange<DeviceHost>()) {
    SCOPED_TRACE(change.m_name);
    RecorderFixture recorder;
    sim::RecorderConfig config;
    config.m_timeScale = 20;
    recorder.Make(config);
    ASSERT_TRUE(recorder.Import(ClipAs(kFirst)));
    ASSERT_TRUE(recorder.Import(ClipAs(kSecond)));
    const auto before = recorder->Recordings();
    config.m_diskSize = before[0].m_bytes + before[1].m_bytes;
    recorder.Make(config);
    DeviceHost host(recorder->Device(), 512);
    host.ResetPipe(2);
    host.Command(0x84);
    EXPECT_EQ(host.ReadWord(), 0u);
    const auto listed = Listed(host);

    EXPECT_EQ(change.m_run(host), change.m_takesRoom ? sim::kStatusDiskFull : 0);
    if (!change.m_takesRoom) continue;
    EXPECT_EQ(Listed(host), listed);
    const auto after = recorder->Recordings();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].m_bytes, before[0].m_bytes);
    EXPECT_FALSE(after[0].m_hasPicture);
    for (const auto& entry : std::filesystem::directory_iterator(recorder.File("store"))) {
      EXPECT_NE(entry.path().filename().string().rfind(".tmp-", 0), 0u) << entry.path();
    }
  }
  // An import is refused the same way.
  RecorderFixture recorder;
  sim::RecorderConfig config;
  config.m_diskSize = 1'000'000;
  recorder.Make(config);
  std::string error;
  EXPECT_FALSE(recorder->Import(ClipAs(kFirst), &error));
  EXPECT_NE(error.find("full"), std::string::npos) << error;
}

// A disk larger than the file system under its store: the recorder counts only the room that
// file system really has.
TEST(DiskFull, FreeSpaceIsNeverMoreThanTheFileSystemHas) {
  sim::RecorderConfig config;
  config.m_diskSize = 1'000'000'000'000'000;  // 1 PB
  RecorderFixture recorder(config);
  ASSERT_TRUE(recorder.Import(ClipAs(kFirst)));
  DeviceHost host(recorder->Device(), 512);
  host.ResetPipe(2);
  host.Command(0x84);
  const std::uint64_t reply = std::uint64_t{host.ReadWord()} * 1024;
  const std::uint64_t free_bytes = recorder->FreeBytes();
  const std::uint64_t file_system = FileSystemFree(recorder.File("store"));
  // Other programs write and remove files meanwhile: the figures agree within a margin.
  constexpr std::uint64_t kMargin = 1ull << 30;
  EXPECT_LE(free_bytes, file_system + kMargin);
  EXPECT_LE(file_system, free_bytes + kMargin);
  EXPECT_LE(reply, file_system + kMargin);
  EXPECT_LE(free_bytes, reply + kMargin);
}

// A file system that is really full under the store (a small tmpfs of its own): every change
// fails on the writes it cannot make, answers -5, and the recordings stay whole; once a delete
// makes room the recorder takes changes again.
TEST(DiskFull, AFullFileSystemRefusesEveryChange) {
  TempDir dir("tavi-fulldisk");
  const std::string disk = dir.File("disk");
  std::filesystem::create_directory(disk);
  // The tmpfs is mounted in a mount namespace of the recorder's own, which needs no privileges
  // where user namespaces are allowed.
  int status = -1;
  std::string unshare = RunCommand("command -v unshare", &status);
  while (!unshare.empty() && unshare.back() == '\n') unshare.pop_back();
  const std::string probe = RunCommand(
      "unshare -rm sh -c 'mount -t tmpfs -o size=1m tavi-probe \"$0\"' '" + disk + "' 2>&1",
      &status);
  if (unshare.empty() || status != 0) {
    GTEST_SKIP() << "no private tmpfs for the recorder here (unshare -rm, mount -t tmpfs): "
                 << probe;
  }
  const std::string listening = dir.File("listening");
  const std::string script = R"(set -e
mount -t tmpfs -o size=8m tavi-disk "$1"
"$2" import --store "$1/store" "$3" --title "$4"
"$2" import --store "$1/store" "$3" --title "$5"
dd if=/dev/zero of="$1/fill" bs=65536 2>/dev/null || true
exec "$2" --store "$1/store" --listen 127.0.0.1:0 --time-scale 20 >"$6")";
  clitest::Child child(unshare, {"-rm", "sh", "-c", script, "sh", disk, TAVI_RECORDER_EXE,
                                 Fixture("clip.m2t"), kFirst, kSecond, listening});
  // "tavi-recorder: 2 recordings in DIR, listening on 127.0.0.1:PORT"
  std::string line;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (line.find("listening on") == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
    line = ReadFileText(listening);
  }
  ASSERT_NE(line.find("2 recordings"), std::string::npos) << line << child.Wait(1s).m_err;
  UseUsbIpServer(std::atoi(line.c_str() + line.rfind(':') + 1));
  LyxHost host;
  ASSERT_TRUE(host.Connect()) << usbdriver::ErrorText(usbdriver::LastError());
  host.ResetPipe(2);
  host.Command(0x84);
  EXPECT_EQ(host.ReadWord(), 0u);
  const auto listed = Listed(host);
  ASSERT_EQ(listed.size(), 2u);
  const auto markers = Markers(host);

  for (const Change<LyxHost>& change : EveryChange<LyxHost>()) {
    EXPECT_EQ(change.m_run(host), sim::kStatusDiskFull) << change.m_name;
  }
  EXPECT_EQ(Listed(host), listed);
  EXPECT_EQ(Markers(host), markers);
  host.ResetPipe(2);
  host.Command(0x8F, 0, 0, 0, "rec_rsv.lst");
  EXPECT_EQ(static_cast<std::int32_t>(host.ReadWord()), -1);

  host.Command(0x20, 0, 0, 0, Cp932(kSecond));
  EXPECT_EQ(Finish(host), 0);
  EXPECT_EQ(Send(host, Cp932("01ch 送"), WithHeader(TestSignal(0.5)), true), 0);
  EXPECT_EQ(NameStageDone(host, 0x21, "01ch 新"), 0);
  EXPECT_EQ(Listed(host).size(), 2u);
  host.Disconnect();
  usbdriver::UseConfiguredBackends();
}

}  // namespace
}  // namespace simtest
