/*
 * Checks when a failed unit start-up is reported and in what words. Most of it calls
 * ReportInitErrorWith with a TInitErrEnv whose four callbacks are replaced by lambdas, so a test
 * can choose the answers, make them raise, and catch the text in a list. The last test goes
 * through the real entry points in a child process and reads its standard error.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "info_test_platform.h"
#include "support/InitErr.h"

namespace {

// The answer a callback gives; Raises makes it throw instead.
enum class Fact { No, Yes, Raises };

struct Case {
  Fact ServiceSession;
  int Args;  // -1: counting raises
  bool Reported;
};

// Overlapping matches count too, since the search resumes one character further on: "aa" is found
// twice in "aaa".
size_t Occurrences(const std::string& aText, const std::string& aPart) {
  size_t n = 0;
  for (size_t at = aText.find(aPart); at != std::string::npos; at = aText.find(aPart, at + 1)) ++n;
  return n;
}

}  // namespace

// A session query that raises counts as "not a service", and an argument count that raises counts
// as "no arguments". So {Raises, -1} is reported, while {Raises, 2} stays silent because of its
// two arguments.
TEST(InitErr, ReportOnlyOutsideServicesWithoutArguments) {
  const Case cases[] = {
      {Fact::No, 0, true},      {Fact::Yes, 0, false},     {Fact::Raises, 0, true},  {Fact::No, 1, false},
      {Fact::No, 3, false},     {Fact::No, -1, true},      {Fact::Yes, -1, false},   {Fact::Raises, 2, false},
      {Fact::Raises, -1, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> shown;
    InitErrDetail::TInitErrEnv env;
    env.InServiceSession = [&] {
      if (c.ServiceSession == Fact::Raises) throw std::runtime_error("session");
      return c.ServiceSession == Fact::Yes;
    };
    env.ArgumentCount = [&] {
      if (c.Args < 0) throw std::runtime_error("args");
      return c.Args;
    };
    env.ProgramName = [] { return std::string("C:\\Tools\\Zentor.exe"); };
    env.Show = [&](const std::string& t) { shown.push_back(t); };
    InitErrDetail::ReportInitErrorWith(env, "GBlockedExt", "Access violation");
    SCOPED_TRACE(::testing::Message() << "session " << static_cast<int>(c.ServiceSession) << ", args " << c.Args);
    if (c.Reported) {
      // Exactly one line, and a stop here otherwise, because the next check indexes the list.
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0], "C:\\Tools\\Zentor.exe: GBlockedExt: Access violation");
    } else {
      EXPECT_TRUE(shown.empty());
    }
  }
}

// Both conditions for a report are met, so Show is reached and its exception has to be swallowed.
TEST(InitErr, FailingReportStaysInside) {
  InitErrDetail::TInitErrEnv env;
  env.InServiceSession = [] { return false; };
  env.ArgumentCount = [] { return 0; };
  env.ProgramName = [] { return std::string("prog"); };
  env.Show = [](const std::string&) { throw std::runtime_error("no console"); };
  EXPECT_NO_THROW(InitErrDetail::ReportInitErrorWith(env, "GBlockedExt", "x"));
}

// Run only in a child started by the test below.
TEST(DISABLED_ChildProbe, ReportInitError) {
  InitErr_Init();
  ReportInitError("GBlockedExt", "probe failure");
  InitErr_Done();
}

// The real program: a line on standard error when started without
// arguments, nothing when started with one.
TEST(InitErr, ConsoleReportFollowsTheCommandLine) {
  const std::string line = ExeFileName(true) + ": GBlockedExt: probe failure" + kStdErrLineEnd;
  std::string err;
  ASSERT_EQ(RunProbe("ReportInitError", {}, err), 0) << err;
  EXPECT_EQ(Occurrences(err, line), 1u) << err;

  // The flag is one the test framework accepts, so the child runs as before but now has an
  // argument.
  ASSERT_EQ(RunProbe("ReportInitError", {"--gtest_color=no"}, err), 0) << err;
  EXPECT_EQ(err.find("GBlockedExt"), std::string::npos) << err;
}
