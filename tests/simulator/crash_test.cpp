// The store after `kill -9`: a tavi-recorder process is killed in the middle of a send, a copy
// and a join; after a restart the catalogue lists only complete recordings and each one's bytes
// are what its metadata says.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <thread>

#include "lyx_host.h"
#include "recorder_process.h"
#include "recorder_test_support.h"
#include "usb_target.h"
#include "usbdriver/usb_driver_testing.h"

namespace simtest {
namespace {

using namespace std::chrono_literals;

class KilledRecorder : public testing::Test {
 protected:
  void SetUp() override {
    m_store = m_dir.File("store");
    sim::RecorderConfig config;
    config.m_storeDir = m_store;
    sim::VirtualRecorder setup(config);
    for (const char* title : {"01ch 一", "01ch 二"}) {
      sim::ImportOptions o;
      o.m_path = Fixture("clip.m2t");
      o.m_titleUtf8 = title;
      ASSERT_TRUE(setup.Import(o));
    }
    m_clip = ReadFileBytes(Fixture("clip.ts"));
  }

  // Starts a recorder process, connects, runs `operation` and kills the process after `delay`.
  template <typename F>
  void KillDuring(std::chrono::milliseconds delay, F&& operation) {
    RecorderProcess process(m_store);
    ASSERT_GT(process.Port(), 0);
    UseUsbIpServer(process.Port());
    LyxHost host;
    ASSERT_TRUE(host.Connect());
    std::thread killer([&] {
      std::this_thread::sleep_for(delay);
      process.Kill();
    });
    operation(host);
    killer.join();
    host.Disconnect();
    usbdriver::UseConfiguredBackends();
  }

  // Reopens the store and checks every listed recording against its metadata and its origin.
  std::size_t ExpectConsistent() {
    sim::RecorderConfig config;
    config.m_storeDir = m_store;
    sim::VirtualRecorder reopened(config);
    EXPECT_TRUE(reopened.Open());
    std::set<std::string> titles;
    for (const auto& r : reopened.Recordings()) {
      EXPECT_TRUE(titles.insert(r.m_title).second) << "two recordings titled " << r.m_titleUtf8;
      const auto bytes = ReadFileBytes(r.m_streamPath);
      EXPECT_EQ(bytes.size(), r.m_bytes) << r.m_titleUtf8;
      EXPECT_EQ(r.m_packets, bytes.size() / 188);
      // Every recording here is the clip, or the clip twice after a join.
      EXPECT_EQ(bytes.size() % m_clip.size(), 0u) << r.m_titleUtf8;
      if (bytes.size() % m_clip.size() != 0) continue;
      for (std::size_t at = 0; at < bytes.size(); at += m_clip.size()) {
        EXPECT_TRUE(std::equal(m_clip.begin(), m_clip.end(), bytes.begin() + static_cast<long>(at)))
            << r.m_titleUtf8;
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(m_store)) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name.rfind(".tmp-", 0), 0u) << name;
      EXPECT_NE(name, ".journal");
    }
    return reopened.Recordings().size();
  }

  TempDir m_dir;
  std::string m_store;
  std::vector<std::uint8_t> m_clip;
};

TEST_F(KilledRecorder, DuringASend) {
  const auto file = ReadFileBytes(Fixture("clip.m2t"));
  for (auto delay : {50ms, 150ms, 250ms}) {
    KillDuring(delay, [&](LyxHost& host) { Send(host, Cp932("送信中"), file, true); });
    const std::size_t count = ExpectConsistent();
    if (delay == 50ms) {
      EXPECT_EQ(count, 2u);  // killed long before the end
    }
  }
}

TEST_F(KilledRecorder, DuringACopy) {
  for (auto delay : {120ms, 350ms, 600ms}) {
    KillDuring(delay, [&](LyxHost& host) {
      SendNameStage(host, 0x28, Cp932("01ch 一"), Cp932("写し" + std::to_string(delay.count())));
      while (host.Status() > 1) std::this_thread::sleep_for(10ms);
    });
    const std::size_t count = ExpectConsistent();
    if (delay == 120ms) {
      EXPECT_EQ(count, 2u);
    }
  }
}

TEST_F(KilledRecorder, DuringAJoin) {
  for (auto delay : {120ms, 350ms, 600ms}) {
    KillDuring(delay, [&](LyxHost& host) {
      SendNameStage(host, 0x29, Cp932("01ch 一"), Cp932("01ch 二"));
      host.WaitWhileBusy(2000);
    });
    const std::size_t count = ExpectConsistent();
    if (delay == 120ms) {
      EXPECT_EQ(count, 2u);  // rolled back
    }
  }
}

TEST_F(KilledRecorder, DuringASplit) {
  for (auto delay : {60ms, 200ms, 350ms}) {
    KillDuring(delay, [&](LyxHost& host) {
      SendNameStage(host, 0x2A, Cp932("01ch 一"), Cp932("01ch 後半"), 1);
      host.WaitWhileBusy(2000);
    });
    sim::RecorderConfig config;
    config.m_storeDir = m_store;
    sim::VirtualRecorder reopened(config);
    std::vector<std::uint8_t> first, second;
    for (const auto& r : reopened.Recordings()) {
      const auto bytes = ReadFileBytes(r.m_streamPath);
      EXPECT_EQ(bytes.size(), r.m_bytes) << r.m_titleUtf8;
      if (r.m_titleUtf8 == "01ch 一") first = bytes;
      if (r.m_titleUtf8 == "01ch 後半") second = bytes;
    }
    // Either not split at all, or split into two parts that make up the clip.
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(first, m_clip) << "killed after " << delay.count() << " ms";
    if (!second.empty()) break;  // the split is done; the next rounds would find it there
  }
}

}  // namespace
}  // namespace simtest
