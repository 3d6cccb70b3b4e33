// The default port of a build without the USB access library and driver: every device and pipe
// call fails with ENODEV, so the link reports "no recorder" instead of failing to link.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "usb_port.h"

namespace {

class NullUsbPort final : public UsbPort {
 public:
  int OpenDevice(int) override { return -1; }
  void CloseDevice(int) override {}
  Handle OpenPipe(int, int, int) override { return -1; }
  bool ClosePipe(Handle) override { return false; }
  bool VendorRequest(int, bool, int, int, int, void*) override { return false; }
  bool ResetPipe(Handle) override { return false; }
  bool Read(Handle, void*, std::uint32_t, std::uint32_t* done) override {
    if (done != nullptr) *done = 0;
    return false;
  }
  bool Write(Handle, const void*, std::uint32_t, std::uint32_t* done) override {
    if (done != nullptr) *done = 0;
    return false;
  }
  std::uint32_t LastError() override { return ENODEV; }
  std::string ErrorText(std::uint32_t code) override {
    return std::strerror(static_cast<int>(code));
  }
  void Sleep(int milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

}  // namespace

UsbPort& DefaultUsbPort() {
  static NullUsbPort port;
  return port;
}
