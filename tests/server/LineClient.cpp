/*
 * A blocking IPv4 TCP client for tests that sends lines ending in CR LF and collects replies until
 * an expected ending or a deadline. One descriptor is created on demand by make_socket, reused by
 * connect and closed in the destructor. Received bytes gather in pending_ until read_until returns
 * them. free_port lets the kernel pick a loopback port by binding to port 0 and reading the number
 * back.
 */
#include "tests/server/LineClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace srvtest {

LineClient::~LineClient() {
  if (fd_ >= 0) close(fd_);
}

bool LineClient::make_socket() {
  // A socket is created only when none is held, so make_socket followed by connect uses one
  // descriptor.
  if (fd_ < 0) fd_ = socket(AF_INET, SOCK_STREAM, 0);
  return fd_ >= 0;
}

bool LineClient::connect(int port, const char* address) {
  if (!make_socket()) return false;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address, &a.sin_addr) != 1) return false;
  return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool LineClient::send_line(const std::string& line) {
  std::string data = line + "\r\n";
  // MSG_NOSIGNAL stops a send to a closed peer from raising SIGPIPE; a partial send counts as
  // failure.
  return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

std::string LineClient::read_until(const std::string& end, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The size check keeps compare's offset from going negative when fewer bytes than `end` have
  // arrived.
  while (pending_.size() < end.size() ||
         pending_.compare(pending_.size() - end.size(), end.size(), end) != 0) {
    // The time left is worked out again on each pass, so many small receives together never wait
    // past timeout_ms.
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) break;
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    char buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    pending_.append(buf, static_cast<size_t>(n));
  }
  std::string out;
  // The swap empties pending_, so every call returns all bytes received, including any after
  // `end`.
  out.swap(pending_);
  return out;
}

bool LineClient::closed_by_peer(int timeout_ms) {
  pollfd p = {fd_, POLLIN, 0};
  // No readiness within the time means false; readable data also gives false, since recv then
  // returns 1.
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char c;
  return recv(fd_, &c, 1, 0) <= 0;  // orderly close or reset
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  // The port is released by close, so another process could take it before the test binds it.
  return ntohs(a.sin_port);
}

}  // namespace srvtest
