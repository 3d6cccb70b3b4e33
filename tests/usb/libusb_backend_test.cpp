// The libusb backend's translation, over a fake bus layer (this machine has no USB bus), and
// its enumeration over the real libusb with no recorder present.

#include "usbdriver/libusb/libusb_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "usbaccess/lyxusbd.h"
#include "usbdriver/libusb/libusb_bus.h"
#include "usbdriver/usb_driver.h"
#include "usbdriver/usb_driver_testing.h"

namespace {

using usbdriver::BusResult;

// One call as the fake bus layer received it. The initializers below fill the fields by position
// and leave unused ones at zero, so a new field belongs at the end.
struct BusCall {
  std::string m_what;
  std::uint8_t m_endpoint = 0;
  std::uint8_t m_requestType = 0;
  std::uint8_t m_request = 0;
  std::uint16_t m_value = 0;
  std::uint16_t m_index = 0;
  std::uint32_t m_length = 0;
};

// Shared by FakeBus and the sessions it opens, so the calls of all of them stand in one sequence.
// The mutex guards that sequence.
struct BusLog {
  std::mutex m_mutex;
  std::vector<BusCall> m_calls;
  // What bulk and interrupt transfers report. Control requests, cancel, clear-halt and reset
  // succeed whatever it says.
  BusResult m_transferResult = BusResult::kOk;
  void Add(BusCall c) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(c));
  }
};

// Stands for one opened device. It refers to the log inside FakeBus, so the bus must outlive it;
// its destruction is logged as "close", which shows a test when the backend lets the session go.
class FakeSession final : public usbdriver::UsbBusSession {
 public:
  explicit FakeSession(BusLog& log) : m_log(log) {}
  ~FakeSession() override { m_log.Add({"close"}); }
  BusResult ConfigDescriptor(std::vector<std::uint8_t>& bytes) override {
    bytes = {9, 2, 46,   0, 1,    1,    0,    0x80, 50, 9,    4, 0,    0,    4,    0xFF, 0,
             0, 0, 7,    5, 0x81, 3,    0x00, 0x02, 1,  7,    5, 0x02, 2,    0x00, 0x02, 0,
             7, 5, 0x86, 2, 0x00, 0x02, 0,    7,    5,  0x08, 2, 0x00, 0x02, 0};
    return BusResult::kOk;
  }
  BusResult Control(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                    std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                    std::uint32_t& done) override {
    m_log.Add({"control", 0, request_type, request, value, index, length});
    // Bit 7 of the request type marks a read from the device, as in 0x80, 0xA1 and 0xC0. A write
    // skips this block, so its null data pointer is never touched.
    if (request_type & 0x80) {
      // The device descriptor request: value 0x0100 >> 8 is 1. The answer carries vendor 0x1209,
      // low byte first, and product 2, whichever locator the session was opened with.
      if (request == 6 && (value >> 8) == 1 && length >= 12) {
        std::memset(data, 0, length);
        data[0] = 18;
        data[1] = 1;
        data[8] = 0x09;
        data[9] = 0x12;
        data[10] = 2;
      } else {
        std::memset(data, 0x11, length);
      }
      // Request 8, GET_CONFIGURATION, answers with the single byte 1, whatever length was asked
      // for.
      data[0] = request == 8 ? 1 : data[0];
      done = request == 8 ? 1 : length;
    }
    return BusResult::kOk;
  }
  BusResult Bulk(std::uint8_t endpoint, std::uint8_t*, std::uint32_t length,
                 std::uint32_t& done) override {
    m_log.Add({"bulk", endpoint, 0, 0, 0, 0, length});
    // The full length is reported even along with a failure, and the buffer is left alone, so
    // tests can check lengths and endpoints but not data.
    done = length;
    return m_log.m_transferResult;
  }
  BusResult Interrupt(std::uint8_t endpoint, std::uint8_t*, std::uint32_t length,
                      std::uint32_t& done) override {
    m_log.Add({"interrupt", endpoint, 0, 0, 0, 0, length});
    done = length;
    return m_log.m_transferResult;
  }
  BusResult Cancel(std::uint8_t endpoint) override {
    m_log.Add({"cancel", endpoint});
    return BusResult::kOk;
  }
  BusResult ClearHalt(std::uint8_t endpoint) override {
    m_log.Add({"clear-halt", endpoint});
    return BusResult::kOk;
  }
  BusResult Reset() override {
    m_log.Add({"reset"});
    return BusResult::kOk;
  }

