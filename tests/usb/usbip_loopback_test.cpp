// The whole path from LyxUsb_Open_PID to pipe reads and writes over a real USB/IP connection
// on loopback, against the in-process USB/IP server and a small test device.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "byte_order.h"
#include "simulator/usbip/usbip_server.h"
#include "tests/usb/loop_device.h"
#include "usb_target.h"
#include "usbaccess/lyxusbd.h"
#include "usbdriver/usb_driver.h"
#include "usbdriver/usb_driver_testing.h"
#include "usbdriver/usbip/usbip_backend.h"

namespace {

using namespace std::chrono_literals;

// How long a test waits for something that should happen at once: generous, so that a loaded
// machine does not fail it, and far below the keep-alive that would end a hung connection.
constexpr auto kDeadline = 10s;
constexpr int kDeadlineMs = 10000;

class UsbIpLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_server.AddDevice(&m_device);
    ASSERT_TRUE(m_server.Start("127.0.0.1", 0)) << m_server.LastError();
    m_address = "127.0.0.1:" + std::to_string(m_server.Port());
    usbdriver::UseBackends(
        {std::make_shared<usbdriver::UsbIpBackend>(std::vector<std::string>{m_address})});
  }
  void TearDown() override {
    for (auto& p : m_pipes) {
      if (p != LYXUSB_INVALID_HANDLE) usbdriver::Close(p);
    }
    if (m_number >= 0) LyxUsb_Close(m_number);
    m_server.Stop();
    usbdriver::UseConfiguredBackends();
    EXPECT_EQ(usbdriver::OpenHandleCount(), 0u);
  }

  // Connects as the link does: product id 2, four pipes, device information.
  void Connect() {
    m_number = LyxUsb_Open_PID(2);
    ASSERT_GE(m_number, 0) << usbdriver::ErrorText(usbdriver::LastError());
    for (int i = 0; i < 4; ++i) {
      m_pipes[i] = LyxUsb_OpenPipe(m_number, 0, i);
      ASSERT_NE(m_pipes[i], LYXUSB_INVALID_HANDLE)
          << i << ": " << usbdriver::ErrorText(usbdriver::LastError());
    }
  }

  usbtest::LoopDevice m_device;
  sim::UsbIpServer m_server;
  std::string m_address;
  int m_number = -1;
  LyxUsbHandle m_pipes[4] = {LYXUSB_INVALID_HANDLE, LYXUSB_INVALID_HANDLE, LYXUSB_INVALID_HANDLE,
                             LYXUSB_INVALID_HANDLE};
};

TEST_F(UsbIpLoopbackTest, EnumeratesTheExportedDevice) {
  std::string path;
  ASSERT_TRUE(usbdriver::EnumerateInterface(usbdriver::kRecorderInterfaceClass, 0, path));
  EXPECT_EQ(path, "\\\\?\\usbip#" + m_address + "#1-1#{834a9640-93c9-11d4-82fe-00485464b062}");
  EXPECT_FALSE(usbdriver::EnumerateInterface(usbdriver::kRecorderInterfaceClass, 1, path));
  EXPECT_FALSE(usbdriver::EnumerateInterface("{00000000-0000-0000-0000-000000000000}", 0, path));
}

TEST_F(UsbIpLoopbackTest, OpensFourPipesAndReadsDeviceInformation) {
  Connect();
  std::uint8_t info[4] = {};
  ASSERT_NE(LyxUsb_VendorRequest(m_number, 1, 0, 0xB1, 0, 0, 4, info), 0);
  EXPECT_EQ(info[0] & 1, 1);
  EXPECT_EQ(LyxUsb_Check(m_number), 0);
  EXPECT_EQ(LyxUsb_OpenPipe(m_number, 0, 4), LYXUSB_INVALID_HANDLE);
  std::uint8_t descriptor[18] = {};
  ASSERT_EQ(LyxUsb_GetDeviceDescriptor(m_number, descriptor), 1);
  EXPECT_EQ(LoadLe16(descriptor + 8), 0x1209);
  // An unsupported request stalls.
  EXPECT_EQ(LyxUsb_VendorRequest(m_number, 1, 0, 0xEE, 0, 0, 4, info), 0);
  EXPECT_EQ(usbdriver::LastError(), static_cast<std::uint32_t>(EPIPE));
  // The reset of a pipe is CLEAR_FEATURE(ENDPOINT_HALT) on its endpoint.
  EXPECT_NE(LyxUsb_ResetPipe(m_pipes[2]), 0);
  const auto setup = m_device.Setups().back();
  EXPECT_EQ(setup.m_requestType, 0x02);
  EXPECT_EQ(setup.m_request, 0x01);
  EXPECT_EQ(setup.m_index, 0x83);
  EXPECT_NE(LyxUsb_ResetDevice(m_number), 0);
  EXPECT_EQ(m_device.Resets(), 1);
}

