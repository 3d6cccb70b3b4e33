// The USB access library over the fake backend: what reaches the driver, byte for byte.

#include "usbaccess/lyxusbd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "byte_order.h"
#include "usbdriver/fake_backend.h"
#include "usbdriver/usb_driver.h"
#include "usbdriver/usb_driver_testing.h"

namespace {

using usbdriver::FakeUsbBackend;
using usbdriver::FakeUsbDevice;

// Expected device paths are built as the fake prefix, the name given to Add, then this suffix.
const std::string kGuid = "#{834a9640-93c9-11d4-82fe-00485464b062}";

// One I/O control request as the driver received it. The input is copied, so it can be checked
// after the caller's buffer is gone.
struct IoRecord {
  usbdriver::Handle m_handle;
  std::uint32_t m_code;
  std::vector<std::uint8_t> m_in;
  std::uint32_t m_outLength;
};

// Logs opens and I/O controls in call order. Opens are logged even when they fail, which the test
// of a pipe number out of range relies on.
class Recorder final : public usbdriver::DriverObserver {
 public:
  void OnOpen(const std::string& path) override { m_opens.push_back(path); }
  void OnIoControl(usbdriver::Handle handle, std::uint32_t code, const void* in,
                   std::uint32_t in_length, std::uint32_t out_length) override {
    // Some requests carry no input; a null pointer becomes an empty vector instead of a pointer
    // range.
    const auto* p = static_cast<const std::uint8_t*>(in);
    m_ios.push_back({handle, code,
                     p ? std::vector<std::uint8_t>(p, p + in_length) : std::vector<std::uint8_t>(),
                     out_length});
  }
  std::vector<std::string> m_opens;
  std::vector<IoRecord> m_ios;
};

// Puts two devices with the same vendor behind the library, product 1 as "a" and product 2 as "b".
// The order matters: a search for product 2 has to open and reject "a" first.
class LyxUsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_backend = std::make_shared<FakeUsbBackend>();
    m_other = std::make_shared<FakeUsbDevice>(0x1209, 1);
    m_recorder = std::make_shared<FakeUsbDevice>(0x1209, 2);
    m_backend->Add("a", m_other);
    m_backend->Add("b", m_recorder);
    usbdriver::UseBackends({m_backend});
    usbdriver::SetObserver(&m_trace);
  }
  void TearDown() override {
    // The device table outlives a single test, so all 16 entries are freed here; closing a free
    // one is harmless. Pipe handles are not in the table, so a test that leaves one open fails the
    // handle count below.
    for (int d = 0; d < 16; ++d) LyxUsb_Close(d);
    // The observer is a member of the fixture and must be unhooked before the fixture is
    // destroyed.
    usbdriver::SetObserver(nullptr);
    usbdriver::UseConfiguredBackends();
    EXPECT_EQ(usbdriver::OpenHandleCount(), 0u);
  }

  // The I/O control requests issued since the last call.
  std::vector<IoRecord> TakeIos() {
    auto ios = std::move(m_trace.m_ios);
    // A moved-from vector has no guaranteed content; clearing it makes the next batch start empty.
    m_trace.m_ios.clear();
    return ios;
  }

  std::shared_ptr<FakeUsbBackend> m_backend;
  std::shared_ptr<FakeUsbDevice> m_other;
  std::shared_ptr<FakeUsbDevice> m_recorder;
  Recorder m_trace;
};

TEST_F(LyxUsbTest, ProductIdZeroOpensFirstDeviceAndTwoSkipsOthers) {
  // Product id 0 accepts whatever device comes first, yet the descriptor is still read once.
  const int any = LyxUsb_Open_PID(0);
  ASSERT_EQ(any, 0);
  EXPECT_EQ(m_backend->Opens(), std::vector<std::string>({"a"}));
  // The descriptor read: type 1, index 0, language 0, into 18 bytes.
  auto ios = TakeIos();
  ASSERT_EQ(ios.size(), 1u);
  EXPECT_EQ(ios[0].m_code, 0x220014u);
  EXPECT_EQ(ios[0].m_in, std::vector<std::uint8_t>({1, 0, 0, 0}));
  EXPECT_EQ(ios[0].m_outLength, 18u);

  const int recorder = LyxUsb_Open_PID(2);
  ASSERT_EQ(recorder, 1);
  const std::string a = "\\\\?\\fake#a" + kGuid;
  const std::string b = "\\\\?\\fake#b" + kGuid;
  // The first "a" is from the open with id 0. The search for product 2 then opens "a" again, finds
  // product 1 at descriptor offset 10, and goes on to "b".
  EXPECT_EQ(m_trace.m_opens, std::vector<std::string>({a, a, b}));
  std::uint8_t descriptor[18] = {};
  ASSERT_EQ(LyxUsb_GetDeviceDescriptor(recorder, descriptor), 1);
  EXPECT_EQ(LoadLe16(descriptor + 10), 2);
  EXPECT_EQ(LyxUsb_Open_PID(3), -1);
  // The devices opened on the way were closed again.
  EXPECT_EQ(usbdriver::OpenHandleCount(), 2u);
  EXPECT_EQ(LyxUsb_Open(), 2);  // product id 0 again: the first device once more
}