 private:
  BusLog& m_log;
};

class FakeBus final : public usbdriver::UsbBus {
 public:
  BusResult List(std::vector<usbdriver::UsbBusDevice>& devices) override {
    // The first device has a vendor the fixture does not configure, so the backend has something
    // to leave out.
    devices = {{"1-2", 0x046D, 0xC52B}, {"1-4.2", 0x1209, 0x0002}, {"2-1", 0x1209, 0x0003}};
    return BusResult::kOk;
  }
  std::unique_ptr<usbdriver::UsbBusSession> Open(const std::string& locator, int interface_number,
                                                 BusResult& result) override {
    // Logged before the result is chosen, so a refused open leaves its trace too.
    m_log.Add({"open " + locator + " if" + std::to_string(interface_number)});
    result = m_openResult;
    if (result != BusResult::kOk) return nullptr;
    return std::make_unique<FakeSession>(m_log);
  }
  BusLog m_log;
  BusResult m_openResult = BusResult::kOk;
};

// Puts the real backend on a fake bus. The fixture and the backend share that bus, so a test can
// change its results and read its log while the driver is using it.
class LibusbBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_bus = std::make_shared<FakeBus>();
    usbdriver::UseBackends(
        {std::make_shared<usbdriver::LibusbBackend>(m_bus, std::vector<std::uint16_t>{0x1209})});
  }
  void TearDown() override {
    usbdriver::UseConfiguredBackends();
    // A handle that a test leaves open fails here, so each test closes its own pipes and devices.
    EXPECT_EQ(usbdriver::OpenHandleCount(), 0u);
  }
  std::vector<BusCall> Calls() {
    std::lock_guard lock(m_bus->m_log.m_mutex);
    // Taking the calls also empties the log, so the next check sees only what happened since.
    return std::exchange(m_bus->m_log.m_calls, {});
  }
  std::shared_ptr<FakeBus> m_bus;
};

TEST_F(LibusbBackendTest, ListsDevicesOfTheConfiguredVendors) {
  std::string path;
  // The index counts the devices left after the vendor filter: 1-4.2 is 0 although it stands
  // second on the bus, 2-1 is 1, and 2 finds nothing.
  ASSERT_TRUE(usbdriver::EnumerateInterface(usbdriver::kRecorderInterfaceClass, 0, path));
  EXPECT_EQ(path, "\\\\?\\libusb#1-4.2#{834a9640-93c9-11d4-82fe-00485464b062}");
  ASSERT_TRUE(usbdriver::EnumerateInterface(usbdriver::kRecorderInterfaceClass, 1, path));
  EXPECT_EQ(path, "\\\\?\\libusb#2-1#{834a9640-93c9-11d4-82fe-00485464b062}");
  EXPECT_FALSE(usbdriver::EnumerateInterface(usbdriver::kRecorderInterfaceClass, 2, path));
}

