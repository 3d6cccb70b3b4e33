// Feeds the recorder's USB device arbitrary command blocks, data stages, pipe resets and reads,
// and checks that it neither crashes nor leaves its store inconsistent.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "input_signal.h"
#include "recorder_store.h"
#include "simulator/usbip/virtual_usb_device.h"
#include "temp_dir.h"
#include "virtual_recorder.h"

namespace {

std::string g_dir;
std::vector<std::uint8_t> g_stream;

void FreshStore() {
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  sim::RecorderStore store;
  std::string error, id, path;
  store.Open(g_dir, error);
  for (const char* title : {"a", "b"}) {
    store.Begin(id, path);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(g_stream.data(), 1, g_stream.size(), f);
    std::fclose(f);
    sim::RecordingMeta meta;
    meta.m_title = title;
    store.Commit(id, meta, error);
  }
}

// The bytes an operation reads from the fuzzer's input.
struct Input {
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at;
};

// A command block, with a well-known code most of the time.
void SendCommand(sim::VirtualUsbDevice& device, std::uint8_t op, Input& in) {
  std::uint8_t block[64] = {};
  const std::size_t n = std::min<std::size_t>(64, in.m_size - in.m_at);
  std::memcpy(block, in.m_data + in.m_at, n);
  in.m_at += n;
  static constexpr std::uint8_t kCodes[] = {0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16,
                                            0x19, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x28, 0x29, 0x2A,
                                            0x45, 0x46, 0x50, 0x80, 0x81, 0x82, 0x83, 0x84, 0x86,
                                            0x87, 0x8A, 0x8B, 0x8F, 0x90, 0x91, 0x92, 0x93};
  if (op & 0x80) block[0] = kCodes[block[0] % sizeof kCodes];
  // Names the recorder knows, now and then.
  if (op & 0x40) {
    std::memset(block + 8, 0, 32);
    block[8] = (op & 0x20) ? 'a' : 'b';
  }
  if ((op & 0x10) && block[0] == 0x81) std::memset(block + 4, 0, 4);
  device.Out(2, {block, 64});
}

// A data stage of up to 4 packets.
void SendData(sim::VirtualUsbDevice& device, std::uint8_t op, Input& in, std::size_t packet) {
  const std::size_t n = std::min<std::size_t>((op >> 3) * 16 + 1, in.m_size - in.m_at);
  if (n == 0) return;
  std::vector<std::uint8_t> out(((n + packet - 1) / packet) * packet, 0);
  std::memcpy(out.data(), in.m_data + in.m_at, n);
  in.m_at += n;
  device.Out(4, out);
}

// A buffer of `length` bytes, or none at all (a null one) for a zero-length transfer.
std::span<std::uint8_t> Room(std::vector<std::uint8_t>& buffer, std::size_t length) {
  return length == 0 ? std::span<std::uint8_t>() : std::span<std::uint8_t>(buffer.data(), length);
}

// A vendor or standard request; a read of 4 bytes, or of none when bit 7 is set.
void SendRequest(sim::VirtualUsbDevice& device, std::uint8_t op, Input& in,
                 std::vector<std::uint8_t>& buffer) {
  sim::UsbSetupPacket setup;
  setup.m_requestType = (op & 0x08) ? 0xC0 : 0x40;
  setup.m_request = static_cast<std::uint8_t>(0xB0 + ((op >> 4) & 7));
  setup.m_value = in.m_at < in.m_size ? in.m_data[in.m_at++] : 0;
  setup.m_length = static_cast<std::uint16_t>((setup.m_requestType & 0x80) && !(op & 0x80) ? 4 : 0);
  std::size_t got = 0;
  device.Control(setup, {}, Room(buffer, setup.m_length), got);
}

// One packet from the bulk-in pipe (or a zero-length read when bit 7 is set), when something
// waits there.
void TakePacket(sim::VirtualUsbDevice& device, std::uint8_t op, std::vector<std::uint8_t>& buffer,
                std::size_t packet) {
  sim::UsbSetupPacket setup{0xC0, 0xB4, 0, 0, 1};
  std::size_t got = 0;
  std::uint8_t flags = 0x10;
  device.Control(setup, {}, {&flags, 1}, got);
  if (got == 1 && (flags & 0x10) == 0) {
    std::atomic<bool> cancelled{false};
    device.In(3, Room(buffer, (op & 0x80) ? 0 : packet), got, cancelled);
  }
}

void Drive(const std::uint8_t* data, std::size_t size) {
  sim::RecorderConfig config;
  config.m_storeDir = g_dir;
  config.m_diskSize = 8'000'000;
  config.m_timeScale = 1000;
  config.m_copyRate = 1e9;
  config.m_fullSpeed = size > 0 && (data[0] & 1);
  const std::size_t packet = config.m_fullSpeed ? 64 : 512;
  sim::VirtualRecorder recorder(config);
  sim::VirtualUsbDevice& device = recorder.Device();
  Input in{data, size, size > 0 ? 1u : 0u};
  std::vector<std::uint8_t> buffer(512);
  while (in.m_at < in.m_size) {
    const std::uint8_t op = in.m_data[in.m_at++];
    switch (op % 6) {
      case 0:
        SendCommand(device, op, in);
        break;
      case 1:
        SendData(device, op, in, packet);
        break;
      case 2:
        SendRequest(device, op, in, buffer);
        break;
      case 3: {  // a status read of 0 to 8 bytes
        std::size_t got = 0;
        std::atomic<bool> cancelled{false};
        device.In(1, Room(buffer, (op >> 3) % 9), got, cancelled);
        break;
      }
      case 4:
        TakePacket(device, op, buffer, packet);
        break;
      case 5:
        recorder.WaitIdle(20);
        break;
    }
  }
  recorder.Stop();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const TempDir folder("tavi-sim-fuzz");
  g_dir = folder.File("store");
  sim::InputSignal signal;
  signal.UseTestSignal();
  signal.Produce(g_stream, 2000);  // about 1.5 s
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FreshStore();
  Drive(data, size);
  // Whatever happened, the store reopens with complete recordings only.
  sim::RecorderStore store;
  std::string error;
  if (!store.Open(g_dir, error)) std::abort();
  for (const sim::RecordingMeta& m : store.List()) {
    struct stat st {};
    if (::stat(store.StreamPath(m.m_id).c_str(), &st) != 0 ||
        static_cast<std::uint64_t>(st.st_size) != m.m_bytes) {
      std::abort();
    }
  }
  return 0;
}
