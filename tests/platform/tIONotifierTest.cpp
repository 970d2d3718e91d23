/*
 * Checks the notifier that sends netlink messages to a listener, by reading what reached the
 * kalsim socket layer. Initializing it opens a port and takes a buffer, notify sends data, and
 * close or destruction sends a closing message and gives both back. A message body is read as 8
 * bytes of identifier, 4 of length and 36 of payload area. The layer's counters reveal leaks: an
 * open notifier accounts for one buffer and one port, a closed one for none.
 */
#include <gtest/gtest.h>
#include <linux/netlink.h>

#include <array>
#include <cstring>
#include <vector>

#include "kal/include/kalPci.h"
#include "kal/include/kalStandIn.h"
#include "platform/io_notification/tIONotifier.h"
#include "platform/io_notification/tNotificationMessage.h"
#include "platform/status/tStatus.h"

using nKIVAPALS100::tStatus;
using vorlan_driver::nKIVAPAL000::tIONotifier;
using vorlan_driver::nKIVAPAL000::tIONotifierParams;
using vorlan_driver::nKIVAPAL000::tNotificationMessage;

namespace {

// All eight bytes differ, so a shifted or swapped identifier would show.
constexpr uint64_t kIdentifier = 0x1122334455667788ull;
constexpr uint32_t kPort = 4711;
// What a listener reads: netlink types at or above NLMSG_MIN_TYPE, below
// which netlink's own control messages lie (1 is NLMSG_NOOP, 2 NLMSG_ERROR).
constexpr uint32_t kWireNotification = NLMSG_MIN_TYPE + tNotificationMessage::kTypeNotification;
constexpr uint32_t kWireClosing = NLMSG_MIN_TYPE + tNotificationMessage::kTypeClosing;
// NLMSG_MIN_TYPE is 0x10, so the types 1 and 2 become 0x11 and 0x12. Listeners depend on these
// numbers, and a change to either constant stops the build here.
static_assert(kWireNotification == 0x11 && kWireClosing == 0x12, "the listener's types");

uint64_t identifierOf(const kalsim::SocketMessage& message) {
  uint64_t identifier;
  // Copied rather than cast, as the bytes need not be aligned for a 64-bit read.
  std::memcpy(&identifier, message.bytes.data(), 8);
  return identifier;
}

uint32_t lengthOf(const kalsim::SocketMessage& message) {
  uint32_t length;
  std::memcpy(&length, message.bytes.data() + 8, 4);
  return length;
}

class IONotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kalsim::reset();
    // Only these two ports have a listener; kPort + 2 is left without one for the refusal tests.
    kalsim::listenOn(kPort);
    kalsim::listenOn(kPort + 1);
    tStatus status;
    notifier_.initialize(tIONotifierParams{kIdentifier, kPort}, status);
    ASSERT_EQ(status.getCode(), 0);
    ASSERT_TRUE(notifier_.isOpen());
  }

  tIONotifier notifier_;
};

TEST_F(IONotifierTest, NotificationCarriesIdentifierLengthAndZeroFilledPayload) {
  struct Case {
    uint64_t length;
    bool sent;
    int64_t code;
  };
  // 32 is the longest payload accepted, and 33 is refused without sending anything. 0x100000004 is
  // cut to its low 32 bits and goes out as 4 bytes.
  const Case cases[] = {
      {0, true, 0},
      {3, true, 0},
      {32, true, 0},
      {33, false, -52005},
      // Only the low 32 bits of the length count.
      {0x100000004ull, true, 0},
  };
  uint8_t payload[40];
  // The values start at 0xA0 and none of them is 0, so payload bytes cannot be mistaken for the
  // zero fill.
  for (uint32_t i = 0; i < sizeof(payload); ++i) payload[i] = static_cast<uint8_t>(0xA0 + i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const size_t before = kalsim::socketMessages().size();
    tStatus status;
    notifier_.notify(payload, c.length, status);
    EXPECT_EQ(status.getCode(), c.code);
    const std::vector<kalsim::SocketMessage> messages = kalsim::socketMessages();
    ASSERT_EQ(messages.size(), before + (c.sent ? 1 : 0));
    EXPECT_EQ(kalsim::liveSocketBuffers(), 1u);  // only the notifier's own
    if (!c.sent) continue;
    const kalsim::SocketMessage& message = messages.back();
    const uint32_t length = static_cast<uint32_t>(c.length);
    EXPECT_EQ(message.port, kPort);
    EXPECT_EQ(message.type, kWireNotification);
    EXPECT_EQ(identifierOf(message), kIdentifier);
    EXPECT_EQ(lengthOf(message), length);
    // The area is four bytes longer than the longest payload. With length 3, bytes 12 to 14 hold
    // 0xA0 to 0xA2 and bytes 15 to 47 must be 0.
    for (uint32_t b = 0; b < 36; ++b) {
      EXPECT_EQ(message.bytes[12 + b], b < length ? payload[b] : 0) << "byte " << 12 + b;
    }
  }
}

