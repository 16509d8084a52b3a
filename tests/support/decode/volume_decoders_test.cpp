/*
 * Checks the decoders that turn raw Windows volume and storage results into text, numbers and
 * drive names. The buffers are built byte by byte, and each decoder gets the returned size
 * separately, so short or inconsistent results can be tried without a device. The volume name
 * tests replace the system calls with a table of lookups, which the functions under test receive
 * as an argument. After a refused result, the outputs checked here are back at empty, zero or
 * false instead of keeping their earlier value.
 */
#include "support/VolumeDecoders.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Writes the low byte first, whatever the byte order of the host; the buffer must already hold at
// + 4 bytes.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Volume disk extents: count, padding, then 24 bytes per extent.
std::vector<uint8_t> MakeExtents(const std::vector<uint32_t>& aDisks) {
  std::vector<uint8_t> b(8 + 24 * aDisks.size(), 0);
  Put32(b, 0, static_cast<uint32_t>(aDisks.size()));
  for (size_t i = 0; i < aDisks.size(); ++i) {
    Put32(b, 8 + 24 * i, aDisks[i]);
    // Offset and length are 64-bit fields. Only their low halves are written, and the zero fill
    // supplies the rest.
    Put32(b, 16 + 24 * i, 0x100000);  // starting offset
    Put32(b, 24 + 24 * i, 0x200000);  // length
  }
  return b;
}

// Each entry gets its own NUL and one more closes the list, so {"X"} becomes X, NUL, NUL. An empty
// list is a single NUL.
std::u16string Multi(std::initializer_list<std::u16string> aEntries) {
  std::u16string s;
  for (const auto& e : aEntries) {
    s += e;
    s += u'\0';
  }
  s += u'\0';
  return s;
}

}  // namespace

TEST(VolumeDecoders, FixedArraysAreCutAtTheirSize) {
  const char16_t full[4] = {u'a', u'b', u'c', u'd'};
  // There is no NUL in this array, so only the given size can end the text.
  EXPECT_EQ(FixedArrayText(full, 4), "abcd");
  const char16_t cut[6] = {u'x', u'.', u'y', 0, u'z', u'z'};
  EXPECT_EQ(FixedArrayText(cut, 6), "x.y");
  const char16_t umlaut[3] = {0x00FC, 0, 0};
  // Text comes out as UTF-8: the single unit 0x00FC becomes two bytes.
  EXPECT_EQ(FixedArrayText(umlaut, 3), "\xC3\xBC");
  EXPECT_EQ(FixedArrayText(static_cast<const char16_t*>(nullptr), 14), "");
}

TEST(VolumeDecoders, MultiStringsAreWalkedWithinTheCount) {
  std::u16string m = Multi({u"C:\\", u"C:\\Mount\\"});
  using V = std::vector<std::string>;
  EXPECT_EQ(MultiStringEntries(m.data(), m.size(), m.size()), (V{"C:\\", "C:\\Mount\\"}));
  // A count that ends inside the second entry keeps what lies before it.
  EXPECT_EQ(MultiStringEntries(m.data(), m.size(), 6), (V{"C:\\", "C:"}));
  // A count above the buffer is held to the buffer, and a list without its
  // closing NULs ends at the buffer's end.
  std::u16string open(u"A\0BC", 4);
  // The literal has an inner NUL, so its length of 4 is given explicitly; otherwise the string
  // would end after "A".
  EXPECT_EQ(MultiStringEntries(open.data(), open.size(), 1000), (V{"A", "BC"}));
  EXPECT_TRUE(MultiStringEntries(m.data(), m.size(), 0).empty());
  // The empty entry ends the list; what follows it is not read as entries.
  std::u16string after = Multi({u"X"}) + u"junk";
  EXPECT_EQ(MultiStringEntries(after.data(), after.size(), after.size()), V{"X"});
}

TEST(VolumeDecoders, DriveLetters) {
  std::u16string d = Multi({u"C:\\", u"D:\\", u"E:\\"});
  size_t returned = d.size() - 1;  // Windows does not count the last NUL
  // The capacity is given as 514 although the string holds 13 units, so the returned count, here
  // 12, has to bound the reads.
  EXPECT_EQ(DriveLetters(d.data(), 514, returned), "CDE");
  // The 5 units cover "C:\", its NUL and "D": a cut entry still yields its letter.
  EXPECT_EQ(DriveLetters(d.data(), 514, 5), "CD");
  EXPECT_EQ(DriveLetters(d.data(), 514, 0), "");
  EXPECT_EQ(DriveLetters(d.data(), 514, 515), "");  // the size it would need
}

