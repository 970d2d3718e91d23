// A board's main node opened to the instrument's group for a case whose
// children give up root for members of it, as the package's rule opens it,
// and given back as it was; what a member may make the driver write to the
// kernel's log is bounded per line and board.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace vorlanguest {

// The driver's bound on a line a member can make it write, the kernel's
// defaults for what a user triggers: ten lines in each five seconds.
constexpr long kLogIntervalMs = 5000;
constexpr long kLogBurst = 10;
constexpr uid_t kMember = 1000;
constexpr uid_t kOtherMember = 1001;
constexpr gid_t kMembersGroup = 1000;

// Gives up root for `uid` in the members' group; empty, or what failed.
std::string becomeMember(uid_t uid);

// The main interface's node of the board the folder names (its class
// device is the interface's parent), or empty.
std::string mainNodeOf(const std::string& boardFolder);

class MembersNode {
 public:
  explicit MembersNode(const std::string& node);
  ~MembersNode();
  MembersNode(const MembersNode&) = delete;
  MembersNode& operator=(const MembersNode&) = delete;
  bool opened() const { return opened_; }

 private:
  std::string node_;
  struct stat was_{};
  bool kept_;
  bool opened_ = false;
};

}  // namespace vorlanguest
