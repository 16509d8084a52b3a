// The handle calls that are the file layer's own on every system.
#include "engine/streams/NVHandleIO.h"

namespace nvhandle {

int64_t Seek(THandle H, int64_t Offset, TSeekOrigin Origin) { return FileSeek(H, Offset, static_cast<int>(Origin)); }

bool SetEndOfFile(THandle H) { return FileTruncate(H); }

bool Close(THandle H) { return FileClose(H); }

}  // namespace nvhandle
