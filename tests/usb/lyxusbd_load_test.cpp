// The USB access library as the controller loads it: by its exported names, with its device
// table set up at load and every entry still in use closed at unload.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "usbdriver/fake_backend.h"
#include "usbdriver/usb_driver.h"
#include "usbdriver/usb_driver_testing.h"

namespace {

const char* const kExports[] = {
    "LyxUsb_Open_PID",
    "LyxUsb_Open",
    "LyxUsb_Close",
    "LyxUsb_OpenPipe",
    "LyxUsb_ClassRequest",
    "LyxUsb_VendorRequest",
    "LyxUsb_Check",
    "LyxUsb_ResetPipe",
    "LyxUsb_ResetDevice",
    "LyxUsb_GetDeviceDescriptor",
    "LyxUsb_GetConfigDescriptor",
    "LyxUsb_GetStatusEndpoint",
    "LyxUsb_AbortPipe",
};

TEST(LyxUsbLoadTest, ExportsByNameAndClosesOpenDevicesAtUnload) {
  auto backend = std::make_shared<usbdriver::FakeUsbBackend>();
  backend->Add("r", std::make_shared<usbdriver::FakeUsbDevice>(0x1209, 2));
  usbdriver::UseBackends({backend});

  void* library = ::dlopen(LYXUSBD_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  for (const char* name : kExports) EXPECT_NE(::dlsym(library, name), nullptr) << name;
  using OpenPid = int (*)(int);
  using Check = int (*)(int);
  auto open_pid = reinterpret_cast<OpenPid>(::dlsym(library, "LyxUsb_Open_PID"));
  auto check = reinterpret_cast<Check>(::dlsym(library, "LyxUsb_Check"));
  ASSERT_NE(open_pid, nullptr);
  for (int d = 0; d < 16; ++d) EXPECT_EQ(check(d), 1);  // every entry free after the load
  EXPECT_EQ(open_pid(2), 0);
  EXPECT_EQ(open_pid(2), 1);
  EXPECT_EQ(usbdriver::OpenHandleCount(), 2u);
  ASSERT_EQ(::dlclose(library), 0);
  EXPECT_EQ(usbdriver::OpenHandleCount(), 0u);
  usbdriver::UseConfiguredBackends();
}

}  // namespace
