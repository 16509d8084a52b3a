// Runs a window program, waits for its first message box and presses the
// box's only button, as a person would; for timing a window program's job up
// to the box that ends it (bench/runner_rebuild.sh).
//
//   answer_box TIMEOUT_S PROGRAM [ARGS...]
//
// Prints the time from the start to the box in milliseconds and the box's
// text, then waits for the program to end and exits with its exit code; 2 and
// a message when the program cannot start, no box comes within TIMEOUT_S
// seconds, or the box has more than one button.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "classlib/WinText.h"
#include "tests/e2e/WinDriver.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: answer_box TIMEOUT_S PROGRAM [ARGS...]\n");
    return 2;
  }
  int timeoutMs = std::atoi(FromWide(argv[1]).c_str()) * 1000;
  std::vector<std::string> args;
  for (int i = 3; i < argc; ++i) args.push_back(FromWide(argv[i]));
  try {
    WinDriver::TProgram program;
    ULONGLONG start = GetTickCount64();
    program.Start(FromWide(argv[2]), args);
    HWND box = program.WaitMessageBox(timeoutMs);
    ULONGLONG shown = GetTickCount64();
    std::string text = WinDriver::MessageText(box);
    std::vector<int> buttons = WinDriver::DialogButtons(box);
    if (buttons.size() != 1) throw WinDriver::TDriverError("the box \"" + text + "\" has more than one button");
    std::printf("box after %llu ms: %s\n", shown - start, text.c_str());
    std::fflush(stdout);
    WinDriver::PressDialogButton(box, buttons[0]);
    return static_cast<int>(program.WaitExit());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "answer_box: %s\n", e.what());
    return 2;
  }
}