TEST(VolumeDecoders, FinalPathText) {
  std::u16string p = u"\\\\?\\C:\\f.txt";
  p += u'\0';
  std::string out = "old";
  // The returned count leaves out the NUL: 12 characters in a buffer of 13.
  EXPECT_TRUE(FinalPathText(p.data(), p.size(), p.size() - 1, out));
  EXPECT_EQ(out, "\\\\?\\C:\\f.txt");
  EXPECT_TRUE(FinalPathText(p.data(), p.size(), 6, out));
  EXPECT_EQ(out, "\\\\?\\C:");
  // A count of 0 means the call failed. The output is emptied, so the path from the previous call
  // cannot be taken for a result.
  EXPECT_FALSE(FinalPathText(p.data(), p.size(), 0, out));
  EXPECT_EQ(out, "");
  // A count above the capacity is the size that would have been needed, not the length of a text.
  EXPECT_FALSE(FinalPathText(p.data(), p.size(), p.size() + 1, out));
}

TEST(VolumeDecoders, DiskExtents) {
  std::vector<uint32_t> disks;
  std::vector<uint8_t> b = MakeExtents({2, 0, 5});
  EXPECT_EQ(DecodeDiskExtents(b.data(), b.size(), disks), 0u);
  EXPECT_EQ(disks, (std::vector<uint32_t>{2, 0, 5}));
  // Returned bytes short of the last extent.
  EXPECT_EQ(DecodeDiskExtents(b.data(), b.size() - 1, disks), kErrorInvalidData);
  EXPECT_TRUE(disks.empty());
  EXPECT_EQ(DecodeDiskExtents(b.data(), 7, disks), kErrorInvalidData);
  // A hostile count in a large buffer.
  std::vector<uint8_t> big(kDiskExtentsBufferSize, 0);
  Put32(big, 0, 0xFFFFFFFFu);
  EXPECT_EQ(DecodeDiskExtents(big.data(), big.size(), disks), kErrorInvalidData);
  // 0x0AAAAAAB * 24 is 2^32 + 8, so a 32-bit product would be 8 and seem to fit.
  Put32(big, 0, 0x0AAAAAABu);  // 24 times this wraps in 32 bits
  EXPECT_EQ(DecodeDiskExtents(big.data(), big.size(), disks), kErrorInvalidData);
  std::vector<uint8_t> none = MakeExtents({});
  EXPECT_EQ(DecodeDiskExtents(none.data(), none.size(), disks), 0u);
  EXPECT_TRUE(disks.empty());

  uint32_t first = 99;
  // 32 bytes hold the header and one extent. That is enough here although the count says 3,
  // because only the first disk is wanted.
  EXPECT_EQ(DecodeFirstExtentDisk(b.data(), 32, first), 0u);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(DecodeFirstExtentDisk(b.data(), 31, first), kErrorInvalidData);
  // A count of zero is a valid empty list above, but here there is no first disk to return.
  EXPECT_EQ(DecodeFirstExtentDisk(none.data(), none.size(), first), kErrorInvalidData);
}

