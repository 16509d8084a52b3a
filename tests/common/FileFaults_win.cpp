#include <windows.h>

#include "FileFaults.h"

uint32_t WriteBackError() { return ERROR_UNEXP_NET_ERR; }
