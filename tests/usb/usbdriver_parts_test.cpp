// The driver's parsers and formats: USB/IP messages, device paths, configuration descriptors,
// settings, and the I/O control translation.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "usbdriver/config_descriptor.h"
#include "usbdriver/device_path.h"
#include "usbdriver/driver_settings.h"
#include "usbdriver/fake_backend.h"
#include "usbdriver/ioctl_translation.h"
#include "usbdriver/usb_driver.h"
#include "usbdriver/usbip/usbip_protocol.h"

namespace {

// Encodes a submit and a reply header, checks single bytes against the wire layout, then decodes
// them again. The byte checks matter because a round trip alone would also pass if encoder and
// decoder shared the same wrong offset.
TEST(UsbIpProtocolTest, UrbHeadersRoundTrip) {
  usbip::UrbHeader submit;
  submit.m_command = usbip::kCmdSubmit;
  // Four different bytes, so that a swapped byte order shows: big-endian puts 0x01 at offset 4 and
  // 0x04 at offset 7.
  submit.m_seqnum = 0x01020304;
  submit.m_devid = 0x00010002;
  submit.m_direction = usbip::kDirIn;
  submit.m_ep = 3;
  // 96256 is 0x00017800, which becomes 00 01 78 00 at offsets 24 to 27. A length below 65536 would
  // leave the second byte untested.
  submit.m_transferBufferLength = 96256;
  submit.m_setup[0] = 0xC0;
  submit.m_setup[7] = 0x01;
  std::uint8_t bytes[48];
  usbip::EncodeUrbHeader(submit, usbip::UrbHeaderBytes(bytes, 48));
  // Big-endian fields at their offsets.
  EXPECT_EQ(bytes[3], 1);
  EXPECT_EQ(bytes[4], 1);
  EXPECT_EQ(bytes[7], 4);
  EXPECT_EQ(bytes[15], 1);
  EXPECT_EQ(bytes[19], 3);
  EXPECT_EQ(bytes[25], 0x01);
  EXPECT_EQ(bytes[26], 0x78);
  EXPECT_EQ(bytes[27], 0x00);
  EXPECT_EQ(bytes[32], 0xFF);  // not isochronous
  // The 8 setup bytes are copied as they stand from offset 40 on, so m_setup[0] lands at 40 and
  // m_setup[7] at 47.
  EXPECT_EQ(bytes[40], 0xC0);
  usbip::UrbHeader back;
  std::string error;
  ASSERT_TRUE(usbip::DecodeUrbHeader(std::span<const std::uint8_t, 48>(bytes), back, error));
  EXPECT_EQ(back.m_seqnum, submit.m_seqnum);
  EXPECT_EQ(back.m_transferBufferLength, 96256u);
  EXPECT_EQ(back.m_setup[7], 1);

  // A reply uses the same 48 bytes, but offsets 20 and 24 now hold the status and the actual
  // length instead of the submit's flags and buffer length. `bytes` and `back` are reused, so both
  // calls must overwrite what the submit left there.
  usbip::UrbHeader ret;
  ret.m_command = usbip::kRetSubmit;
  ret.m_seqnum = 9;
  ret.m_status = usbip::kStatusPipe;
  ret.m_actualLength = 12;
  usbip::EncodeUrbHeader(ret, usbip::UrbHeaderBytes(bytes, 48));
  EXPECT_EQ(bytes[20], 0xFF);
  // The status is signed: -32 travels as 0xFFFFFFE0 and has to come back negative, not as a large
  // unsigned number.
  EXPECT_EQ(bytes[23], 0xE0);  // -32
  ASSERT_TRUE(usbip::DecodeUrbHeader(std::span<const std::uint8_t, 48>(bytes), back, error));
  EXPECT_EQ(back.m_status, -32);
  EXPECT_EQ(back.m_actualLength, 12u);
}

// Starts each case from a freshly encoded submit header and spoils a single byte, so the refusal
// can be pinned to one field. The error text is checked too; without it a case could pass because
// some other check refused the header.
TEST(UsbIpProtocolTest, DecodeRefusesBadHeaders) {
  struct Case {
    std::size_t m_offset;
    std::uint8_t m_value;
    const char* m_error;
  };
  // The offsets pick the byte that matters in a big-endian field. Offset 19 is the low byte of the
  // endpoint, where 0x10 is 16, one above the highest USB endpoint number. Offset 24 is the top
  // byte of the length, so 0x7F asks for at least 0x7F000000 bytes.
  const Case cases[] = {
      {3, 0x07, "unknown command"},  {15, 0x02, "bad direction"}, {19, 0x10, "bad endpoint"},
      {24, 0x7F, "above the limit"}, {35, 0x05, "isochronous"},
  };
  for (const Case& c : cases) {
    usbip::UrbHeader submit;
    submit.m_command = usbip::kCmdSubmit;
    std::uint8_t bytes[48];
    usbip::EncodeUrbHeader(submit, usbip::UrbHeaderBytes(bytes, 48));
    bytes[c.m_offset] = c.m_value;
    usbip::UrbHeader back;
    std::string error;
    EXPECT_FALSE(usbip::DecodeUrbHeader(std::span<const std::uint8_t, 48>(bytes), back, error));
    EXPECT_NE(error.find(c.m_error), std::string::npos) << error;
  }
}

// Round-trips the 312-byte device record and checks which bus ids are accepted. In the record the
// path takes 256 bytes and the bus id the next 32, which puts the vendor id at offset 300.
TEST(UsbIpProtocolTest, DeviceRecordsAndBusIds) {
  usbip::DeviceRecord r;
  r.m_path = "/sys/x";
  r.m_busid = "1-1";
  r.m_busnum = 1;
  r.m_devnum = 2;
  r.m_speed = 3;
  r.m_idVendor = 0x1209;
  r.m_idProduct = 2;
  r.m_numInterfaces = 1;
  std::uint8_t bytes[312];
  ASSERT_TRUE(usbip::EncodeDeviceRecord(r, std::span<std::uint8_t, 312>(bytes)));
  EXPECT_EQ(bytes[300], 0x12);
  EXPECT_EQ(bytes[301], 0x09);
  usbip::DeviceRecord back;
  std::string error;
  ASSERT_TRUE(usbip::DecodeDeviceRecord(std::span<const std::uint8_t, 312>(bytes), back, error));
  EXPECT_EQ(back.m_busid, "1-1");
  EXPECT_EQ(back.m_idProduct, 2);
  // The bus id field has 32 bytes and needs a terminating zero, so 32 characters do not fit. The
  // encoder has to report this instead of cutting the id short, which would name another device.
  r.m_busid = std::string(32, 'x');
  EXPECT_FALSE(usbip::EncodeDeviceRecord(r, std::span<std::uint8_t, 312>(bytes)));
  EXPECT_TRUE(usbip::IsValidBusId("1-1.4"));
  EXPECT_TRUE(usbip::IsValidBusId("3-2:1.0"));
  EXPECT_FALSE(usbip::IsValidBusId(""));
  // '#' separates the server from the bus id in a locator and a backslash starts the pipe part of
  // a device path, so neither may occur inside a bus id.
  EXPECT_FALSE(usbip::IsValidBusId("1#1"));
  EXPECT_FALSE(usbip::IsValidBusId("..\\x"));
  EXPECT_FALSE(usbip::IsValidBusId("a b"));
}

TEST(DevicePathTest, ParsesDeviceAndPipePaths) {
  // The locator contains a '#' of its own. The parser therefore has to end the backend name at the
  // first '#' and the locator at the last one before the interface GUID; splitting at every '#'
  // would lose \"1-1\".
  const std::string device = usbdriver::FormatDevicePath("usbip", "127.0.0.1:3240#1-1");
  EXPECT_EQ(device, "\\\\?\\usbip#127.0.0.1:3240#1-1#{834a9640-93c9-11d4-82fe-00485464b062}");
  usbdriver::ParsedPath p;
  // The pipe suffix has three digits for each number: if000pipe002 is interface 0, pipe 2. The
  // device part comes back without the suffix, so it can be compared with the path the device was
  // opened by.
  ASSERT_TRUE(usbdriver::ParseDevicePath(device + "\\if000pipe002", p));
  EXPECT_EQ(p.m_devicePath, device);
  EXPECT_EQ(p.m_backend, "usbip");
  EXPECT_EQ(p.m_locator, "127.0.0.1:3240#1-1");
  EXPECT_EQ(p.m_interfaceNumber, 0);
  EXPECT_EQ(p.m_pipeNumber, 2);
  ASSERT_TRUE(
      usbdriver::ParseDevicePath("\\\\?\\libusb#1-4#{834A9640-93C9-11D4-82FE-00485464B062}", p));
  // A path without a suffix names the device itself, shown by pipe -1. `p` still held pipe 2 from
  // the parse before, so the parser must reset it. The GUID is in upper case here and has to match
  // all the same.
  EXPECT_EQ(p.m_pipeNumber, -1);
  // In order: empty, wrong prefix, no locator, another GUID, empty backend name, pipe suffix
  // without the padding zeros, and a backslash inside the locator.
  for (const char* bad : {"", "/dev/usb", "\\\\?\\usbip#{834a9640-93c9-11d4-82fe-00485464b062}",
                          "\\\\?\\usbip#x#{00000000-93c9-11d4-82fe-00485464b062}",
                          "\\\\?\\#x#{834a9640-93c9-11d4-82fe-00485464b062}",
                          "\\\\?\\usbip#x#{834a9640-93c9-11d4-82fe-00485464b062}\\if0pipe2",
                          "\\\\?\\usbip#a\\b#{834a9640-93c9-11d4-82fe-00485464b062}"}) {
    EXPECT_FALSE(usbdriver::ParseDevicePath(bad, p)) << bad;
  }
  // Formatting refuses what parsing would refuse, and says so with an empty string.
  EXPECT_TRUE(usbdriver::FormatDevicePath("fake", "a\\b").empty());
}

// Walks a 62-byte configuration (9+9+7+5+7+9+7+9) and expects the endpoints in the order they
// appear, because a pipe number is a position in that list and not an endpoint address.
TEST(ConfigDescriptorTest, EndpointsInDescriptorOrder) {
  const std::vector<std::uint8_t> config = {9, 2, 62,   0,    2,    1,    0, 0x80, 50,
                                            9, 4, 0,    0,    2,    0xFF, 0, 0,    0,
                                            7, 5, 0x81, 3,    0x08, 0x00, 4, 5,    0x24,
                                            1, 2, 3,  // a class-specific descriptor in between
                                            7, 5, 0x02, 2,    0x00, 0x02, 0, 9,    4,
                                            0, 1, 1,    0xFF, 0,    0,    0,  // alternate setting
                                                                              // 1: not a pipe
                                            7, 5, 0x83, 2,    0x00, 0x02, 0, 9,    4,
                                            1, 0, 0,    0xFF, 0,    0,    0};
  std::vector<usbdriver::InterfaceEndpoints> interfaces;
  std::string error;
  ASSERT_TRUE(usbdriver::ParseConfigDescriptor(config.data(), config.size(), interfaces, error))
      << error;
  // Two interfaces, not three: alternate setting 1 of interface 0 adds neither an entry nor its
  // endpoint 0x83. The class-specific descriptor is stepped over by its length byte.
  ASSERT_EQ(interfaces.size(), 2u);
  ASSERT_EQ(interfaces[0].m_endpoints.size(), 2u);
  EXPECT_EQ(interfaces[0].m_endpoints[0].m_address, 0x81);
  EXPECT_EQ(interfaces[0].m_endpoints[0].m_type, usbdriver::EndpointType::kInterrupt);
  EXPECT_EQ(interfaces[0].m_endpoints[0].m_maxPacket, 8);
  EXPECT_EQ(interfaces[0].m_endpoints[1].m_address, 0x02);
  // The packet size is little-endian, so the bytes 0x00, 0x02 are 0x0200, or 512.
  EXPECT_EQ(interfaces[0].m_endpoints[1].m_maxPacket, 512);
  EXPECT_EQ(interfaces[1].m_number, 1);
  // An interface without endpoints still gets its entry.
  EXPECT_TRUE(interfaces[1].m_endpoints.empty());
}

TEST(ConfigDescriptorTest, RefusesBadLengths) {
  // Each block breaks one length rule or the descriptor type. In the third, the header claims 20
  // bytes and 9 are there. A zero length matters most to a loop that steps by the length byte, as
  // it would stay on the same spot forever.
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},
      {9, 2, 9, 0},                                        // shorter than its own header
      {9, 2, 20, 0, 1, 1, 0, 0x80, 50},                    // total above the data
      {9, 2, 12, 0, 1, 1, 0, 0x80, 50, 0, 4, 0},           // zero-length descriptor
      {9, 2, 14, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 1},     // runs past the total
      {9, 2, 15, 0, 1, 1, 0, 0x80, 50, 6, 4, 0, 0, 1, 0},  // short interface descriptor
      {9, 2, 14, 0, 1, 1, 0, 0x80, 50, 5, 5, 0x81, 2, 0},  // short endpoint descriptor
      {9, 3, 9, 0, 1, 1, 0, 0x80, 50},                     // not a configuration
  };
  for (const auto& b : bad) {
    std::vector<usbdriver::InterfaceEndpoints> interfaces;
    std::string error;
    EXPECT_FALSE(usbdriver::ParseConfigDescriptor(b.data(), b.size(), interfaces, error))
        << b.size();
  }
}

