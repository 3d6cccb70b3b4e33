#pragma once
// Shared pieces of the recorder's tests: the fixture streams, small streams of the test signal,
// and the controller's flows (catalogue, receive, send) written against DeviceHost and LyxHost.
// Folders, files, titles and the hosts themselves come from tests/support.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "byte_order.h"
#include "device_host.h"
#include "input_signal.h"
#include "recording_header.h"
#include "temp_dir.h"
#include "test_files.h"
#include "test_text.h"
#include "virtual_recorder.h"

namespace simtest {

inline std::string Fixture(const char* name) {
  return std::string(TAVI_SIM_FIXTURES) + "/" + name;
}

// A recording to import: `path` (the fixture clip) under `utf8`, locked or copy-protected.
inline sim::ImportOptions ClipAs(const std::string& utf8, bool locked = false,
                                 bool copy_protected = false,
                                 const std::string& path = Fixture("clip.m2t")) {
  sim::ImportOptions clip;
  clip.m_path = path;
  clip.m_titleUtf8 = utf8;
  clip.m_locked = locked;
  clip.m_copyProtected = copy_protected;
  return clip;
}

// A small stream of the built-in test signal: `seconds` of it (30 frames a second).
inline std::vector<std::uint8_t> TestSignal(double seconds) {
  sim::InputSignal signal;
  signal.UseTestSignal();
  std::vector<std::uint8_t> out;
  signal.Produce(out, static_cast<std::size_t>(seconds * signal.BytesPerSecond() / 188));
  return out;
}

// An .m2t file: header plus stream.
inline std::vector<std::uint8_t> WithHeader(const std::vector<std::uint8_t>& stream,
                                            std::uint32_t duration = 1) {
  const std::uint64_t packets = stream.size() / 188;
  const auto header =
      sim::RecordingHeader::For(stream.size(), packets, duration, 2, 192, 0).Encode();
  std::vector<std::uint8_t> out(header.size() + stream.size());
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(stream.begin(), stream.end(), out.begin() + static_cast<long>(header.size()));
  return out;
}

struct CatalogueRow {
  std::string m_title;
  std::uint32_t m_duration, m_packets, m_bitRate, m_peak, m_date, m_flags;
  std::size_t m_length;  // bytes the record's packet carried
};

template <typename Host>
std::vector<CatalogueRow> ReadCatalogue(Host& host) {
  host.ResetPipe(2);
  host.Command(0x83);
  std::vector<CatalogueRow> rows;
  for (int i = 0; i < 300; ++i) {
    // At high speed a record is a short packet of its own: a 512-byte read returns 64 bytes.
    std::vector<std::uint8_t> packet(host.Packet());
    std::size_t got = 0;
    if (host.In(packet.data(), host.Packet(), got) != sim::UrbStatus::kOk || packet[0] == 0) break;
    const std::uint8_t* r = packet.data();
    std::size_t n = 0;
    while (n < 32 && r[n] != 0) ++n;
    rows.push_back({std::string(reinterpret_cast<const char*>(r), n), LoadLe32(r + 32),
                    LoadLe32(r + 36), LoadLe32(r + 40), LoadLe32(r + 48), LoadLe32(r + 52),
                    LoadLe32(r + 60), got});
  }
  return rows;
}

// A command whose 32-byte data stage names a second recording: at its start for a rename
// (0x21), after a word for a copy, join or split. Returns how the stage's write went.
template <typename Host>
sim::UrbStatus SendNameStage(Host& host, std::uint8_t code, const std::string& first,
                             const std::string& second, std::uint32_t dword = 0) {
  host.ResetPipe(3);
  host.Command(code, 0, 0, dword, first);
  std::vector<std::uint8_t> stage(32, 0);
  const std::size_t at = code == 0x21 ? 0 : 4;
  std::copy_n(second.begin(), std::min(second.size(), 31 - at),
              stage.begin() + static_cast<long>(at));
  return host.WriteData(stage);
}

// The controller's receive: command 0x80, the header, then blocks after status 1 each.
// Returns the status that ended it (0 success) and fills `file` with header + data.
template <typename Host>
std::int32_t Receive(Host& host, const std::string& title, bool firmware_311,
                     std::vector<std::uint8_t>& file, int abort_after_blocks = -1) {
  file.clear();
  host.ResetPipe(2);
  host.Command(0x80, 0, 0, 0, title);
  long n = 0;
  std::vector<std::uint8_t> header = host.Read(256, &n);
  if (n < 0) return -2000;
  if (LoadLe32(header.data()) == 0xFFFFFFFF) {
    // The recorder cannot send it; its status says why, if it says anything.
    const std::int32_t s = host.Status();
    return s < 0 ? s : -4000;
  }
  const sim::RecordingHeader h =
      sim::RecordingHeader::Decode(std::span<const std::uint8_t, 256>(header.data(), 256));
  const std::uint64_t count = h.TransferBytes(firmware_311);
  file = header;
  std::vector<std::uint8_t> block(96256);
  std::uint64_t done = 0;
  int blocks = 0;
  while (done < count) {
    if (blocks == abort_after_blocks) {
      host.Command(0x1F);
      return -102;
    }
    const std::int32_t s = host.Status();
    if (s != 1) return s == 0 ? -3000 : s;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, 96256));
    n = host.ReadData(block.data(), want);
    if (n < 0) return -2000;
    file.insert(file.end(), block.begin(), block.begin() + n);
    done += static_cast<std::uint64_t>(n);
    ++blocks;
  }
  return host.WaitWhileBusy();
}

// The controller's send of an .m2t file's bytes under `title`.
template <typename Host>
std::int32_t Send(Host& host, const std::string& title, const std::vector<std::uint8_t>& file,
                  bool firmware_311) {
  const sim::RecordingHeader h =
      sim::RecordingHeader::Decode(std::span<const std::uint8_t, 256>(file.data(), 256));
  const std::uint64_t count = h.TransferBytes(firmware_311);
  host.ResetPipe(3);
  host.Command(0x81, 0, 0, static_cast<std::uint32_t>(count), title);
  if (host.WriteData(file.data(), 256) != sim::UrbStatus::kOk) return -2000;
  std::uint64_t done = 0;
  std::vector<std::uint8_t> block(96256);
  while (done < count) {
    const std::int32_t s = host.Status();
    if (s != 1) return s == 0 ? -3000 : s;
    const std::size_t avail = static_cast<std::size_t>(std::min<std::uint64_t>(
        96256, file.size() - 256 - std::min<std::uint64_t>(done, file.size() - 256)));
    const std::size_t bytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(count - done, 96256));
    std::fill(block.begin(), block.end(), 0);
    std::copy_n(file.begin() + 256 + static_cast<long>(done), std::min(avail, bytes),
                block.begin());
    if (host.WriteData(block.data(), bytes) != sim::UrbStatus::kOk) return -2000;
    done += bytes;
  }
  return host.WaitWhileBusy();
}

}  // namespace simtest
