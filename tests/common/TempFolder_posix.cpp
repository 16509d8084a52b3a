#include <system_error>

#include "TempFolder.h"

void RemoveTree(const std::string& aFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = TextPath(aFolder);
  // Folders without search or write permission would stop the removal; a
  // link's permissions would be those of its target, so links are left.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root, ec);
}
