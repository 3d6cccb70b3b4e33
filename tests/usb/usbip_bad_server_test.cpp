// The USB/IP client against a raw TCP server that misbehaves: every bad reply ends the
// connection with a clear error, fails the waiting call and every later one, and never hangs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "byte_order.h"
#include "usbdriver/usb_driver.h"
#include "usbdriver/usbip/tcp_socket.h"
#include "usbdriver/usbip/usbip_backend.h"
#include "usbdriver/usbip/usbip_protocol.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Builds the 48-byte header of a submit reply, with the sequence number at offset 4, the status at
// 20 and the actual length at 24. The header promises `actual` bytes but none are added here; the
// callers append the data or leave it out on purpose. A status of -32 becomes 0xFFFFFFE0 through
// the cast.
Bytes RetSubmit(std::uint32_t seqnum, std::int32_t status, std::uint32_t actual) {
  Bytes b(48, 0);
  StoreBe32(&b[0], usbip::kRetSubmit);
  StoreBe32(&b[4], seqnum);
  StoreBe32(&b[20], static_cast<std::uint32_t>(status));
  StoreBe32(&b[24], actual);
  return b;
}

// One interface with two bulk endpoints of 512 bytes, 0x81 IN and 0x02 OUT; the total of 32 is
// 9+9+7+7. The tests take the first endpoint as their IN pipe, so 0x81 has to stay first.
const Bytes kConfig = {9, 2, 32, 0, 1,    1, 0,    0x80, 50, 9, 4, 0,    0, 2,    0xFF, 0,
                       0, 0, 7,  5, 0x81, 2, 0x00, 0x02, 0,  7, 5, 0x02, 2, 0x00, 0x02, 0};

// Answers one import and the configuration reads, then hands each later command to `script`
// (which may send anything and returns false to close the connection).
class RawServer {
 public:
  using Script = std::function<bool(usbip::TcpSocket&, const std::uint8_t* header)>;
  using Hello = std::function<bool(usbip::TcpSocket&)>;

