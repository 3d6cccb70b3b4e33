// Receiving a recording from the virtual recorder through the USB access library and the USB/IP
// stack, the way the controller's link receives it: blocks of 96,256 bytes, each after a status
// read. Unthrottled it should pass 500 MB/s on loopback; with a rate limit of 35 MB/s (a real
// USB 2.0 recorder) it should hold that rate within 5%.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input_signal.h"
#include "lyx_host.h"
#include "recorder_store.h"
#include "recording_header.h"
#include "temp_dir.h"
#include "usb_target.h"
#include "usbdriver/usb_driver_testing.h"
#include "virtual_recorder.h"

namespace {

// The one store of the run, in the temporary folder, holding one recording of the built-in test
// signal: made anew for each size, and removed when the run ends, by an interrupt too (it may
// hold a gigabyte).
class BenchStore final {
 public:
  static BenchStore& Instance() {
    static BenchStore store;
    return store;
  }

  // The store with one recording of `bytes` bytes.
  std::string With(std::uint64_t bytes) {
    std::lock_guard lock(m_mutex);
    if (m_folder && m_bytes == bytes) return m_folder->Path();
    m_folder.reset();
    m_folder = std::make_unique<TempDir>("tavi-bench");
    m_bytes = bytes;
    Fill(m_folder->Path(), bytes);
    return m_folder->Path();
  }

  // Blocks the stop signals in this thread and every thread it starts later; when one comes, a
  // thread of its own removes the store and ends the run as the signal would have.
  void RemoveOnStopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, s);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::thread([this, stop] {
      int signal_number = 0;
      if (sigwait(&stop, &signal_number) != 0) return;
      // Not under m_mutex: the store may be being filled, which must not delay the removal.
      std::string path;
      {
        std::lock_guard lock(m_pathMutex);
        path = m_path;
      }
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
      std::_Exit(128 + signal_number);
    }).detach();
  }

 private:
  void Fill(const std::string& dir, std::uint64_t bytes) {
    {
      std::lock_guard lock(m_pathMutex);
      m_path = dir;
    }
    sim::RecorderStore store;
    std::string error, id, path;
    store.Open(dir, error);
    store.Begin(id, path);
    sim::InputSignal signal;
    signal.UseTestSignal();
    std::vector<std::uint8_t> chunk;
    FILE* out = std::fopen(path.c_str(), "wb");
    for (std::uint64_t written = 0; out != nullptr && written < bytes;) {
      chunk.clear();
      signal.Produce(chunk, static_cast<std::size_t>(
                                std::min<std::uint64_t>(20000, (bytes - written) / 188 + 1)));
      std::fwrite(chunk.data(), 1, chunk.size(), out);
      written += chunk.size();
    }
    if (out != nullptr) std::fclose(out);
    sim::RecordingMeta meta;
    meta.m_title = "bench";
    store.Commit(id, meta, error);
  }

  std::mutex m_mutex;  // guards the folder and its size
  std::unique_ptr<TempDir> m_folder;
  std::uint64_t m_bytes = 0;
  std::mutex m_pathMutex;  // guards the path the stop signal removes
  std::string m_path;
};

// One receive through the pipes; returns the data bytes moved, or 0 on failure.
std::uint64_t ReceiveOnce(simtest::LyxHost& host, std::vector<std::uint8_t>& block) {
  host.ResetPipe(2);
  host.Command(0x80, 0, 0, 0, "bench");
  std::vector<std::uint8_t> header = host.Read(256);
  const auto h =
      sim::RecordingHeader::Decode(std::span<const std::uint8_t, 256>(header.data(), 256));
  const std::uint64_t count = h.TransferBytes(true);
  std::uint64_t done = 0;
  while (done < count) {
    if (host.Status() != 1) return 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, 96256));
    const long n = host.ReadData(block.data(), want);
    if (n <= 0) return 0;
    done += static_cast<std::uint64_t>(n);
  }
  while (host.Status() == 1) {
  }
  return done;
}

void Receive(benchmark::State& state, std::uint64_t bytes, double rate) {
  sim::RecorderConfig config;
  config.m_storeDir = BenchStore::Instance().With(bytes);
  config.m_rateMbPerS = rate;
  sim::VirtualRecorder recorder(config);
  const int port = recorder.Start();
  if (port < 0) {
    state.SkipWithError("cannot start the recorder");
    return;
  }
  UseUsbIpServer(port);
  simtest::LyxHost host;
  if (!host.Connect()) {
    state.SkipWithError("cannot connect");
    return;
  }
  std::vector<std::uint8_t> block(96256);
  std::uint64_t total = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t moved = ReceiveOnce(host, block);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (moved == 0) {
      state.SkipWithError("receive failed");
      break;
    }
    total += moved;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  const double mb_per_s = seconds > 0 ? static_cast<double>(total) / seconds / 1e6 : 0;
  state.counters["MB_per_s"] = mb_per_s;
  if (rate > 0) {
    state.counters["off_by_pct"] = 100 * std::abs(mb_per_s - rate) / rate;
    state.counters["target_met"] = std::abs(mb_per_s - rate) <= 0.05 * rate ? 1 : 0;
  } else {
    state.counters["target_met"] = mb_per_s >= 500 ? 1 : 0;
  }
  host.Disconnect();
  usbdriver::UseConfiguredBackends();
  recorder.Stop();
}

void BM_Receive1GiBUnthrottled(benchmark::State& state) {
  Receive(state, 1ull << 30, 0);
}
void BM_ReceiveAt35MBps(benchmark::State& state) {
  Receive(state, 140ull << 20, 35);
}

BENCHMARK(BM_Receive1GiBUnthrottled)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ReceiveAt35MBps)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  BenchStore::Instance().RemoveOnStopSignals();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
