#pragma once
// The thin seam under CUsbTransport: the calls it makes into the USB access library, the pipe
// I/O of the USB driver and the sleeps of the protocol. Every transfer has the driver's deadline
// (the setting "Driver"/"TransferTimeout"): a recorder that does not answer fails it with
// ETIMEDOUT and a text saying so. DefaultUsbPort() goes to the real
// library and driver; tests put a scripted port in its place to check the bytes on each pipe.

#include <cstdint>
#include <string>

class UsbPort {
 public:
  using Handle = std::intptr_t;  // -1 is invalid

  virtual ~UsbPort() = default;

  // LyxUsb_Open_PID: device number or -1.
  virtual int OpenDevice(int product_id) = 0;
  // LyxUsb_Close.
  virtual void CloseDevice(int device) = 0;
  // LyxUsb_OpenPipe: pipe handle or -1.
  virtual Handle OpenPipe(int device, int interface_number, int pipe) = 0;
  // The ordinary handle close of a pipe handle.
  virtual bool ClosePipe(Handle pipe) = 0;
  // LyxUsb_VendorRequest to the device (recipient 0, index 0); true on success.
  virtual bool VendorRequest(int device, bool device_to_host, int request, int value, int length,
                             void* buffer) = 0;
  // LyxUsb_ResetPipe; true on success.
  virtual bool ResetPipe(Handle pipe) = 0;
  // LyxUsb_AbortPipe: the transfer waiting on the pipe (on another thread) fails soon after;
  // does not wait for it. true on success.
  virtual bool AbortPipe(Handle pipe) = 0;
  // One synchronous pipe transfer; true on success with the byte count in `done`.
  virtual bool Read(Handle pipe, void* buffer, std::uint32_t length, std::uint32_t* done) = 0;
  virtual bool Write(Handle pipe, const void* buffer, std::uint32_t length,
                     std::uint32_t* done) = 0;
  // The calling thread's last error of the calls above, and the system's message for a code.
  virtual std::uint32_t LastError() = 0;
  virtual std::string ErrorText(std::uint32_t code) = 0;
  // Sleeps the calling thread.
  virtual void Sleep(int milliseconds) = 0;
};

// The port over lyxusbd and the USB driver; shared by every link object.
UsbPort& DefaultUsbPort();
