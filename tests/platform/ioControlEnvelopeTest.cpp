// The ioctl callback's envelope rules, with an interface that answers what
// the test tells it to.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kal/include/kalStandIn.h"
#include "platform/device/tDevice.h"
#include "platform/device/tDeviceCore.h"
#include "platform/device/tDeviceInterface.h"
#include "platform/device/tEventDescriptor.h"
#include "platform/device/tSession.h"
#include "platform/driver/pciIdentity.h"
#include "kal/include/tIOControlEnvelope.h"

namespace rt = vorlan_driver::nKIVAPAL000;
using nKIVAPALS100::tStatus;

namespace {

// Supplies an empty bus refresh, so a device core can be built here with nothing behind it.
class BareDevice : public rt::tDeviceCore {
 public:
  explicit BareDevice(tStatus& status) : tDeviceCore(status) {}
  void refreshBusInformation(tStatus&) override {}
};

// Plays the driver's side of a request: it records the arguments it is handed in seen and
// seenSession, then answers with whatever the test put into answerBytes and answerCode.
class ScriptedInterface : public rt::tDeviceInterface {
 public:
  explicit ScriptedInterface(rt::tDeviceCore* device) : tDeviceInterface(device, "scripted") {}
  uint64_t decodeIOControl(const rt::tEventDescriptor& descriptor, uint32_t code, uint64_t inboundPointer,
                           uint32_t inboundSize, uint64_t outboundPointer, uint32_t outboundSize,
                           tStatus& status) override {
    seenSession = descriptor.getSession();
    seen = {code, inboundPointer, inboundSize, outboundPointer, outboundSize};
    // A scripted code of 0 leaves the status as it arrived, so a success result rests on the
    // status the callback itself passed in.
    if (answerCode != 0) vorlanSetCode(status, answerCode);
    return answerBytes;
  }
  // Starts as zeros. Both envelope tests send the code 0xC0DE0001, so a code of 0 found here means
  // that decodeIOControl was not called.
  struct Seen {
    uint32_t code;
    uint64_t inboundPointer;
    uint32_t inboundSize;
    uint64_t outboundPointer;
    uint32_t outboundSize;
  } seen{};
  rt::tSession* seenSession = nullptr;
  uint64_t answerBytes = 0;
  int64_t answerCode = 0;
};

// Sends one request per case through the ioctl callback, then checks three things: the result, the
// two trailing words of the envelope, and that session, code, pointers and sizes reached the
// interface unchanged.
TEST(IOControlEnvelope, BytesReturnedIsWrittenBackOnlyWhenNotZero) {
  kalsim::reset();
  tStatus status;
  BareDevice device(status);
  ScriptedInterface interface(&device);
  rt::tSession session(&interface, status);
  ASSERT_EQ(status.getCode(), 0);

  // The first two fields are the script for the interface; result is what the callback must return
  // and word is what bytesReturned must hold afterwards.
  struct Case {
    uint64_t bytes;
    int64_t code;
    int32_t result;
    uint32_t word;
  };
  // The word follows the byte count and not the outcome: -52002 comes back as -51256, yet its
  // count is still written, 0x100000007 cut to 7. With a count of 0 the fill 0xAAAAAAAA survives
  // both success and failure.
  const Case cases[] = {
      {0, 0, 0, 0xAAAAAAAA},
      {24, 0, 0, 24},
      {0x100000007ull, -52002, -51256, 7},  // only the low 32 bits count
      {0, -52003, -51150, 0xAAAAAAAA},
  };
  uint8_t inbound[12], outbound[24];
  for (const Case& c : cases) {
    // Built anew for each case, so a count written by the case before cannot pass for an untouched
    // fill. The sizes 12 and 24 are those of the two arrays above.
    rt::tIOControlEnvelope envelope{reinterpret_cast<uintptr_t>(inbound), reinterpret_cast<uintptr_t>(outbound), 12,
                                    24, 0xAAAAAAAA, 0x55555555};
    interface.answerBytes = c.bytes;
    interface.answerCode = c.code;
    EXPECT_EQ(rt::tDevice::kalIOControl(&session, 0xC0DE0001u, reinterpret_cast<uintptr_t>(&envelope)), c.result);
    EXPECT_EQ(envelope.bytesReturned, c.word) << c.bytes;
    EXPECT_EQ(envelope.reserved, 0x55555555u) << "never written";
    EXPECT_EQ(interface.seenSession, &session);
    EXPECT_EQ(interface.seen.code, 0xC0DE0001u);
    EXPECT_EQ(interface.seen.inboundPointer, reinterpret_cast<uintptr_t>(inbound));
    EXPECT_EQ(interface.seen.inboundSize, 12u);
    EXPECT_EQ(interface.seen.outboundPointer, reinterpret_cast<uintptr_t>(outbound));
    EXPECT_EQ(interface.seen.outboundSize, 24u);
  }
}

// The answer word is the caller's only news of what came back: a request is
// not run when that word could not be written after it, and the caller's
// word stays as written.
TEST(IOControlEnvelope, AnAnswerWordThatCannotBeWrittenRefusesTheRequestUnrun) {
  kalsim::reset();
  tStatus status;
  BareDevice device(status);
  ScriptedInterface interface(&device);
  rt::tSession session(&interface, status);
  ASSERT_EQ(status.getCode(), 0);
  uint8_t inbound[12], outbound[24];
  // Two different codes show that the callback hands back the very code the failed write gave, not
  // one fixed value of its own.
  for (int32_t code : {kalsim::kUserCopyFault, -51009}) {
    SCOPED_TRACE(code);
    rt::tIOControlEnvelope envelope{reinterpret_cast<uintptr_t>(inbound), reinterpret_cast<uintptr_t>(outbound), 12,
                                    24, 0xAAAAAAAA, 0x55555555};
    // Cleared in each pass, so that the code of 0 checked below speaks for this request alone.
    interface.seen = {};
    // A count other than 0 would be written back if the request did run, and so would show in the
    // word.
    interface.answerBytes = 24;
    // Marks just the answer word; the rest of the envelope carries no mark, so the refusal comes
    // from that word.
    kalsim::markUserRangeReadOnly(&envelope.bytesReturned, sizeof envelope.bytesReturned, code);
    EXPECT_EQ(rt::tDevice::kalIOControl(&session, 0xC0DE0001u, reinterpret_cast<uintptr_t>(&envelope)), code);
    // Lifted before the next pass, whose envelope may lie at the same address on the stack.
    kalsim::clearBadUserRanges();
    EXPECT_EQ(interface.seen.code, 0u) << "the interface heard of it";
    EXPECT_EQ(envelope.bytesReturned, 0xAAAAAAAAu);
  }
  // The word is tried before the request: a count of 0 still leaves it
  // exactly as the caller wrote it.
  rt::tIOControlEnvelope envelope{reinterpret_cast<uintptr_t>(inbound), reinterpret_cast<uintptr_t>(outbound), 12,
                                  24, 0x12345678, 0x55555555};
  // The script's code is still its initial 0, so this request succeeds with nothing to report.
  interface.answerBytes = 0;
  EXPECT_EQ(rt::tDevice::kalIOControl(&session, 0xC0DE0001u, reinterpret_cast<uintptr_t>(&envelope)), 0);
  EXPECT_EQ(interface.seen.code, 0xC0DE0001u);
  // A trial that stored some value of its own, such as 0, would show here, because a count of 0
  // brings no later write to cover it.
  EXPECT_EQ(envelope.bytesReturned, 0x12345678u);
}

// Compares the text table with the identity array line by line, then tries the lookup on each
// identity and on two near misses. Six lines are the two markers with four identities between
// them.
TEST(PCIIdentityTable, TextHoldsExactlyTheSupportedIdentities) {
  std::istringstream text(rt::getPCIIdentityTable());
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines.front(), "nKIVKAL200_beginPCIIDTable");
  EXPECT_EQ(lines.back(), "nKIVKAL200_endPCIIDTable");
  // std::getline drops line ends, so the newline after the last marker has to be checked on the
  // raw text.
  EXPECT_EQ(std::string(rt::getPCIIdentityTable()).back(), '\n');
  for (uint32_t i = 0; i < rt::kSupportedIdentityCount; ++i) {
    const rt::tPCIIdentity& id = rt::kSupportedIdentities[i];
    char expected[64];
    // Each number has four upper-case hex digits with leading zeros, so 0x1af would read 0x01AF;
    // the line ends in two fixed words.
    std::snprintf(expected, sizeof expected, "0x%04X 0x%04X 0x%04X 0x%04X none none", id.vendorID, id.deviceID,
                  id.subsystemVendorID, id.subsystemID);
    EXPECT_EQ(lines[i + 1], expected);
    EXPECT_TRUE(rt::isSupportedIdentity(id.vendorID, id.deviceID, id.subsystemVendorID, id.subsystemID));
    EXPECT_EQ(id.vendorID, rt::kSupportedIdentities[0].vendorID) << "one vendor";
    EXPECT_EQ(id.deviceID, rt::kSupportedIdentities[0].deviceID) << "one device";
  }
  const rt::tPCIIdentity& first = rt::kSupportedIdentities[0];
  // Each near miss changes one subsystem field and keeps the other three, so a lookup that ignored
  // either field would accept one of them.
  EXPECT_FALSE(rt::isSupportedIdentity(first.vendorID, first.deviceID, first.subsystemVendorID, 0x7A03));
  EXPECT_FALSE(rt::isSupportedIdentity(first.vendorID, first.deviceID, 0x1234, first.subsystemID));
}

}  // namespace