  // Listens before the thread starts, so a client can connect as soon as the constructor returns,
  // even if Accept has not been reached yet. Port 0 lets the system pick a free port, which
  // Address() then reports.
  explicit RawServer(Script script, Hello hello = nullptr)
      : m_script(std::move(script)), m_hello(std::move(hello)) {
    EXPECT_TRUE(m_listener.Listen("127.0.0.1", 0));
    m_thread = std::thread([this] { Run(); });
  }
  // Wakes the thread wherever it may be blocked, then joins it: the listener's shutdown is for
  // Accept, the client's for a receive. Joining first could wait forever, and destroying a thread
  // that was not joined ends the program.
  ~RawServer() {
    m_listener.Shutdown();
    {
      std::lock_guard lock(m_mutex);
      m_client.Shutdown();
    }
    m_thread.join();
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_listener.LocalPort()); }

 private:
  // Serves a single connection; a second connect by the client would find nobody accepting it.
  void Run() {
    usbip::TcpSocket client = m_listener.Accept();
    if (!client.IsOpen()) return;
    {
      // Held for the move only. Were it held during Serve as well, the destructor would wait for
      // the lock and could not shut down the very socket the thread is waiting on.
      std::lock_guard lock(m_mutex);
      m_client = std::move(client);
    }
    usbip::TcpSocket& c = m_client;
    Serve(c);
    c.Shutdown();  // the server goes away when its script ends
  }

  void Serve(usbip::TcpSocket& c) {
    // A hello takes over the whole conversation and its result is not used: the connection ends
    // when it returns. The script is not called in that case, so tests with a hello can pass a
    // null one.
    if (m_hello) {
      m_hello(c);
      return;
    }
    // An import request is an 8-byte header followed by the 32-byte bus id.
    std::uint8_t request[40];
    if (c.RecvExact(request, sizeof request) != usbip::RecvResult::kOk) return;
    // The reply is an 8-byte header (version 0x0111, reply code 3, status 0) and the 312-byte
    // device record.
    Bytes reply(8 + 312, 0);
    reply[0] = 0x01;
    reply[1] = 0x11;
    reply[3] = 0x03;
    // Offset 256 of the record is the bus id. It has to be the one the tests ask for, or the
    // client refuses the import, as the OtherDevice case shows.
    std::memcpy(reply.data() + 8 + 256, "1-1", 3);
    // Bus number, device number and speed follow the bus id at 288, 292 and 296; speed 3 is high
    // speed.
    StoreBe32(&reply[8 + 288], 1);
    StoreBe32(&reply[8 + 292], 2);
    StoreBe32(&reply[8 + 296], 3);
    c.SendAll(reply.data(), reply.size());
    std::uint8_t header[48];
    while (c.RecvExact(header, sizeof header) == usbip::RecvResult::kOk) {
      const std::uint32_t seqnum = LoadBe32(header + 4);
      const std::uint32_t ep = LoadBe32(header + 16);
      // An OUT submit carries its data right behind the header. It has to be read off even though
      // nobody looks at it, or the next round would take data bytes for a header.
      if (LoadBe32(header) == usbip::kCmdSubmit && LoadBe32(header + 12) == usbip::kDirOut) {
        Bytes payload(LoadBe32(header + 24));
        if (!payload.empty() &&
            c.RecvExact(payload.data(), payload.size()) != usbip::RecvResult::kOk)
          return;
      }
      // The setup packet starts at offset 40, so 41 is the request and 43 the high byte of its
      // value: 6 with type 2 is a read of the configuration descriptor. Answering it here lets
      // Open succeed, so that the script's bad reply meets a transfer and not the opening.
      if (ep == 0 && header[41] == 6 && header[43] == 2) {
        // Setup fields are little-endian, unlike the big-endian header around them.
        const std::uint16_t wanted = LoadLe16(header + 46);
        // The reply must not be longer than asked, since the client treats that as an error. A
        // request for 9 bytes gets the first 9, which already hold the total of 32.
        const std::uint32_t n =
            std::min<std::uint32_t>(wanted, static_cast<std::uint32_t>(kConfig.size()));
        Bytes r = RetSubmit(seqnum, 0, n);
        r.insert(r.end(), kConfig.begin(), kConfig.begin() + n);
        c.SendAll(r.data(), r.size());
        continue;
      }
      // Everything else goes to the script, unlink commands included, so a script cannot assume
      // that it sees submits alone.
      if (!m_script(c, header)) return;
    }
  }

  Script m_script;
  Hello m_hello;
  usbip::TcpSocket m_listener;
  // Guards the hand-over of m_client between the server thread and the destructor.
  std::mutex m_mutex;
  usbip::TcpSocket m_client;
  // Started in the constructor's body, when all the other members exist.
  std::thread m_thread;
};

// One way to misbehave, with the errno and a part of the message that the client has to report for
// it.
struct BadReply {
  const char* m_name;
  RawServer::Script m_script;
  std::uint32_t m_code;
  const char* m_text;
};

class BadReplyTest : public ::testing::TestWithParam<BadReply> {};

// Opens the device properly, then lets the script spoil the reply to one read. The read must fail
// with the expected code and text, the device must count as gone, and a second read must give the
// same result.
TEST_P(BadReplyTest, EndsTheConnectionWithAnError) {
  const BadReply& c = GetParam();
  RawServer server(c.m_script);
  usbdriver::UsbIpBackend backend({server.Address()});
  auto device = backend.Open(server.Address() + "#1-1");
  ASSERT_NE(device, nullptr) << usbdriver::ErrorText(usbdriver::LastError());
  const usbdriver::Endpoint in = device->Interface(0)->m_endpoints.at(0);
  ASSERT_EQ(in.m_address, 0x81);
  // Runs on its own thread so that the test can put a limit on the wait. The text is fetched right
  // after the transfer on that same thread, so it belongs to this failure.
  auto read = std::async(std::launch::async, [&] {
    std::uint8_t buffer[512];
    std::uint32_t done = 0;
    const std::uint32_t rc = device->Transfer(in, buffer, sizeof buffer, done);
    return std::make_pair(rc, usbdriver::ErrorText(rc));
  });
  // The limit has to be longer than the client's own patience: in StallsInTheMiddle the server
  // just goes quiet, and it is the client that must give up first.
  ASSERT_EQ(read.wait_for(7s), std::future_status::ready) << "the read hangs";
  const auto [rc, text] = read.get();
  EXPECT_EQ(rc, c.m_code) << text;
  EXPECT_NE(text.find(c.m_text), std::string::npos) << text;
  // With several servers configured, the message has to say which one failed.
  EXPECT_NE(text.find(server.Address()), std::string::npos) << text;
  EXPECT_TRUE(device->IsGone());
  // Later calls fail at once with the same reason.
  std::uint8_t buffer[8];
  std::uint32_t done = 0;
  EXPECT_EQ(device->Transfer(in, buffer, sizeof buffer, done), c.m_code);
  EXPECT_EQ(usbdriver::ErrorText(usbdriver::LastError()), text);
}

