// Windows functions and libraries looked up at run time (Windows only).
#pragma once

#include <windows.h>

#include <string>

// A function of a loaded module, typed from its declaration in the Windows
// headers (decltype(&::Name) or a WINAPI pointer type) so that the calling
// convention is the real one; nullptr when the module or the function is
// missing.
template <typename Fn>
Fn ProcIn(HMODULE aModule, const char* aName) {
  if (aModule == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(aModule, aName)));
}

// A library from the system folder only, never one lying beside the program
// (where a download may have put anything); nullptr when it cannot be
// loaded. Systems without the safe search flags get the folder named.
inline HMODULE LoadSystemLibrary(const wchar_t* aName) {
  HMODULE m = ::LoadLibraryExW(aName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (m == nullptr && ::GetLastError() == ERROR_INVALID_PARAMETER) {
    wchar_t dir[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::wstring path(dir, n);
    path += L'\\';
    path += aName;
    m = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return m;
}

// From now on libraries the process loads come from the system folder
// (SetDefaultDllDirectories exists from Windows 8, and Windows 7 with its
// update); without it at least the current folder leaves the search.
inline void UseSystemFolderForLibraries() {
  using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
  if (auto fn = ProcIn<TSetDefaultDllDirectories>(::GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories"))
    fn(LOAD_LIBRARY_SEARCH_SYSTEM32);
  ::SetDllDirectoryW(L"");
}
