/*
 * Wraps one blocking TCP descriptor for whole-message traffic. Connect, Listen or Accept puts a
 * descriptor in m_fd, and the send and receive calls then loop over the system calls until the
 * message is complete or has failed. Time-outs live in the kernel as socket options, so the loops
 * see an expired one as EAGAIN and turn it into ETIMEDOUT or kStalled. Shutdown leaves m_fd in
 * place and only ends the stream, whereas Close gives the descriptor back and must not run while
 * another thread still uses it.
 */
#include "usbdriver/usbip/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace usbip {

TcpSocket::~TcpSocket() {
  Close();
}

// The source is left with -1, so its destructor closes nothing and the descriptor keeps exactly
// one owner.
TcpSocket::TcpSocket(TcpSocket&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_stallMs(other.m_stallMs) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  // Without this check a self-move would close the live descriptor.
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
    m_stallMs = other.m_stallMs;
  }
  return *this;
}

void TcpSocket::Close() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

void TcpSocket::Shutdown() {
  if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

// Tries the resolved addresses in order and keeps the first that connects; if none does, errno
// tells why the last one failed.
bool TcpSocket::Connect(const std::string& host, std::uint16_t port, int timeout_ms) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr) {
    // getaddrinfo reports through its return value, so errno has to be given a value for the
    // caller here.
    errno = EHOSTUNREACH;
    return false;
  }
  int last_errno = ECONNREFUSED;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last_errno = errno;
      continue;
    }
    // Non-blocking connect so that an unreachable host fails within the time-out.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      rc = ::poll(&p, 1, timeout_ms);
      // poll reports a socket as writable after a refused connect too, so SO_ERROR decides whether
      // the connection is really up.
      if (rc == 1) {
        int so_error = 0;
        socklen_t len = sizeof so_error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
        rc = so_error == 0 ? 0 : -1;
        errno = so_error;
      } else {
        if (rc == 0) errno = ETIMEDOUT;
        rc = -1;
      }
    }
    // The saved flags make the socket blocking again, which the send and receive loops and their
    // time-outs depend on.
    if (rc == 0) {
      ::fcntl(fd, F_SETFL, flags);
      m_fd = fd;
      ::freeaddrinfo(list);
      return true;
    }
    last_errno = errno;
    ::close(fd);
  }
  ::freeaddrinfo(list);
  // Cleaning up may have changed errno, so the saved reason is put back last.
  errno = last_errno;
  return false;
}

bool TcpSocket::Listen(const std::string& address, std::uint16_t port, int backlog) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Only numeric addresses are accepted, so listening never waits for a name lookup.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr) {
    errno = EINVAL;
    return false;
  }
  const int fd = ::socket(list->ai_family, list->ai_socktype | SOCK_CLOEXEC, list->ai_protocol);
  if (fd < 0) {
    ::freeaddrinfo(list);
    return false;
  }
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, list->ai_addr, list->ai_addrlen) != 0 || ::listen(fd, backlog) != 0) {
    const int e = errno;
    ::close(fd);
    ::freeaddrinfo(list);
    errno = e;
    return false;
  }
  ::freeaddrinfo(list);
  m_fd = fd;
  return true;
}

// After Listen with port 0 this is how the port picked by the kernel is found out.
std::uint16_t TcpSocket::LocalPort() const {
  if (m_fd < 0) return 0;
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  }
  if (addr.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  }
  return 0;
}

TcpSocket TcpSocket::Accept() {
  for (;;) {
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return TcpSocket(fd);
    // An interrupted call, or a client that gave up while queued, says nothing about the listener,
    // so the wait goes on.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return TcpSocket();
  }
}

bool TcpSocket::SendAll(const void* data, std::size_t length) {
  iovec part{const_cast<void*>(data), length};
  return SendAllv(&part, 1);
}