TEST(DriverSettingsTest, FileValuesAndEnvironmentOverrides) {
  // The arguments after the text stand for environment values: servers, vendor ids, backends. With
  // no text and null for all three, the built-in defaults show.
  auto s = usbdriver::DriverSettings::FromText("", nullptr, nullptr, nullptr);
  EXPECT_EQ(s.m_usbipServers, std::vector<std::string>({"127.0.0.1:3240"}));
  EXPECT_EQ(s.m_vendorIds, std::vector<std::uint16_t>({0x1209}));
  EXPECT_EQ(s.m_backends, std::vector<std::string>({"usbip", "libusb"}));

  // The same key under [General] must not leak into the driver's settings. The server list is
  // quoted and has a space after the comma, and neither may end up in the entries.
  const std::string ini =
      "[General]\nUsbIpServers=wrong:1\n\n[Driver]\n"
      "UsbIpServers=\"10.0.0.2:3240, 127.0.0.1:4000\"\nUsbVendorIds=0x1209, 4617, junk, 0x1FFFF\n";
  s = usbdriver::DriverSettings::FromText(ini, nullptr, nullptr, nullptr);
  EXPECT_EQ(s.m_usbipServers, std::vector<std::string>({"10.0.0.2:3240", "127.0.0.1:4000"}));
  // 4617 is 0x1209 in decimal, so the id appears twice: duplicates are kept. \"junk\" and 0x1FFFF,
  // which does not fit 16 bits, are dropped without losing the valid entries.
  EXPECT_EQ(s.m_vendorIds, std::vector<std::uint16_t>({0x1209, 0x1209}));

  // An environment value replaces the whole list from the file; it is not added to it.
  s = usbdriver::DriverSettings::FromText(ini, "127.0.0.1:5555", "0xABCD", "usbip");
  EXPECT_EQ(s.m_usbipServers, std::vector<std::string>({"127.0.0.1:5555"}));
  EXPECT_EQ(s.m_vendorIds, std::vector<std::uint16_t>({0xABCD}));
  EXPECT_EQ(s.m_backends, std::vector<std::string>({"usbip"}));
}