// The result doubles as the script's: true keeps the connection open after a successful send, so
// the client has to end it because of what it read and not because the server left.
bool Send(usbip::TcpSocket& s, const Bytes& b) {
  return s.SendAll(b.data(), b.size());
}

// The names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    UsbIpClient, BadReplyTest,
    ::testing::Values(BadReply{"UnknownCommand",
                               [](usbip::TcpSocket& s, const std::uint8_t* h) {
                                 // The sequence number is copied from the request, so that the
                                 // command code is the one thing wrong with this reply.
                                 Bytes r = RetSubmit(LoadBe32(h + 4), 0, 0);
                                 StoreBe32(&r[0], 0x99);
                                 return Send(s, r);
                               },
                               EPROTO, "malformed reply (unknown command 0x00000099)"},
                      BadReply{"CommandInsteadOfReply",
                               [](usbip::TcpSocket& s, const std::uint8_t* h) {
                                 // Echoes the client's own header. It is well formed, but its
                                 // command is a submit, which a server does not send.
                                 return Send(s, Bytes(h, h + 48));
                               },
                               EPROTO, "a command where a reply was due"},
                      BadReply{"LongerThanAsked",
                               [](usbip::TcpSocket& s, const std::uint8_t* h) {
                                 // One byte more than the 512-byte buffer. All 513 bytes are
                                 // really sent, so the length check has to catch it and not a lack
                                 // of data. Accepting it would write past the caller's buffer.
                                 Bytes r = RetSubmit(LoadBe32(h + 4), 0, 513);
                                 r.resize(48 + 513);
                                 return Send(s, r);
                               },
                               EPROTO, "reply of 513 bytes to a request of 512"},
                      BadReply{"OversizeLength",
                               [](usbip::TcpSocket& s, const std::uint8_t* h) {
                                 // Promises 2147483632 bytes and sends none. The client has to
                                 // judge the length from the header, before it makes room for the
                                 // data or waits for it.
                                 return Send(s, RetSubmit(LoadBe32(h + 4), 0, 0x7FFFFFF0));
                               },
                               EPROTO, "above the limit"},
                      BadReply{"UnknownSequenceNumber",
                               [](usbip::TcpSocket& s, const std::uint8_t* h) {
                                 // One read is waiting, so a number 1000 higher matches nothing.
                                 return Send(s, RetSubmit(LoadBe32(h + 4) + 1000, 0, 0));
                               },
                               EPROTO, "unknown sequence number"},
                      BadReply{"UnlinkReplyNobodyAsked",
                               [](usbip::TcpSocket& s, const std::uint8_t* h) {
                                 // The same mismatch in an unlink reply, although no unlink was
                                 // sent.
                                 Bytes r = RetSubmit(LoadBe32(h + 4) + 7, 0, 0);
                                 StoreBe32(&r[0], usbip::kRetUnlink);
                                 return Send(s, r);
                               },
                               EPROTO, "unknown sequence number"},
                      BadReply{"TruncatedData",
                               [](usbip::TcpSocket& s, const std::uint8_t* h) {
                                 // Announces 100 bytes, sends 10 and closes, leaving the client 90
                                 // short.
                                 Bytes r = RetSubmit(LoadBe32(h + 4), 0, 100);
                                 r.resize(48 + 10);
                                 Send(s, r);
                                 return false;
                               },
                               EPROTO, "truncated reply"},
                      BadReply{"StallsInTheMiddle",
                               [](usbip::TcpSocket& s, const std::uint8_t* h) {
                                 // The same bytes as in TruncatedData, but the connection stays
                                 // open. No close tells the client that the rest is missing, so
                                 // its own time limit has to.
                                 Bytes r = RetSubmit(LoadBe32(h + 4), 0, 100);
                                 r.resize(48 + 10);
                                 Send(s, r);
                                 return true;  // and then nothing more
                               },
                               EPROTO, "stopped in the middle"},
                      BadReply{"TruncatedHeader",
                               [](usbip::TcpSocket& s, const std::uint8_t* h) {
                                 Bytes r = RetSubmit(LoadBe32(h + 4), 0, 0);
                                 // Cuts inside the 48-byte header, before even the status field at
                                 // offset 20.
                                 r.resize(20);
                                 Send(s, r);
                                 return false;
                               },
                               EPROTO, "truncated reply"},
                      BadReply{"IsochronousReply",
                               [](usbip::TcpSocket& s, const std::uint8_t* h) {
                                 Bytes r = RetSubmit(LoadBe32(h + 4), 0, 0);
                                 // Offset 32 is the packet count of isochronous transfers. The
                                 // zero that RetSubmit leaves there is accepted; 3 is not.
                                 StoreBe32(&r[32], 3);
                                 return Send(s, r);
                               },
                               EPROTO, "isochronous"},
                      BadReply{"ServerCloses",
                               [](usbip::TcpSocket&, const std::uint8_t*) { return false; },
                               ECONNRESET, "lost: the server closed the connection"}),
    [](const ::testing::TestParamInfo<BadReply>& info) { return std::string(info.param.m_name); });

