/*
 * Looks for a GPU under the device folder and, where there is none, sets environment variables
 * that steer GTK and WebKit to CPU drawing. The two choices are made separately, so a user's value
 * for one variable does not affect the other.
 */
#include "platform/framework/gtk/renderer.h"

#include <glib.h>

#include <system_error>

namespace pellix::framework::gtk {
namespace {

bool has_gpu_device(const std::filesystem::path& devices) {
  std::error_code error;
  // A missing "dri" folder sets the error and skips the loop, so the NVIDIA check still runs. A
  // "card0" entry alone does not count, while "renderD128" does.
  for (std::filesystem::directory_iterator it(devices / "dri", error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) {
      return true;
    }
  }
  // NVIDIA's own driver may run without its DRM module, hence without a
  // render node.
  return std::filesystem::exists(devices / "nvidia0", error);
}

}  // namespace

std::optional<std::string> software_renderer_choice(const char* user_choice,
                                                    const std::filesystem::path& devices) {
  if (user_choice != nullptr && *user_choice != '\0') {
    return std::nullopt;
  }
  if (has_gpu_device(devices)) {
    return std::nullopt;
  }
  return "cairo";
}

bool software_painting_wanted(const char* user_choice, const std::filesystem::path& devices) {
  if (user_choice != nullptr && *user_choice != '\0') {
    return false;
  }
  return !has_gpu_device(devices);
}

void choose_renderer() {
  // GTK reads the variable when it makes a window's renderer.
  if (auto choice = software_renderer_choice(g_getenv("GSK_RENDERER"), "/dev")) {
    // Overwriting matters: a variable that is set but empty counts as no choice and has to be
    // replaced.
    g_setenv("GSK_RENDERER", choice->c_str(), TRUE);
  }
  constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  if (software_painting_wanted(g_getenv(kCpuPainting), "/dev")) {
    g_setenv(kCpuPainting, "1", TRUE);
  }
}

}  // namespace pellix::framework::gtk