TEST_F(LibusbBackendTest, RequestsAndPipesReachTheBus) {
  const int device = LyxUsb_Open_PID(2);
  ASSERT_EQ(device, 0);
  auto calls = Calls();
  // A lower bound, because opening may send more requests than the two checked here.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].m_what, "open 1-4.2 if0");  // interface 0 claimed
  EXPECT_EQ(calls[1].m_requestType, 0x80);       // device descriptor
  EXPECT_EQ(calls[1].m_value, 0x0100);
  EXPECT_EQ(calls[1].m_length, 18u);

  std::uint8_t info[4];
  ASSERT_NE(LyxUsb_VendorRequest(device, 1, 0, 0xB1, 0, 0, 4, info), 0);
  ASSERT_NE(LyxUsb_VendorRequest(device, 0, 0, 0xB3, 3, 0, 0, nullptr), 0);
  ASSERT_NE(LyxUsb_ClassRequest(device, 1, 1, 0xFE, 0, 0, 1, info), 0);
  // Zero is the good answer here, while the requests above return nonzero on success.
  EXPECT_EQ(LyxUsb_Check(device), 0);
  calls = Calls();
  ASSERT_EQ(calls.size(), 4u);
  // The type byte joins direction, kind and recipient: 0x80 + 0x40 = 0xC0 for a vendor read, 0x40
  // for a vendor write, and 0x80 + 0x20 + 0x01 = 0xA1 for a class read from an interface.
  EXPECT_EQ(calls[0].m_requestType, 0xC0);
  EXPECT_EQ(calls[0].m_request, 0xB1);
  EXPECT_EQ(calls[0].m_length, 4u);
  EXPECT_EQ(calls[1].m_requestType, 0x40);
  EXPECT_EQ(calls[1].m_value, 3);
  EXPECT_EQ(calls[1].m_length, 0u);
  EXPECT_EQ(calls[2].m_requestType, 0xA1);
  EXPECT_EQ(calls[3].m_request, 8);  // GET_CONFIGURATION

  LyxUsbHandle pipes[4];
  for (int i = 0; i < 4; ++i) {
    pipes[i] = LyxUsb_OpenPipe(device, 0, i);
    ASSERT_NE(pipes[i], LYXUSB_INVALID_HANDLE);
  }
  std::uint8_t buffer[512];
  std::uint32_t done = 0;
  // Pipes 0 to 3 must lead to endpoints 0x81, 0x02, 0x86 and 0x08. The direction of each transfer
  // has to fit its endpoint: those with bit 7 set are read, the others written.
  ASSERT_TRUE(usbdriver::Read(pipes[0], buffer, 8, &done));
  ASSERT_TRUE(usbdriver::Write(pipes[1], buffer, 64, &done));
  ASSERT_TRUE(usbdriver::Read(pipes[2], buffer, 512, &done));
  // 100 bytes do not fill a packet; the length must reach the bus as it is, without padding.
  ASSERT_TRUE(usbdriver::Write(pipes[3], buffer, 100, &done));
  EXPECT_EQ(done, 100u);
  EXPECT_NE(LyxUsb_ResetPipe(pipes[2]), 0);
  EXPECT_NE(LyxUsb_AbortPipe(pipes[0]), 0);
  EXPECT_NE(LyxUsb_ResetDevice(device), 0);
  calls = Calls();
  // Four transfers, a pipe reset, an abort and a device reset make seven, so opening the pipes
  // must not have caused any bus call.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[0].m_what, "interrupt");
  EXPECT_EQ(calls[0].m_endpoint, 0x81);
  EXPECT_EQ(calls[1].m_what, "bulk");
  EXPECT_EQ(calls[1].m_endpoint, 0x02);
  EXPECT_EQ(calls[2].m_endpoint, 0x86);
  EXPECT_EQ(calls[3].m_endpoint, 0x08);
  EXPECT_EQ(calls[3].m_length, 100u);
  EXPECT_EQ(calls[4].m_what, "clear-halt");
  EXPECT_EQ(calls[4].m_endpoint, 0x86);
  EXPECT_EQ(calls[5].m_what, "cancel");
  EXPECT_EQ(calls[5].m_endpoint, 0x81);
  EXPECT_EQ(calls[6].m_what, "reset");

  for (auto p : pipes) usbdriver::Close(p);
  LyxUsb_Close(device);
  calls = Calls();
  // The device and its four pipes share one session: five handles are closed, but the bus sees a
  // single close.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].m_what, "close");  // released when the last handle went
}

