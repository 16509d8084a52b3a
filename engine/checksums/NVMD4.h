#pragma once

#include "engine/checksums/NVCheckSum.h"

ICheckSum128Ptr SharedMD4();
IChunkCheckSum128Ptr NewMD4ChunkCalc();
