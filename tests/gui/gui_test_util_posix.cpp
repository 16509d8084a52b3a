/*
 * Does the window tests' file and folder work with POSIX calls. Only MakeTempFolder reports a
 * failure, by throwing; elsewhere an unreadable file gives no bytes and an unreadable folder no
 * names, just as empty ones do.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "gui_test_util.h"

std::string MakeTempFolder() {
  // A writable array, because mkdtemp replaces the X's in place.
  char templ[] = "/tmp/zentor-gui-XXXXXX";
  if (!::mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
  return templ;
}

void RemoveFolder(const std::string& aDir) {
  // lstat does not follow a symbolic link, so the link itself is unlinked and its target stays.
  struct stat st;
  if (::lstat(aDir.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = ::opendir(aDir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") RemoveFolder(aDir + "/" + n);
      }
      ::closedir(d);
    }
    ::rmdir(aDir.c_str());
  } else {
    ::unlink(aDir.c_str());
  }
}

void MakeFolder(const std::string& aDir) { ::mkdir(aDir.c_str(), 0700); }

std::string PathSep() { return "/"; }

std::string SetTempFolderEnv(const std::string& aDir) {
  const char* old = std::getenv("TMPDIR");
  // Copied before the environment changes, which may invalidate old. Empty stands for unset, so
  // passing the result back later unsets the variable again.
  std::string previous = old ? old : "";
  if (aDir.empty())
    ::unsetenv("TMPDIR");
  else
    ::setenv("TMPDIR", aDir.c_str(), 1);
  return previous;
}

void WriteFileBytes(const std::string& aName, const Bytes& aBytes) {
  std::ofstream f(aName, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(aBytes.data()), static_cast<std::streamsize>(aBytes.size()));
}

Bytes ReadFileBytes(const std::string& aName) {
  std::ifstream f(aName, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool FileExistsT(const std::string& aName) {
  struct stat st;
  return ::stat(aName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsReadOnlyT(const std::string& aName) {
  struct stat st;
  // Tests the mode bit rather than real access, so root gets the same answer as other users.
  return ::stat(aName.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

void SetReadOnlyT(const std::string& aName, bool aReadOnly) { ::chmod(aName.c_str(), aReadOnly ? 0444 : 0644); }

// Names of subfolders are included, in the order readdir gives them, unsorted.
std::vector<std::string> FilesIn(const std::string& aDir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(aDir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}
