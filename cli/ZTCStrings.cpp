/*
 * Maps four time-unit identifiers to built-in English words through a single switch.
 */
#include "cli/ZTCStrings.h"

std::string DefaultZTCString(int aId) {
  switch (aId) {
    case kStrSeconds: return "seconds";
    case kStrMinutes: return "minutes";
    case kStrHours: return "hours";
    case kStrDays: return "days";
  }
  return std::string();
}
