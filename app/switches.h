// Command-line switches: "-word" or "/word", letter case ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Keeps the arguments after the program's own name for FindSwitch.
void SetProgramArguments(std::vector<std::string> arguments);

// True when an argument is the switch `word` (stored in lower case).
bool FindSwitch(std::string_view word);

// Exposed for tests: the rules behind FindSwitch, on one argument and on a
// list of the caller's.
bool MatchesSwitch(std::string_view argument, std::string_view word);
bool FindSwitchIn(const std::vector<std::string>& arguments, std::string_view word);
