/*
 * Runs work in forked children and tells the parent how they fared. spawn() and reap() frame a
 * child's life, while a tChildAnswer in shared memory lets the parent follow its progress
 * meanwhile. inRequest() joins that progress with the state in /proc, and inReportingChild()
 * carries text back over a pipe instead.
 */
#include "vm/guest/ChildProcess.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "vm/guest/EdgeTools.h"
#include "vm/guest/GuestKernel.h"

namespace vorlanguest {

namespace {

void onInterrupt(int) {}

}  // namespace

tChildAnswer* sharedAnswer() {
  void* memory = ::mmap(nullptr, sizeof(tChildAnswer), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : new (memory) tChildAnswer();
}

pid_t spawn(const std::function<int()>& body) {
  const pid_t child = fork();
  // _exit skips the atexit handlers and stdio buffers copied from the parent, which exit would run
  // and flush a second time.
  if (child == 0) _exit(body());
  return child;
}

char stateOf(pid_t pid) {
  // The process name may itself hold spaces or ')', so the last ')' is the anchor: in "12 (a) b) S
  // 1" the S stands two characters after it.
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

bool inRequest(pid_t pid, const tChildAnswer& answer, long settleMs) {
  const EdgeClock::time_point began = EdgeClock::now();
  while (answer.stage.load() == 0 && since(began) < kStartMs) {
    const char state = stateOf(pid);
    if (state == 'Z' || state == '?') return false;
    sleepMs(1);
  }
  sleepMs(settleMs);
  // Stage 2 here means the request returned during the settling time, so a signal would come too
  // late.
  return answer.stage.load() == 1;
}

bool tEnded::exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

bool tEnded::killedBy(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }

std::string tEnded::describe() const {
  if (WIFEXITED(status)) return "exited " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

tEnded reap(pid_t pid) {
  tEnded ended;
  const EdgeClock::time_point began = EdgeClock::now();
  waitpid(pid, &ended.status, 0);
  ended.afterMs = since(began);
  return ended;
}

void handleInterrupt() {
  // The zeroed flags leave SA_RESTART out, so an interrupted wait returns EINTR instead of
  // resuming.
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

bool inReportingChild(const std::function<int(int report)>& body, std::string& detail) {
  int report[2];
  if (pipe(report) != 0) return false;
  const pid_t pid = spawn([&] {
    ::close(report[0]);
    return body(report[1]);
  });
  ::close(report[1]);
  char text[1024];
  // The parent's write end is closed by now, so the loop ends once the child's is too. Reading
  // comes before reaping because a child with more text than the pipe holds would otherwise block
  // while the parent waits for it.
  ssize_t got;
  while ((got = ::read(report[0], text, sizeof text)) > 0) detail.append(text, static_cast<size_t>(got));
  ::close(report[0]);
  const tEnded ended = reap(pid);
  if (!detail.empty() && detail.back() != ' ') detail += "; ";
  detail += "child " + ended.describe();
  return ended.exited(0);
}

int reportAndEnd(int report, const std::string& detail, bool ok) {
  const ssize_t written = ::write(report, detail.data(), detail.size());
  (void)written;
  return ok ? 0 : 1;
}

}  // namespace vorlanguest
