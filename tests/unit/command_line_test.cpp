/*
 * Runs a table of command lines through SplitCommandLine and compares each result with the
 * expected argument list, then checks separately that a NUL inside the text ends the splitting.
 */
#include "foundation/command_line.h"

#include <gtest/gtest.h>

TEST(SplitCommandLine, SplitsLikeTheWindowsRuntime) {
  using Args = std::vector<std::wstring>;
  // The rows fix the less obvious rules: an empty quoted pair yields no argument, so `prog ""
  // -client` gives two, and a backslash does not escape a quote.
  const struct {
    const wchar_t* line;
    Args expected;
  } cases[] = {
      {L"", {}},
      {L"   \t ", {}},
      {L"prog -server", {L"prog", L"-server"}},
      {L"prog\t\t-server\x01\x1f/client", {L"prog", L"-server", L"/client"}},
      {L"\"C:\\Program Files\\opcua-demo.exe\" -client",
       {L"C:\\Program Files\\opcua-demo.exe", L"-client"}},
      {L"prog \"-server\"", {L"prog", L"-server"}},
      {L"prog -\"ser\"ver", {L"prog", L"-server"}},
      {L"prog \"\" -client", {L"prog", L"-client"}},
      {L"prog \"\"\"\" -client", {L"prog", L"-client"}},
      {L"prog \"\"-client", {L"prog", L"-client"}},
      {L"prog -a\"\"b", {L"prog", L"-ab"}},
      {L"prog \"a b\" c", {L"prog", L"a b", L"c"}},
      {L"prog \"unclosed tail", {L"prog", L"unclosed tail"}},
      {L"prog \"", {L"prog"}},
      {L"prog a\\\"b c\\\"", {L"prog", L"a\\b c\\"}},
      {L"prog \\\\server", {L"prog", L"\\\\server"}},
      {L"prog \" \" x", {L"prog", L" ", L"x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.expected) << c.line;
}

TEST(SplitCommandLine, StopsAtAnEmbeddedNul) {
  // The explicit length of 15 keeps the text behind the NUL, which construction from the bare
  // literal would drop.
  const std::wstring line(L"prog -a\0-server", 15);
  EXPECT_EQ(SplitCommandLine(line), (std::vector<std::wstring>{L"prog", L"-a"}));
}
