/*
 * Lets a test child drop root and still open a board's node. mainNodeOf finds the node,
 * MembersNode hands it to the members' group while the object lives, and becomeMember turns the
 * calling process into a member. The node must be opened up by root, before the privileges are
 * dropped.
 */
#include "vm/guest/MembersNode.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"

namespace vorlanguest {

// The user id goes last: once it is no longer root, the group calls would be refused.
std::string becomeMember(uid_t uid) {
  const gid_t groups[] = {kMembersGroup};
  if (setgroups(1, groups) != 0 || setresgid(kMembersGroup, kMembersGroup, kMembersGroup) != 0 ||
      setresuid(uid, uid, uid) != 0) {
    return std::string("becoming a member: ") + strerror(errno);
  }
  return std::string();
}

std::string mainNodeOf(const std::string& boardFolder) {
  for (const std::string& name : listFolder(kClassFolder)) {
    if (name.rfind(kMainInterface, 0) != 0) continue;
    char target[4096];
    // readlink writes no terminator, so one byte is held back for it.
    const ssize_t length =
        ::readlink((std::string(kClassFolder) + "/" + name + "/device").c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    if (lastPart(target) == lastPart(boardFolder)) return "/dev/vorlan/" + name;
  }
  return std::string();
}

// was_ is declared before kept_, so its own initialiser has run before stat fills it.
MembersNode::MembersNode(const std::string& node) : node_(node), kept_(::stat(node.c_str(), &was_) == 0) {
  opened_ = kept_ && ::chown(node.c_str(), 0, kMembersGroup) == 0 && ::chmod(node.c_str(), 0660) == 0;
}

MembersNode::~MembersNode() {
  // A node whose board was removed went with it.
  struct stat now {};
  if (!kept_ || ::stat(node_.c_str(), &now) != 0 || now.st_rdev != was_.st_rdev) return;
  // The mask drops the file type bits from st_mode.
  if (::chown(node_.c_str(), was_.st_uid, was_.st_gid) != 0 || ::chmod(node_.c_str(), was_.st_mode & 07777) != 0) {
    std::fprintf(stderr, "%s not given back: %s\n", node_.c_str(), strerror(errno));
  }
}

}  // namespace vorlanguest
