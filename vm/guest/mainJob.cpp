// The main job in the virtual machine: the same steps as tools/run/main.cpp
// over the stand-in, but through the guest's kernel: the modules loaded with
// finit_module, the board added by the attachment's module, the published
// names read from sysfs and through requests, a session opened on the
// interface's node, requests sent with ioctl, the session closed, the board
// removed and the modules unloaded, with the layer's own count of what the
// driver still held.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/run/PropertyText.h"
#include "tools/run/Verdict.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/WorkCount.h"

namespace {

using namespace vorlanguest;
using vorlanrun::PropertyText;
using vorlanrun::Verdict;

constexpr uint32_t kTopLevel = 20;
constexpr size_t kNameSlot = 64;

std::string errorText(int error) { return error == 0 ? "0" : std::string(std::strerror(error)); }

// The names a dispatcher publishes, through its by-name requests.
std::vector<std::string> publishedNames(const GuestSession& session, const std::string& family) {
  std::vector<std::string> names;
  GuestExchange count((family + "_getNumberOfRegistrations").c_str());
  if (!session.send(count).served()) return {"(not answered)"};
  const uint64_t n = count.get<uint64_t>(0);
  std::vector<char> slots(n * kNameSlot + 1, '\0');
  GuestExchange list((family + "_getRegistrationNames").c_str());
  list.put<uint64_t>(0, address(slots.data()));
  if (!session.send(list).served()) return {"(not answered)"};
  for (uint64_t i = 0; i < n; ++i) {
    const char* slot = slots.data() + i * kNameSlot;
    names.emplace_back(slot, strnlen(slot, kNameSlot));
  }
  return names;
}

void requestStep(Verdict& verdict, const std::string& what, const tSent& sent, const std::string& answer) {
  verdict.step("request", sent.served(),
               sent.served() ? what + ": " + answer + " (" + std::to_string(sent.bytesReturned) + " bytes back)"
                             : what + ": " + sent.describe());
}

// The interfaces the layer made for the board: class devices but the board.
std::vector<std::string> interfaceNodes() {
  std::vector<std::string> nodes;
  for (const std::string& name : listFolder(kClassFolder)) {
    if (name.compare(0, 5, "board") != 0) nodes.push_back(name);
  }
  return nodes;
}

std::string withoutIndex(std::string node) {
  while (!node.empty() && node.back() >= '0' && node.back() <= '9') node.pop_back();
  return node;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::printf(
        "usage: vorlan_guest_mainjob\n"
        "In the virtual machine: loads the layer and the driver, adds the board through the attachment, opens a\n"
        "session on /dev/vorlan/smu_vorlan<N>, reads the setup level and the bridge signature with ioctl, then removes the\n"
        "board and unloads, from %s.\n",
        kModuleFolder);
    return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  Verdict verdict;
  KernelLog log;
  std::printf("vorlan_driver end to end, in a virtual machine's kernel over the Linux layer and a simulated board\n");

  // An image with installed modules had init modprobe the driver already.
  const bool probed = moduleLoaded(kDriverModule);
  int loaded = 0;
  if (!probed) {
    loaded = loadModule(kLayerModule);
    if (loaded == 0) loaded = loadModule(kDriverModule);
  }
  if (!verdict.step("load", loaded == 0,
                    std::string(kLayerModule) + " and " + kDriverModule + ": " +
                        (probed ? "loaded by modprobe" : errorText(loaded)))) {
    return verdict.finish("");
  }

  // The layer runs the add device (start-up to level 20) after the load has
  // returned.
  const int carried = loadModule(kCarrierModule);
  bool added = carried == 0 && waitForBoard(kBoardAddMilliseconds);
  // With device rules, the hotplug helper names the node a moment later.
  if (added && exists("/etc/mdev.conf")) waitFor("/dev/vorlan", 3000);
  const std::string node = added ? nodeOf(kMainInterface) : std::string();
  added = added && !node.empty();
  if (!added) {
    verdict.step("add device", false,
                 std::string(kCarrierModule) + ": " + errorText(carried) + ", board0 " + boardStateName(boardState()) +
                     ", no node of " + kMainInterface);
  } else {
    // A start-up that stopped says where and why in one line; the requests
    // below are still sent, and the removal and unload after them are
    // judged either way.
    const std::string stopped = startupShortOfTop(node);
    verdict.step("add device", stopped.empty(),
                 stopped.empty() ? "setup level " + std::to_string(kTopLevel) + " of " + std::to_string(kTopLevel)
                                 : stopped);

    std::vector<std::string> interfaces;
    for (const std::string& name : interfaceNodes()) interfaces.push_back("\"" + withoutIndex(name) + "\"");
    Verdict::printWrapped("interfaces", interfaces);
    std::vector<std::string> properties;
    const std::string propertyFolder = std::string(kBoardFolder) + "/properties";
    for (const std::string& name : listFolder(propertyFolder)) {
      properties.push_back(name + " " + PropertyText::describe(name, readFile(propertyFolder + "/" + name)));
    }
    Verdict::printWrapped("properties", properties);
    GuestSession names(node);
    if (names.valid()) {
      Verdict::printWrapped("register maps", publishedNames(names, "arm"));
      Verdict::printWrapped("device windows", publishedNames(names, "deviceWindow"));
      Verdict::printWrapped("storage maps", publishedNames(names, "storageMap"));
    }
  }

  if (added) {
    GuestSession session(node);
    if (verdict.step("open", session.valid(),
                     "a session on \"" + std::string(kMainInterface) + "\" (" + node + "): " +
                         errorText(session.openError()))) {
      GuestExchange level("vorlan_getSetupLevel");
      const tSent levelSent = session.send(level);
      requestStep(verdict, "vorlan_getSetupLevel", levelSent, "setup level " + std::to_string(level.get<uint32_t>(0)));

      const std::string tarn = "Tarn_Ver23.3.0f121";
      GuestExchange read("arm_read");
      read.putName(0, tarn);
      read.put<uint32_t>(16, 0xC0000000u);  // register 0x0, whole, from its read side
      const tSent sent = session.send(read);
      requestStep(verdict, "arm_read \"" + tarn + "\" 0xC0000000", sent,
                  "bridge signature " + PropertyText::asHex(read.get<uint32_t>(0)));
      const int closed = session.close();
      verdict.step("close", closed == 0, "the session: " + errorText(closed));
    }
  }

  if (moduleLoaded(kCarrierModule)) {
    const int removed = unloadModule(kCarrierModule);
    waitFor(kBoardFolder, 5000, false);
    const size_t interfacesLeft = interfaceNodes().size();
    const size_t propertiesLeft = listFolder(std::string(kBoardFolder) + "/properties").size();
    verdict.step("remove", removed == 0 && interfacesLeft == 0 && propertiesLeft == 0,
                 std::string(kCarrierModule) + " unloaded: " + errorText(removed) + "; " +
                     std::to_string(interfacesLeft) + " interfaces and " + std::to_string(propertiesLeft) +
                     " properties left registered");
  }
  int unloaded = unloadModule(kDriverModule);
  const int layerUnloaded = unloadModule(kLayerModule);
  if (unloaded == 0) unloaded = layerUnloaded;
  const std::vector<std::string> messages = log.take();
  const std::string held = heldVerdict(messages);
  verdict.step("unload", unloaded == 0 && held == "nothing held",
               std::string(kDriverModule) + " and " + kLayerModule + ": " + errorText(unloaded) + "; the layer: " +
                   (held.empty() ? "(no count printed)" : held));
  size_t complaints = 0;
  for (const std::string& message : messages) complaints += isKernelComplaint(message) ? 1 : 0;
  verdict.step("kernel log", complaints == 0,
               std::to_string(messages.size()) + " lines while the driver ran, " + std::to_string(complaints) +
                   " warnings (tools/run.sh --kernel --debug shows them)");
  WorkCount::report(verdict.passed(), "steps");
  return verdict.finish("the driver loaded in the guest's kernel, set up the board, answered its requests and "
                        "unloaded cleanly");
}