// A stall is a proper answer from the device, not a broken connection: the transfer fails with
// EPIPE and the device stays usable.
TEST(UsbIpClientTest, StallIsAnErrorOfTheTransferOnly) {
  RawServer server([](usbip::TcpSocket& s, const std::uint8_t* h) {
    return Send(s, RetSubmit(LoadBe32(h + 4), usbip::kStatusPipe, 0));
  });
  usbdriver::UsbIpBackend backend({server.Address()});
  auto device = backend.Open(server.Address() + "#1-1");
  ASSERT_NE(device, nullptr);
  const usbdriver::Endpoint in = device->Interface(0)->m_endpoints.at(0);
  std::uint8_t buffer[64];
  std::uint32_t done = 0;
  EXPECT_EQ(device->Transfer(in, buffer, sizeof buffer, done), static_cast<std::uint32_t>(EPIPE));
  EXPECT_FALSE(device->IsGone());
  // The second read gets its own answer from the server, which shows that the connection is still
  // in use.
  EXPECT_EQ(device->Transfer(in, buffer, sizeof buffer, done), static_cast<std::uint32_t>(EPIPE));
}

TEST(UsbIpClientTest, UnansweredUnlinkEndsTheConnection) {
  // Swallows the read and also the unlink that the abort sends, while the connection stays open.
  RawServer server([](usbip::TcpSocket&, const std::uint8_t*) { return true; });  // silent
  usbdriver::UsbIpBackend backend({server.Address()});
  auto device = backend.Open(server.Address() + "#1-1");
  ASSERT_NE(device, nullptr);
  const usbdriver::Endpoint in = device->Interface(0)->m_endpoints.at(0);
  auto read = std::async(std::launch::async, [&] {
    std::uint8_t buffer[64];
    std::uint32_t done = 0;
    const std::uint32_t rc = device->Transfer(in, buffer, sizeof buffer, done);
    return std::make_pair(rc, usbdriver::ErrorText(rc));
  });
  // Gives the other thread time to submit its read; an abort that came first would find nothing to
  // cancel.
  std::this_thread::sleep_for(50ms);
  // The abort itself reports success. The missing answer shows in the read, which ends with
  // ETIMEDOUT.
  EXPECT_EQ(device->Abort(in.m_address), 0u);
  ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
  const auto [rc, text] = read.get();
  EXPECT_EQ(rc, static_cast<std::uint32_t>(ETIMEDOUT));
  EXPECT_NE(text.find("the recorder does not answer"), std::string::npos) << text;
}

