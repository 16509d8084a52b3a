// Windows only: the one pair of conversions between our UTF-8 strings and the
// UTF-16 strings of the Windows API.
#pragma once

#include <string>
#include <string_view>

std::wstring ToWide(std::string_view s);
std::string FromWide(std::wstring_view s);
