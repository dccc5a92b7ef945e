// Recognising a downloaded installer by its first bytes, and the command line
// it is started with. Needs nothing beyond the standard library, so that the
// Windows build and its tests take it without the download stack.
#include <cstring>

#include "platform/updater/install.h"

namespace pellix::updater {
namespace {

// The length test comes first because memcmp would otherwise read past the end of a buffer shorter
// than the prefix.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

// Only the leading bytes are tested, so a match tells the container and nothing about what is
// inside it. The system is decided first: on Linux an "MZ" or ZIP file is refused, and on Windows
// a Debian package matches none of the tests and gets the same error text.
std::expected<InstallerFormat, std::string> detect_format(std::span<const std::uint8_t> bytes,
                                                          TargetOs os) {
  if (bytes.size() < 2) {
    return std::unexpected(std::string(kInvalidFormatText));
  }
  if (os == TargetOs::kGnuLinux) {
    if (starts_with(bytes, "!<arch>\n")) {
      return InstallerFormat::kDeb;
    }
    return std::unexpected(std::string(kInvalidFormatText));
  }
  if (starts_with(bytes, "MZ")) {
    return InstallerFormat::kInstallerProgram;
  }
  if (starts_with(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    return InstallerFormat::kMsi;
  }
  // An archive need not open with a file entry: an empty one starts with its end record,
  // PK\x05\x06, and a split one may carry a marker in front of the first entry.
  if (starts_with(bytes, "PK\x03\x04") || starts_with(bytes, "PK\x05\x06") ||
      starts_with(bytes, "PK\x07\x08") || starts_with(bytes, "PK00PK\x03\x04")) {
    return InstallerFormat::kZip;
  }
  return std::unexpected(std::string(kInvalidFormatText));
}

std::string temp_folder_name(std::string_view product, std::string_view version,
                             std::string_view suffix) {
  return std::string(product) + "-" + std::string(version) + "-updater-" + std::string(suffix);
}

std::string installer_file_name(std::string_view product, std::string_view version,
                                std::string_view extension) {
  return std::string(product) + "-" + std::string(version) + "-installer" + std::string(extension);
}

// The result sits inside the quoted LAUNCHAPPARGS value, where a literal quote has to be written
// twice; a single one would end the value early. Arguments without a space or quote pass through
// unchanged.
std::string quote_msi_argument(std::string_view argument) {
  if (argument.empty()) {
    // Without this an empty argument would vanish from the joined list and the ones after it would
    // move up one place.
    return "\"\"\"\"";
  }
  if (argument.find_first_of(" \"") == std::string_view::npos) {
    return std::string(argument);
  }
  auto enclose = [](std::string_view part) {
    std::string out = "\"\"";
    for (char c : part) {
      // A quote inside the argument becomes four, so that it survives both the outer value and the
      // inner quoting: say "hi" turns into ""say """"hi"""""".
      if (c == '"') {
        out += "\"\"\"\"";
      } else {
        out += c;
      }
    }
    return out + "\"\"";
  };
  // For an option with a value only the part after the first equals sign is enclosed, so --title=a
  // b becomes --title=""a b"".
  if (argument.front() == '-') {
    if (std::size_t equals = argument.find('='); equals != std::string_view::npos) {
      return std::string(argument.substr(0, equals + 1)) + enclose(argument.substr(equals + 1));
    }
  }
  return enclose(argument);
}

// Backslashes are counted rather than copied at once, because how many to write depends on the
// character that follows the run.
std::string quote_windows_argument(std::string_view argument) {
  // Backslashes are literal except before a double quote, where each one
  // must be doubled (and the quote escaped) for CommandLineToArgvW.
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Twice the run plus one: the pairs read back as the original backslashes and the odd one
      // escapes the quote. One backslash before a quote is written as three.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// The items are later joined with plain spaces, so installer_path must arrive already quoted if it
// holds one. The installer arguments are passed on as given.
std::vector<std::string> msi_arguments(const std::string& installer_path, InstallMode mode,
                                       const std::vector<std::string>& installer_args,
                                       const std::vector<std::string>& shell_args) {
  std::vector<std::string> items = {"/i", installer_path};
  items.push_back(mode == InstallMode::kBasicUi ? "/qb+"
                  : mode == InstallMode::kQuiet ? "/quiet"
                                                : "/passive");
  items.push_back("/promptrestart");
  items.insert(items.end(), installer_args.begin(), installer_args.end());
  items.push_back("AUTOLAUNCHAPP=True");
  std::string launch_args;
  for (const std::string& argument : shell_args) {
    if (!launch_args.empty()) {
      launch_args += ' ';
    }
    launch_args += quote_msi_argument(argument);
  }
  // For the shell arguments --open and "a b" the item reads LAUNCHAPPARGS="--open ""a b""". With
  // no arguments the value is an empty pair of quotes.
  items.push_back("LAUNCHAPPARGS=\"" + launch_args + "\"");
  return items;
}

// The basic UI mode adds neither a mode switch nor /R. The shell's arguments follow /ARGS
// directly, and the configured installer arguments come last, unquoted.
std::vector<std::string> installer_program_arguments(InstallMode mode,
                                                     const std::vector<std::string>& installer_args,
                                                     const std::vector<std::string>& shell_args) {
  std::vector<std::string> items;
  if (mode == InstallMode::kQuiet) {
    items.push_back("/S");
  } else if (mode == InstallMode::kPassive) {
    items.push_back("/P");
  }
  items.push_back("/UPDATE");
  if (mode != InstallMode::kBasicUi) {
    items.push_back("/R");
  }
  items.push_back("/ARGS");
  for (const std::string& argument : shell_args) {
    // A double quote needs the quoting too, or the installer would read the
    // argument back without it.
    const bool needs_quotes =
        argument.empty() || argument.find_first_of(" \t/\"") != std::string::npos;
    items.push_back(needs_quotes ? quote_windows_argument(argument) : argument);
  }
  items.insert(items.end(), installer_args.begin(), installer_args.end());
  return items;
}

// Adds no quoting of its own, so an item with a space must be quoted before it gets here.
std::string join_arguments(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) {
      out += ' ';
    }
    out += item;
  }
  return out;
}

std::string msiexec_path(const std::optional<std::string>& system_root) {
  if (!system_root) {
    return "msiexec.exe";
  }
  return *system_root + "\\System32\\msiexec.exe";
}

std::string shell_execute_error(long code, std::string (*os_text)(long)) {
  switch (code) {
    case 0:
      return "the system is out of memory or resources";
    case 2:
    case 3:
    case 5:
    case 8:
    case 11:
      // These codes alone reach os_text, which therefore must not be null.
      return os_text(code);
    case 26:
      return "a sharing violation occurred";
    case 27:
    case 31:
      return "no application is associated with the installer";
    case 28:
    case 29:
    case 30:
      return "the DDE transaction failed";
    case 32:
      return "the specified DLL was not found";
    default:
      return "ShellExecuteW failed with code " + std::to_string(code);
  }
}

}  // namespace pellix::updater
