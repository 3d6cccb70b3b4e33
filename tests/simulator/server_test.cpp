// The virtual recorder's USB/IP server against clients that misbehave: idle connections by the
// thousand, requests that never come whole, a recorder out of descriptors, and zero-length IN
// transfers on every endpoint.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "lyx_host.h"
#include "recorder_fixture.h"
#include "recorder_process.h"
#include "recorder_test_support.h"
#include "simulator/usbip/usbip_server.h"
#include "usb_target.h"
#include "usbdriver/usb_driver_testing.h"
#include "usbdriver/usbip/tcp_socket.h"
#include "usbdriver/usbip/usbip_protocol.h"
#include "wait_until.h"

namespace simtest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: the suite runs in parallel on a loaded machine.
constexpr auto kDeadline = 20s;
constexpr std::size_t kCap = sim::UsbIpServer::kDefaultMaxConnections;
// A disk far smaller than the file system under the store: the free space is the disk's own.
constexpr std::uint64_t kDisk = 2'000'000'000;

// How many entries a process has in /proc/PID/`folder`: its threads ("task") or its open
// descriptors ("fd").
std::size_t ProcEntries(pid_t pid, const char* folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::size_t n = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/" + folder, ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

// A store in `dir` holding the test clip, for a recorder process.
std::string StoreWithClip(const TempDir& dir) {
  sim::RecorderConfig config;
  config.m_storeDir = dir.File("store");
  sim::VirtualRecorder recorder(config);
  std::string error;
  EXPECT_TRUE(recorder.Import(ClipAs("01ch ニュース"), &error)) << error;
  return config.m_storeDir;
}

// A bare USB/IP client on one connection: requests written by hand, replies read as they come.
class RawClient final {
 public:
  bool Connect(int port) {
    return m_socket.Connect("127.0.0.1", static_cast<std::uint16_t>(port), 10000);
  }
  usbip::TcpSocket& Socket() { return m_socket; }

  // True once the server has ended the connection, waiting up to `deadline` (the server sends
  // an idle client nothing, so anything to read is the end).
  bool ClosedByServer(std::chrono::milliseconds deadline) {
    return m_socket.WaitReadable(static_cast<int>(deadline.count())) && m_socket.PeerClosed();
  }

  // The whole OP_REQ_IMPORT of device 1-1, or its first `length` bytes.
  static std::array<std::uint8_t, usbip::kImportRequestSize> ImportRequest() {
    std::array<std::uint8_t, usbip::kImportRequestSize> request{};
    usbip::EncodeOpHeader({usbip::kVersion, usbip::kOpReqImport, usbip::kStOk},
                          usbip::OpHeaderBytes(request.data(), usbip::kOpHeaderSize));
    usbip::EncodeBusId("1-1", std::span<std::uint8_t, usbip::kBusIdSize>(
                                  request.data() + usbip::kOpHeaderSize, usbip::kBusIdSize));
    return request;
  }

  bool Import() {
    const auto request = ImportRequest();
    if (!m_socket.SendAll(request.data(), request.size())) return false;
    std::uint8_t reply[usbip::kOpHeaderSize + usbip::kDeviceRecordSize];
    if (m_socket.RecvExact(reply, usbip::kOpHeaderSize) != usbip::RecvResult::kOk) return false;
    usbip::OpHeader header;
    std::string error;
    if (!usbip::DecodeOpHeader(
            std::span<const std::uint8_t, usbip::kOpHeaderSize>(reply, usbip::kOpHeaderSize),
            header, error) ||
        header.m_status != usbip::kStOk) {
      return false;
    }
    return m_socket.RecvExact(reply + usbip::kOpHeaderSize, usbip::kDeviceRecordSize) ==
           usbip::RecvResult::kOk;
  }

  // One transfer on `ep` and its reply: IN of `length` bytes (on endpoint 0 the control read of
  // `setup`), or OUT of `out`. False when the connection ends before the reply.
  bool Transfer(std::uint32_t direction, std::uint8_t ep, std::uint32_t length,
                usbip::UrbHeader& reply, std::vector<std::uint8_t>& data,
                const std::array<std::uint8_t, 8>& setup = {},
                std::span<const std::uint8_t> out = {}) {
    usbip::UrbHeader submit;
    submit.m_command = usbip::kCmdSubmit;
    submit.m_seqnum = ++m_seqnum;
    submit.m_devid = (1u << 16) | 1;
    submit.m_direction = direction;
    submit.m_ep = ep;
    submit.m_transferBufferLength = length;
    std::copy(setup.begin(), setup.end(), submit.m_setup);
    std::uint8_t bytes[usbip::kUrbHeaderSize];
    usbip::EncodeUrbHeader(submit, usbip::UrbHeaderBytes(bytes, usbip::kUrbHeaderSize));
    if (!m_socket.SendAll(bytes, sizeof bytes)) return false;
    if (!out.empty() && !m_socket.SendAll(out.data(), out.size())) return false;
    if (m_socket.RecvExact(bytes, sizeof bytes) != usbip::RecvResult::kOk) return false;
    std::string error;
    if (!usbip::DecodeUrbHeader(std::span<const std::uint8_t, usbip::kUrbHeaderSize>(bytes), reply,
                                error) ||
        reply.m_command != usbip::kRetSubmit || reply.m_seqnum != submit.m_seqnum) {
      return false;
    }
    data.assign(direction == usbip::kDirIn ? reply.m_actualLength : 0, 0);
    return data.empty() || m_socket.RecvExact(data.data(), data.size()) == usbip::RecvResult::kOk;
  }

 private:
  usbip::TcpSocket m_socket;
  std::uint32_t m_seqnum = 0;
};

// A client connects as the link does and lists the one recording of the store.
void ConnectAndList() {
  LyxHost host;
  ASSERT_TRUE(host.Connect()) << usbdriver::ErrorText(usbdriver::LastError());
  EXPECT_EQ(ReadCatalogue(host).size(), 1u);
}

std::vector<std::unique_ptr<RawClient>> OpenIdle(int port, std::size_t count) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (std::size_t i = 0; i < count; ++i) {
    auto client = std::make_unique<RawClient>();
    EXPECT_TRUE(client->Connect(port)) << "client " << i << ": " << std::strerror(errno);
    clients.push_back(std::move(client));
  }
  return clients;
}

