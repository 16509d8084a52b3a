// Reports an error that a unit caught while it initialised, before the
// program's main block runs: on a desktop and only when the program was
// started without arguments (a service, a script or a command line gets no
// report). The console build writes a line to standard error, the window
// builds show a message box.
#pragma once

#include <functional>
#include <string>

// aWhere names what failed, aMessage is the caught exception's text. Never raises.
void ReportInitError(const std::string& aWhere, const std::string& aMessage) noexcept;

// Start-up and shut-down of the unit; both only count.
void InitErr_Init();
void InitErr_Done();

// Where the report goes. The support library has none of its own: each
// program links one, the console report (initerr_console:
// support/console/, standard error) or the window report (initerr_window:
// support/window/, a message box). Test programs link the console one.
void ShowInitError(const std::string& aText);

namespace InitErrDetail {

// What the report rests on, so that its rules can be driven with made-up facts.
struct TInitErrEnv {
  std::function<bool()> InServiceSession;   // true: session 0; may raise
  std::function<int()> ArgumentCount;       // arguments after the program name; may raise
  std::function<std::string()> ProgramName;  // the program's full file name
  std::function<void(const std::string&)> Show;
};

void ReportInitErrorWith(const TInitErrEnv& aEnv, const std::string& aWhere, const std::string& aMessage) noexcept;

// The process's own facts (platform files).
bool InServiceSession();
int ArgumentCount();

}  // namespace InitErrDetail
