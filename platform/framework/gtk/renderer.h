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

// Applies software_renderer_choice() for this process, before GTK starts.
void choose_renderer();

}  // namespace pellix::framework::gtk
