/*
 * Carries a GuestExchange to the driver in one ioctl and turns the outcome into a tSent. A session
 * owns its descriptor, with -1 meaning closed or not opened. The free functions build on send: the
 * level checks open a short-lived session of their own, while the resets go out on a session the
 * caller holds.
 */
#include "vm/guest/GuestSession.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "kal/include/tIOControlEnvelope.h"
#include "tools/run/Verdict.h"

namespace vorlanguest {

using vorlan_driver::nKIVAPAL000::tIOControlEnvelope;

// A result of -1 with ENODEV and status 0 reads "ioctl -1 (No such device), status 0".
std::string tSent::describe() const {
  if (served()) return "ok";
  std::string text = "ioctl " + std::to_string(result);
  if (result != 0) text += " (" + std::string(std::strerror(error)) + ")";
  return text + ", status " + std::to_string(status);
}

GuestSession::GuestSession(const std::string& node) : fd_(::open(node.c_str(), O_RDWR | O_CLOEXEC)), openError_(0) {
  if (fd_ < 0) openError_ = errno;
}

GuestSession::~GuestSession() { close(); }

int GuestSession::close() {
  if (fd_ < 0) return 0;
  const int result = ::close(fd_);
  // Cleared even when close failed: Linux has released the number by then, and a second close
  // could hit a descriptor opened since. A repeated call returns 0.
  fd_ = -1;
  return result == 0 ? 0 : errno;
}

// The sizes come from the exchange even when the caller gives the addresses, so memory at those
// addresses is described to the driver as being as long as the exchange's own records.
tSent GuestSession::send(GuestExchange& exchange, const void* inboundAt, void* outboundAt) const {
  tIOControlEnvelope envelope{};
  envelope.inboundPointer = address(inboundAt != nullptr ? inboundAt : exchange.inbound.data());
  envelope.outboundPointer = address(outboundAt != nullptr ? outboundAt : exchange.outbound.data());
  envelope.inboundSize = static_cast<uint32_t>(exchange.inbound.size());
  envelope.outboundSize = static_cast<uint32_t>(exchange.outbound.size());
  tSent sent{};
  sent.result = ::ioctl(fd_, static_cast<unsigned long>(exchange.row->code), &envelope);
  // Taken before the pipe calls below can change errno.
  sent.error = sent.result == 0 ? 0 : errno;
  if (outboundAt != nullptr) {
    // Read as the kernel reads user memory (through a pipe): memory that is
    // gone answers an error here, not a SIGBUS.
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) == 0) {
      const size_t size = exchange.outbound.size();
      // The record must fit in the pipe's buffer, since nothing reads until this write returns. A
      // short write means part of the memory was gone, and then nothing is copied back.
      if (::write(pipeEnds[1], outboundAt, size) == static_cast<ssize_t>(size)) {
        ::read(pipeEnds[0], exchange.outbound.data(), size);
      }
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
    }
  }
  sent.bytesReturned = envelope.bytesReturned;
  // Must follow the copy above, because the status is read from the exchange's outbound record. If
  // the copy did not happen, it is what that record held before.
  sent.status = exchange.status();
  return sent;
}

int GuestSession::control(uint32_t code, uint64_t argument) const {
  return ::ioctl(fd_, static_cast<unsigned long>(code), static_cast<unsigned long>(argument)) == 0 ? 0 : -errno;
}

// The && order matters: nothing is sent without a valid session, and the level is read only from a
// served answer. A result of 0 can mean a failure as well as level 0.
uint32_t setupLevelOf(const std::string& node) {
  GuestSession look(node);
  GuestExchange e("vorlan_getSetupLevel");
  return look.valid() && look.send(e).served() ? e.get<uint32_t>(0) : 0;
}

std::string startupShortOfTop(const std::string& node) {
  constexpr uint32_t kTopLevel = 20;
  GuestSession look(node);
  if (!look.valid()) return "no session on " + node + ": errno " + std::to_string(look.openError());
  GuestExchange level("vorlan_getSetupLevel");
  const tSent asked = look.send(level);
  if (!asked.served()) return "the board did not answer its setup level: " + asked.describe();
  const uint32_t reached = level.get<uint32_t>(0);
  if (reached >= kTopLevel) return std::string();
  // Below the top, a request that needs it is refused with the very code
  // that stopped start-up.
  GuestExchange probe("basalt_getConnectedAccessory");
  const tSent refused = look.send(probe);
  // When the ioctl itself worked, the bare status is the stop code, for example "status -52010";
  // otherwise describe() adds the errno in words.
  const std::string status = refused.result == 0 ? std::to_string(refused.status) : refused.describe();
  return "the board's start-up stopped at level " + std::to_string(reached) + " (status " + status +
         "): the cases below need level 20";
}

bool stepAtTopLevel(vorlanrun::Verdict& verdict, const std::string& node) {
  const std::string stopped = startupShortOfTop(node);
  return verdict.step("level 20", stopped.empty(), stopped.empty() ? "the board's start-up reached level 20" : stopped);
}

std::string stopLineText(uint32_t level, int64_t code) {
  return "start-up stopped at level " + std::to_string(level) + " of 20: status " + std::to_string(code);
}

tSent resetTo(const GuestSession& on, uint32_t level) {
  GuestExchange e("kdut_reset");
  e.put<uint32_t>(0, level);
  return on.send(e);
}

// The record's address travels as a plain number at byte 8, so the caller must keep the memory in
// place until the call returns.
tSent resetWithRecord(const GuestSession& on, uint32_t level, uint64_t record) {
  GuestExchange e("kdut_reset");
  e.put<uint32_t>(0, level);
  e.put<uint64_t>(8, record);
  return on.send(e);
}

std::string nodeOf(const std::string& interfaceName) {
  // The layer names every node /dev/vorlan/<interface><n>: devtmpfs makes
  // it there, and mdev or udev only give it its group and mode.
  for (const char* folder : {"/dev/vorlan"}) {
    DIR* dev = ::opendir(folder);
    if (dev == nullptr) continue;
    std::string found;
    while (const dirent* entry = ::readdir(dev)) {
      const std::string name = entry->d_name;
      // The name must be longer than the interface's, so that at least one character is left for
      // the digit check below; a longer interface name sharing the prefix fails that check.
      if (name.size() <= interfaceName.size() || name.compare(0, interfaceName.size(), interfaceName) != 0) continue;
      bool digits = true;
      for (size_t i = interfaceName.size(); i < name.size(); ++i) digits = digits && std::isdigit(name[i]);
      // readdir gives no fixed order, so the smallest name in string order is kept: of x1 and x0,
      // x0 is returned whichever comes first.
      if (digits && (found.empty() || name < found)) found = name;
    }
    ::closedir(dev);
    if (!found.empty()) return std::string(folder) + "/" + found;
  }
  return std::string();
}

}  // namespace vorlanguest
