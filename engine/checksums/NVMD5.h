#pragma once

#include "engine/checksums/NVCheckSum.h"

ICheckSum128Ptr SharedMD5();
IChunkCheckSum128Ptr NewMD5ChunkCalc();
