// A session on one of the driver's device interfaces, as user mode has it:
// a file descriptor on the interface's node, requests sent with ioctl, the
// request code as the command and the 32-byte envelope as the argument.
#pragma once

#include <cstdint>
#include <string>

#include "vm/guest/GuestExchange.h"

namespace vorlanrun {
class Verdict;
}  // namespace vorlanrun

namespace vorlanguest {

// How one request came back: the ioctl's return and errno (0 when it
// returned 0), the envelope's bytes-returned word, and the request's own
// status from its outbound record.
struct tSent {
  int result;
  int error;
  uint32_t bytesReturned;
  int32_t status;

  bool served() const { return result == 0 && status >= 0; }
  // "ok", or the errno and the status in words.
  std::string describe() const;
};

class GuestSession {
 public:
  // Opens the interface's node; valid() says whether it did (openError()
  // the errno when not).
  explicit GuestSession(const std::string& node);
  // A session this process holds already (a descriptor a fork or an exec
  // handed on), closed as the session's own.
  struct tInherited {
    int fd;
  };
  explicit GuestSession(tInherited inherited) : fd_(inherited.fd), openError_(0) {}
  ~GuestSession();
  GuestSession(const GuestSession&) = delete;
  GuestSession& operator=(const GuestSession&) = delete;

  bool valid() const { return fd_ >= 0; }
  int openError() const { return openError_; }
  int fd() const { return fd_; }
  // Closes now; 0 or the errno of close.
  int close();

  tSent send(GuestExchange& exchange) const { return send(exchange, nullptr, nullptr); }
  // With the inbound or outbound record at a caller's address instead of
  // the exchange's (null: the exchange's own); a record the driver wrote
  // there is read back into the exchange where it can be.
  tSent send(GuestExchange& exchange, const void* inboundAt, void* outboundAt) const;
  // An ioctl with a raw argument (the notifier codes); 0 or -errno.
  int control(uint32_t code, uint64_t argument) const;

 private:
  int fd_;
  int openError_;
};

// The device's setup level through a session of its own on the node, or 0
// when it did not answer.
uint32_t setupLevelOf(const std::string& node);

// Empty when the device on the node reached level 20; else one line saying
// where its start-up stopped and with what code, for a program whose cases
// need level 20: on a loaded host a start-up's time-out then reads as that,
// not as a list of failures the cases below would give.
std::string startupShortOfTop(const std::string& node);
// A step "level 20" with that line: whether the device reached it.
bool stepAtTopLevel(vorlanrun::Verdict& verdict, const std::string& node);

// The words of the driver's kernel-log line for a start-up that stopped
// below its target, from "start-up stopped" on (StartupLine has the lines
// of a start-up with a reset record).
std::string stopLineText(uint32_t level, int64_t code);

// A reset of the device to the level, sent on the session: how it came back.
tSent resetTo(const GuestSession& on, uint32_t level);
// The same with the caller's reset record at that address.
tSent resetWithRecord(const GuestSession& on, uint32_t level, uint64_t record);

// The node of an interface the driver registered: /dev/<name><index> for
// the first index found, or empty.
std::string nodeOf(const std::string& interfaceName);

}  // namespace vorlanguest
