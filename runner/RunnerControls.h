// Fixed IDs of the runner's controls: the window test driver finds them by
// these numbers.
#pragma once

namespace RunnerIds {
inline constexpr int pBottom = 201;
inline constexpr int bAbort = 202;
inline constexpr int lProgress = 203;
inline constexpr int pProgress = 204;
}  // namespace RunnerIds
