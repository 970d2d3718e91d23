// The user-mode end of the driver's kernel socket: a netlink socket of the
// layer's protocol, bound to a port the kernel picks (or one asked for),
// whose id the notifier request names. Each notification is one netlink
// message: its type is NLMSG_MIN_TYPE plus the driver's type (types below
// NLMSG_MIN_TYPE are netlink's own control messages), its data the driver's
// 48-byte message.
#pragma once

#include <linux/netlink.h>

#include <cstdint>
#include <vector>

#include "platform/io_notification/tNotificationMessage.h"

namespace vorlanguest {

// The layer's default protocol unit (its module parameter).
constexpr int kLayerNetlinkProtocol = 28;

using vorlan_driver::nKIVAPAL000::tNotificationMessage;
constexpr uint16_t kWireNotification = NLMSG_MIN_TYPE + tNotificationMessage::kTypeNotification;
constexpr uint16_t kWireClosing = NLMSG_MIN_TYPE + tNotificationMessage::kTypeClosing;
// What the layer sends (linux/layer/kal_socket.c pins its side).
static_assert(NLMSG_MIN_TYPE == 0x10 && NLMSG_HDRLEN == 16, "netlink's header and first type");
static_assert(kWireNotification == 0x11 && kWireClosing == 0x12, "the notification's wire types");
static_assert(sizeof(tNotificationMessage) == 48, "the notification's data");

// One message that came: its netlink type and, for the driver's two types,
// the notification's identifier and payload length.
struct tNetlinkMessage {
  uint16_t type;
  uint64_t identifier;
  uint32_t length;

  bool isNotification() const { return type == kWireNotification || type == kWireClosing; }
};

class GuestNetlink {
 public:
  // port 0: the kernel picks one.
  explicit GuestNetlink(int protocol = kLayerNetlinkProtocol, uint32_t port = 0);
  ~GuestNetlink();
  GuestNetlink(const GuestNetlink&) = delete;
  GuestNetlink& operator=(const GuestNetlink&) = delete;

  bool valid() const { return fd_ >= 0; }
  int error() const { return error_; }
  uint32_t port() const { return port_; }
  // The driver's notifications that arrive within `milliseconds`, counted
  // (messages of other types are kept but not counted); -errno on failure.
  int receive(int milliseconds);
  // Every message received so far, in order.
  const std::vector<tNetlinkMessage>& messages() const { return messages_; }
  // Closes the socket now (its port id goes with it).
  void close();

 private:
  int fd_;
  int error_;
  uint32_t port_;
  std::vector<tNetlinkMessage> messages_;
};

}  // namespace vorlanguest
