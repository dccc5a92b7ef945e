// The labels by which the shell looks its windows up. No window handle is
// ever kept: every action finds its window by label when it runs.
#pragma once

#include <string_view>

namespace pellix {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kSettingsWindowLabel = "settings";

// What a command answers when the main window has been closed.
inline constexpr std::string_view kMainWindowUnavailable = "Main window is not available";

}  // namespace pellix
