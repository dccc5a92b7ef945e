#include "platform/updater/build_platform.h"

#ifndef _WIN32
#include <sys/utsname.h>
#endif

namespace pellix::updater {

BuildPlatform running_platform() {
  BuildPlatform platform;
  platform.installer_type = PELLIX_INSTALLER_TYPE;
#ifdef _WIN32
  platform.target = "windows";
  // The shipped Windows build is x64 only.
  platform.arch = "x86_64";
#else
  platform.target = "linux";
  // The machine the process runs on, which is what a package must fit.
  utsname name{};
  platform.arch = uname(&name) == 0 ? name.machine : "x86_64";
#endif
  return platform;
}

}  // namespace pellix::updater
