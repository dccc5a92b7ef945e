// Windows: the installer is started through the shell with ShellExecuteW, an
// MSI package through msiexec. Once the start is confirmed the caller ends
// the application the orderly way, as on every system: the installer
// replaces the running executable and starts it again with the same
// arguments.
#include <windows.h>
// windows.h must come first.
#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/system/environment.h"
#include "platform/system/os_error.h"
#include "platform/text/utf16.h"
#include "platform/updater/launch.h"
#include "platform/updater/launch_windows.h"

namespace pellix::updater {
namespace {

// The texts here are the shell's own (UTF-8 from its settings and its
// arguments) and its installer's path, which it named itself.
std::wstring widen(std::string_view utf8) {
  return text::utf8_to_wide(utf8).value_or(std::wstring());
}

std::string narrow(std::wstring_view wide) {
  return text::wide_to_utf8(wide).value_or(std::string());
}

// The shell's own arguments, without the program, as the process received
// them, so that the relaunched shell gets them again.
std::vector<std::string> own_arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) {
    return arguments;
  }
  for (int i = 1; i < count; ++i) {
    arguments.push_back(narrow(argv[i]));
  }
  LocalFree(argv);
  return arguments;
}

}  // namespace

std::string msi_path_argument(const std::string& path) {
  if (path.find(' ') == std::string::npos) {
    return path;
  }
  return "\"" + path + "\"";
}

// ShellExecuteW's small results 2, 3, 5, 8 and 11 are the Win32 codes of the
// same meaning.
std::string windows_launch_error(long code) {
  return shell_execute_error(
      code, [](long win32_code) { return system::os_error_text(static_cast<int>(win32_code)); });
}

std::expected<void, std::string> launch_installer(const PreparedInstaller& installer,
                                                  const UpdaterConfig& config,
                                                  const std::function<void()>& before_launch) {
  const std::vector<std::string> shell_args = own_arguments();
  std::string file;
  std::vector<std::string> items;
  switch (installer.format) {
    case InstallerFormat::kMsi:
      // An unset SYSTEMROOT, or one that is not valid UTF-16, leaves the
      // name to the system's search path.
      file = msiexec_path(system::environment_variable("SYSTEMROOT"));
      items = msi_arguments(msi_path_argument(narrow(installer.installer.wstring())),
                            config.windows.install_mode, config.windows.installer_args, shell_args);
      break;
    case InstallerFormat::kInstallerProgram:
      file = narrow(installer.installer.wstring());
      items = installer_program_arguments(config.windows.install_mode,
                                          config.windows.installer_args, shell_args);
      break;
    case InstallerFormat::kZip:
    case InstallerFormat::kDeb:
      return std::unexpected(std::string(kInvalidFormatText));
  }
  const std::wstring wide_file = widen(file);
  const std::wstring parameters = widen(join_arguments(items));

  if (before_launch) {
    before_launch();
  }
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", wide_file.c_str(), parameters.c_str(), nullptr, SW_SHOW);
  const auto code = reinterpret_cast<INT_PTR>(result);
  if (code > 32) {
    return {};
  }
  return std::unexpected(windows_launch_error(static_cast<long>(code)));
}

}  // namespace pellix::updater
