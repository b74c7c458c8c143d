// Text rules of command lines, shared by the platform layers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Equal texts when ASCII letters are folded to lower case; other bytes must
// be the same.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Splits a command line handed over as one string, by the rules of the
// Windows C runtime of old: runs of characters 1 to 32 separate arguments,
// double quotes open and close quoted stretches and are removed, a backslash
// is an ordinary character, and pairs of double quotes where an argument would
// begin are skipped, so an empty quoted argument yields no argument.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);