TEST(DriverSettingsTest, TransferTimeoutFromTheFileOrTheEnvironment) {
  using std::chrono::milliseconds;
  struct Case {
    const char* m_ini;
    const char* m_env;
    milliseconds m_expected;
  };
  // The environment wins over the file (250 over 8000), and a value outside the [Driver] section
  // does not count.
  const Case cases[] = {
      {"", nullptr, milliseconds(5000)},
      {"[Driver]\nTransferTimeout=8000\n", nullptr, milliseconds(8000)},
      {"[Driver]\nTransferTimeout=8000\n", "250", milliseconds(250)},
      {"[General]\nTransferTimeout=8000\n", nullptr, milliseconds(5000)},
      // Out of range or no number: the default.
      {"[Driver]\nTransferTimeout=50\n", nullptr, milliseconds(5000)},
      {"[Driver]\nTransferTimeout=9000000\n", nullptr, milliseconds(5000)},
      {"[Driver]\nTransferTimeout=-1\n", nullptr, milliseconds(5000)},
      {"", "soon", milliseconds(5000)},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows run through the same check.
    SCOPED_TRACE(std::string(c.m_ini) + " / " + (c.m_env ? c.m_env : "-"));
    const auto s = usbdriver::DriverSettings::FromText(c.m_ini, nullptr, nullptr, nullptr, c.m_env);
    EXPECT_EQ(s.m_transferTimeout, c.m_expected);
  }
}

