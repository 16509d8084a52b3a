/*
 * Removes one empty folder by its wide name; failure goes unreported.
 */
#include <windows.h>

#include "classlib/WinText.h"
#include "runner_fixture.h"
#include "support/FilenameUtils.h"

void RemoveFolder(const std::string& aFolder) {
  ::RemoveDirectoryW(ToWide(TFilenameUtils::WideFilename(aFolder)).c_str());
}