// Like BadReply, but for failures during the import, before there is a device.
struct BadHello {
  const char* m_name;
  RawServer::Hello m_hello;
  std::uint32_t m_code;
  const char* m_text;
};

class BadImportTest : public ::testing::TestWithParam<BadHello> {};

// Opening must give null and leave both the code and a telling text behind, whichever way the
// import goes wrong.
TEST_P(BadImportTest, OpenFailsCleanly) {
  RawServer server(nullptr, GetParam().m_hello);
  usbdriver::UsbIpBackend backend({server.Address()});
  EXPECT_EQ(backend.Open(server.Address() + "#1-1"), nullptr);
  EXPECT_EQ(usbdriver::LastError(), GetParam().m_code);
  const std::string text = usbdriver::ErrorText(usbdriver::LastError());
  EXPECT_NE(text.find(GetParam().m_text), std::string::npos) << text;
}

// The 8-byte header of an import reply: version at 0, reply code 3 in byte 3, status at 4. The
// device record is left to the caller, as a real one follows only when the status is 0.
Bytes ImportReply(std::uint16_t version, std::uint32_t status) {
  Bytes r(8, 0);
  StoreBe16(&r[0], version);
  r[3] = 0x03;
  StoreBe32(&r[4], status);
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    UsbIpClient, BadImportTest,
    ::testing::Values(BadHello{"WrongVersion",
                               [](usbip::TcpSocket& s) {
                                 std::uint8_t req[40];
                                 s.RecvExact(req, 40);
                                 // The status is 0, so the version is the one reason to refuse.
                                 return Send(s, ImportReply(0x0106, 0));
                               },
                               EPROTO, "unsupported protocol version 0x0106"},
                      BadHello{"Busy",
                               [](usbip::TcpSocket& s) {
                                 std::uint8_t req[40];
                                 s.RecvExact(req, 40);
                                 // A status other than 0 ends the reply after its header, so the
                                 // client must not wait for a record.
                                 return Send(s, ImportReply(0x0111, usbip::kStDevBusy));
                               },
                               EBUSY, "device busy"},
                      BadHello{"Silent",
                               [](usbip::TcpSocket& s) {
                                 std::uint8_t req[40];
                                 s.RecvExact(req, 40);
                                 std::uint8_t more;
                                 s.RecvExact(&more, 1);  // says nothing until the client gives up
                                 return true;
                               },
                               ETIMEDOUT, "did not answer the import"},
                      BadHello{"TruncatedRecord",
                               [](usbip::TcpSocket& s) {
                                 std::uint8_t req[40];
                                 s.RecvExact(req, 40);
                                 Bytes r = ImportReply(0x0111, 0);
                                 // 100 of the record's 312 bytes, after which the connection
                                 // closes. During the import this counts as a lost connection
                                 // (ECONNRESET), while a reply cut short later on is EPROTO.
                                 r.resize(8 + 100);
                                 return Send(s, r);
                               },
                               ECONNRESET, "during the import"},
                      BadHello{"OtherDevice",
                               [](usbip::TcpSocket& s) {
                                 std::uint8_t req[40];
                                 s.RecvExact(req, 40);
                                 Bytes r = ImportReply(0x0111, 0);
                                 r.resize(8 + 312);
                                 // A complete and valid record, but for another device than the
                                 // \"1-1\" asked for. Accepting it would send commands to the
                                 // wrong device.
                                 std::memcpy(r.data() + 8 + 256, "2-2", 3);
                                 return Send(s, r);
                               },
                               EPROTO, "bus id differs"},
                      BadHello{"UnterminatedBusId",
                               [](usbip::TcpSocket& s) {
                                 std::uint8_t req[40];
                                 s.RecvExact(req, 40);
                                 Bytes r = ImportReply(0x0111, 0);
                                 r.resize(8 + 312);
                                 // Fills all 32 bytes of the bus id, so a string read without a
                                 // limit would run on into the fields behind it.
                                 std::memset(r.data() + 8 + 256, 'x', 32);
                                 return Send(s, r);
                               },
                               EPROTO, "bus id not terminated"}),
    [](const ::testing::TestParamInfo<BadHello>& info) { return std::string(info.param.m_name); });

