#include "vm/boardhost/ControlCommands.h"

#include <sstream>
#include <vector>

namespace boardhost {

namespace {
std::string outcome(const std::string& refused) { return refused.empty() ? "ok" : "error " + refused; }
}  // namespace

std::string ControlCommands::answer(const std::string& line, Target& target) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) return "error empty command";
  if (words[0] == "switch") {
    if (words.size() != 2) return "error switch takes one name";
    return outcome(target.flipSwitch(words[1]));
  }
  if (words[0] == "fresh") {
    if (words.size() != 1) return "error fresh takes nothing";
    return outcome(target.freshBoard());
  }
  return "error unknown command " + words[0];
}

}  // namespace boardhost
