/*
 * Implements the pipe helpers with Win32 calls, casting each HANDLE to THandle and back; a write
 * throws both when the call fails and when fewer bytes went out than given.
 */
#include <windows.h>

#include <stdexcept>

#include "PipeHelper.h"

TTestPipe MakeTestPipe() {
  HANDLE r, w;
  if (!::CreatePipe(&r, &w, nullptr, 0)) throw std::runtime_error("CreatePipe");
  return {reinterpret_cast<THandle>(r), reinterpret_cast<THandle>(w)};
}

void WriteToPipe(THandle h, const std::string& data) {
  DWORD n = 0;
  if (!::WriteFile(reinterpret_cast<HANDLE>(h), data.data(), static_cast<DWORD>(data.size()), &n, nullptr) ||
      n != data.size())
    throw std::runtime_error("WriteFile");
}

void CloseTestHandle(THandle h) { ::CloseHandle(reinterpret_cast<HANDLE>(h)); }