struct BadList {
  const char* m_name;
  RawServer::Hello m_hello;
  // Most cases are protocol errors, so they leave the code out; Silent sets its own.
  std::uint32_t m_code = EPROTO;
};

class BadListTest : public ::testing::TestWithParam<BadList> {};

// Asks for the device list without opening anything. On failure the list has to stay empty, so a
// caller cannot mistake part of an answer for the whole.
TEST_P(BadListTest, ListFailsCleanly) {
  RawServer server(nullptr, GetParam().m_hello);
  std::vector<usbip::DeviceRecord> devices;
  EXPECT_FALSE(usbdriver::UsbIpBackend::QueryDevices(server.Address(), devices));
  EXPECT_TRUE(devices.empty());
  EXPECT_EQ(usbdriver::LastError(), GetParam().m_code);
}

// A list reply is the 8-byte header with reply code 5, then the number of records at offset 8. The
// records themselves are left to the caller.
Bytes ListReply(std::uint32_t count) {
  Bytes r(12, 0);
  r[0] = 0x01;
  r[1] = 0x11;
  r[3] = 0x05;
  StoreBe32(&r[8], count);
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    UsbIpClient, BadListTest,
    ::testing::Values(BadList{"HugeCount",
                              [](usbip::TcpSocket& s) {
                                std::uint8_t req[8];
                                s.RecvExact(req, 8);
                                // 4294967295 records of 312 bytes come to about 1.3 TB, so memory
                                // must not be set aside on the strength of this number.
                                return Send(s, ListReply(0xFFFFFFFF));
                              }},
                      BadList{"MissingRecords",
                              [](usbip::TcpSocket& s) {
                                std::uint8_t req[8];
                                s.RecvExact(req, 8);
                                // Announces two records, sends none and closes.
                                return Send(s, ListReply(2));
                              }},
                      BadList{"TooManyInterfaces",
                              [](usbip::TcpSocket& s) {
                                std::uint8_t req[8];
                                s.RecvExact(req, 8);
                                Bytes r = ListReply(1);
                                r.resize(12 + 312);
                                std::memcpy(r.data() + 12 + 256, "1-1", 3);
                                // The last byte of the record is the number of interfaces. The
                                // record is otherwise well formed, and no interface entries follow
                                // it.
                                r[12 + 311] = 200;
                                return Send(s, r);
                              }},
                      BadList{"Silent",
                              [](usbip::TcpSocket& s) {
                                // The request has 8 bytes. Waiting for a ninth keeps the
                                // connection open and quiet until the client closes it.
                                std::uint8_t req[9];
                                s.RecvExact(req, 9);  // waits for the client to give up
                                return true;
                              },
                              ETIMEDOUT},
                      BadList{"WrongReplyCode",
                              [](usbip::TcpSocket& s) {
                                std::uint8_t req[8];
                                s.RecvExact(req, 8);
                                Bytes r = ListReply(0);
                                // An empty list would be a valid answer; code 3 turns it into the
                                // reply to an import.
                                r[3] = 0x03;
                                return Send(s, r);
                              }}),
    [](const ::testing::TestParamInfo<BadList>& info) { return std::string(info.param.m_name); });

TEST(UsbIpClientTest, RefusedConnectionSaysSo) {
  // Borrows a free port from the system and gives it back, which yields an address that refuses
  // connections without relying on a fixed port number.
  usbip::TcpSocket probe;
  ASSERT_TRUE(probe.Listen("127.0.0.1", 0));
  const std::string address = "127.0.0.1:" + std::to_string(probe.LocalPort());
  probe.Close();  // nothing listens there now
  usbdriver::UsbIpBackend backend({address});
  EXPECT_EQ(backend.Open(address + "#1-1"), nullptr);
  EXPECT_EQ(usbdriver::LastError(), static_cast<std::uint32_t>(ECONNREFUSED));
  EXPECT_EQ(usbdriver::ErrorText(ECONNREFUSED),
            "Cannot connect to USB/IP server " + address + ": Connection refused");
  std::vector<std::string> locators;
  // A server that cannot be reached adds no devices to the list.
  backend.ListDevices(locators);
  EXPECT_TRUE(locators.empty());
}

}  // namespace
