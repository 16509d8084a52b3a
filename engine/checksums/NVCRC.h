// CRC checksums: the CRC engine, CRC128 (four interleaved CRC-32 lanes),
// CRC32 variants and CRC64.
#pragma once

#include "engine/checksums/NVCheckSum.h"

// The shared, stateless CRC128 calculator (created on first use).
ICheckSum128Ptr SharedCRC128();
// A new running CRC128 calculator.
IChunkCheckSum128Ptr NewChunkCRC128();
