/*
 * Opens and binds a netlink socket, then collects the messages that arrive on it. After
 * construction there is either a bound socket with its port id, or fd_ at -1 with the errno kept
 * in error_. receive and close both test for that -1, so they may be called in either state.
 */
#include "vm/guest/GuestNetlink.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorlanguest {

GuestNetlink::GuestNetlink(int protocol, uint32_t port)
    : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol)), error_(0), port_(0) {
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_pid = port;
  socklen_t length = sizeof local;
  // With port 0 the id is chosen during bind, so getsockname reads it back.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    // Saved before close, which may change errno.
    error_ = errno;
    ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = local.nl_pid;
}

GuestNetlink::~GuestNetlink() { close(); }

void GuestNetlink::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int GuestNetlink::receive(int milliseconds) {
  if (fd_ < 0) return -EBADF;
  int notifications = 0;
  pollfd ready{fd_, POLLIN, 0};
  while (::poll(&ready, 1, milliseconds) > 0) {
    alignas(nlmsghdr) char buffer[8192];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0) return errno == EAGAIN ? notifications : -errno;
    unsigned left = static_cast<unsigned>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
      tNetlinkMessage message{header->nlmsg_type, 0, 0};
      // A notification too short for its data is kept with zero fields and not counted.
      if (message.isNotification() && header->nlmsg_len >= NLMSG_LENGTH(sizeof(tNotificationMessage))) {
        tNotificationMessage data;
        std::memcpy(&data, NLMSG_DATA(header), sizeof data);
        message.identifier = data.identifier;
        message.length = data.length;
        ++notifications;
      }
      messages_.push_back(message);
    }
    // Only the first poll waits; later ones just drain what is already queued.
    milliseconds = 0;
  }
  return notifications;
}

}  // namespace vorlanguest
