#pragma once
// A TCP socket owned by one object: connect with a time-out, listen/accept, and whole-message
// send and receive. Used by the USB/IP client and server; sends and receives may run on
// different threads at once, and Shutdown from any thread wakes both.

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace usbip {

enum class RecvResult : std::uint8_t {
  kOk,
  kClosed,     // the peer closed the connection before the first byte
  kTruncated,  // the peer closed the connection in the middle of the message
  kError,      // a socket error; errno says which
  kStalled,    // the peer sent part of the message, then nothing for the stall time-out
};

class TcpSocket final {
 public:
  TcpSocket() = default;
  explicit TcpSocket(int fd) : m_fd(fd) {}
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;

  // Connects to host:port (numeric or a name) within timeout_ms; on failure returns false with
  // errno set.
  bool Connect(const std::string& host, std::uint16_t port, int timeout_ms);

  // Binds and listens on address:port (port 0 = any free port), with room for `backlog`
  // connections that have not been accepted yet.
  bool Listen(const std::string& address, std::uint16_t port, int backlog = 16);
  // The bound local port, 0 when none.
  std::uint16_t LocalPort() const;
  // Waits for one connection; an invalid socket when the listener was shut down or failed.
  TcpSocket Accept();

  // Sends every byte of the buffers; false on error with errno set (the connection is then
  // unusable).
  bool SendAll(const void* data, std::size_t length);
  bool SendAllv(iovec* parts, int count);
  // Receives exactly `length` bytes. Once SetStallTimeout is set, a peer that goes quiet for
  // that long in the middle of a message gives kStalled; `started` says that the message began
  // before this call (so the wait for its first byte counts too). Without `started` the wait
  // for the first byte has no limit.
  RecvResult RecvExact(void* data, std::size_t length, bool started = false);
  // Waits up to `timeout_ms` for something to read (or the end of the stream); false when
  // nothing came.
  bool WaitReadable(int timeout_ms) const;
  // Without waiting: true when the peer has closed the connection (or it failed) and nothing
  // is left to read. Keeps errno.
  bool PeerClosed() const;

  // Time-out of a peer that stops in the middle of a message (0 = none). Set before use; the
  // socket should then have a single receiving thread.
  void SetStallTimeout(int ms);
  // Time-out of a send that the peer does not take (it stopped reading); the send then fails
  // with ETIMEDOUT.
  void SetSendTimeout(int ms);

  // Ends both directions; blocked Send/Recv/Accept calls return. Any thread.
  void Shutdown();
  void Close();

  bool IsOpen() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }

  // Low-latency, keep-alive socket options for URB traffic.
  void SetStreamOptions();

 private:
  int m_fd = -1;
  int m_stallMs = 0;
};

// "host:port" split; false when the port is missing or not a number in 1..65535.
bool SplitHostPort(const std::string& text, std::string& host, std::uint16_t& port);

}  // namespace usbip
