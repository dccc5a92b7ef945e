// The desktop's light or dark preference, as the freedesktop settings
// portal (org.freedesktop.appearance color-scheme) and GNOME's own setting
// (org.gnome.desktop.interface color-scheme) tell it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pellix::framework {

enum class ColorScheme { kNoPreference, kDark, kLight };

// The portal's value: 0 no preference, 1 dark, 2 light; anything else is
// read as no preference, as the portal's documentation asks.
ColorScheme color_scheme_from_portal(std::uint32_t value);

// GNOME's value: "default", "prefer-dark", "prefer-light".
ColorScheme color_scheme_from_gnome(std::string_view value);

// What the toolkit's prefer-dark setting becomes: the desktop's choice when
// it made one, else the toolkit's own setting (its settings file, the
// user's theme) as it was before the shell looked.
bool prefer_dark(ColorScheme scheme, bool toolkit_own);

}  // namespace pellix::framework
