// Helpers shared by the POSIX back ends of the support library: errno as a
// Windows error code, and the Windows attributes that a stat result stands for.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

uint32_t WinErrorFromErrno(int aErrno);

// Read-only is the owner's missing write permission.
uint32_t WinAttributesFromStat(const struct stat& aStat);

// stat of the name, and for a link whose target is missing the link itself,
// which is still an entry that can be deleted. On failure returns false with
// errno set.
bool StatEntry(const std::string& aName, struct stat& aStat);
