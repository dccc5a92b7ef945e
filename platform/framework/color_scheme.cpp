/*
 * Reduces the portal's number and GNOME's text to one ColorScheme, which prefer_dark then turns
 * into a yes or no. Values not matched exactly count as no preference, and in that case the
 * toolkit's own setting decides.
 */
#include "platform/framework/color_scheme.h"

namespace pellix::framework {

ColorScheme color_scheme_from_portal(std::uint32_t value) {
  switch (value) {
    case 1:
      return ColorScheme::kDark;
    case 2:
      return ColorScheme::kLight;
    default:
      return ColorScheme::kNoPreference;
  }
}

ColorScheme color_scheme_from_gnome(std::string_view value) {
  if (value == "prefer-dark") {
    return ColorScheme::kDark;
  }
  if (value == "prefer-light") {
    return ColorScheme::kLight;
  }
  return ColorScheme::kNoPreference;
}

bool prefer_dark(ColorScheme scheme, bool toolkit_own) {
  switch (scheme) {
    case ColorScheme::kDark:
      return true;
    case ColorScheme::kLight:
      return false;
    case ColorScheme::kNoPreference:
      return toolkit_own;
  }
  return toolkit_own;
}

}  // namespace pellix::framework
