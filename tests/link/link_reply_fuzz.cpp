// Feeds arbitrary replies to the link's readers: the bulk-in pipe and the status pipe get the
// fuzzer's bytes in arbitrary transfer sizes, and every reader runs with small destinations.
// Nothing may be written beyond a destination, and every call must end.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fake_usb_port.h"
#include "recorder_link.h"

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_at >= m_size; }
  std::uint8_t Byte() { return Empty() ? 0 : m_data[m_at++]; }
  std::vector<std::uint8_t> Take(std::size_t n) {
    n = std::min(n, m_size - m_at);
    std::vector<std::uint8_t> out(m_data + m_at, m_data + m_at + n);
    m_at += n;
    return out;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  FakeUsbPort port;
  port.m_highSpeed = (in.Byte() & 1) != 0;
  port.m_defaultStatus = std::nullopt;  // an empty status queue fails the read: every loop ends
  port.QueueReply32(0x0B000000u);
  port.QueueReply32(in.Byte() | 3u << 0);
  CRecorderLink link(port);
  if (link.Open()) return 0;
  const std::uint8_t op = in.Byte();
  // The rest becomes bulk-in transfers and status words.
  while (!in.Empty()) {
    const std::uint8_t kind = in.Byte();
    if (kind & 0x80) {
      port.QueueStatus(static_cast<std::int8_t>(in.Byte()));
    } else {
      std::size_t length = (kind & 0x7F) * 8u;
      if (kind == 0x7F) length = 256;
      port.QueueIn(2, in.Take(length));
    }
  }
  std::vector<std::uint8_t> small(100);
  switch (op % 7) {
    case 0: {
      CatalogueEntry table[4];
      link.ReadCatalogue(table, 4);
      break;
    }
    case 1:
      link.ReadStoredFile(small.data(), small.size(), "name");
      break;
    case 2: {
      std::vector<std::uint8_t> markers(512);
      link.ReadMarkers("title", markers.data());
      break;
    }
    case 3:
      link.ReadRecordingPart(small.data(), small.size(), "title", 5);
      break;
    case 4:
      link.CRecorderFiles::ReceiveFile("/dev/null", 1, "title");
      break;
    case 5:
      link.ReceiveReservationList("/dev/null");
      break;
    default:
      link.ReadFreeSpace();
      link.CopyFile("a", "b");
      break;
  }
  return 0;
}
