// What the runner asks of the system, behind one seam so that the window's
// logic runs the same headless: the program's own file, its arguments, the
// string table and the locale-aware comparison of names.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The program's own file (a full path) and its command-line arguments
// (without the program name). Tests hand in their own.
struct TRunnerEnvironment {
  std::vector<std::string> Args;
  std::function<std::string()> OwnFile;
};

// The running process's own environment.
TRunnerEnvironment DefaultRunnerEnvironment();

// Full path of the running program; raises EOSError when it cannot be had.
std::string RunnerOwnFile();
// The arguments after the program name.
std::vector<std::string> RunnerArguments();

// The name under which the own file is opened: the plain name, or its long
// form when the plain name is too long for the system to take.
std::string RunnerOpenName(const std::string& aPath);

// A text of the string table; aDefault when the program has none.
std::string RunnerString(int aId, const std::string& aDefault);

// Equal by the user's default locale, ignoring the case of all letters.
bool RunnerSameText(const std::string& a, const std::string& b);

// Ids of the string table.
inline constexpr int SFileToPatch = 65017;
inline constexpr int SFileToCreate = 65018;
