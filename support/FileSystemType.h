// Kinds of file system behind a path.
#pragma once

#include <cstdint>

// Numbers the kinds in one byte, counting up from 0, so an entry put in the middle shifts the
// later values.
enum TFileSystemType : uint8_t {
  EFST_Unknown,
  EFST_FAT,
  EFST_FAT32,
  EFST_EXFAT,
  EFST_NTFS,
  EFST_ReFS,
  EFST_UDF,
  EFST_CDFS,
  EFST_FTP,
  EFST_ToEmail,
  EFST_Burn,
  EFST_Script,
  EFST_BackupEmail,
  EFST_Cloud,
  EFST_MTP,
  EFST_QXFS,
  EFST_GooglePhotos,
  EFST_HTTP,
  EFST_AllVolumes,
  EFST_Device,
  EFST_Pipe
};
