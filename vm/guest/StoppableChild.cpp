#include "vm/guest/StoppableChild.h"

#include <unistd.h>

namespace vorlanguest {

StoppableChild::StoppableChild(const std::function<int(int stop, int report)>& body) {
  int stop[2];
  int report[2];
  if (pipe(stop) != 0) return;
  if (pipe(report) != 0) {
    ::close(stop[0]);
    ::close(stop[1]);
    return;
  }
  pid_ = spawn([&] {
    ::close(stop[1]);
    ::close(report[0]);
    return body(stop[0], report[1]);
  });
  ::close(stop[0]);
  ::close(report[1]);
  stop_ = stop[1];
  report_ = report[0];
}

StoppableChild::~StoppableChild() {
  std::string ignored;
  if (pid_ > 0 || stop_ >= 0 || report_ >= 0) finish(ignored);
}

tEnded StoppableChild::finish(std::string& report) {
  if (stop_ >= 0) ::close(stop_);
  stop_ = -1;
  char text[512];
  ssize_t got;
  while (report_ >= 0 && (got = ::read(report_, text, sizeof text)) > 0) report.append(text, static_cast<size_t>(got));
  if (report_ >= 0) ::close(report_);
  report_ = -1;
  tEnded ended{};
  if (pid_ > 0) ended = reap(pid_);
  pid_ = -1;
  return ended;
}

}  // namespace vorlanguest
