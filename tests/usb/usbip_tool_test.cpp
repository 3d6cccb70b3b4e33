// Debian's usbip tool, a real USB/IP peer, lists the device that our server exports.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "simulator/usbip/usbip_server.h"
#include "test_files.h"
#include "tests/usb/loop_device.h"

namespace {

std::string FindUsbip() {
  for (const char* path : {"/usr/sbin/usbip", "/usr/bin/usbip", "/sbin/usbip"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

TEST(UsbipToolTest, ListsTheExportedDevice) {
  const std::string tool = FindUsbip();
  if (tool.empty()) GTEST_SKIP() << "the usbip tool is not installed";
  usbtest::LoopDevice device;
  sim::UsbIpServer server;
  server.AddDevice(&device);
  ASSERT_TRUE(server.Start("127.0.0.1", 0));
  // The port is a number we chose, so the command line holds nothing from outside.
  const std::string command =
      tool + " --tcp-port " + std::to_string(server.Port()) + " list -r 127.0.0.1 2>&1";
  int status = -1;
  const std::string output = RunCommand(command, &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("1-1:"), std::string::npos) << output;
  EXPECT_NE(output.find("(1209:0002)"), std::string::npos) << output;
  EXPECT_NE(output.find("(ff/00/00)"), std::string::npos) << output;
}

}  // namespace
