#include "TempFolder.h"

#include <atomic>
#include <fstream>
#include <random>

TempFolder::TempFolder(const std::string& aPrefix) {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  // A name that is already there belongs to someone else: never share it.
  do {
    Root = base / (aPrefix + std::to_string(rd()) + std::to_string(rd()) + "_" + std::to_string(counter++));
  } while (!std::filesystem::create_directory(Root));
}

std::string TempFolder::MakeFile(const std::string& aRelative, const std::string& aContent) const {
  std::ofstream(Root / TextPath(aRelative), std::ios::binary) << aContent;
  return Name(aRelative);
}
