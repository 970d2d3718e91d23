/*
 * Hands one client the shared memory and two sets of eventfds over a Unix socket, then trades
 * interrupts with it through those eventfds. The constructor makes them, listen() and accept()
 * bring the client in, and greet() sends everything in a fixed order through send(). From then on
 * takeDoorbell() and raise() touch only eventfds, and the socket serves to notice the hang-up. The
 * shared memory's descriptor is borrowed, so the destructor leaves it open.
 */
#include "vm/boardhost/IvshmemServer.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vm/boardhost/UnixListener.h"

namespace boardhost {

namespace {
int newEventFd() {
  // Nonblocking, so that takeDoorbell() returns at once when nothing rang and raise() cannot stall
  // on a full counter.
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) {
    std::perror("boardhost: eventfd");
    std::abort();
  }
  return fd;
}
}  // namespace

IvshmemServer::IvshmemServer(int sharedMemoryFd, uint32_t vectors) : sharedMemoryFd_(sharedMemoryFd) {
  for (uint32_t v = 0; v < vectors; ++v) {
    hostEvents_.push_back(newEventFd());
    guestEvents_.push_back(newEventFd());
  }
}

IvshmemServer::~IvshmemServer() {
  for (int fd : hostEvents_) close(fd);
  for (int fd : guestEvents_) close(fd);
  if (connection_ >= 0) close(connection_);
  if (listener_ >= 0) close(listener_);
  if (!path_.empty()) unlink(path_.c_str());
}

bool IvshmemServer::listen(const std::string& path) {
  listener_ = listenUnix(path, "socket");
  if (listener_ < 0) return false;
  path_ = path;
  return true;
}

bool IvshmemServer::accept() {
  int connection;
  do {
    connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  } while (connection < 0 && errno == EINTR);
  if (connection < 0) {
    std::fprintf(stderr, "boardhost: accept: %s\n", std::strerror(errno));
    return false;
  }
  // The name goes as soon as the client is connected; the cleared path keeps the destructor from
  // unlinking a file made there since.
  close(listener_);
  listener_ = -1;
  unlink(path_.c_str());
  path_.clear();
  return greet(connection);
}

bool IvshmemServer::greet(int connection) {
  connection_ = connection;
  // With two vectors the client reads 0, 1, -1, 0, 0, 1, 1, and the last five each carry a
  // descriptor.
  if (!send(kProtocolVersion, -1) || !send(kGuestPeer, -1) || !send(-1, sharedMemoryFd_)) return false;
  // The other peers first (the host), the client's own vectors last.
  for (int fd : hostEvents_) {
    if (!send(kHostPeer, fd)) return false;
  }
  for (int fd : guestEvents_) {
    if (!send(kGuestPeer, fd)) return false;
  }
  return true;
}

bool IvshmemServer::send(int64_t message, int fd) {
  iovec part{&message, sizeof message};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
  }
  ssize_t sent;
  do {
    // MSG_NOSIGNAL turns a client that has gone into an EPIPE error; SIGPIPE would end the process
    // by default.
    sent = sendmsg(connection_, &header, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof message)) {
    std::fprintf(stderr, "boardhost: greeting the client: %s\n", sent < 0 ? std::strerror(errno) : "short send");
    return false;
  }
  return true;
}

uint64_t IvshmemServer::takeDoorbell(uint32_t vector) {
  uint64_t count = 0;
  // Reading an eventfd returns its count and zeroes it: three rings since the last call come back
  // as one 3, and with none the read fails and the answer is 0.
  if (read(hostEvents_.at(vector), &count, sizeof count) != sizeof count) return 0;
  return count;
}

void IvshmemServer::raise(uint32_t vector) {
  const uint64_t one = 1;
  // Only a counter at its limit refuses, and then the vector is raised anyway.
  if (write(guestEvents_.at(vector), &one, sizeof one) < 0 && errno != EAGAIN) std::perror("boardhost: raise");
}

bool IvshmemServer::clientStillThere() {
  char scrap[256];
  for (;;) {
    const ssize_t got = recv(connection_, scrap, sizeof scrap, MSG_DONTWAIT);
    if (got > 0) continue;
    if (got == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

}  // namespace boardhost