TEST(VolumeDecoders, StorageRecords) {
  const std::array<uint8_t, 12> q = StoragePropertyQuery(kStorageSeekPenaltyProperty);
  EXPECT_EQ(q, (std::array<uint8_t, 12>{7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  std::vector<uint8_t> d = NewStorageDeviceDescriptor();
  ASSERT_EQ(d.size(), 548u);
  // The size field at offset 4 holds the descriptor's own size: 548 is 0x224, stored as 24 02.
  EXPECT_EQ(d[4], 0x24);
  EXPECT_EQ(d[5], 0x02);

  struct Case {
    uint8_t removable;
    uint32_t bus;
    bool external;
  };
  // Buses 7 and 4 count as external without the removable flag. Bus 3 does so only with it, and 11
  // without it does not.
  for (const Case& c : {Case{0, 7, true}, Case{0, 4, true}, Case{1, 3, true}, Case{0, 3, false}, Case{0, 11, false}}) {
    std::vector<uint8_t> b = NewStorageDeviceDescriptor();
    b[10] = c.removable;
    Put32(b, 28, c.bus);
    TStorageDeviceInfo info;
    // The bus type occupies bytes 28 to 31, so 32 bytes are just enough and 31 must be refused.
    ASSERT_EQ(DecodeStorageDeviceDescriptor(b.data(), 32, info), 0u);
    EXPECT_EQ(info.BusType, c.bus);
    EXPECT_EQ(IsExternalDevice(info), c.external) << c.bus;
    EXPECT_EQ(DecodeStorageDeviceDescriptor(b.data(), 31, info), kErrorInvalidData);
    // The refused call has to reset info, or the bus type just decoded would still mark the device
    // as external.
    EXPECT_FALSE(IsExternalDevice(info));
  }

  std::vector<uint8_t> a(kAccessAlignmentDescriptorSize, 0);
  Put32(a, 20, 4096);
  uint32_t sector = 0;
  EXPECT_EQ(DecodeAccessAlignment(a.data(), a.size(), sector), 0u);
  EXPECT_EQ(sector, 4096u);
  // The sector size ends at byte 24, so 23 bytes cut it short.
  EXPECT_EQ(DecodeAccessAlignment(a.data(), 23, sector), kErrorInvalidData);
  EXPECT_EQ(sector, 0u);

  std::vector<uint8_t> s(kSeekPenaltyDescriptorSize, 0);
  s[8] = 1;
  bool penalty = false;
  EXPECT_EQ(DecodeSeekPenalty(s.data(), s.size(), penalty), 0u);
  EXPECT_TRUE(penalty);
  // The flag is the byte at offset 8, which the first 8 bytes do not include.
  EXPECT_EQ(DecodeSeekPenalty(s.data(), 8, penalty), kErrorInvalidData);
}

TEST(VolumeDecoders, RetrySchedules) {
  // A buffer that proves too small is doubled once, from 2048 to 4096. A result of 0 means no
  // further try, either because 4096 was already used or because the error has nothing to do with
  // size.
  EXPECT_EQ(DiskExtentsRetrySize(2048, kErrorInsufficientBuffer), 4096u);
  EXPECT_EQ(DiskExtentsRetrySize(2048, kErrorMoreData), 4096u);
  EXPECT_EQ(DiskExtentsRetrySize(4096, kErrorInsufficientBuffer), 0u);
  EXPECT_EQ(DiskExtentsRetrySize(2048, 5), 0u);
  EXPECT_EQ(FinalPathFlagSchedule(false), std::vector<uint32_t>{0});
  // The flags are tried in this order, starting with 0; without the option only 0 is tried.
  EXPECT_EQ(FinalPathFlagSchedule(true), (std::vector<uint32_t>{0, 1, 2}));
}

TEST(VolumeDecoders, FileSystemTypes) {
  struct Case {
    std::string name;
    int32_t driveType;
    TFileSystemType type;
    std::string stored;
  };
  // Names matched as NTFS, ReFS or one of the FAT kinds keep their spelling, while the others are
  // stored in upper case. A name that merely contains UDF still counts as UDF, but one that merely
  // contains CDFS does so only for drive type 5.
  const Case cases[] = {
      {"NTFS", 3, EFST_NTFS, "NTFS"},       {"ntfs", 3, EFST_NTFS, "ntfs"},
      {"ReFS", 3, EFST_ReFS, "ReFS"},       {"fat32", 2, EFST_FAT32, "fat32"},
      {"FAT", 2, EFST_FAT, "FAT"},          {"exFAT", 2, EFST_EXFAT, "exFAT"},
      {"cdfs", 5, EFST_CDFS, "CDFS"},       {"udf", 5, EFST_UDF, "UDF"},
      {"xudfx", 3, EFST_UDF, "XUDFX"},      {"incdfs", 5, EFST_UDF, "INCDFS"},
      {"incdfs", 3, EFST_Unknown, "INCDFS"}, {"ext4", 3, EFST_Unknown, "EXT4"},
      {"", 0, EFST_Unknown, ""},
  };
  for (Case c : cases) {
    // The function may rewrite its argument, so it works on a copy and the original name stays
    // available for the failure message.
    std::string name = c.name;
    EXPECT_EQ(FileSystemTypeFromName(name, c.driveType), c.type) << c.name;
    EXPECT_EQ(name, c.stored);
  }
}

TEST(VolumeDecoders, PlainDriveLetter) {
  EXPECT_EQ(PlainDriveLetter("c:\\x"), 'C');
  EXPECT_EQ(PlainDriveLetter("\\\\?\\d:\\x"), 'D');
  // Zero means there is no drive letter, as for shares, volume names and relative paths.
  EXPECT_EQ(PlainDriveLetter("\\\\server\\share\\x"), 0);
  EXPECT_EQ(PlainDriveLetter("\\\\?\\Volume{a-b}\\x"), 0);
  EXPECT_EQ(PlainDriveLetter("x"), 0);
  EXPECT_EQ(PlainDriveLetter(""), 0);
}

// Replaces the system's volume lookups with fixed tables. Tests pass L to the functions under test
// and can read from Asked which names were looked up.
class VolumeNames : public ::testing::Test {
 protected:
  std::map<std::string, std::vector<std::string>> Mounts;
  std::vector<std::string> Asked;
  TVolumeLookups L;

  void SetUp() override {
    Mounts["\\\\?\\Volume{e}\\"] = {"E:\\"};
    Mounts["\\\\?\\Volume{both}\\"] = {"C:\\Mount\\", "F:\\"};
    Mounts["\\\\?\\Volume{folder}\\"] = {"C:\\Mount\\Deep\\"};
    // A known volume without mount paths succeeds with an empty list, unlike an unknown one, where
    // the lookup returns false.
    Mounts["\\\\?\\Volume{none}\\"] = {};
    L.MountPaths = [this](const std::string& v, std::vector<std::string>& p) {
      Asked.push_back(v);
      auto it = Mounts.find(v);
      if (it == Mounts.end()) return false;
      p = it->second;
      return true;
    };
    L.VolumeOfMountPoint = [](const std::string& root) {
      return root == "C:\\" ? std::string("\\\\?\\Volume{c}\\") : std::string();
    };
    // Matches by prefix, so the device is recognised whether or not a path follows it.
    L.VolumeOfDevice = [](const std::string& dev) {
      return dev.rfind("\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3", 0) == 0 ? std::string("\\\\?\\Volume{e}\\")
                                                                            : std::string();
    };
  }
};

TEST_F(VolumeNames, DriveOnlyForADriveRoot) {
  EXPECT_EQ(DriveUsingVolumeGUID("\\\\?\\Volume{e}\\", L), "E:");
  // The folder mount is listed first, yet the drive root wins. The volume name is also accepted
  // without its closing backslash.
  EXPECT_EQ(DriveUsingVolumeGUID("\\\\?\\Volume{both}", L), "F:");
  // Without a drive root the mount folder is returned, minus its trailing backslash.
  EXPECT_EQ(DriveUsingVolumeGUID("\\\\?\\Volume{folder}\\x", L), "C:\\Mount\\Deep");
  EXPECT_EQ(DriveUsingVolumeGUID("\\\\?\\Volume{none}\\", L), "");
  EXPECT_EQ(DriveUsingVolumeGUID("\\\\?\\Volume{unknown}\\", L), "");
  // This variant takes the folder listed first and keeps its backslash.
  EXPECT_EQ(PathUsingVolumeGUID("\\\\?\\Volume{both}\\", L), "C:\\Mount\\");
  EXPECT_EQ(PathUsingVolumeGUID("\\\\?\\Volume{none}\\", L), "");
  // A bare GUID name is asked about in its full form.
  Asked.clear();
  EXPECT_EQ(DriveUsingVolumeGUID("Volume{e}\\", L), "E:");
  EXPECT_EQ(Asked, std::vector<std::string>{"\\\\?\\Volume{e}\\"});
  EXPECT_EQ(DriveUsingVolumeGUID("", L), "");
}

TEST_F(VolumeNames, UseDriveLetter) {
  EXPECT_EQ(UseDriveLetterWith("C:\\a\\b", L), "C:\\a\\b");
  EXPECT_EQ(UseDriveLetterWith("\\\\?\\Volume{e}\\a\\b", L), "E:\\a\\b");
  EXPECT_EQ(UseDriveLetterWith("\\\\?\\Volume{folder}\\a", L), "C:\\Mount\\Deep\\a");
  EXPECT_EQ(UseDriveLetterWith("\\\\?\\Volume{unknown}\\a", L), "");
  // Takes two lookups, device to volume and then volume to mount path, before the rest of the path
  // is appended.
  EXPECT_EQ(UseDriveLetterWith("\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3\\a\\b", L), "E:\\a\\b");
  EXPECT_EQ(UseDriveLetterWith("\\\\?\\GLOBALROOT\\Device\\HarddiskVolume9\\a", L), "");
  EXPECT_EQ(UseDriveLetterWith("\\\\server\\share\\a", L), "");
  EXPECT_EQ(UseDriveLetterWith("relative", L), "");
}

TEST_F(VolumeNames, UseVolumeGUID) {
  EXPECT_EQ(UseVolumeGUIDWith("C:\\a\\b", L), "\\\\?\\Volume{c}\\a\\b");
  // A volume path comes back unchanged without a check that the volume exists: {x} is in none of
  // the tables.
  EXPECT_EQ(UseVolumeGUIDWith("\\\\?\\Volume{x}\\a", L), "\\\\?\\Volume{x}\\a");
  // The lookup knows only C:\, and an unknown root gives an empty result instead of the path as it
  // was.
  EXPECT_EQ(UseVolumeGUIDWith("D:\\a", L), "");
  EXPECT_EQ(UseVolumeGUIDWith("\\\\server\\share\\a", L), "");
  EXPECT_EQ(UseVolumeGUIDWith("a\\b", L), "");
}
