// What the running build is, for choosing a download from a manifest.
#pragma once

#include <string>

namespace pellix::updater {

struct BuildPlatform {
  std::string target;          // "linux", "windows"
  std::string arch;            // the machine's architecture, e.g. "x86_64"
  std::string installer_type;  // recorded at packaging ("deb", "msi", "nsis"); empty: unknown
};

BuildPlatform running_platform();

}  // namespace pellix::updater
