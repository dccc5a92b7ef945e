// The process that starts an installer in the launch tests, as the shell
// does after a verified download: its own arguments are the shell's
// arguments, and once the launch step reports the installer started, the
// harness ends the way the application does, through its own exit with
// status 0 (which records PELLIX_EXIT_MARKER first). What to start comes from the environment:
//   PELLIX_HARNESS_FORMAT     "msi" or "exe"
//   PELLIX_HARNESS_INSTALLER  the installer's path
//   PELLIX_HARNESS_MODE       "passive", "quiet" or "basicUi"
//   PELLIX_HARNESS_ARGS       the configured installer arguments, one a line
//   PELLIX_HOOK_MARKER        the file the clean-up before exit creates
//   PELLIX_EXIT_MARKER        the file the orderly exit creates
//   PELLIX_HARNESS_SYSTEMROOT when set, this process's SYSTEMROOT before the
//                             launch: a folder, "unset", or "invalid:" and a
//                             folder, which gets an unpaired surrogate added
// (Wine gives every new process its own SYSTEMROOT, so the variable cannot
// be handed down from the test.)
// A failed start prints its text and ends with status 3.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/system/environment.h"
#include "platform/updater/launch.h"

using namespace pellix;

namespace {

std::filesystem::path from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

int main() {
  const auto format = system::environment_variable("PELLIX_HARNESS_FORMAT").value_or("");
  const auto mode = system::environment_variable("PELLIX_HARNESS_MODE").value_or("passive");
  const auto marker = system::environment_variable("PELLIX_HOOK_MARKER").value_or("");

  if (auto system_root = system::environment_variable("PELLIX_HARNESS_SYSTEMROOT")) {
    std::wstring assignment = L"SYSTEMROOT=";
    if (system_root->starts_with("invalid:")) {
      assignment += from_utf8(system_root->substr(8)).wstring() + L"\xD800";
    } else if (*system_root != "unset") {
      assignment += from_utf8(*system_root).wstring();
    }
    if (_wputenv(assignment.c_str()) != 0) {
      return 5;
    }
  }

  updater::PreparedInstaller installer;
  installer.format = format == "msi" ? updater::InstallerFormat::kMsi
                                     : updater::InstallerFormat::kInstallerProgram;
  installer.installer =
      from_utf8(system::environment_variable("PELLIX_HARNESS_INSTALLER").value_or(""));
  installer.folder = installer.installer.parent_path();

  updater::UpdaterConfig config;
  config.windows.install_mode = mode == "quiet"     ? updater::InstallMode::kQuiet
                                : mode == "basicUi" ? updater::InstallMode::kBasicUi
                                                    : updater::InstallMode::kPassive;
  std::istringstream lines(system::environment_variable("PELLIX_HARNESS_ARGS").value_or(""));
  for (std::string line; std::getline(lines, line);) {
    config.windows.installer_args.push_back(line);
  }

  auto started = updater::launch_installer(
      installer, config, [&] { std::ofstream(from_utf8(marker)) << "cleaned up\n"; });
  if (!started) {
    std::fputs(started.error().c_str(), stdout);
    return 3;
  }
  // The application's orderly exit: the launch step returned.
  if (auto exit_marker = system::environment_variable("PELLIX_EXIT_MARKER")) {
    std::ofstream(from_utf8(*exit_marker)) << "exited\n";
  }
  return 0;
}
