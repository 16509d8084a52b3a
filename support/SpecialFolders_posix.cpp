#include "support/SpecialFolders.h"

// There are no shell folders outside Windows: the source answers nothing.
SpecialFoldersDetail::TFolderSource SpecialFoldersDetail::SystemFolderSource() { return TFolderSource(); }
