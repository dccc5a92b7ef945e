// Stands in for an installer and for msiexec in the launch tests: records
// how it was started, then ends. The record goes to the file named by
// PELLIX_RECORD_FILE, written whole under a temporary name and then renamed,
// so that a reader never sees part of it:
//   line 1: "hook ran" or "hook missing" (whether PELLIX_HOOK_MARKER exists)
//   line 2: the path of this program
//   line 3: its command line as the system handed it over
#include <windows.h>

#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    return {};
  }
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) {
    return {};
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

}  // namespace

int wmain() {
  const std::wstring record = variable(L"PELLIX_RECORD_FILE");
  if (record.empty()) {
    return 2;
  }
  const std::wstring marker = variable(L"PELLIX_HOOK_MARKER");
  const bool hook_ran =
      !marker.empty() && GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));

  const std::string text = std::string(hook_ran ? "hook ran" : "hook missing") + "\n" + utf8(self) +
                           "\n" + utf8(GetCommandLineW()) + "\n";
  const std::wstring partial = record + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return 3;
  }
  DWORD written = 0;
  const bool ok =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size();
  CloseHandle(file);
  if (!ok || !MoveFileExW(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return 4;
  }
  return 0;
}
