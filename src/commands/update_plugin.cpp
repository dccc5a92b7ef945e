/*
 * Checks the updater settings during plugin initialization and reports the reader's error text if
 * they cannot be read.
 */
#include "src/commands/update_plugin.h"

#include "platform/updater/updater_config.h"

namespace pellix {
namespace {

class UpdaterPlugin final : public framework::Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  std::expected<void, std::string> initialize(const framework::AppContext& context) override {
    // The parsed result is dropped here; check_and_download later builds its updater from the same
    // JSON.
    auto config = updater::read_updater_config(context.config.updater.json);
    if (!config) {
      return std::unexpected(config.error());
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<framework::Plugin> make_updater_plugin() {
  return std::make_unique<UpdaterPlugin>();
}

}  // namespace pellix
