#pragma once
// The user-space USB driver: the stand-in for the operating system's driver of the recorder and
// its device-setup interface. It enumerates device-interface paths, opens a device path or a
// pipe path ("<device path>\if000pipe002") to a handle, answers the I/O control codes of the USB
// access library and moves pipe data with synchronous reads and writes.
//
// This is a shared library so that the USB access library and the controller see the same
// handles. Every call may be made from any thread; calls on different handles run in parallel,
// and a read blocked on one pipe never holds up a write on another.
// A failed call returns false or -1 and sets this thread's last error (LastError).

#include <cstdint>
#include <string>

namespace usbdriver {

using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

// The device interface class of the recorder.
inline constexpr const char* kRecorderInterfaceClass = "{834A9640-93C9-11D4-82FE-00485464B062}";

// I/O control codes answered on a device or pipe handle.
inline constexpr std::uint32_t kIoctlResetDevice = 0x220004;
inline constexpr std::uint32_t kIoctlResetPipe = 0x220008;
inline constexpr std::uint32_t kIoctlControlIn = 0x22000C;
inline constexpr std::uint32_t kIoctlControlOut = 0x220010;
inline constexpr std::uint32_t kIoctlGetDescriptor = 0x220014;
inline constexpr std::uint32_t kIoctlCheck = 0x220018;
inline constexpr std::uint32_t kIoctlGetStatus = 0x22001C;
inline constexpr std::uint32_t kIoctlAbortPipe = 0x220020;

// Path of the present interface number `index` of `interface_class`; false when there is none.
// The devices are listed afresh on every call, from every backend in order (USB/IP servers,
// then libusb). Paths look like
//   \\?\usbip#127.0.0.1:3240#1-1#{834a9640-93c9-11d4-82fe-00485464b062}
bool EnumerateInterface(const char* interface_class, int index, std::string& path);

// Opens a device path or a pipe path; kInvalidHandle on failure. Handles are small positive
// integers. Pipe n of interface i is the n-th endpoint of that interface in descriptor order.
Handle Open(const char* path);

// Issues one I/O control request synchronously. `returned` (may be null) gets the output count.
bool IoControl(Handle handle, std::uint32_t code, const void* in, std::uint32_t in_length,
               void* out, std::uint32_t out_length, std::uint32_t* returned);

// Synchronous pipe transfers: one bulk or interrupt transfer on the pipe's endpoint.
bool Read(Handle pipe, void* buffer, std::uint32_t length, std::uint32_t* done);
bool Write(Handle pipe, const void* buffer, std::uint32_t length, std::uint32_t* done);

// Closes a device or pipe handle; false when it was not open. A device stays open while any
// handle on it (device or pipe) is open.
bool Close(Handle handle);

// Error code of this thread's last failed call (0 when none), its message, and a setter for
// layers that report their own failures the same way.
std::uint32_t LastError();
void SetLastError(std::uint32_t code);
std::string ErrorText(std::uint32_t code);
// Sets this thread's last error together with the text ErrorText gives for it (a layer that
// saved an earlier failure restores it this way).
void SetLastErrorText(std::uint32_t code, const std::string& text);

// Error codes are errno values (ECONNRESET, EPIPE for a stall, ECANCELED for an aborted
// transfer, ETIMEDOUT for one the recorder does not answer within the setting
// "Driver"/"TransferTimeout", ENODEV, EPROTO, EBADF for a handle that is not open, ...);
// ErrorText gives the failure's own description while the code is this thread's last error,
// e.g. "USB/IP connection to 127.0.0.1:3240 lost: Connection reset by peer", else the standard
// message of the code.

}  // namespace usbdriver
