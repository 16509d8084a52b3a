/*
 * Removes one empty folder with rmdir; a failure goes unreported.
 */
#include <unistd.h>

#include "runner_fixture.h"

void RemoveFolder(const std::string& aFolder) { ::rmdir(aFolder.c_str()); }