TEST_F(LyxUsbTest, TwoOpensGiveTwoNumbersWithTheirOwnHandles) {
  const int first = LyxUsb_Open_PID(2);
  const int second = LyxUsb_Open_PID(2);
  ASSERT_EQ(first, 0);
  ASSERT_EQ(second, 1);
  // Drops the descriptor reads made by the opens, so that the two resets are records 0 and 1.
  TakeIos();
  ASSERT_EQ(LyxUsb_ResetDevice(first), 1);
  ASSERT_EQ(LyxUsb_ResetDevice(second), 1);
  const auto ios = TakeIos();
  ASSERT_EQ(ios.size(), 2u);
  // Both entries refer to the same device, but each has a driver handle of its own.
  EXPECT_NE(ios[0].m_handle, ios[1].m_handle);
  EXPECT_EQ(ios[0].m_code, 0x220004u);
  LyxUsb_Close(first);
  // Check gives 1 for a free entry and 0 for an open device that is ready.
  EXPECT_EQ(LyxUsb_Check(first), 1);
  EXPECT_EQ(LyxUsb_Check(second), 0);
  LyxUsb_Close(first);               // closing a free entry does nothing
  EXPECT_EQ(LyxUsb_Open_PID(2), 0);  // the lowest free entry
}

TEST_F(LyxUsbTest, TableHoldsSixteenDevices) {
  for (int i = 0; i < 16; ++i) ASSERT_EQ(LyxUsb_Open_PID(2), i);
  EXPECT_EQ(LyxUsb_Open_PID(2), -1);
  // The refused seventeenth open must not leave a driver handle behind, so the count stays at 16.
  EXPECT_EQ(usbdriver::OpenHandleCount(), 16u);
}

TEST_F(LyxUsbTest, NoDeviceAndFailingOpens) {
  m_backend->SetOpenFails("a", true);
  m_backend->SetOpenFails("b", true);
  EXPECT_EQ(LyxUsb_Open_PID(0), -1);
  EXPECT_EQ(usbdriver::LastError(), static_cast<std::uint32_t>(EACCES));
  m_backend->SetOpenFails("a", false);
  // Here "a" opens but has the wrong product, and "b" has the right one but cannot be opened, so
  // the search ends with nothing.
  EXPECT_EQ(LyxUsb_Open_PID(2), -1);
  m_backend->SetOpenFails("b", false);
  EXPECT_EQ(LyxUsb_Open_PID(2), 0);
}

TEST_F(LyxUsbTest, PipePathIsDevicePathWithInterfaceAndPipe) {
  const int device = LyxUsb_Open_PID(2);
  ASSERT_EQ(device, 0);
  const LyxUsbHandle pipe = LyxUsb_OpenPipe(device, 0, 2);
  ASSERT_NE(pipe, LYXUSB_INVALID_HANDLE);
  EXPECT_EQ(m_trace.m_opens.back(), "\\\\?\\fake#b" + kGuid + "\\if000pipe002");
  // Numbers are taken modulo 256.
  const LyxUsbHandle same = LyxUsb_OpenPipe(device, 256, 258);
  ASSERT_NE(same, LYXUSB_INVALID_HANDLE);
  EXPECT_NE(same, pipe);
  EXPECT_EQ(m_trace.m_opens.back(), "\\\\?\\fake#b" + kGuid + "\\if000pipe002");
  EXPECT_TRUE(usbdriver::Close(same));
  EXPECT_EQ(LyxUsb_OpenPipe(device, 0, 9), LYXUSB_INVALID_HANDLE);  // the device has 4 pipes
  EXPECT_EQ(m_trace.m_opens.back(), "\\\\?\\fake#b" + kGuid + "\\if000pipe009");
  // Entry 5 was never opened, so there is no device path to extend.
  EXPECT_EQ(LyxUsb_OpenPipe(5, 0, 0), LYXUSB_INVALID_HANDLE);  // not open
  // Closing the device leaves the pipe usable; the caller closes it.
  LyxUsb_Close(device);
  std::uint8_t data[4] = {1, 2, 3, 4};
  std::uint32_t done = 0;
  // Pipe numbers are not endpoint addresses: pipe 2 is endpoint 0x82 here, and pipe 3 is endpoint
  // 0x02 in a later test.
  EXPECT_TRUE(usbdriver::Write(pipe + 0, data, 0, &done) == false);  // pipe 2 is an IN pipe
  m_recorder->QueueIn(0x82, {9, 8, 7});
  ASSERT_TRUE(usbdriver::Read(pipe, data, sizeof data, &done));
  // A read may be short: 3 bytes were queued for a 4-byte buffer, and the count reports 3.
  EXPECT_EQ(done, 3u);
  EXPECT_TRUE(usbdriver::Close(pipe));
}