// Sends bad requests through the translation and expects an errno for each. The fake device
// records its calls, which shows at the end that nothing reached it.
TEST(IoctlTranslationTest, RefusesMalformedRequests) {
  usbdriver::FakeUsbDevice device(0x1209, 2);
  std::uint8_t header[16] = {0x17, 0, 0, 0, 2, 0, 0, 0, 0, 0xB1};
  std::uint8_t out[8];
  std::uint32_t returned = 0;
  struct Case {
    std::uint32_t m_code;
    const std::uint8_t* m_in;
    std::uint32_t m_inLength;
    std::uint32_t m_outLength;
    std::uint32_t m_error;
  };
  std::uint8_t bad_function[16] = {0x99};
  const std::uint8_t status_request[4] = {7, 0, 0x81, 0};
  // The null second argument of the call stands for a device handle, which is why the two pipe
  // requests fail here. The first row passes a full header but declares 15 of its 16 bytes, so the
  // declared length decides. An unknown code gives ENOTTY, to tell it from a known code with bad
  // arguments.
  const Case cases[] = {
      {usbdriver::kIoctlControlIn, header, 15, 4, EINVAL},        // short header
      {usbdriver::kIoctlControlIn, bad_function, 16, 4, EINVAL},  // unknown function code
      {usbdriver::kIoctlControlIn, nullptr, 16, 4, EINVAL},       // header missing
      {usbdriver::kIoctlGetDescriptor, header, 3, 8, EINVAL},
      {usbdriver::kIoctlCheck, nullptr, 0, 2, EINVAL},             // output too small
      {usbdriver::kIoctlGetStatus, status_request, 4, 2, EINVAL},  // recipient 7
      {usbdriver::kIoctlResetPipe, nullptr, 0, 0, EINVAL},         // device handle
      {usbdriver::kIoctlAbortPipe, nullptr, 0, 0, EINVAL},
      {0x220024, nullptr, 0, 0, ENOTTY},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(usbdriver::TranslateIoControl(device, nullptr, c.m_code, c.m_in, c.m_inLength, out,
                                            c.m_outLength, returned),
              c.m_error)
        << std::hex << c.m_code;
  }
  // Each request has to be refused before the device is touched, not after half of it was carried
  // out.
  EXPECT_TRUE(device.Calls().empty());
}

