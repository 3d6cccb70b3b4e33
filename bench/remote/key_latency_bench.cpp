// How long a key pressed in the remote controller takes to reach the recorder while a playback
// runs: from the button's click to the moment the virtual recorder takes the command block,
// through the posted WM_APP_DOC_COMMAND, the main window, the document and the link. 100
// presses alternating ﾌﾘｰｽﾞ and ｽﾛｰ at irregular intervals, with the main window's poll of the
// playback running between them. Target: median and maximum within 20 ms.
//
//   build/release/bench/remote/remote_key_bench

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "main_frame.h"
#include "qt_test_support.h"
#include "recorder_fixture.h"
#include "resource_ids.h"
#include "rmt_ctrl_dlg.h"
#include "rmt_ctrl_thread.h"
#include "tavi_ctrl_app.h"
#include "tavi_ctrl_doc.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPresses = 100;
constexpr double kTargetMs = 20.0;
constexpr std::uint8_t kPauseCode = 0x14;
constexpr std::uint8_t kSlowCode = 0x11;

// The recorder, the controller connected to it with its remote controller, and the command
// blocks the recorder has taken, with the time each came.
class CKeyBench final {
 public:
  bool Start() {
    sim::RecorderConfig config;
    config.m_timeScale = 0.05;  // the clip plays for minutes: the playback outlasts the presses
    config.m_commandObserver = [this](const sim::CommandRecord& record) {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (record.m_code == kPauseCode || record.m_code == kSlowCode) {
        m_taken.push_back(record.m_takenAt);
      }
    };
    m_recorder.Make(config);
    if (!m_recorder.Import(TAVI_KEY_BENCH_CLIP, "bench") || m_recorder.Serve() <= 0) return false;
    if (!StartToolApp(m_app)) return false;
    m_app.MainFrame()->SetRemoteControllerFactory([this](QWidget* main_window) {
      auto thread = std::make_unique<CRmtCtrlThread>(main_window);
      m_thread = thread.get();
      return thread;
    });
    if (!m_app.MainFrame()->Commands().Execute(res::kConnect) || !m_app.Document()->IsConnected()) {
      std::fprintf(stderr, "could not connect\n");
      return false;
    }
    m_app.MainFrame()->ShowRemote(true);
    if (m_thread == nullptr || m_thread->Window() == nullptr) return false;
    m_remote = m_thread->Window();
    m_remote->Button(remote_ids::kPlay)->click();
    return Spin(
        [this] { return m_recorder->State().m_activity == sim::RecorderActivity::kPlaying; },
        10000);
  }

  void Stop() {
    m_app.Document()->StopPlayback();
    m_app.MainFrame()->close();
    m_app.Shutdown();
    m_recorder.Stop();
  }

  // One press: the time from the click to the recorder taking the block, in milliseconds, or
  // a negative value when the block never came.
  double Press(int id) {
    std::size_t before;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      before = m_taken.size();
    }
    const Clock::time_point pressed = Clock::now();
    m_remote->Button(id)->click();
    if (!Spin([&] { return Taken() > before; }, 5000)) return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::chrono::duration<double, std::milli>(m_taken[before] - pressed).count();
  }

  // Runs the event loop (the poll timer included) for a while, sleeping while it has nothing
  // to do, as the program's own loop does.
  static void Idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }

 private:
  std::size_t Taken() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_taken.size();
  }
  template <typename Condition>
  static bool Spin(Condition condition, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
      if (clock.elapsed() > timeout_ms) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
  }

  simtest::RecorderFixture m_recorder;
  CTaviCtrlApp m_app;
  CRmtCtrlThread* m_thread = nullptr;
  CRmtCtrlDlg* m_remote = nullptr;
  std::mutex m_mutex;
  std::vector<Clock::time_point> m_taken;
};

void RemoteKeyLatency(benchmark::State& state) {
  CKeyBench bench;
  if (!bench.Start()) {
    state.SkipWithError("the controller could not play on the virtual recorder");
    return;
  }
  std::vector<double> latencies;
  std::mt19937 random(16);
  std::uniform_int_distribution<int> pause_ms(15, 60);
  for (auto _ : state) {
    latencies.clear();
    for (int i = 0; i < kPresses; ++i) {
      CKeyBench::Idle(pause_ms(random));
      const double ms = bench.Press(i % 2 == 0 ? remote_ids::kPause : remote_ids::kSlow);
      if (ms < 0) {
        state.SkipWithError("a key never reached the recorder");
        bench.Stop();
        return;
      }
      latencies.push_back(ms);
    }
  }
  bench.Stop();
  std::vector<double> sorted = latencies;
  std::sort(sorted.begin(), sorted.end());
  const double median = (sorted[kPresses / 2 - 1] + sorted[kPresses / 2]) / 2;
  const double most = sorted.back();
  state.counters["presses"] = static_cast<double>(sorted.size());
  state.counters["median_ms"] = median;
  state.counters["max_ms"] = most;
  state.counters["min_ms"] = sorted.front();
  state.counters["target_met"] = median <= kTargetMs && most <= kTargetMs ? 1 : 0;
}
BENCHMARK(RemoteKeyLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