// The recorder in this process behind a server of its own, with limits the test chooses.
class ServerLimits : public testing::Test {
 protected:
  void Serve(std::size_t max_connections, std::chrono::milliseconds request_limit) {
    sim::RecorderConfig config;
    config.m_storeDir = m_dir.File("store");
    config.m_diskSize = kDisk;
    m_recorder = std::make_unique<sim::VirtualRecorder>(config);
    std::string error;
    ASSERT_TRUE(m_recorder->Import(ClipAs("01ch ニュース"), &error)) << error;
    m_server.SetConnectionLimits(max_connections, request_limit);
    m_server.AddDevice(&m_recorder->Device());
    ASSERT_TRUE(m_server.Start("127.0.0.1", 0)) << m_server.LastError();
    m_port = m_server.Port();
    UseUsbIpServer(m_port);
  }
  void TearDown() override {
    m_server.Stop();
    usbdriver::UseConfiguredBackends();
  }

  TempDir m_dir{"tavi-server"};
  std::unique_ptr<sim::VirtualRecorder> m_recorder;
  sim::UsbIpServer m_server;
  int m_port = 0;
};

TEST_F(ServerLimits, IdleClientsBeyondTheCapHaveNoThreadAndMakeWayForTheNewest) {
  Serve(4, 60s);
  const std::size_t threads = ProcEntries(getpid(), "task");
  auto idle = OpenIdle(m_port, 12);
  // The oldest eight were closed to make room for the newest four.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_TRUE(idle[i]->ClosedByServer(kDeadline)) << i;
  for (std::size_t i = 8; i < 12; ++i) EXPECT_FALSE(idle[i]->ClosedByServer(100ms)) << i;
  EXPECT_LE(ProcEntries(getpid(), "task"), threads + 4);
  // A client that comes now gets in, in the places of the oldest idle ones.
  LyxHost host;
  ASSERT_TRUE(host.Connect()) << usbdriver::ErrorText(usbdriver::LastError());
  EXPECT_EQ(ReadCatalogue(host).size(), 1u);
  EXPECT_TRUE(idle[8]->ClosedByServer(kDeadline));
}

