#include "vm/guest/GuestNetlink.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vorlanguest {

GuestNetlink::GuestNetlink(int protocol)
    : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol)), error_(0), port_(0) {
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  socklen_t length = sizeof local;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    error_ = errno;
    ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = local.nl_pid;
}

GuestNetlink::~GuestNetlink() {
  if (fd_ >= 0) ::close(fd_);
}

int GuestNetlink::receive(int milliseconds) {
  int messages = 0;
  pollfd ready{fd_, POLLIN, 0};
  while (::poll(&ready, 1, milliseconds) > 0) {
    char buffer[8192];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0) return errno == EAGAIN ? messages : -errno;
    unsigned left = static_cast<unsigned>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
      ++messages;
    }
    milliseconds = 0;
  }
  return messages;
}

}  // namespace vorlanguest
