// Fixed IDs of the patch creator's controls: the window test driver finds
// them by these numbers.
#pragma once

namespace ZentorIds {
inline constexpr int bAbort = 101;
inline constexpr int pTopPanel = 102;
inline constexpr int bCreatePatch = 103;
inline constexpr int bPatchFile = 104;
inline constexpr int pBottom = 105;
inline constexpr int lProgress = 106;
inline constexpr int bHelp = 107;
inline constexpr int bExit = 108;
inline constexpr int bCreateHash = 109;
inline constexpr int bCreatePatchUsingHash = 110;
inline constexpr int bCreateEXEPatch = 111;
inline constexpr int cbV3 = 112;
inline constexpr int bCreate64EXEPatch = 113;
inline constexpr int pProgress = 114;
// The "Help" entry of the system menu.
inline constexpr unsigned HelpSysCommand = 1025;
}  // namespace ZentorIds
