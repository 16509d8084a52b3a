#include "gui/ZentorStrings.h"

const std::vector<std::pair<int, std::string>>& ZentorStringTable() {
  static const std::vector<std::pair<int, std::string>> table = {
      {ZentorStr::WaitingForButton, "Waiting for button press..."},
      {ZentorStr::Seconds, "seconds"},
      {ZentorStr::Minutes, "minutes"},
      {ZentorStr::Hours, "hours"},
      {ZentorStr::Days, "days"},
      {ZentorStr::Help, "Help"},
      {ZentorStr::HelpNotInstalled,
       "The help file is not installed. Would you like to go to the website where you can view and optionally "
       "download the help file?"},
      {ZentorStr::FileToPatch, "File to patch"},
      {ZentorStr::PatchFile, "Patch file"},
      {ZentorStr::SelfExePatchFile, "Self-executing patch file"},
      {ZentorStr::HashFile, "Hash file"},
      {ZentorStr::FileToCreate, "File to create"},
      {ZentorStr::ModifiedFile, "Modified file"},
      {ZentorStr::OriginalFile, "Original file"},
  };
  return table;
}

std::string DefaultZentorString(int aId) {
  for (const auto& [id, text] : ZentorStringTable())
    if (id == aId) return text;
  return std::string();
}