TEST_F(UsbIpLoopbackTest, FullSpeedDeviceReportsItself) {
  m_server.Stop();
  usbtest::LoopDevice slow(sim::UsbSpeed::kFull);
  sim::UsbIpServer server;
  server.AddDevice(&slow);
  ASSERT_TRUE(server.Start("127.0.0.1", 0));
  UseUsbIpServer(server.Port());
  const int device = LyxUsb_Open_PID(2);
  ASSERT_GE(device, 0);
  std::uint8_t info[4] = {0xFF};
  ASSERT_NE(LyxUsb_VendorRequest(device, 1, 0, 0xB1, 0, 0, 4, info), 0);
  EXPECT_EQ(info[0] & 1, 0);
  LyxUsb_Close(device);
}

TEST_F(UsbIpLoopbackTest, StatusReadBlocksWhileCommandIsWritten) {
  Connect();
  // The status read waits on its own thread; the command write on this one answers it.
  auto status = std::async(std::launch::async, [&] {
    std::uint8_t buffer[8] = {};
    std::uint32_t done = 0;
    const bool ok = usbdriver::Read(m_pipes[0], buffer, sizeof buffer, &done);
    return std::make_pair(ok, std::vector<std::uint8_t>(buffer, buffer + done));
  });
  ASSERT_TRUE(m_device.WaitForPendingIn(1, kDeadlineMs));
  std::uint8_t command[64];
  for (int i = 0; i < 64; ++i) command[i] = static_cast<std::uint8_t>(i + 1);
  std::uint32_t written = 0;
  ASSERT_TRUE(usbdriver::Write(m_pipes[1], command, sizeof command, &written));
  EXPECT_EQ(written, 64u);
  ASSERT_EQ(status.wait_for(kDeadline), std::future_status::ready);
  const auto [ok, bytes] = status.get();
  ASSERT_TRUE(ok);
  EXPECT_EQ(bytes, std::vector<std::uint8_t>({1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(m_device.Commands().size(), 1u);
  EXPECT_EQ(m_device.Commands()[0], std::vector<std::uint8_t>(command, command + 64));
}

TEST_F(UsbIpLoopbackTest, BulkDataLoopsBack) {
  Connect();
  std::vector<std::uint8_t> out(96256);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 13);
  std::uint32_t done = 0;
  ASSERT_TRUE(
      usbdriver::Write(m_pipes[3], out.data(), static_cast<std::uint32_t>(out.size()), &done));
  EXPECT_EQ(done, out.size());
  std::vector<std::uint8_t> in(96256 + 512);
  ASSERT_TRUE(usbdriver::Read(m_pipes[2], in.data(), static_cast<std::uint32_t>(in.size()), &done));
  ASSERT_EQ(done, out.size());
  in.resize(done);
  EXPECT_EQ(in, out);
  // A read on an OUT pipe and a write on an IN pipe are refused.
  EXPECT_FALSE(usbdriver::Read(m_pipes[3], in.data(), 8, &done));
  EXPECT_FALSE(usbdriver::Write(m_pipes[2], in.data(), 8, &done));
}

TEST_F(UsbIpLoopbackTest, AbortUnblocksPendingRead) {
  Connect();
  auto read = std::async(std::launch::async, [&] {
    std::uint8_t buffer[512];
    std::uint32_t done = 0;
    const bool ok = usbdriver::Read(m_pipes[2], buffer, sizeof buffer, &done);
    return std::make_pair(ok, usbdriver::LastError());
  });
  ASSERT_TRUE(m_device.WaitForPendingIn(3, kDeadlineMs));
  ASSERT_NE(LyxUsb_AbortPipe(m_pipes[2]), 0);
  ASSERT_EQ(read.wait_for(kDeadline), std::future_status::ready);
  const auto [ok, error] = read.get();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, static_cast<std::uint32_t>(ECANCELED));
  // The pipe and the connection keep working.
  m_device.Queue(3, {1, 2, 3});
  std::uint8_t buffer[512];
  std::uint32_t done = 0;
  ASSERT_TRUE(usbdriver::Read(m_pipes[2], buffer, sizeof buffer, &done));
  EXPECT_EQ(done, 3u);
  EXPECT_NE(LyxUsb_AbortPipe(m_pipes[2]), 0);  // nothing pending: nothing to do
}

TEST_F(UsbIpLoopbackTest, AReadNothingAnswersEndsAtItsDeadlineAndTheConnectionStays) {
  // A short transfer deadline: the device has nothing to send, and says so by not answering.
  usbdriver::UseBackends({std::make_shared<usbdriver::UsbIpBackend>(
      std::vector<std::string>{m_address}, std::chrono::milliseconds(300))});
  Connect();
  std::uint8_t buffer[512];
  std::uint32_t done = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(usbdriver::Read(m_pipes[2], buffer, sizeof buffer, &done));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(usbdriver::LastError(), static_cast<std::uint32_t>(ETIMEDOUT));
  const std::string text = usbdriver::ErrorText(ETIMEDOUT);
  EXPECT_NE(text.find("the recorder does not answer"), std::string::npos) << text;
  EXPECT_NE(text.find("0x83"), std::string::npos) << text;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, kDeadline);
  // The server cancelled it on the unlink: the pipe and the connection keep working.
  m_device.Queue(3, {4, 5, 6});
  ASSERT_TRUE(usbdriver::Read(m_pipes[2], buffer, sizeof buffer, &done))
      << usbdriver::ErrorText(usbdriver::LastError());
  EXPECT_EQ(done, 3u);
}