TEST(DriverApiTest, BadHandlesAndPaths) {
  std::uint8_t buffer[8];
  // Starts at a value other than 0, so the check below proves that a failed read writes the count.
  std::uint32_t done = 7;
  EXPECT_FALSE(usbdriver::Read(12345, buffer, 8, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(usbdriver::LastError(), static_cast<std::uint32_t>(EBADF));
  // The text belongs to the last failure and names the handle, not just the errno's general
  // wording.
  EXPECT_EQ(usbdriver::ErrorText(EBADF), "handle 12345 is not open");
  EXPECT_FALSE(usbdriver::Close(usbdriver::kInvalidHandle));
  EXPECT_FALSE(usbdriver::IoControl(0, usbdriver::kIoctlCheck, nullptr, 0, buffer, 4, nullptr));
  EXPECT_EQ(usbdriver::Open("C:\\nothing"), usbdriver::kInvalidHandle);
  EXPECT_EQ(usbdriver::LastError(), static_cast<std::uint32_t>(ENOENT));
  EXPECT_EQ(usbdriver::Open(nullptr), usbdriver::kInvalidHandle);
  usbdriver::SetLastError(EPIPE);
  EXPECT_EQ(usbdriver::ErrorText(EPIPE), "Broken pipe");
  // A custom text holds only for the code it was stored with: EIO gives \"custom\", while EPIPE
  // still gives the system's wording.
  usbdriver::SetLastErrorText(EIO, "custom");
  EXPECT_EQ(usbdriver::ErrorText(EIO), "custom");
  EXPECT_EQ(usbdriver::ErrorText(EPIPE), "Broken pipe");
}

}  // namespace
