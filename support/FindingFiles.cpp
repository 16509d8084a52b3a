#include "support/FindingFiles.h"

void TFindingFilesRec::Init(const std::string& aPattern, bool aDoNotFollowFileSymLinks, bool aDoNotFollowDirLinks) {
  FindFirstBase = aPattern;
  SearchHandle = kNoSearch;
  Details.LastError = 0;
  FDoNotFollowFileSymLinks = aDoNotFollowFileSymLinks;
  FDoNotFollowDirLinks = aDoNotFollowDirLinks;
}
