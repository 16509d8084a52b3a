/*
 * Gives the POSIX error codes and share-mode answer behind fixture.h.
 */
#include <cerrno>

#include "fixture.h"

uint32_t FileNotFoundCode() { return ENOENT; }
uint32_t PathNotFoundCode() { return ENOENT; }

uint32_t SharingViolationCode() { return ETXTBSY; }
bool FullShareModes() { return false; }
