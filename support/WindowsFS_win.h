// The optional ntdll placeholder functions that the start-up of WindowsFS
// looks up; nullptr when not found.
#pragma once

#include <windows.h>

using TRtlSetPlaceholderCompatibilityMode = CHAR(NTAPI*)(CHAR Mode);
using TRtlQueryPlaceholderCompatibilityMode = CHAR(NTAPI*)();
using TRtlIsPlaceholder = BOOLEAN(NTAPI*)(ULONG FileAttributes, ULONG ReparseTag);

extern TRtlSetPlaceholderCompatibilityMode GRtlSetThreadPlaceholderCompatibilityMode;
extern TRtlSetPlaceholderCompatibilityMode GRtlSetProcessPlaceholderCompatibilityMode;
extern TRtlQueryPlaceholderCompatibilityMode GRtlQueryThreadPlaceholderCompatibilityMode;
extern TRtlQueryPlaceholderCompatibilityMode GRtlQueryProcessPlaceholderCompatibilityMode;
extern TRtlIsPlaceholder GRtlIsCloudFilesPlaceholder;
extern TRtlIsPlaceholder GRtlIsPartialPlaceholder;
