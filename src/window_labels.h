// The labels by which the shell looks its windows up. No window handle is
// ever kept: every action finds its window by label when it runs.
#pragma once

#include <string_view>

#include "platform/text/i18n.h"

namespace pellix {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kSettingsWindowLabel = "settings";

// What a command answers when the main window has been closed; translated
// where it is answered.
inline constexpr const char* kMainWindowUnavailable = N_("Main window is not available");

}  // namespace pellix
