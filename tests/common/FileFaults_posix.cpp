/*
 * Supplies the errno value that the failing closes report on POSIX.
 */
#include <cerrno>

#include "FileFaults.h"

uint32_t NetworkIoError() { return EIO; }