// Uses up the caller's array: bases and lengths are moved on as bytes go out, so it can't be sent
// a second time. With parts of 48 and 100 bytes and 60 accepted, the first part is dropped and the
// second goes on at offset 12 with 88 left.
bool TcpSocket::SendAllv(iovec* parts, int count) {
  msghdr msg{};
  msg.msg_iov = parts;
  msg.msg_iovlen = static_cast<std::size_t>(count);
  while (msg.msg_iovlen > 0) {
    // Skip empty parts so that the loop ends exactly when everything is sent.
    if (msg.msg_iov->iov_len == 0) {
      ++msg.msg_iov;
      --msg.msg_iovlen;
      continue;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that could end the process.
    const ssize_t n = ::sendmsg(m_fd, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) errno = ETIMEDOUT;
      return false;
    }
    auto left = static_cast<std::size_t>(n);
    while (left > 0 && msg.msg_iovlen > 0) {
      if (left >= msg.msg_iov->iov_len) {
        left -= msg.msg_iov->iov_len;
        msg.msg_iov->iov_len = 0;
        ++msg.msg_iov;
        --msg.msg_iovlen;
      } else {
        msg.msg_iov->iov_base = static_cast<char*>(msg.msg_iov->iov_base) + left;
        msg.msg_iov->iov_len -= left;
        left = 0;
      }
    }
  }
  return true;
}

RecvResult TcpSocket::RecvExact(void* data, std::size_t length, bool started) {
  auto* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < length) {
    // One call takes the whole message when it is there; with a stall time-out the call
    // returns what has come when the peer goes quiet.
    const ssize_t n = ::recv(m_fd, p + got, length - got, MSG_WAITALL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!started && got == 0) continue;  // idle between messages: keep waiting
        return RecvResult::kStalled;
      }
      return RecvResult::kError;
    }
    // The end of the stream is an orderly close only at a message boundary. With 20 of 48 bytes
    // in, or with `started` set, it is kTruncated.
    if (n == 0) return got == 0 && !started ? RecvResult::kClosed : RecvResult::kTruncated;
    got += static_cast<std::size_t>(n);
  }
  return RecvResult::kOk;
}

bool TcpSocket::WaitReadable(int timeout_ms) const {
  pollfd p{m_fd, POLLIN, 0};
  for (;;) {
    const int rc = ::poll(&p, 1, timeout_ms);
    if (rc < 0 && errno == EINTR) continue;
    return rc != 0;  // an error is left for the read that follows to report
  }
}

bool TcpSocket::PeerClosed() const {
  if (m_fd < 0) return true;
  const int saved = errno;
  char byte = 0;
  // MSG_PEEK leaves the byte queued for the next RecvExact, and MSG_DONTWAIT makes a quiet but
  // live connection return EAGAIN, which counts as open.
  const ssize_t n = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  const bool closed =
      n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  errno = saved;
  return closed;
}

void TcpSocket::SetSendTimeout(int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  // The rest below a second goes into microseconds: 2500 ms becomes 2 s and 500000 us.
  tv.tv_usec = (ms % 1000) * 1000;
  ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void TcpSocket::SetStallTimeout(int ms) {
  m_stallMs = ms;
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void TcpSocket::SetStreamOptions() {
  // TCP_NODELAY sends small headers at once instead of holding them back for an acknowledgement.
  // The keep-alive values below give 10 + 3 * 5 = 25 seconds of silence.
  const int one = 1;
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  // A peer that vanishes without closing is noticed within about half a minute.
  const int idle = 10, interval = 5, count = 3;
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

bool SplitHostPort(const std::string& text, std::string& host, std::uint16_t& port) {
  // The last colon is the separator, so "[::1]:3240" splits into "::1" and 3240 once the brackets
  // are off.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  std::string h = text.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  const std::string p = text.substr(colon + 1);
  // Five digits at most keep strtol far from overflow, and digits only rules out signs and spaces.
  // The outputs are written only after all checks have passed.
  if (p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
  const long value = std::strtol(p.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return false;
  host = h;
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace usbip
