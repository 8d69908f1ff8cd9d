// Whole-file reads and writes through the platform for the Win32 tests.
#pragma once
#include <windows.h>

#include <string>

namespace win32test {

// The file's bytes, or "<missing>" when it cannot be opened.
inline std::string readFile(const std::string& path) {
  std::string content;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  char buffer[65536];
  DWORD got;
  while (ReadFile(file, buffer, sizeof buffer, &got, 0) && got) content.append(buffer, got);
  CloseHandle(file);
  return content;
}

// Creates or replaces the file; false when it cannot be written.
inline bool writeFile(const std::string& path, const std::string& content) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  WriteFile(file, content.data(), content.size(), &done, 0);
  CloseHandle(file);
  return done == content.size();
}

}  // namespace win32test
