// Shared by the stream library's sources only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nvstreams {

// Bytes read and dropped at a time where a stream cannot seek.
inline constexpr int32_t kSkipBufferSize = 16384;

[[noreturn]] void RaiseClosed();

// The UTF-16LE bytes of a text, as the output streams write it.
std::vector<uint8_t> Utf16LEBytes(const std::u16string& Text);

}  // namespace nvstreams
