/*
 * Supplies the system error that the failing closes report on Windows.
 */
#include <windows.h>

#include "FileFaults.h"

uint32_t NetworkIoError() { return ERROR_UNEXP_NET_ERR; }
