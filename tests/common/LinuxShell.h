// Windows tests under Wine: Linux programs started from the Windows side,
// and the names that Wine gives each side's files.
#pragma once

#include <filesystem>
#include <string>

// The Linux name of a path, and the Windows name of a Linux one, as Wine
// converts them; empty when not under Wine.
std::string UnixName(const std::filesystem::path& aPath);
std::wstring DosName(const char* aUnixName);

// A word for sh: in single quotes, each single quote of it closed, escaped
// and opened again.
std::string ShellWord(const std::string& aWord);

// Why no Linux shell can run here (Windows without Wine); empty when one can.
std::string LinuxShellMissing();

// Starts /bin/sh -c aScript, its standard streams the null device, with
// aEnvironment (a block as CreateProcessW takes it; nullptr: this process's
// own). Wine does not wait for a Linux process, so the script must tell its
// own end (a file that it makes). False when it could not start.
bool StartLinuxShell(const std::string& aScript, const wchar_t* aEnvironment = nullptr);