TEST_F(IONotifierTest, CloseSendsOneClosingMessage) {
  notifier_.close();
  // The second close finds nothing open and must not send another message.
  notifier_.close();
  EXPECT_FALSE(notifier_.isOpen());
  EXPECT_EQ(notifier_.getPort(), 0u);
  const std::vector<kalsim::SocketMessage> messages = kalsim::socketMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, kWireClosing);
  EXPECT_EQ(messages[0].port, kPort);
  EXPECT_EQ(identifierOf(messages[0]), kIdentifier);
  for (uint32_t b = 8; b < 48; ++b) EXPECT_EQ(messages[0].bytes[b], 0) << b;
  EXPECT_EQ(kalsim::liveSocketBuffers(), 0u);
  EXPECT_EQ(kalsim::liveSocketPorts(), 0u);
}

TEST_F(IONotifierTest, SecondCreateClosesTheFirst) {
  tStatus status;
  // Initializing an open notifier replaces it: the old port gets its closing message, with the old
  // identifier, and its buffer and port are given back.
  notifier_.initialize(tIONotifierParams{7, kPort + 1}, status);
  EXPECT_EQ(status.getCode(), 0);
  std::vector<kalsim::SocketMessage> messages = kalsim::socketMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, kWireClosing);
  EXPECT_EQ(identifierOf(messages[0]), kIdentifier);
  EXPECT_EQ(messages[0].port, kPort);
  EXPECT_EQ(kalsim::liveSocketBuffers(), 1u);
  EXPECT_EQ(kalsim::liveSocketPorts(), 1u) << "the first notifier's port went with it";

  notifier_.close();
  messages = kalsim::socketMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(identifierOf(messages[1]), 7u);
  EXPECT_EQ(messages[1].port, kPort + 1);
  EXPECT_EQ(kalsim::liveSocketBuffers(), 0u);
  EXPECT_EQ(kalsim::liveSocketPorts(), 0u);
}