// Checks both sides of an IN request: the header handed to the driver, and the setup packet the
// device gets from it.
TEST_F(LyxUsbTest, ControlHeaderByteForByte) {
  const int device = LyxUsb_Open_PID(2);
  ASSERT_EQ(device, 0);
  std::vector<usbdriver::SetupPacket> seen;
  m_recorder->SetControlHandler(
      [&](const usbdriver::SetupPacket& s, void* data, std::uint32_t& done) -> std::uint32_t {
        seen.push_back(s);
        // Fills the data stage for IN requests, so that 0xA5 in the caller's buffer proves the
        // bytes travelled back.
        if (s.m_requestType & 0x80) {
          std::memset(data, 0xA5, s.m_length);
          done = s.m_length;
        }
        return 0;
      });
  TakeIos();
  // The last field is the request type the device should see: 0x80 for IN, plus 0x40 for vendor or
  // 0x20 for class, plus the recipient. Class with recipient 1 gives 0xA1.
  struct Case {
    bool m_vendor;
    int m_recipient;
    std::uint16_t m_function;
    std::uint8_t m_requestTypeIn;
  };
  // The function codes run on for recipients 0 to 2 but not for 3, which has 0x20 for vendor and
  // 0x1F for class. In the last row, recipient 0x100 is taken modulo 256 and acts as 0.
  const Case cases[] = {
      {true, 0, 0x0017, 0xC0},  {true, 1, 0x0018, 0xC1},  {true, 2, 0x0019, 0xC2},
      {true, 3, 0x0020, 0xC3},  {false, 0, 0x001A, 0xA0}, {false, 1, 0x001B, 0xA1},
      {false, 2, 0x001C, 0xA2}, {false, 3, 0x001F, 0xA3}, {true, 0x100, 0x0017, 0xC0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_function);
    seen.clear();
    std::uint8_t buffer[4] = {};
    auto request = c.m_vendor ? LyxUsb_VendorRequest : LyxUsb_ClassRequest;
    // Each number is too wide on purpose: the request keeps its low 8 bits (0x1B1 to 0xB1), value
    // and index their low 16 (0x12345 to 0x2345, 0x16789 to 0x6789).
    ASSERT_NE(request(device, 1, c.m_recipient, 0x1B1, 0x12345, 0x16789, 4, buffer), 0);
    const auto ios = TakeIos();
    ASSERT_EQ(ios.size(), 1u);
    EXPECT_EQ(ios[0].m_code, 0x22000Cu);
    EXPECT_EQ(ios[0].m_outLength, 4u);
    // The 16-byte header has the function code in bytes 0 to 3, the request in byte 9, the value
    // in 10 and 11 and the index in 12 and 13, low byte first. The length is not in it; it travels
    // as the output length of the call.
    const std::vector<std::uint8_t> header = {static_cast<std::uint8_t>(c.m_function),
                                              0,
                                              0,
                                              0,
                                              2,
                                              0,
                                              0,
                                              0,
                                              0,
                                              0xB1,
                                              0x45,
                                              0x23,
                                              0x89,
                                              0x67,
                                              0,
                                              0};
    EXPECT_EQ(ios[0].m_in, header);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].m_requestType, c.m_requestTypeIn);
    EXPECT_EQ(seen[0].m_request, 0xB1);
    EXPECT_EQ(seen[0].m_value, 0x2345);
    EXPECT_EQ(seen[0].m_index, 0x6789);
    EXPECT_EQ(seen[0].m_length, 4);
    EXPECT_EQ(buffer[3], 0xA5);
  }
}