TEST_F(LibusbBackendTest, BusFailuresBecomeErrorCodesWithText) {
  struct Case {
    BusResult m_result;
    std::uint32_t m_code;
    const char* m_text;
  };
  const Case cases[] = {
      {BusResult::kStall, EPIPE, "stalled"},
      {BusResult::kCancelled, ECANCELED, "aborted"},
      {BusResult::kTimeout, ETIMEDOUT, "does not answer"},
      {BusResult::kOverflow, EOVERFLOW, "more data"},
      {BusResult::kIo, EIO, "input/output"},
      {BusResult::kNoDevice, ENODEV, "unplugged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_text);
    const int device = LyxUsb_Open_PID(2);
    ASSERT_GE(device, 0);
    const LyxUsbHandle pipe = LyxUsb_OpenPipe(device, 0, 2);
    // Only transfers report this result, so the open in each round still succeeds and the read
    // alone fails.
    m_bus->m_log.m_transferResult = c.m_result;
    std::uint8_t buffer[512];
    std::uint32_t done = 0;
    EXPECT_FALSE(usbdriver::Read(pipe, buffer, sizeof buffer, &done));
    EXPECT_EQ(usbdriver::LastError(), c.m_code);
    const std::string text = usbdriver::ErrorText(usbdriver::LastError());
    // The text has to say where the transfer failed as well as why; pipe 2 is endpoint 0x86.
    EXPECT_NE(text.find("USB device 1-4.2: transfer on endpoint 0x86"), std::string::npos) << text;
    EXPECT_NE(text.find(c.m_text), std::string::npos) << text;
    m_bus->m_log.m_transferResult = BusResult::kOk;
    usbdriver::Close(pipe);
    LyxUsb_Close(device);
  }
}

TEST_F(LibusbBackendTest, UnpluggedDeviceIsOpenedAfresh) {
  const int device = LyxUsb_Open_PID(2);
  ASSERT_EQ(device, 0);
  const LyxUsbHandle pipe = LyxUsb_OpenPipe(device, 0, 2);
  m_bus->m_log.m_transferResult = BusResult::kNoDevice;
  std::uint8_t buffer[8];
  std::uint32_t done = 0;
  EXPECT_FALSE(usbdriver::Read(pipe, buffer, sizeof buffer, &done));
  m_bus->m_log.m_transferResult = BusResult::kOk;
  // Drops the calls made so far, so that the first one checked below belongs to the second open.
  Calls();
  const int again = LyxUsb_Open_PID(2);
  // The old device and its pipe are still open and keep number 0, so the new one gets 1. The bus
  // must see a new open instead of the lost session being used again.
  ASSERT_EQ(again, 1);
  EXPECT_EQ(Calls().at(0).m_what, "open 1-4.2 if0");
  usbdriver::Close(pipe);
  LyxUsb_Close(device);
  LyxUsb_Close(again);
}

TEST_F(LibusbBackendTest, PermissionProblemNamesTheRule) {
  // With this result FakeBus returns no session, so there is nothing to close at the end.
  m_bus->m_openResult = BusResult::kAccess;
  EXPECT_EQ(LyxUsb_Open_PID(2), -1);
  EXPECT_EQ(usbdriver::LastError(), static_cast<std::uint32_t>(EACCES));
  const std::string text = usbdriver::ErrorText(EACCES);
  EXPECT_NE(text.find("1-4.2"), std::string::npos) << text;
  EXPECT_NE(text.find("60-tavictrl.rules"), std::string::npos) << text;
}

TEST(LibusbBusTest, EnumeratesWithoutABus) {
  // Whatever this machine has (usually no USB bus at all), listing neither fails loudly nor
  // finds a recorder that is not there.
  usbdriver::LibusbBus bus;
  std::vector<usbdriver::UsbBusDevice> devices;
  const BusResult result = bus.List(devices);
  // A failed listing must leave the vector empty; a successful one may hold unrelated devices.
  if (result != BusResult::kOk) {
    EXPECT_TRUE(devices.empty());
  }
  auto backend = usbdriver::CreateLibusbBackend({0x1209});
  std::vector<std::string> locators;
  backend->ListDevices(locators);
  for (const auto& d : devices) {
    // A real device of this vendor would rightly be listed, and the check for an empty list would
    // then fail for no fault of the backend.
    if (d.m_vendor == 0x1209) {
      GTEST_SKIP() << "a device of vendor 0x1209 is plugged in";
    }
  }
  EXPECT_TRUE(locators.empty());
  // Opening a locator that was not listed must give null and also leave an error code behind.
  EXPECT_EQ(backend->Open("9-9"), nullptr);
  EXPECT_NE(usbdriver::LastError(), 0u);
}

}  // namespace
