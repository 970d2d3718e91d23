// Figures in the virtual machine (vm/figures.sh prints them with the
// host's): the board's start-up to level 20 (the attachment's module
// unloaded and loaded again, until the layer's add of the board ended and
// the interface's node is there), and one request's round trip through
// ioctl beside ioctls the kernel refuses at once: an unknown command on
// the same descriptor (the driver answers it) and a descriptor that is not
// open (the kernel alone); and register reads per second through the
// attachment, as by-name reads of the bridge's signature register, each
// one read on the board, ioctl included. Medians of many, in
// microseconds. Printed as "figure <name> <value> <unit>".
//
// Then where a request's time goes, by ioctls that travel further each
// through the same path, with inputs any caller may send: each step's
// median, and what it adds to the one before it. They run in turns, one
// of each per round, so that a busy host weighs on all of them alike.
// Each is timed on its second call in a row: the first leaves the
// emulator's caches as that ioctl wants them, as 2,000 calls in a row do
// for the round trips above, rather than as the step before it left them.
//
// In the same rounds, the kernel's own price of what a request adds, from
// ioctls of the kernel's own files, in pairs: one put_user (FIGETBSZ on
// /dev/null, against FIOQSIZE, which the same switch refuses for a device
// with no user access), and a mutex taken and given back around one
// (FIONREAD on an empty pipe, against an unknown command, which the
// pipe's ioctl refuses). A request's copies and its gate's atomics are
// measured against them.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kal/include/tIOControlEnvelope.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/WorkCount.h"

namespace {

using namespace vorlanguest;

constexpr int kRounds = 2000;

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename Call>
double medianMicroseconds(Call call) {
  std::vector<double> times;
  times.reserve(kRounds);
  for (int i = 0; i < kRounds; ++i) {
    const double began = now();
    call();
    times.push_back((now() - began) * 1e6);
  }
  std::nth_element(times.begin(), times.begin() + kRounds / 2, times.end());
  return times[kRounds / 2];
}

double median(std::vector<double>& times) {
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

// One ioctl of the breakdown, its records laid out once.
struct tStep {
  const char* name;
  const char* travels;
  std::function<int()> call;
  std::vector<double> times;
  int error;
};

constexpr int kBreakdownRounds = 4000;

// Each step goes one stage further than the one before it; none reaches
// the driver by any input but an ioctl's.
void printBreakdown(const GuestSession& session) {
  using vorlan_driver::nKIVAPAL000::tIOControlEnvelope;
  GuestExchange level("vorlan_getSetupLevel");
  GuestExchange ungated("basalt_queryInCompliance");
  const auto envelopeOf = [](GuestExchange& e, uint32_t inboundSize) {
    return tIOControlEnvelope{address(e.inbound.data()), address(e.outbound.data()), inboundSize,
                              static_cast<uint32_t>(e.outbound.size()), 0, 0};
  };
  const auto request = [&session](GuestExchange& e, tIOControlEnvelope envelope) {
    return [&session, &e, envelope]() mutable {
      return ::ioctl(session.fd(), static_cast<unsigned long>(e.row->code), &envelope) == 0 ? 0 : errno;
    };
  };
  tIOControlEnvelope unknownEnvelope{};
  const uint32_t levelSize = static_cast<uint32_t>(level.inbound.size());
  const uint32_t ungatedSize = static_cast<uint32_t>(ungated.inbound.size());
  std::vector<tStep> steps;
  steps.push_back({"bad-descriptor", "the system call alone, refused at the descriptor",
                   [&] { return ::ioctl(-1, static_cast<unsigned long>(level.row->code), &unknownEnvelope) == 0 ? 0 : errno; },
                   {}, 0});
  steps.push_back({"null-envelope", "the layer and the driver's entry, refused before its first copy",
                   [&] { return ::ioctl(session.fd(), 0x7FFFFFF0ul, nullptr) == 0 ? 0 : errno; }, {}, 0});
  steps.push_back({"unknown-command", "the envelope copied in, its answer word tried, the dispatch",
                   [&] { return ::ioctl(session.fd(), 0x7FFFFFF0ul, &unknownEnvelope) == 0 ? 0 : errno; }, {}, 0});
  steps.push_back({"record-size-refused", "the request's unmarshaller, refused at its size check",
                   request(level, envelopeOf(level, levelSize + 1)), {}, 0});
  tIOControlEnvelope claimRefused = envelopeOf(level, levelSize);
  claimRefused.outboundPointer = 0;
  steps.push_back({"claim-refused", "its record copied in, the outbound record's claim refused at a null address",
                   request(level, claimRefused), {}, 0});
  steps.push_back({"records-without-gate",
                   "a request without a gate (basalt_queryInCompliance), answered: its record in as before, the "
                   "outbound record claimed, written, the count written",
                   request(ungated, envelopeOf(ungated, ungatedSize)), {}, 0});
  steps.push_back({"request", "vorlan_getSetupLevel: the same records, the gate and the method",
                   request(level, envelopeOf(level, levelSize)), {}, 0});
  // The kernel's own: each pair an ioctl refused where the second's work
  // would begin, then the second, which does only the work named.
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int pipeEnds[2] = {-1, -1};
  const bool piped = ::pipe2(pipeEnds, O_CLOEXEC) == 0;
  int word = 0;
  // FIOQSIZE writes 8 bytes (a regular file's or a folder's size): /dev/null
  // refuses it, but a buffer of the size the command writes stays right
  // whatever it is pointed at.
  int64_t size = 0;
  std::vector<tStep> kernel;
  kernel.push_back({"null-refused", "/dev/null: FIOQSIZE, refused in the kernel's switch, no user access",
                    [&] { return ::ioctl(null, FIOQSIZE, &size) == 0 ? 0 : errno; }, {}, 0});
  kernel.push_back({"null-put-user", "/dev/null: FIGETBSZ, one put_user of 4 bytes",
                    [&] { return ::ioctl(null, FIGETBSZ, &word) == 0 ? 0 : errno; }, {}, 0});
  kernel.push_back({"pipe-unknown-command", "an empty pipe: an unknown command, refused by the pipe's ioctl",
                    [&] { return ::ioctl(pipeEnds[0], 0x7FFFFFF0ul, &word) == 0 ? 0 : errno; }, {}, 0});
  kernel.push_back({"pipe-mutex-put-user", "an empty pipe: FIONREAD, the pipe's mutex taken and given back, one put_user",
                    [&] { return ::ioctl(pipeEnds[0], FIONREAD, &word) == 0 ? 0 : errno; }, {}, 0});
  if (null < 0 || !piped) kernel.clear();
  for (tStep& step : steps) step.times.reserve(kBreakdownRounds);
  for (tStep& step : kernel) step.times.reserve(kBreakdownRounds);
  for (int i = 0; i < kBreakdownRounds; ++i) {
    for (std::vector<tStep>* group : {&steps, &kernel}) {
      for (tStep& step : *group) {
        step.call();
        const double began = now();
        const int error = step.call();
        step.times.push_back((now() - began) * 1e6);
        step.error = error;
      }
    }
  }
  double before = 0;
  for (tStep& step : steps) {
    const double value = median(step.times);
    std::printf("figure step-%s %.2f us (+%.2f: %s; %s)\n", step.name, value, value - before, step.travels,
                step.error == 0 ? "answered" : std::strerror(step.error));
    before = value;
  }
  // In pairs: each second one's extra is the kernel's price of its work.
  for (size_t i = 0; i < kernel.size(); ++i) {
    tStep& step = kernel[i];
    const double value = median(step.times);
    if (i % 2 == 0) {
      before = value;
      std::printf("figure kernel-%s %.2f us (%s; %s)\n", step.name, value, step.travels, std::strerror(step.error));
    } else {
      std::printf("figure kernel-%s %.2f us (+%.2f: %s; %s)\n", step.name, value, value - before, step.travels,
                  step.error == 0 ? "answered" : std::strerror(step.error));
    }
  }
  if (kernel.empty()) std::printf("figure kernel-references failed (no /dev/null or no pipe)\n");
  if (null >= 0) ::close(null);
  if (piped) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
  }
}

}  // namespace

