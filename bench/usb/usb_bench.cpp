// Bulk reads of 96,256 bytes (the link's transfer block) through lyxusbd pipe handles from the
// in-process USB/IP server on loopback, with a device that streams data. Target: at least
// 530 MB/s, ten times what USB 2.0 bulk transfers can carry, so that this layer never limits a
// transfer. The read loop allocates nothing; the benchmark counts allocations to show it.

#include <benchmark/benchmark.h>

#include <vector>

#include "allocation_count.h"
#include "simulator/usbip/usbip_server.h"
#include "tests/usb/loop_device.h"
#include "usb_target.h"
#include "usbaccess/lyxusbd.h"
#include "usbdriver/usb_driver.h"
#include "usbdriver/usb_driver_testing.h"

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
  UseUsbIpServer(server.Port());
  const int number = LyxUsb_Open_PID(2);
  const LyxUsbHandle pipe = number >= 0 ? LyxUsb_OpenPipe(number, 0, 2) : LYXUSB_INVALID_HANDLE;
  if (pipe == LYXUSB_INVALID_HANDLE) {
    state.SkipWithError(usbdriver::ErrorText(usbdriver::LastError()).c_str());
    return;
  }
  std::vector<std::uint8_t> buffer(kBlock);
  std::uint32_t done = 0;
  usbdriver::Read(pipe, buffer.data(), kBlock, &done);  // warm up: server buffers grow once

  const std::size_t allocations_before = ProcessAllocations();
  std::size_t reads = 0;
  for (auto _ : state) {
    if (!usbdriver::Read(pipe, buffer.data(), kBlock, &done) || done != kBlock) {
      state.SkipWithError("bulk read failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
    ++reads;
  }
  const std::size_t allocations = ProcessAllocations() - allocations_before;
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