TEST_F(ServerLimits, ARequestNotWholeWithinTheLimitEndsTheConnection) {
  Serve(8, 300ms);
  const auto start = Clock::now();
  RawClient silent, partial, trickle;
  ASSERT_TRUE(silent.Connect(m_port));
  ASSERT_TRUE(partial.Connect(m_port));
  ASSERT_TRUE(trickle.Connect(m_port));
  const auto request = RawClient::ImportRequest();
  ASSERT_TRUE(partial.Socket().SendAll(request.data(), 4));
  // One byte every 200 ms: the whole request would take 8 s.
  std::atomic<bool> stop{false};
  std::thread dripping([&] {
    for (std::uint8_t byte : request) {
      if (stop || !trickle.Socket().SendAll(&byte, 1)) return;
      std::this_thread::sleep_for(200ms);
    }
  });
  for (RawClient* client : {&silent, &partial, &trickle}) {
    EXPECT_TRUE(client->ClosedByServer(kDeadline));
    EXPECT_GE(Clock::now() - start, 300ms);
  }
  // The limit is for the whole request, not for each byte of it (that would keep the dripping
  // client for 8 s).
  EXPECT_LT(Clock::now() - start, 6s);
  stop = true;
  dripping.join();
  // A client that imported in time keeps its connection however long it then stays idle.
  LyxHost host;
  ASSERT_TRUE(host.Connect()) << usbdriver::ErrorText(usbdriver::LastError());
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(ReadCatalogue(host).size(), 1u);
}

// Two thousand idle clients of a tavi-recorder that may open 1,024 descriptors: it keeps a thread
// and a descriptor for the newest few only, lets a real client in meanwhile, and serves as ever
// once they have gone.
TEST(RecorderServing, TwoThousandIdleClientsUnderADescriptorLimitOf1024) {
  constexpr std::size_t kClients = 2000;
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  const rlim_t need = kClients + 256;
  if (own.rlim_max != RLIM_INFINITY && own.rlim_max < need) {
    GTEST_SKIP() << "this test needs " << need << " descriptors for its clients; the hard limit is "
                 << own.rlim_max;
  }
  rlimit raised = own;
  raised.rlim_cur = std::max(own.rlim_cur, need);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);

  TempDir dir("tavi-flood");
  const std::string store = StoreWithClip(dir);
  RecorderProcess process(store, {});
  ASSERT_GT(process.Port(), 0);
  const rlimit limit{1024, 1024};
  ASSERT_EQ(prlimit(process.Pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
  const std::size_t threads = ProcEntries(process.Pid(), "task");
  const std::size_t descriptors = ProcEntries(process.Pid(), "fd");

  auto idle = OpenIdle(process.Port(), kClients);
  ASSERT_EQ(idle.size(), kClients);
  // The server has caught up with them once the last has taken the place of the one 32 before
  // it (a device list waits only a second, less than the sanitizer build takes for them all).
  EXPECT_TRUE(idle[kClients - kCap - 1]->ClosedByServer(60s));
  EXPECT_TRUE(WaitUntil([&] { return ProcEntries(process.Pid(), "task") <= threads + kCap; }))
      << ProcEntries(process.Pid(), "task") << " threads, " << threads << " before";
  EXPECT_LE(ProcEntries(process.Pid(), "fd"), descriptors + kCap + 2);
  UseUsbIpServer(process.Port());
  ASSERT_NO_FATAL_FAILURE(ConnectAndList());

  idle.clear();
  LyxHost host;
  ASSERT_TRUE(host.Connect()) << usbdriver::ErrorText(usbdriver::LastError());
  const auto rows = ReadCatalogue(host);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].m_title, Cp932("01ch ニュース"));
  std::vector<std::uint8_t> file;
  EXPECT_EQ(Receive(host, rows[0].m_title, true, file), 0);
  EXPECT_EQ(kill(process.Pid(), 0), 0);
  host.Disconnect();
  usbdriver::UseConfiguredBackends();
  setrlimit(RLIMIT_NOFILE, &own);
}

