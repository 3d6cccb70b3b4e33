/*
 * Checks a raw configuration descriptor and walks the descriptors packed behind its header,
 * collecting endpoints per interface. ConfigTotalLength validates the header and supplies the
 * bound for the walk in ParseConfigDescriptor. An error ends the walk, and interfaces found before
 * it stay in the output.
 */
#include "usbdriver/config_descriptor.h"

#include "byte_order.h"

namespace usbdriver {
namespace {

constexpr std::uint8_t kTypeConfig = 2;
constexpr std::uint8_t kTypeInterface = 4;
constexpr std::uint8_t kTypeEndpoint = 5;

}  // namespace

std::uint16_t ConfigTotalLength(const std::uint8_t* data, std::size_t length) {
  if (length < kConfigHeaderSize || data[0] < kConfigHeaderSize || data[1] != kTypeConfig) return 0;
  return LoadLe16(data + 2);
}

bool ParseConfigDescriptor(const std::uint8_t* data, std::size_t length,
                           std::vector<InterfaceEndpoints>& interfaces, std::string& error) {
  interfaces.clear();
  const std::uint16_t total = ConfigTotalLength(data, length);
  // Catches both a rejected header, reported as 0, and a total too small to cover the header
  // itself.
  if (total < kConfigHeaderSize) {
    error = "not a configuration descriptor";
    return false;
  }
  if (total > length) {
    error = "configuration descriptor shorter than its total length";
    return false;
  }
  InterfaceEndpoints* current = nullptr;  // the alternate setting 0 being read, if any
  std::size_t offset = 0;
  while (offset < total) {
    if (total - offset < 2) {
      error = "truncated descriptor at offset " + std::to_string(offset);
      return false;
    }
    const std::uint8_t size = data[offset];
    const std::uint8_t type = data[offset + 1];
    // A size of 0 would leave the offset where it is and loop forever; a size beyond the remainder
    // would read past the total.
    if (size < 2 || size > total - offset) {
      error = "descriptor length " + std::to_string(size) + " at offset " + std::to_string(offset) +
              " out of range";
      return false;
    }
    const std::uint8_t* d = data + offset;
    if (type == kTypeInterface) {
      if (size < 9) {
        error = "short interface descriptor";
        return false;
      }
      // Endpoints that follow another alternate setting, or a repeated interface number, are
      // skipped until the next accepted interface.
      current = nullptr;
      if (d[3] == 0) {
        bool seen = false;
        for (const auto& i : interfaces) seen = seen || i.m_number == d[2];
        if (!seen) {
          interfaces.push_back(InterfaceEndpoints{d[2], {}});
          // The pointer stays valid while in use, since it is reset before the vector can grow
          // again.
          current = &interfaces.back();
        }
      }
    } else if (type == kTypeEndpoint) {
      if (size < 7) {
        error = "short endpoint descriptor";
        return false;
      }
      if (current != nullptr) {
        Endpoint e;
        e.m_address = d[2];
        e.m_type = static_cast<EndpointType>(d[3] & 0x03);
        // Keeps the low 11 bits, the packet size proper: 0x1400 gives 1024.
        e.m_maxPacket = LoadLe16(d + 4) & 0x07FF;
        e.m_interval = d[6];
        current->m_endpoints.push_back(e);
      }
    }
    offset += size;
  }
  return true;
}

}  // namespace usbdriver