// A notifier reaches only a socket its caller holds: a port id of anyone
// else's socket, of none or the kernel's own (0) is refused at creation as
// an invalid argument, sends nothing, holds nothing, and an open notifier
// keeps its port and identifier. The same holds for a failed buffer after
// the port was opened: the port is given back.
TEST_F(IONotifierTest, APortTheCallerHoldsNoSocketOfIsRefused) {
  struct Case {
    const char* name;
    uint32_t port;
    uint32_t failBuffer;
    int64_t code;
  };
  const Case cases[] = {
      {"another's port", kPort + 2, 0, -52005},
      {"the kernel's port", 0, 0, -52005},
      {"own port, no buffer", kPort + 1, 1, -52000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0 arms no failure and 1 makes the next buffer creation fail.
    kalsim::failSocketBufferCreation(c.failBuffer);
    tStatus status;
    notifier_.initialize(tIONotifierParams{7, c.port}, status);
    EXPECT_EQ(status.getCode(), c.code);
    EXPECT_TRUE(notifier_.isOpen());
    // The old port and identifier survive because they are given up only once the new port and
    // buffer have both been obtained.
    EXPECT_EQ(notifier_.getIdentifier(), kIdentifier);
    EXPECT_EQ(notifier_.getPort(), kPort);
    EXPECT_TRUE(kalsim::socketMessages().empty());
    EXPECT_EQ(kalsim::liveSocketBuffers(), 1u);
    EXPECT_EQ(kalsim::liveSocketPorts(), 1u);
  }
  // The same refusal with no earlier notifier to fall back on: it stays closed, and the one live
  // port belongs to the fixture's notifier.
  tIONotifier fresh;
  tStatus status;
  fresh.initialize(tIONotifierParams{7, kPort + 2}, status);
  EXPECT_EQ(status.getCode(), -52005);
  EXPECT_FALSE(fresh.isOpen());
  EXPECT_EQ(kalsim::liveSocketPorts(), 1u);
}

// A notification and the closing message go out as netlink types 0x11 and
// 0x12: a netlink library reads 1 and 2 as NLMSG_NOOP and NLMSG_ERROR.
TEST_F(IONotifierTest, MessagesCarryTypesAboveNetlinksControlMessages) {
  tStatus status;
  notifier_.notify("x", 1, status);
  notifier_.close();
  const std::vector<kalsim::SocketMessage> messages = kalsim::socketMessages();
  ASSERT_EQ(messages.size(), 2u);
  for (const kalsim::SocketMessage& message : messages) EXPECT_GE(message.type, static_cast<uint32_t>(NLMSG_MIN_TYPE));
  EXPECT_EQ(messages[0].type, kWireNotification);
  EXPECT_EQ(messages[1].type, kWireClosing);
}

TEST_F(IONotifierTest, SecondCreateWithoutBufferKeepsTheFirstOpen) {
  kalsim::failSocketBufferCreation(1);
  tStatus status;
  notifier_.initialize(tIONotifierParams{7, kPort + 1}, status);
  EXPECT_EQ(status.getCode(), -52000);
  EXPECT_TRUE(notifier_.isOpen());
  EXPECT_EQ(notifier_.getIdentifier(), kIdentifier);
  EXPECT_TRUE(kalsim::socketMessages().empty());
}

TEST_F(IONotifierTest, FailedSendsReleaseTheirBuffers) {
  // The layer's own code -51202 does not reach the caller, who sees -52008.
  kalsim::failSocketSend(1, -51202);
  tStatus status;
  notifier_.notify("x", 1, status);
  EXPECT_EQ(status.getCode(), -52008);
  EXPECT_EQ(kalsim::liveSocketBuffers(), 1u);

  // The buffer the notifier already holds is not used for a notification, so this one fails
  // although that buffer is still there.
  kalsim::failSocketBufferCreation(1);
  tStatus noBuffer;
  notifier_.notify("x", 1, noBuffer);
  EXPECT_EQ(noBuffer.getCode(), -52000);

  // The closing message is not reported when lost, but its buffer is freed.
  kalsim::failSocketSend(1, -51202);
  notifier_.close();
  EXPECT_FALSE(notifier_.isOpen());
  EXPECT_TRUE(kalsim::socketMessages().empty());
  EXPECT_EQ(kalsim::liveSocketBuffers(), 0u);
}

TEST(IONotifierLifetime, ErrorStatusOpensNothingAndDestructionCloses) {
  kalsim::reset();
  kalsim::listenOn(2);
  {
    tIONotifier notifier;
    tStatus failed;
    vorlanSetCode(failed, -52003);
    // An error already in the status keeps the notifier from opening, so no buffer is taken.
    notifier.initialize(tIONotifierParams{1, 2}, failed);
    EXPECT_FALSE(notifier.isOpen());
    EXPECT_EQ(kalsim::liveSocketBuffers(), 0u);

    kalsim::failSocketBufferCreation(1);
    tStatus status;
    notifier.initialize(tIONotifierParams{1, 2}, status);
    EXPECT_EQ(status.getCode(), -52000);
    EXPECT_FALSE(notifier.isOpen());

    tStatus second;
    // The failed attempt above leaves the notifier usable, and a new status lets it open now.
    // Leaving the scope destroys it, which must send the closing message checked below.
    notifier.initialize(tIONotifierParams{1, 2}, second);
    ASSERT_TRUE(notifier.isOpen());
  }
  const std::vector<kalsim::SocketMessage> messages = kalsim::socketMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, kWireClosing);
  EXPECT_EQ(kalsim::liveSocketBuffers(), 0u);
  EXPECT_EQ(kalsim::liveSocketPorts(), 0u);
}

}  // namespace