// A tavi-recorder without a descriptor to spare for the next connection: accepting pauses and
// an idle connection makes room; serving never stops.
TEST(RecorderServing, RunningOutOfDescriptorsOnlyPausesAccepting) {
  TempDir dir("tavi-nofile");
  const std::string store = StoreWithClip(dir);
  RecorderProcess process(store, {});
  ASSERT_GT(process.Port(), 0);
  UseUsbIpServer(process.Port());
  // Served once while descriptors are plenty: the sanitizer build's runtime needs a few of its
  // own the first time it checks the types on this path.
  ASSERT_NO_FATAL_FAILURE(ConnectAndList());
  // Room for three more: fewer than the clients below, and far below the connection cap.
  const auto open = static_cast<rlim_t>(ProcEntries(process.Pid(), "fd"));
  const rlimit limit{open + 3, open + 3};
  ASSERT_EQ(prlimit(process.Pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

  auto idle = OpenIdle(process.Port(), 12);
  ASSERT_NO_FATAL_FAILURE(ConnectAndList());
  idle.clear();
  ASSERT_NO_FATAL_FAILURE(ConnectAndList());
  EXPECT_EQ(kill(process.Pid(), 0), 0);
  usbdriver::UseConfiguredBackends();
}

// A zero-length IN transfer has no room for a packet: every endpoint answers it at once, and
// nothing queued is lost to it.
TEST(ZeroLengthIn, EveryEndpointAnswersAtOnceAndNothingQueuedIsLost) {
  sim::RecorderConfig config;
  config.m_diskSize = kDisk;
  RecorderFixture recorder(config);
  const int port = recorder.Serve();
  ASSERT_GT(port, 0);
  RawClient client;
  ASSERT_TRUE(client.Connect(port));
  ASSERT_TRUE(client.Import());
  usbip::UrbHeader reply;
  std::vector<std::uint8_t> data;
  // Endpoint 0: a standard and a vendor read without a data stage.
  const std::array<std::uint8_t, 8> device_descriptor{0x80, 0x06, 0x00, 0x01, 0, 0, 0, 0};
  const std::array<std::uint8_t, 8> device_information{0xC0, 0xB1, 0, 0, 0, 0, 0, 0};
  for (const auto& setup : {device_descriptor, device_information}) {
    ASSERT_TRUE(client.Transfer(usbip::kDirIn, 0, 0, reply, data, setup));
    EXPECT_EQ(reply.m_status, usbip::kStatusOk);
    EXPECT_EQ(reply.m_actualLength, 0u);
  }
  // The status and data-in endpoints complete with nothing; the others are not IN endpoints.
  for (std::uint8_t ep = 1; ep < 16; ++ep) {
    ASSERT_TRUE(client.Transfer(usbip::kDirIn, ep, 0, reply, data)) << int{ep};
    EXPECT_EQ(reply.m_status, ep == 1 || ep == 3 ? usbip::kStatusOk : usbip::kStatusPipe)
        << int{ep};
    EXPECT_EQ(reply.m_actualLength, 0u) << int{ep};
  }
  // With the free-space reply queued on the data-in endpoint, a zero-length read takes none of
  // it and the next read gets all of it.
  std::array<std::uint8_t, 64> command{};
  command[0] = 0x84;
  ASSERT_TRUE(client.Transfer(usbip::kDirOut, 2, 64, reply, data, {}, command));
  ASSERT_EQ(reply.m_status, usbip::kStatusOk);
  ASSERT_TRUE(client.Transfer(usbip::kDirIn, 3, 0, reply, data));
  EXPECT_EQ(reply.m_actualLength, 0u);
  ASSERT_TRUE(client.Transfer(usbip::kDirIn, 3, 512, reply, data));
  ASSERT_EQ(data.size(), 4u);
  EXPECT_EQ(LoadLe32(data.data()), recorder->FreeBytes() / 1024);
  ASSERT_TRUE(client.Transfer(usbip::kDirIn, 1, 8, reply, data));
  EXPECT_EQ(data.size(), 8u);

  // At the device itself, without the server in between: a buffer of nothing on every endpoint.
  sim::VirtualUsbDevice& device = recorder->Device();
  const std::atomic<bool> not_cancelled{false};
  for (std::uint8_t ep = 1; ep < 16; ++ep) {
    std::size_t got = 99;
    const sim::UrbStatus status = device.In(ep, {}, got, not_cancelled);
    EXPECT_EQ(status, ep == 1 || ep == 3 ? sim::UrbStatus::kOk : sim::UrbStatus::kStall) << int{ep};
    EXPECT_EQ(got, 0u);
  }
  std::size_t got = 99;
  EXPECT_EQ(device.Control({0x80, 0x06, 0x0100, 0, 0}, {}, {}, got), sim::UrbStatus::kOk);
  EXPECT_EQ(got, 0u);
}

}  // namespace
}  // namespace simtest
