// Where the web processes find the bridge's extension
// (extension/bridge_extension.cpp), installed or in the build tree.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace pellix::framework::gtk {

// The folder for an executable at `executable`: the installed folder beside
// it (its bin folder's sibling, as the install rules lay it out) when that
// holds the extension; otherwise the build tree's, but only for an
// executable inside the build tree. An installed shell never loads code from
// wherever a build tree once was.
std::expected<std::filesystem::path, std::string> web_extensions_dir_for(
    const std::filesystem::path& executable, const std::filesystem::path& installed_relative,
    const std::filesystem::path& build_tree, const std::filesystem::path& build_dir);

// The same for the running executable and this build's folders; set on the
// default web context before its first web process starts.
std::expected<void, std::string> use_web_extensions();

}  // namespace pellix::framework::gtk
