// Fixtures shared by the class-library tests: names in UTF-8, data and the
// platform's error codes that the tests expect (the private temporary folder
// is the common one).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/TempFolder.h"

std::string ToUtf8(const std::filesystem::path& p);
std::filesystem::path FromUtf8(const std::string& s);

// Bytes that differ from their neighbours, so shifted or repeated data shows.
std::vector<uint8_t> Pattern(size_t n);

// The system's error code for a missing file, and for a missing folder on
// the way to a file.
uint32_t FileNotFoundCode();
uint32_t PathNotFoundCode();
// The system's error code of an open refused by another open's share mode.
uint32_t SharingViolationCode();
// Whether every share mode is kept as Windows keeps it (POSIX keeps them with
// two levels of lock: a reader that denies nothing is never refused there,
// and a writer never lets another writer in).
bool FullShareModes();
