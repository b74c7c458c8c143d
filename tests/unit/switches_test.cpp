/*
 * Tests how command-line switches are recognised: the match of one argument against a name, the
 * search through a list, and the search through the arguments stored for the whole process. The
 * locale test builds a Turkish locale in a temporary folder, points LOCPATH at it and switches the
 * process to it. Environment, locale and stored arguments are shared by the process, so each test
 * that changes them puts them back or empties them.
 */
#include "app/switches.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace {

// tr_TR.UTF-8 compiled by localedef into a folder of its own, which LOCPATH
// names while this lives: no generated system locale (which needs root).
class TurkishLocaleDefinition {
 public:
  TurkishLocaleDefinition() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "locale-XXXXXX").string();
    // On failure folder_ stays empty, which tells the destructor that LOCPATH was not touched and
    // there is nothing to remove.
    if (error || !mkdtemp(pattern.data())) return;
    folder_ = pattern;
    // The slash makes localedef write to this path instead of the system's locale archive; the
    // last part is the name setlocale looks for under LOCPATH.
    const std::string output = folder_ + "/tr_TR.UTF-8";
    char* const arguments[] = {const_cast<char*>("localedef"),
                               const_cast<char*>("-i"),
                               const_cast<char*>("tr_TR"),
                               const_cast<char*>("-f"),
                               const_cast<char*>("UTF-8"),
                               const_cast<char*>(output.c_str()),
                               nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int status = 0;
    // The exit status is not examined: if localedef is missing or fails, the test learns it from
    // setlocale returning null.
    if (posix_spawnp(&child, "localedef", &quiet, nullptr, arguments, environ) == 0)
      waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&quiet);
    // Copied before setenv, which may invalidate getenv's pointer; no value means LOCPATH was
    // unset, as distinct from empty.
    if (const char* previous = std::getenv("LOCPATH")) previous_ = previous;
    setenv("LOCPATH", folder_.c_str(), 1);
  }
  ~TurkishLocaleDefinition() {
    if (folder_.empty()) return;
    if (previous_)
      setenv("LOCPATH", previous_->c_str(), 1);
    else
      unsetenv("LOCPATH");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  TurkishLocaleDefinition(const TurkishLocaleDefinition&) = delete;
  TurkishLocaleDefinition& operator=(const TurkishLocaleDefinition&) = delete;

 private:
  std::string folder_;
  std::optional<std::string> previous_;
};

}  // namespace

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
  // A copy, since the next setlocale call may overwrite the string returned.
  const std::string saved = previous ? previous : "C";
  // Must come before setlocale, which reads LOCPATH.
  const TurkishLocaleDefinition definition;
  if (!std::setlocale(LC_ALL, "tr_TR.UTF-8"))
    GTEST_SKIP() << "localedef could not make the locale tr_TR.UTF-8, nor is it generated: "
                    "its definition comes with the package locales (tools/install-deps)";
  EXPECT_TRUE(MatchesSwitch("-CLIENT", "client"));
  EXPECT_TRUE(MatchesSwitch("/ClIeNt", "client"));
  EXPECT_TRUE(MatchesSwitch("-SERVER", "server"));
  // The literal is split because the e after \xB1 would be read as another hex digit.
  EXPECT_FALSE(
      MatchesSwitch("-cl\xC4\xB1"
                    "ent",
                    "client"));  // dotless i
  // Runs before the definition's destructor deletes the locale's folder.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(FindSwitchIn, LooksAtEveryArgumentAndIgnoresOthers) {
  // The match comes last, after another switch and an empty argument.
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
  // FindSwitch reads what was stored last, so "/server" would otherwise remain for later tests in
  // this process.
  SetProgramArguments({});
}
