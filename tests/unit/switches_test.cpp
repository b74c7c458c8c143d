/*
 * Checks how command-line switches are recognised: one - or /, then the whole word in either case.
 * The rule is tested on single arguments, then under a Turkish locale, then over lists passed in,
 * and last over the arguments stored by SetProgramArguments, which stay in place between calls.
 */
#include "app/switches.h"

#include <gtest/gtest.h>

#include <clocale>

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
  // Copied at once, since the next setlocale call may overwrite the string it points to.
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_ALL, "tr_TR.UTF-8"))
    GTEST_SKIP() << "the locale tr_TR.UTF-8 is not generated; generating it needs root: "
                    "sudo tools/install-deps";
  EXPECT_TRUE(MatchesSwitch("-CLIENT", "client"));
  EXPECT_TRUE(MatchesSwitch("/ClIeNt", "client"));
  EXPECT_TRUE(MatchesSwitch("-SERVER", "server"));
  // C4 B1 is the dotless i in UTF-8. The literal is split because the e after it would be taken as
  // another hex digit.
  EXPECT_FALSE(
      MatchesSwitch("-cl\xC4\xB1"
                    "ent",
                    "client"));  // dotless i
  // The locale belongs to the whole process, so later tests need it put back.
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
  // Leaves no switches behind for tests that run later.
  SetProgramArguments({});
}
