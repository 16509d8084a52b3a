/*
 * Implements the test folder and the file helpers with POSIX calls. The constructor makes a unique
 * folder under /tmp and points TMPDIR at a subfolder of it, so temporary files made through that
 * variable can be listed by TempFiles. The destructor puts the variable back and deletes the whole
 * tree.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "delta_test_util.h"

namespace {
// Empties the folder depth first, because rmdir only removes an empty one.
void RemoveTree(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      std::string full = path + "/" + n;
      struct stat st;
      // lstat does not follow links, so a link to a folder is unlinked and its target left alone.
      // The chmod lets a subfolder with restricted rights be opened and emptied.
      if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        ::chmod(full.c_str(), 0700);
        RemoveTree(full);
      } else {
        ::unlink(full.c_str());
      }
    }
    ::closedir(d);
  }
  ::rmdir(path.c_str());
}
}  // namespace

TTestFolder::TTestFolder() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char templ[] = "/tmp/zentor-test-XXXXXX";
  if (!::mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
  FPath = templ;
  FTemp = FPath + "/temp";
  ::mkdir(FTemp.c_str(), 0700);
  const char* old = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer from getenv. An empty string records
  // that there was nothing to restore.
  FOldTemp = old ? old : "";
  ::setenv("TMPDIR", FTemp.c_str(), 1);
}

TTestFolder::~TTestFolder() {
  if (FOldTemp.empty())
    ::unsetenv("TMPDIR");
  else
    ::setenv("TMPDIR", FOldTemp.c_str(), 1);
  RemoveTree(FPath);
}

std::string TTestFolder::File(const std::string& name) const { return FPath + "/" + name; }

std::vector<std::string> TTestFolder::TempFiles() const {
  std::vector<std::string> r;
  DIR* d = ::opendir(FTemp.c_str());
  if (!d) return r;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") r.push_back(n);
  }
  ::closedir(d);
  return r;
}

void WriteFileBytes(const std::string& name, const Bytes& b) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A file that cannot be opened reads as empty.
Bytes ReadFileBytes(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool FileExistsT(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

// Looks at the owner's write bit only; a missing file counts as not read-only.
bool IsReadOnlyT(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

void SetReadOnlyT(const std::string& name, bool ro) { ::chmod(name.c_str(), ro ? 0444 : 0644); }

std::string PathSep() { return "/"; }
