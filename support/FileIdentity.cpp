/*
 * Decides whether two identities mean the same file: both must be valid and agree in way, type and
 * number, and then in device.
 */
#include "support/FileIdentity.h"

namespace {

bool SameNumberAsked(const TFileIdentity& a, const TFileIdentity& b) {
  return a.Valid && b.Valid && a.Way == b.Way && a.Type == b.Type && a.Inode == b.Inode && a.InodeHigh == b.InodeHigh;
}

}  // namespace

bool SameFileIdentity(const TFileIdentity& a, const TFileIdentity& b) {
  if (!SameNumberAsked(a, b)) return false;
  if (a.HasDevice && b.HasDevice) return a.Device == b.Device;
  // Without both devices, size and time must agree; negative values never match.
  return a.Size >= 0 && a.Size == b.Size && a.Modified >= 0 && a.Modified == b.Modified;
}

bool SameFileNumber(const TFileIdentity& a, const TFileIdentity& b) {
  return SameNumberAsked(a, b) && a.Device == b.Device;
}
