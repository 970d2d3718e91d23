// The user-mode end of the driver's kernel socket: a netlink socket of the
// layer's protocol, bound to a port the kernel picks, whose id the notifier
// request names.
#pragma once

#include <cstdint>

namespace vorlanguest {

// The layer's default protocol unit (its module parameter).
constexpr int kLayerNetlinkProtocol = 28;

class GuestNetlink {
 public:
  explicit GuestNetlink(int protocol = kLayerNetlinkProtocol);
  ~GuestNetlink();
  GuestNetlink(const GuestNetlink&) = delete;
  GuestNetlink& operator=(const GuestNetlink&) = delete;

  bool valid() const { return fd_ >= 0; }
  int error() const { return error_; }
  uint32_t port() const { return port_; }
  // Messages that arrive within `milliseconds`, counted; -errno on failure.
  int receive(int milliseconds);

 private:
  int fd_;
  int error_;
  uint32_t port_;
};

}  // namespace vorlanguest
