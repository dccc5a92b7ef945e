// Where the shell's message catalogues are: beside the build when the
// executable runs from the build tree, else under the install prefix.
#pragma once

#include <string>
#include <string_view>

namespace pellix {

// The catalogue folder for an executable at that path: the build tree's when
// the path lies inside build_tree, else the installed one, which lies at
// installed_relative from the executable's folder (so that an install under
// another prefix than the configured one still finds its catalogues), or at
// installed_fallback when the executable is not known.
std::string locale_folder_for(std::string_view executable, std::string_view build_tree,
                              std::string_view build_locale_folder,
                              std::string_view installed_relative,
                              std::string_view installed_fallback);

// Takes the user's language from the environment and the catalogues from the
// folder that belongs to the running executable.
void start_shell_translations();

}  // namespace pellix
