/*
 * Gives the Windows error codes and share-mode answer, telling missing files from folders.
 */
#include <windows.h>

#include "fixture.h"

uint32_t FileNotFoundCode() { return ERROR_FILE_NOT_FOUND; }
uint32_t PathNotFoundCode() { return ERROR_PATH_NOT_FOUND; }

uint32_t SharingViolationCode() { return ERROR_SHARING_VIOLATION; }
bool FullShareModes() { return true; }
