/*
 * Carries out the link's USB calls on real hardware by splitting them between two interfaces:
 * LyxUsb functions open devices and pipes, send vendor requests, and reset or abort pipes, while
 * usbdriver closes, reads and writes those pipes. The class keeps no state, so device numbers and
 * handles stay with the caller. null_usb_port.cpp defines DefaultUsbPort too, so a program links
 * one or the other.
 */
#include <chrono>
#include <thread>

#include "lyxusbd.h"
#include "usb_driver.h"
#include "usb_port.h"

namespace {

class LyxUsbPort final : public UsbPort {
 public:
  int OpenDevice(int product_id) override { return LyxUsb_Open_PID(product_id); }
  void CloseDevice(int device) override { LyxUsb_Close(device); }
  // The handle returned here later goes to usbdriver as well as LyxUsb, so both must accept the
  // same kind.
  Handle OpenPipe(int device, int interface_number, int pipe) override {
    return LyxUsb_OpenPipe(device, interface_number, pipe);
  }
  bool ClosePipe(Handle pipe) override { return usbdriver::Close(pipe); }
  bool VendorRequest(int device, bool device_to_host, int request, int value, int length,
                     void* buffer) override {
    // Callers cannot set the two literal zeros; a non-zero result counts as success.
    return LyxUsb_VendorRequest(device, device_to_host ? 1 : 0, 0, request, value, 0, length,
                                buffer) != 0;
  }
  bool ResetPipe(Handle pipe) override { return LyxUsb_ResetPipe(pipe) != 0; }
  bool AbortPipe(Handle pipe) override { return LyxUsb_AbortPipe(pipe) != 0; }
  bool Read(Handle pipe, void* buffer, std::uint32_t length, std::uint32_t* done) override {
    return usbdriver::Read(pipe, buffer, length, done);
  }
  bool Write(Handle pipe, const void* buffer, std::uint32_t length, std::uint32_t* done) override {
    return usbdriver::Write(pipe, buffer, length, done);
  }
  std::uint32_t LastError() override { return usbdriver::LastError(); }
  std::string ErrorText(std::uint32_t code) override { return usbdriver::ErrorText(code); }
  void Sleep(int milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

}  // namespace

UsbPort& DefaultUsbPort() {
  // Built on the first call, even when threads race to it, and shared by every caller.
  static LyxUsbPort port;
  return port;
}
