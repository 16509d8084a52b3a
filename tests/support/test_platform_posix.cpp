#include <filesystem>

#include "TempFolder.h"

bool RunningUnderWine() { return false; }

void RemoveTree(const std::string& aFolder) {
  std::error_code ec;
  std::filesystem::path root = TextPath(aFolder);
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(root, ec);
}
