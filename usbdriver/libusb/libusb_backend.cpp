#include "usbdriver/libusb/libusb_backend.h"

namespace usbdriver {
namespace {

class LibusbBackend final : public UsbBackend {
 public:
  const char* Name() const override { return "libusb"; }
  void ListDevices(std::vector<std::string>&) override {}
  std::shared_ptr<UsbDevice> Open(const std::string&) override { return nullptr; }
};

}  // namespace

std::shared_ptr<UsbBackend> CreateLibusbBackend(const std::vector<std::uint16_t>&) {
  return std::make_shared<LibusbBackend>();
}

}  // namespace usbdriver
