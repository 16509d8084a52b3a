// HTML Help of Windows (HtmlHelpW of hhctrl.ocx), bound at its first use:
// the library is loaded once from the system folder, and every call returns
// 0 when the library or the function is missing.
#pragma once

#include <cstdint>
#include <string>

inline constexpr unsigned HH_DISPLAY_TOPIC_CMD = 0x0000;
inline constexpr unsigned HH_DISPLAY_TOC_CMD = 0x0001;
inline constexpr unsigned HH_HELP_CONTEXT_CMD = 0x000F;
inline constexpr unsigned HH_CLOSE_ALL_CMD = 0x0012;

// The caller window and the returned viewer window are window handles; a
// file of "" passes no file name at all.
using THtmlHelpFunc = intptr_t (*)(intptr_t aCaller, const std::string& aFile, unsigned aCommand, uintptr_t aData);

intptr_t CallHtmlHelp(intptr_t aCaller, const std::string& aFile, unsigned aCommand, uintptr_t aData);
