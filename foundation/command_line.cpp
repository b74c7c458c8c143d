/*
 * Folds ASCII case for comparisons and cuts a command line into arguments in one pass from left to
 * right. The splitter alternates between skipping separators with empty quote pairs and collecting
 * one argument up to the next unquoted separator. Neither depends on the locale.
 */
#include "foundation/command_line.h"

#include <algorithm>
#include <utility>

namespace {

char FoldAsciiCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSeparator(wchar_t c) { return c >= 1 && c <= 32; }

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i])) return false;
  return true;
}

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  // Without a NUL, find gives npos and the minimum picks the whole length.
  const std::size_t end = std::min(line.find(L'\0'), line.size());
  std::vector<std::wstring> arguments;
  std::size_t i = 0;
  for (;;) {
    for (;;) {
      while (i < end && IsSeparator(line[i])) ++i;
      if (i + 1 < end && line[i] == L'"' && line[i + 1] == L'"')
        i += 2;
      else
        break;
    }
    if (i >= end) break;
    std::wstring argument;
    // Quotes may open in mid-argument: a"b c"d gives the one argument ab cd.
    while (i < end && !IsSeparator(line[i])) {
      if (line[i] == L'"') {
        ++i;
        while (i < end && line[i] != L'"') argument += line[i++];
        if (i < end) ++i;
      } else {
        argument += line[i++];
      }
    }
    // Only a lone quote at the very end leaves an argument empty.
    if (!argument.empty()) arguments.push_back(std::move(argument));
  }
  return arguments;
}