TEST_F(UsbIpLoopbackTest, ServerGoingAwayFailsPendingReadAndLaterOpen) {
  Connect();
  auto read = std::async(std::launch::async, [&] {
    std::uint8_t buffer[8];
    std::uint32_t done = 0;
    const bool ok = usbdriver::Read(m_pipes[0], buffer, sizeof buffer, &done);
    const std::uint32_t error = usbdriver::LastError();
    return std::make_tuple(ok, error, usbdriver::ErrorText(error));
  });
  ASSERT_TRUE(m_device.WaitForPendingIn(1, kDeadlineMs));
  const auto stopped = std::chrono::steady_clock::now();
  m_server.Stop();
  ASSERT_EQ(read.wait_for(kDeadline), std::future_status::ready);
  // At once, not by a time-out: the client's shortest one is 2.5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
  const auto [ok, error, text] = read.get();
  EXPECT_FALSE(ok);
  EXPECT_NE(error, 0u);
  EXPECT_NE(text.find("USB/IP connection to " + m_address + " lost"), std::string::npos) << text;
  // Every later call on the same device fails at once with the same reason.
  std::uint8_t command[64] = {};
  std::uint32_t done = 0;
  EXPECT_FALSE(usbdriver::Write(m_pipes[1], command, sizeof command, &done));
  EXPECT_EQ(usbdriver::ErrorText(usbdriver::LastError()), text);
  EXPECT_EQ(LyxUsb_Check(m_number), 2);
  // A new open finds no server.
  EXPECT_EQ(LyxUsb_Open_PID(2), -1);
  EXPECT_EQ(LyxUsb_OpenPipe(m_number, 0, 0), LYXUSB_INVALID_HANDLE);
  EXPECT_EQ(usbdriver::LastError(), static_cast<std::uint32_t>(ECONNREFUSED));
}

TEST_F(UsbIpLoopbackTest, DeviceDroppingTheConnectionFailsTheRead) {
  Connect();
  m_device.DisconnectOnIn(3);
  std::uint8_t buffer[512];
  std::uint32_t done = 0;
  EXPECT_FALSE(usbdriver::Read(m_pipes[2], buffer, sizeof buffer, &done));
  EXPECT_EQ(usbdriver::LastError(), static_cast<std::uint32_t>(ECONNRESET));
  // Once every handle on the lost device is closed, the device can be opened again.
  for (auto& p : m_pipes) {
    usbdriver::Close(p);
    p = LYXUSB_INVALID_HANDLE;
  }
  LyxUsb_Close(m_number);
  m_number = -1;
  Connect();
  std::uint8_t info[4] = {};
  EXPECT_NE(LyxUsb_VendorRequest(m_number, 1, 0, 0xB1, 0, 0, 4, info), 0);
}