int main() {
  int failures = 0;
  unsigned startUps = 0;
  if (moduleLoaded(kCarrierModule) && unloadModule(kCarrierModule) == 0 && waitFor(kBoardFolder, 10000, false)) {
    const double began = now();
    const bool started = loadModule(kCarrierModule) == 0 && waitForBoard(kBoardAddMilliseconds) &&
                         !nodeOf(kMainInterface).empty();
    if (started) {
      std::printf("figure start-up-to-level-20 %.2f s\n", now() - began);
      ++startUps;
    } else {
      std::printf("figure start-up-to-level-20 failed (board0 %s)\n", boardStateName(boardState()));
      ++failures;
    }
  }
  GuestSession session(nodeOf(kMainInterface));
  if (!session.valid()) {
    std::printf("figure ioctl failed: no session\n");
    return 1;
  }
  GuestExchange level("vorlan_getSetupLevel");
  bool served = true;
  const double request = medianMicroseconds([&] { served = served && session.send(level).served(); });
  vorlan_driver::nKIVAPAL000::tIOControlEnvelope envelope{};
  int unknownError = 0;
  const double unknown = medianMicroseconds([&] {
    if (::ioctl(session.fd(), 0x7FFFFFF0ul, &envelope) != 0) unknownError = errno;
  });
  int badError = 0;
  const double badFd = medianMicroseconds([&] {
    if (::ioctl(-1, static_cast<unsigned long>(level.row->code), &envelope) != 0) badError = errno;
  });
  const std::string tarn = "Tarn_Ver23.3.0f121";
  GuestExchange read("arm_read");
  read.putName(0, tarn);
  read.put<uint32_t>(16, 0xC0000000u);
  bool readServed = true;
  const double readTime = medianMicroseconds([&] { readServed = readServed && session.send(read).served(); });
  std::printf("figure register-reads-by-request %.0f per s (arm_read, median %.2f us%s)\n", 1e6 / readTime, readTime,
              readServed ? "" : ", NOT SERVED");
  if (!served || !readServed) ++failures;
  std::printf("figure ioctl-request-round-trip %.2f us (vorlan_getSetupLevel%s)\n", request,
              served ? "" : ", NOT SERVED");
  std::printf("figure ioctl-unknown-command %.2f us (refused: %s)\n", unknown, std::strerror(unknownError));
  std::printf("figure ioctl-bad-descriptor %.2f us (refused: %s)\n", badFd, std::strerror(badError));
  std::printf("figure request-over-unknown-command %.2f x\n", request / unknown);
  std::printf("figure request-over-bad-descriptor %.2f x\n", request / badFd);
  printBreakdown(session);
  // The start-up's, the two served requests' and the two refusals' figures.
  WorkCount::report(startUps + (served ? 1 : 0) + (readServed ? 1 : 0) + 2, "figures");
  return failures == 0 ? 0 : 1;
}
