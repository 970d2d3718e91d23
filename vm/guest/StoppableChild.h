// A member's process that runs until the parent tells it to stop, then
// reports what it did: the flooder beside a board's own stops, the records'
// sender beside the other member's.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "vm/guest/ChildProcess.h"

namespace vorlanguest {

class StoppableChild {
 public:
  // Forks a child running body(stop, report): it reads end-of-file on `stop`
  // when the parent says stop, and writes its report to `report`.
  explicit StoppableChild(const std::function<int(int stop, int report)>& body);
  // A child never finished is told to stop and reaped, and the pipes
  // closed, so no case leaves one running into the next.
  ~StoppableChild();
  StoppableChild(const StoppableChild&) = delete;
  StoppableChild& operator=(const StoppableChild&) = delete;

  // Whether the pipes were made and the child forked.
  bool started() const { return pid_ > 0; }
  // Tells the child to stop, reads all it reported, and waits for its end.
  tEnded finish(std::string& report);

 private:
  int stop_ = -1;
  int report_ = -1;
  pid_t pid_ = -1;
};

}  // namespace vorlanguest
