// Facts about the running process and the machine: memory figures, the
// program's own file and folder, file-version numbers, process image paths
// and the calling thread's error mode. Plain functions; none lets an
// exception out.
#pragma once

#include <cstdint>
#include <string>

#include "support/WinErrors.h"

#if !defined(_WIN32)
// A process handle. Outside Windows it carries a process id; the value of
// the Windows pseudo-handle of the own process (-1) stands for this process.
using HANDLE = void*;
inline constexpr uint32_t SEM_FAILCRITICALERRORS = 0x1;
#endif

// Whether Windows is 64-bit. A 64-bit build answers true without asking;
// a 32-bit build asks whether it runs under WOW64.
bool IsWindows64();

// KB of memory still available to the process (the smaller of the free
// address space and the free physical memory), -1 on failure.
int64_t GetAvailableMemoryKB();
// KB of the process's working set, -1 on failure.
int64_t GetWorkingSetKB();
// KB of the user address space; asked once, then cached.
int64_t GetAddressSpaceKB();

// The program's own file: the whole path, or the name alone.
std::string ExeFileName(bool aFullPath);
// The program's folder, with or without a trailing path delimiter.
std::string GetExeFolder(bool aNoDelimiter);

// The four numbers of the fixed file version of a file's version resource
// (an empty name means the program's own file, whose numbers are cached once
// read). False with all four 0 when the file has none.
bool FileVersionNumbers(const std::string& aFilename, int32_t& aMajor, int32_t& aMinor, int32_t& aRelease,
                        int32_t& aBuild);
// "major.minor.release.build", or empty when the file has no version.
std::string GetFileVersionStr(const std::string& aFilename);

// The full image path of a process (at most aMaxLen characters). Returns a
// Windows error code, 0 on success; the name is empty on every failure.
uint32_t GetProcessImageName(HANDLE aProcess, std::string& aName, uint32_t aMaxLen);
// The file name (no folder) of the parent process's program, or empty.
std::string GetParentExeName();

// The parent process's full image path, or a text naming the step that
// failed; set by the unit's start-up.
extern std::string ParentProcessImage;
void ReadParentProcessImage();

// Switches the calling thread's error mode (the whole process's on Windows
// before 7). True when the mode was set and aOldMode holds the previous one.
bool SetThreadErrorModeCompat(uint32_t aNewMode, uint32_t& aOldMode);
// Undoes SetThreadErrorModeCompat when it had set the mode.
void RestoreThreadErrorMode(bool aWasSet, uint32_t aOldMode);

// Start-up and shut-down of the unit; further calls only count.
void WindowsInfo_Init();
void WindowsInfo_Done();

// Platform steps behind the functions above.
namespace WindowsInfoPlatform {

// The program file's full path as the system reports it.
std::string ModuleFileName();
// The version Windows really is (the older version query answers what the
// program's manifest claims to support); false when it is not known.
bool RealWindowsVersion(uint32_t& aMajor, uint32_t& aMinor);
bool IsPathDelimiter(char c);
// The drive colon that also ends the folder part of a name ("C:name").
bool IsDriveDelimiter(char c);
char PathDelimiter();
// Highest address an application may use, in bytes; 0 when unknown.
uint64_t HighestApplicationAddress();
// Free physical memory in bytes; false when it cannot be asked.
bool AvailablePhysicalBytes(uint64_t& aBytes);
// Reads the fixed file version; false when the file has none.
bool ReadFileVersion(const std::string& aFilename, int32_t& aMajor, int32_t& aMinor, int32_t& aRelease,
                     int32_t& aBuild);

// Outcome of looking for the parent's image: the path when found, else the
// step that failed and its error (both empty/0 when nothing failed but
// nothing was found either).
struct TParentImage {
  bool Ok = false;
  std::string Image;
  std::string Step;
  uint32_t Error = 0;
};
TParentImage FindParentImage();

}  // namespace WindowsInfoPlatform
