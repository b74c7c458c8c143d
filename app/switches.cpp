/*
 * Keeps the program's arguments in one process-wide list and searches it for a switch word. Until
 * SetProgramArguments has run, FindSwitch searches an empty list and finds nothing.
 */
#include "app/switches.h"

#include <utility>

#include "foundation/platform.h"

namespace {

std::vector<std::string>& StoredArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

bool IsSwitchPrefix(char c) { return c == '-' || c == '/'; }

}  // namespace

void SetProgramArguments(std::vector<std::string> arguments) {
  StoredArguments() = std::move(arguments);
}

bool MatchesSwitch(std::string_view argument, std::string_view word) {
  // Exactly one prefix character is dropped: "-server" matches "server", "--server" does not.
  return !argument.empty() && IsSwitchPrefix(argument.front()) &&
         EqualsIgnoringCase(argument.substr(1), word);
}

bool FindSwitchIn(const std::vector<std::string>& arguments, std::string_view word) {
  for (const std::string& argument : arguments)
    if (MatchesSwitch(argument, word)) return true;
  return false;
}

bool FindSwitch(std::string_view word) { return FindSwitchIn(StoredArguments(), word); }
