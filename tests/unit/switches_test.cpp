#include "app/switches.h"

#include <gtest/gtest.h>

#include <clocale>

#include "foundation/command_line.h"

TEST(MatchesSwitch, FollowsThePrefixAndWholeWordRules) {
  const struct {
    const char* argument;
    bool matches;
  } cases[] = {
      {"-server", true},   {"/server", true},   {"-SERVER", true},    {"/Server", true},
      {"-SeRvEr", true},   {"--server", false}, {"-server=x", false}, {"-serverx", false},
      {"-serv", false},    {"server", false},   {"", false},          {"-", false},
      {"\\server", false}, {"+server", false},  {"-server ", false},  {"-client", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesSwitch(c.argument, "server"), c.matches) << c.argument;
}

TEST(MatchesSwitch, IgnoresCaseUnderTurkishLocale) {
  // Under Turkish case rules I and i are not each other's case pair.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_ALL, "tr_TR.UTF-8")) std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_TRUE(MatchesSwitch("-CLIENT", "client"));
  EXPECT_TRUE(MatchesSwitch("/ClIeNt", "client"));
  EXPECT_TRUE(MatchesSwitch("-SERVER", "server"));
  EXPECT_FALSE(
      MatchesSwitch("-cl\xC4\xB1"
                    "ent",
                    "client"));  // dotless i
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(FindSwitchIn, LooksAtEveryArgumentAndIgnoresOthers) {
  EXPECT_TRUE(FindSwitchIn({"-help", "", "/CLIENT"}, "client"));
  EXPECT_TRUE(FindSwitchIn({"-client", "-server"}, "server"));
  EXPECT_FALSE(FindSwitchIn({"--client", "-client=1", "client", "-clients"}, "client"));
  EXPECT_FALSE(FindSwitchIn({}, "client"));
}

TEST(FindSwitch, NeverExaminesTheProgramName) {
  SetProgramArguments({});
  EXPECT_FALSE(FindSwitch("server"));
  SetProgramArguments({"-x", "/server"});
  EXPECT_TRUE(FindSwitch("server"));
  EXPECT_FALSE(FindSwitch("client"));
  SetProgramArguments({});
}

TEST(SplitCommandLine, SplitsLikeTheWindowsRuntime) {
  using Args = std::vector<std::wstring>;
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
  const std::wstring line(L"prog -a\0-server", 15);
  EXPECT_EQ(SplitCommandLine(line), (std::vector<std::wstring>{L"prog", L"-a"}));
}
