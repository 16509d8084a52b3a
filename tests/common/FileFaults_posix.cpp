#include <cerrno>

#include "FileFaults.h"

uint32_t WriteBackError() { return EIO; }