TEST_F(UsbIpLoopbackTest, ConnectionDroppedWhileIdleIsNoticedAtTheNextOpen) {
  Connect();
  // Nothing is outstanding, so no caller is reading the device's socket when it ends.
  m_server.DropConnections();
  // A fresh open notices the end and imports the device again (retried while the server
  // releases the device of the old connection).
  std::uint8_t info[4] = {};
  const auto until = std::chrono::steady_clock::now() + 2s;
  int rc = -1;
  while ((rc = LyxUsb_VendorRequest(m_number, 1, 0, 0xB1, 0, 0, 4, info)) != 0 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(rc, 0);
  // The handles on the old connection stay failed.
  std::uint8_t buffer[512];
  std::uint32_t done = 0;
  EXPECT_FALSE(usbdriver::Read(m_pipes[2], buffer, sizeof buffer, &done));
}

TEST_F(UsbIpLoopbackTest, DroppedConnectionCanBeOpenedAgain) {
  Connect();
  auto read = std::async(std::launch::async, [&] {
    std::uint8_t buffer[512];
    std::uint32_t done = 0;
    return usbdriver::Read(m_pipes[2], buffer, sizeof buffer, &done);
  });
  ASSERT_TRUE(m_device.WaitForPendingIn(3, kDeadlineMs));
  m_server.DropConnections();  // the cable pulled; the server stays
  ASSERT_EQ(read.wait_for(kDeadline), std::future_status::ready);
  EXPECT_FALSE(read.get());
  // The old handles stay failed; a fresh open gets a working device.
  std::uint8_t info[4] = {};
  EXPECT_EQ(LyxUsb_VendorRequest(m_number, 1, 0, 0xB1, 0, 0, 4, info), 0);
  for (auto& p : m_pipes) {
    usbdriver::Close(p);
    p = LYXUSB_INVALID_HANDLE;
  }
  LyxUsb_Close(m_number);
  m_number = -1;
  Connect();
  EXPECT_NE(LyxUsb_VendorRequest(m_number, 1, 0, 0xB1, 0, 0, 4, info), 0);
  EXPECT_EQ(m_device.Attaches(), 2);
}

TEST_F(UsbIpLoopbackTest, SecondImportIsRefusedAsBusy) {
  Connect();
  const auto device =
      usbdriver::UsbIpBackend(std::vector<std::string>{m_address}).Open(m_address + "#1-1");
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(usbdriver::LastError(), static_cast<std::uint32_t>(EBUSY));
  EXPECT_NE(usbdriver::ErrorText(EBUSY).find("device busy"), std::string::npos);
}

TEST_F(UsbIpLoopbackTest, ManyThreadsShareOneConnection) {
  Connect();
  constexpr int kRounds = 200;
  std::thread reader([&] {
    for (int i = 0; i < kRounds; ++i) {
      std::uint8_t buffer[8];
      std::uint32_t done = 0;
      ASSERT_TRUE(usbdriver::Read(m_pipes[0], buffer, sizeof buffer, &done));
      ASSERT_EQ(done, 8u);
      ASSERT_EQ(buffer[0], static_cast<std::uint8_t>(i));
    }
  });
  std::thread bulk([&] {
    std::vector<std::uint8_t> data(4096);
    for (int i = 0; i < kRounds; ++i) {
      std::uint32_t done = 0;
      data[0] = static_cast<std::uint8_t>(i);
      ASSERT_TRUE(usbdriver::Write(m_pipes[3], data.data(), 4096, &done));
      ASSERT_TRUE(usbdriver::Read(m_pipes[2], data.data(), 4096, &done));
      ASSERT_EQ(data[0], static_cast<std::uint8_t>(i));
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    std::uint8_t command[64] = {static_cast<std::uint8_t>(i)};
    std::uint32_t done = 0;
    ASSERT_TRUE(usbdriver::Write(m_pipes[1], command, sizeof command, &done));
  }
  reader.join();
  bulk.join();
}

}  // namespace
