// What the patch creator asks of the system besides the window layer.
#pragma once

#include <string>
#include <vector>

namespace ZentorPlatform {
// The program file's full path as the system reports it; empty on failure.
std::string ModuleFileName();
// The program's arguments, word 0 being the program as started.
std::vector<std::string> CommandLineArgs();
// The path of the common application-data folder, without a trailing
// delimiter; false when the shell cannot name it.
bool CommonAppDataFolder(std::string& aPath);
// The current folder with a trailing delimiter; empty when unknown.
std::string CurrentFolder();
// True when the name is absolute (a drive or a root, or a UNC path).
bool IsAbsolutePath(const std::string& aName);
// Asks the shell to open a web address with its default verb; raises
// Exception when the shell cannot be asked. The shell's answer is not looked at.
void ShellOpenUrl(const std::string& aUrl);
// The desktop window, owner of the help viewer.
intptr_t DesktopWindow();
}  // namespace ZentorPlatform
