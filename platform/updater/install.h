// From verified bytes to an installer on disk, and the command line it is
// started with. Platform-neutral: the launch itself is in launch.h.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/updater/updater_config.h"

namespace pellix::updater {

enum class InstallerFormat {
  kInstallerProgram,  // "MZ": an NSIS installer
  kMsi,               // compound file: an MSI package
  kZip,               // an archive holding one of the two
  kDeb,               // "!<arch>\n": a Debian package
};

// Which installers a system takes: Windows the first three, Linux only the
// Debian package.
enum class TargetOs { kGnuLinux, kWindows };

inline constexpr std::string_view kInvalidFormatText = "invalid updater binary format";

std::expected<InstallerFormat, std::string> detect_format(std::span<const std::uint8_t> bytes,
                                                          TargetOs os);

// "<product>-<version>-updater-<suffix>", the suffix 6 random letters and
// digits; and "<product>-<version>-installer<extension>".
std::string temp_folder_name(std::string_view product, std::string_view version,
                             std::string_view suffix);
std::string random_suffix();
std::string installer_file_name(std::string_view product, std::string_view version,
                                std::string_view extension);

struct PreparedInstaller {
  InstallerFormat format;           // never zip: the installer taken from it
  std::filesystem::path folder;     // the temporary folder, left for the installer
  std::filesystem::path installer;  // inside folder
};

// Creates the temporary folder below `temp_root` (owner only) and writes the
// installer into it, or extracts an archive into it and takes its first
// .exe or .msi. On failure the folder is gone again.
std::expected<PreparedInstaller, std::string> prepare_installer(
    std::span<const std::uint8_t> bytes, InstallerFormat format, std::string_view product,
    std::string_view version, const std::filesystem::path& temp_root);

// Extracts every entry of a ZIP archive into `folder`, which must exist.
// Refuses the whole archive, before writing anything, when an entry's path
// is absolute, names a drive or climbs out with "..". Returns the first
// extracted .exe or .msi.
std::expected<std::filesystem::path, std::string> extract_archive(
    std::span<const std::uint8_t> bytes, const std::filesystem::path& folder);

// The parameters of msiexec for an MSI package, and of an installer
// program; `shell_args` are the shell's own arguments without the program.
std::vector<std::string> msi_arguments(const std::string& installer_path, InstallMode mode,
                                       const std::vector<std::string>& installer_args,
                                       const std::vector<std::string>& shell_args);
std::vector<std::string> installer_program_arguments(InstallMode mode,
                                                     const std::vector<std::string>& installer_args,
                                                     const std::vector<std::string>& shell_args);
std::string join_arguments(const std::vector<std::string>& items);

// One shell argument inside LAUNCHAPPARGS="..."; and one argument enclosed
// in double quotes by the Windows command-line rules, so that
// CommandLineToArgvW reads it back unchanged.
std::string quote_msi_argument(std::string_view argument);
std::string quote_windows_argument(std::string_view argument);

// msiexec.exe under %SYSTEMROOT%\System32, or the bare name when the
// variable is not set (or not valid Unicode).
std::string msiexec_path(const std::optional<std::string>& system_root);

// The text for a ShellExecuteW result of 32 or less; `os_text` gives the
// operating system's text for an error code.
std::string shell_execute_error(long code, std::string (*os_text)(long));

}  // namespace pellix::updater
