/*
 * Supplies the POSIX error codes and full device; holding a file does nothing here.
 */
#include <cerrno>

#include "LogFixture.h"

std::vector<uint32_t> DiskFullCodes() { return {ENOSPC}; }
uint32_t AccessDeniedCode() { return EACCES; }
std::string FullDeviceName() { return "/dev/full"; }

TExclusiveHold::TExclusiveHold(const std::string&, bool) : FHandle(-1) {}
TExclusiveHold::~TExclusiveHold() = default;
void TExclusiveHold::Release() {}
