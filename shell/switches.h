// Command-line switches: "-word" or "/word", letter case ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Keeps the arguments after the program's own name for FindSwitch.
void SetProgramArguments(std::vector<std::string> arguments);

// True when an argument is the switch `word` (stored in lower case).
bool FindSwitch(std::string_view word);

bool MatchesSwitch(std::string_view argument, std::string_view word);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool FindSwitchIn(const std::vector<std::string>& arguments, std::string_view word);

// Splits a command line handed over as one string, by the rules of the
// Windows C runtime of old: runs of characters 1 to 32 separate arguments,
// double quotes open and close quoted stretches and are removed, a backslash
// is an ordinary character, and pairs of double quotes where an argument would
// begin are skipped, so an empty quoted argument yields no argument.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);