TEST_F(LyxUsbTest, HostToDeviceSendsHeaderThenData) {
  const int device = LyxUsb_Open_PID(2);
  ASSERT_EQ(device, 0);
  m_recorder->SetControlHandler(
      [](const usbdriver::SetupPacket&, void*, std::uint32_t&) -> std::uint32_t { return 0; });
  TakeIos();
  ASSERT_NE(LyxUsb_VendorRequest(device, 0, 0, 0xB3, 2, 0, 0, nullptr), 0);
  auto ios = TakeIos();
  ASSERT_EQ(ios.size(), 1u);
  // Direction shows in the control code, 0x220010 for OUT against 0x22000C for IN. The header
  // itself has the same layout both ways, including the 2 in byte 4.
  EXPECT_EQ(ios[0].m_code, 0x220010u);
  EXPECT_EQ(ios[0].m_in,
            std::vector<std::uint8_t>({0x17, 0, 0, 0, 2, 0, 0, 0, 0, 0xB3, 2, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ios[0].m_outLength, 0u);

  const std::uint8_t data[3] = {7, 8, 9};
  // The cast is needed because one parameter serves both directions and so is not const.
  ASSERT_NE(LyxUsb_ClassRequest(device, 0, 1, 0x09, 0x200, 1, 3, const_cast<std::uint8_t*>(data)),
            0);
  ios = TakeIos();
  ASSERT_EQ(ios.size(), 1u);
  // 16 header bytes and 3 data bytes go down as one input buffer.
  ASSERT_EQ(ios[0].m_in.size(), 19u);
  EXPECT_EQ(ios[0].m_in[0], 0x1B);
  EXPECT_EQ(std::vector<std::uint8_t>(ios[0].m_in.begin() + 16, ios[0].m_in.end()),
            std::vector<std::uint8_t>({7, 8, 9}));
  const auto calls = m_recorder->Calls();
  // Host to device adds no direction bit: 0x20 for class plus recipient 1 gives 0x21.
  EXPECT_EQ(calls.back().m_setup.m_requestType, 0x21);
  EXPECT_EQ(calls.back().m_data, std::vector<std::uint8_t>({7, 8, 9}));
}

TEST_F(LyxUsbTest, LengthIsTakenModulo65536) {
  const int device = LyxUsb_Open_PID(2);
  ASSERT_EQ(device, 0);
  std::uint32_t asked = 0;
  m_recorder->SetControlHandler(
      [&](const usbdriver::SetupPacket& s, void* data, std::uint32_t& done) -> std::uint32_t {
        asked = s.m_length;
        std::memset(data, 1, s.m_length);
        done = s.m_length;
        return 0;
      });
  // The buffer has the full untruncated size, so the bytes after the first 10 can show that
  // nothing more was written.
  std::vector<std::uint8_t> buffer(65536 + 10, 0);
  TakeIos();
  ASSERT_NE(LyxUsb_VendorRequest(device, 1, 0, 0xB1, 0, 0, 65536 + 10, buffer.data()), 0);
  EXPECT_EQ(asked, 10u);
  EXPECT_EQ(TakeIos().at(0).m_outLength, 10u);
  EXPECT_EQ(buffer[9], 1);
  EXPECT_EQ(buffer[10], 0);
  // Host to device: the same truncation of the data stage.
  ASSERT_NE(LyxUsb_VendorRequest(device, 0, 0, 0xB5, 0, 0, 65536 + 10, buffer.data()), 0);
  // The 16-byte header plus the 10 bytes left of 65546.
  EXPECT_EQ(TakeIos().at(0).m_in.size(), 26u);
}

TEST_F(LyxUsbTest, BadRecipientOrDeviceSendsNothing) {
  const int device = LyxUsb_Open_PID(2);
  ASSERT_EQ(device, 0);
  TakeIos();
  m_recorder->ClearCalls();
  std::uint8_t buffer[4];
  // Recipients 4 and 0xFF stay above 3 even after the modulo, unlike 0x100, so they have no
  // function code.
  EXPECT_EQ(LyxUsb_VendorRequest(device, 1, 4, 0xB1, 0, 0, 4, buffer), 0);
  EXPECT_EQ(LyxUsb_ClassRequest(device, 0, 0xFF, 0x01, 0, 0, 0, nullptr), 0);
  // Three kinds of bad device number: below the table, inside it but not open, and just past its
  // end.
  EXPECT_EQ(LyxUsb_VendorRequest(-1, 1, 0, 0xB1, 0, 0, 4, buffer), 0);
  EXPECT_EQ(LyxUsb_VendorRequest(7, 1, 0, 0xB1, 0, 0, 4, buffer), 0);
  EXPECT_EQ(LyxUsb_VendorRequest(16, 1, 0, 0xB1, 0, 0, 4, buffer), 0);
  EXPECT_TRUE(TakeIos().empty());
  EXPECT_TRUE(m_recorder->Calls().empty());
  // A number outside the table reads as a free entry rather than as a separate error.
  EXPECT_EQ(LyxUsb_Check(-1), 1);
  EXPECT_EQ(LyxUsb_GetDeviceDescriptor(3, buffer), 0);
  EXPECT_EQ(LyxUsb_ResetDevice(3), 0);
  EXPECT_EQ(LyxUsb_GetStatusEndpoint(3, 0x81, buffer), 0);
  EXPECT_TRUE(TakeIos().empty());
}

TEST_F(LyxUsbTest, CheckDescriptorsStatusAndPipeControls) {
  const int device = LyxUsb_Open_PID(2);
  ASSERT_EQ(device, 0);
  TakeIos();
  EXPECT_EQ(LyxUsb_Check(device), 0);
  auto ios = TakeIos();
  ASSERT_EQ(ios.size(), 1u);
  EXPECT_EQ(ios[0].m_code, 0x220018u);
  EXPECT_TRUE(ios[0].m_in.empty());
  EXPECT_EQ(ios[0].m_outLength, 4u);

  std::uint8_t config[64] = {};
  ASSERT_EQ(LyxUsb_GetConfigDescriptor(device, config, sizeof config), 1);
  ios = TakeIos();
  // Same layout as for the device descriptor, with type 2 in front; the caller's buffer size
  // becomes the output length.
  EXPECT_EQ(ios[0].m_in, std::vector<std::uint8_t>({2, 0, 0, 0}));
  EXPECT_EQ(ios[0].m_outLength, 64u);
  EXPECT_EQ(config[1], 2);

  // Preset to 0xFF so that a zero afterwards must have come from the device.
  std::uint8_t status[2] = {0xFF, 0xFF};
  ASSERT_NE(LyxUsb_GetStatusEndpoint(device, 0x82, status), 0);
  ios = TakeIos();
  EXPECT_EQ(ios[0].m_code, 0x22001Cu);
  // Two 16-bit values, low byte first: recipient 2 (endpoint), then the endpoint address 0x82. The
  // request type below is also 0x82, but as 0x80 for IN plus recipient 2.
  EXPECT_EQ(ios[0].m_in, std::vector<std::uint8_t>({2, 0, 0x82, 0}));
  EXPECT_EQ(ios[0].m_outLength, 2u);
  const auto setup = m_recorder->Calls().back().m_setup;
  EXPECT_EQ(setup.m_requestType, 0x82);
  EXPECT_EQ(setup.m_request, 0);
  EXPECT_EQ(setup.m_index, 0x82);
  EXPECT_EQ(status[0], 0);

  const LyxUsbHandle pipe = LyxUsb_OpenPipe(device, 0, 3);
  ASSERT_NE(pipe, LYXUSB_INVALID_HANDLE);
  TakeIos();
  m_recorder->ClearCalls();
  EXPECT_NE(LyxUsb_ResetPipe(pipe), 0);
  EXPECT_NE(LyxUsb_AbortPipe(pipe), 0);
  ios = TakeIos();
  ASSERT_EQ(ios.size(), 2u);
  EXPECT_EQ(ios[0].m_code, 0x220008u);
  EXPECT_EQ(ios[0].m_handle, pipe);
  EXPECT_EQ(ios[1].m_code, 0x220020u);
  const auto calls = m_recorder->Calls();
  ASSERT_EQ(calls.size(), 2u);
  // A pipe reset reaches the device as a clear-halt on the endpoint behind the pipe, an abort as
  // its own call.
  EXPECT_EQ(calls[0].m_kind, FakeUsbDevice::Call::Kind::kClearHalt);
  EXPECT_EQ(calls[0].m_endpoint, 0x02);
  EXPECT_EQ(calls[1].m_kind, FakeUsbDevice::Call::Kind::kAbort);
  // A device handle is not a pipe.
  EXPECT_EQ(LyxUsb_ResetPipe(-1), 0);
  EXPECT_TRUE(usbdriver::Close(pipe));
  EXPECT_EQ(LyxUsb_AbortPipe(pipe), 0);
  EXPECT_EQ(usbdriver::LastError(), static_cast<std::uint32_t>(EBADF));
}

TEST_F(LyxUsbTest, CheckReportsNotReady) {
  const int device = LyxUsb_Open_PID(2);
  ASSERT_EQ(device, 0);
  // The device vanishes while its entry is open, which Check reports as 2, distinct from 1 for a
  // free entry. The entry still has to be closed, and TearDown does that.
  m_recorder->SetGone(true);
  EXPECT_EQ(LyxUsb_Check(device), 2);
}

}  // namespace
