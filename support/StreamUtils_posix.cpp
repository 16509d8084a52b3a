/*
 * Cuts a path after its last slash: "a/b" gives "a/", "b" gives empty.
 */
#include <string>

#include "support/StreamUtils.h"

std::string StreamUtilsDetail::FolderPart(const std::string& aFilename) {
  size_t p = aFilename.rfind('/');
  return p == std::string::npos ? std::string() : aFilename.substr(0, p + 1);
}
