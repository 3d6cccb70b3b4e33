// Bulk reads of 96,256 bytes (the link's transfer block) through lyxusbd pipe handles from the
// in-process USB/IP server on loopback, with a device that streams data. Target: at least
// 530 MB/s, ten times what USB 2.0 bulk transfers can carry, so that this layer never limits a
// transfer. The read loop allocates nothing; the benchmark counts allocations to show it.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "simulator/usbip/usbip_server.h"
#include "tests/usb/loop_device.h"
#include "usbaccess/lyxusbd.h"
#include "usbdriver/usb_driver.h"
#include "usbdriver/usb_driver_testing.h"
#include "usbdriver/usbip/usbip_backend.h"

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

// Counts every allocation of the process (the server's threads included). The replacements
// keep the standard allocator underneath (GCC takes free() in a replaced delete for a mismatch).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

constexpr std::uint32_t kBlock = 96256;

void BulkRead(benchmark::State& state) {
  usbtest::LoopDevice device;
  device.SetStreaming(true);
  sim::UsbIpServer server;
  server.AddDevice(&device);
  if (!server.Start("127.0.0.1", 0)) {
    state.SkipWithError(server.LastError().c_str());
    return;
  }
  usbdriver::UseBackends({std::make_shared<usbdriver::UsbIpBackend>(
      std::vector<std::string>{"127.0.0.1:" + std::to_string(server.Port())})});
  const int number = LyxUsb_Open_PID(2);
  const LyxUsbHandle pipe = number >= 0 ? LyxUsb_OpenPipe(number, 0, 2) : LYXUSB_INVALID_HANDLE;
  if (pipe == LYXUSB_INVALID_HANDLE) {
    state.SkipWithError(usbdriver::ErrorText(usbdriver::LastError()).c_str());
    return;
  }
  std::vector<std::uint8_t> buffer(kBlock);
  std::uint32_t done = 0;
  usbdriver::Read(pipe, buffer.data(), kBlock, &done);  // warm up: server buffers grow once

  const std::size_t allocations_before = g_allocations.load();
  std::size_t reads = 0;
  for (auto _ : state) {
    if (!usbdriver::Read(pipe, buffer.data(), kBlock, &done) || done != kBlock) {
      state.SkipWithError("bulk read failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
    ++reads;
  }
  const std::size_t allocations = g_allocations.load() - allocations_before;
  state.SetBytesProcessed(static_cast<std::int64_t>(reads) * kBlock);
  state.counters["allocs_per_read"] =
      reads > 0 ? static_cast<double>(allocations) / static_cast<double>(reads) : 0.0;

  usbdriver::Close(pipe);
  LyxUsb_Close(number);
  server.Stop();
  usbdriver::UseConfiguredBackends();
}

BENCHMARK(BulkRead)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
