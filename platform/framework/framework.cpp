/*
 * Collects the shell's hooks and hands them to the linked backend. Plugins and menu listeners add
 * up in call order, while a second command handler, setup hook or shell terms replaces the first.
 */
#include "platform/framework/framework.h"

namespace pellix::framework {

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  m_hooks.plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  m_hooks.command_handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  m_hooks.setup = std::move(hook);
  return *this;
}

Builder& Builder::on_menu_event(MenuEventHandler handler) {
  m_hooks.menu_listeners.push_back(std::move(handler));
  return *this;
}

Builder& Builder::shell_terms(ShellTerms terms) {
  m_hooks.shell_terms = std::move(terms);
  return *this;
}

// Callable only on an rvalue, because it moves the hooks out of the builder.
std::expected<std::unique_ptr<Application>, std::string> Builder::build(AppContext context) && {
  return make_application(std::move(context), std::move(m_hooks));
}

}  // namespace pellix::framework
