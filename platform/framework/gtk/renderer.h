// Which renderer GTK draws the windows with.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pellix::framework::gtk {

// The GTK renderer to ask for, or nothing to leave GTK's own choice: "cairo"
// when the machine has no GPU device under `devices` (no DRM render node,
// no NVIDIA device) and the user has not chosen a renderer
// (`user_choice`, GSK_RENDERER). Without a GPU, GTK's GL renderer runs on
// Mesa's software rasteriser: slower to start and to draw than cairo, for
// the same picture.
std::optional<std::string> software_renderer_choice(const char* user_choice,
                                                    const std::filesystem::path& devices);

// Whether to ask WebKit to paint pages on the CPU (Skia's CPU painting) rather
// than on GL: when the machine has no GPU device under `devices` and the user
// has not set WebKit's own variable (`user_choice`,
// WEBKIT_SKIA_ENABLE_CPU_RENDERING). On Mesa's software rasteriser, painting
// through GL costs each web process some 17 MiB of memory and draws hard
// gradient stops blurred; the CPU painter draws them as they are, the rest
// alike (compared on screenshots).
bool software_painting_wanted(const char* user_choice, const std::filesystem::path& devices);

// Applies software_renderer_choice() and software_painting_wanted() for this
// process, before GTK starts and before any web process (which inherits the
// environment).
void choose_renderer();

}  // namespace pellix::framework::gtk
