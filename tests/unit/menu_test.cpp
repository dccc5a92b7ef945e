/*
 * Tests the application menu and the settings window against a fake app that records window calls,
 * created windows and the exit status. A table of EventCase rows drives handle_menu_event: each
 * row sets up windows and failures, sends one id, and states what must have been recorded
 * afterwards. Separate tests follow the settings window through hiding, closing and rebuilding,
 * and check the values it is created with. The last ones check the menu that build_app_menu
 * installs and how a failure there ends setup_shell.
 */
#include "src/shell/menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/testing/fake_app.h"
#include "src/shell/settings_window.h"
#include "src/shell/setup.h"

namespace pellix {
namespace {

using framework::testing::FakeApp;
using framework::testing::FakeWindow;
using Calls = std::vector<std::string>;
using namespace std::string_literals;

// --- handle_menu_event -------------------------------------------------------

// What exists before the event: the main window (or not), the settings window
// (absent, visible or hidden), and which platform requests fail.
enum class Main { kPresent, kAbsent };
enum class Settings { kAbsent, kVisible, kHidden };

// One row of the table: the fields down to build_failure describe the state before the event, the
// rest what must be seen after it. The defaults stand for a main window alone and an event that
// does nothing, so a row names only what differs.
struct EventCase {
  std::string name = {};
  std::string id = {};
  Main main = Main::kPresent;
  Settings settings = Settings::kAbsent;
  // Pairs of a request's name and its error text: {"print", "the page is gone"} makes the fake
  // window's print request fail with that text.
  std::vector<std::pair<std::string, std::string>> main_failures = {};
  std::vector<std::pair<std::string, std::string>> settings_failures = {};
  std::optional<std::string> build_failure = {};

  Calls main_calls = {};
  Calls settings_calls = {};
  bool settings_created = false;
  // No value means that no exit was requested, which is different from an exit with status 0.
  std::optional<int> exit_status = {};
};

// Names the case in the test log instead of dumping its bytes.
void PrintTo(const EventCase& c, std::ostream* os) {
  *os << c.name;
}

// Has no state of its own; the app and windows are built inside the test body, so each row starts
// afresh.
class MenuEventTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(MenuEventTest, ActsOnTheWindowsByLabel) {
  const EventCase& c = GetParam();
  FakeApp app;
  // Both pointers stay null when the row has no such window, and the checks after the event rely
  // on that.
  FakeWindow* main_window = nullptr;
  FakeWindow* settings = nullptr;
  if (c.main == Main::kPresent) {
    main_window = &app.add_window("main");
    for (const auto& [kind, text] : c.main_failures) {
      main_window->failures[kind] = text;
    }
  }
  if (c.settings != Settings::kAbsent) {
    settings = &app.add_window("settings");
    if (c.settings == Settings::kHidden) {
      ASSERT_TRUE(settings->hide());
      // The hide() above is recorded as a call too. Clearing the list leaves only what the event
      // itself causes, such as show and focus.
      settings->calls.clear();
    }
    // Set only after the window has been hidden, so the failures apply to the event and not to the
    // preparation.
    for (const auto& [kind, text] : c.settings_failures) {
      settings->failures[kind] = text;
    }
  }
  // Without a value, creating a window succeeds.
  app.create_window_failure = c.build_failure;

  handle_menu_event(app, c.id);

  if (main_window != nullptr) {
    EXPECT_EQ(main_window->calls, c.main_calls);
  }
  // An existing window that the event must not touch is checked as well: its expected list is
  // empty, so printing with the settings window open proves that nothing was sent to that window.
  if (settings != nullptr) {
    EXPECT_EQ(settings->calls, c.settings_calls);
  }
  EXPECT_EQ(app.exit_status, c.exit_status);
  // The created list holds windows built during the event, not those put in place with add_window.
  // A row whose settings window already exists therefore expects the list to be empty.
  if (c.settings_created) {
    ASSERT_EQ(app.created.size(), 1U);
    EXPECT_EQ(app.created[0].label, "settings");
    ASSERT_NE(app.get_window("settings"), nullptr);
    EXPECT_TRUE(app.get_window("settings")->is_visible());
  } else {
    EXPECT_TRUE(app.created.empty());
    // Covers the failed build: after the error is dropped, no half-made settings window may be
    // found under the label.
    if (settings == nullptr) {
      EXPECT_EQ(app.get_window("settings"), nullptr);
    }
  }
  // Nothing in the menu ever brings back a main window that is gone.
  if (c.main == Main::kAbsent) {
    EXPECT_EQ(app.get_window("main"), nullptr);
  }
}

// Ids match exactly, so another case, a trailing space or the visible label does nothing. The NUL
// row needs the s suffix to keep all five characters; a plain literal would become quit and end
// the app. Errors are dropped without stopping later steps: focus is still requested after a
// failed show. The lambda turns each row's name into a test name, so names must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Items, MenuEventTest,
    ::testing::Values(
        EventCase{.name = "Print",
                  .id = "print",
                  .settings = Settings::kVisible,
                  .main_calls = {"print"}},
        EventCase{.name = "PrintFailureDropped",
                  .id = "print",
                  .main_failures = {{"print", "the page is gone"}},
                  .main_calls = {"print"}},
        EventCase{.name = "PrintWithoutMain",
                  .id = "print",
                  .main = Main::kAbsent,
                  .settings = Settings::kVisible},
        EventCase{.name = "Reload",
                  .id = "reload",
                  .settings = Settings::kVisible,
                  .main_calls = {"reload"}},
        EventCase{.name = "ReloadFailureDropped",
                  .id = "reload",
                  .main_failures = {{"reload", "the page is gone"}},
                  .main_calls = {"reload"}},
        EventCase{.name = "ReloadWithoutMain",
                  .id = "reload",
                  .main = Main::kAbsent,
                  .settings = Settings::kVisible},
        EventCase{.name = "QuitWithBothWindows",
                  .id = "quit",
                  .settings = Settings::kVisible,
                  .exit_status = 0},
        EventCase{.name = "QuitWithSettingsHiddenAndMainGone",
                  .id = "quit",
                  .main = Main::kAbsent,
                  .settings = Settings::kHidden,
                  .exit_status = 0},
        EventCase{.name = "OpenSettingsCreatesIt", .id = "open_settings", .settings_created = true},
        EventCase{.name = "OpenSettingsWithoutMain",
                  .id = "open_settings",
                  .main = Main::kAbsent,
                  .settings_created = true},
        EventCase{.name = "OpenSettingsShowsAndFocusesAHiddenOne",
                  .id = "open_settings",
                  .settings = Settings::kHidden,
                  .settings_calls = {"show", "focus"}},
        EventCase{.name = "OpenSettingsFocusesAVisibleOne",
                  .id = "open_settings",
                  .settings = Settings::kVisible,
                  .settings_calls = {"show", "focus"}},
        EventCase{.name = "OpenSettingsFocusesAfterAFailedShow",
                  .id = "open_settings",
                  .settings = Settings::kHidden,
                  .settings_failures = {{"show", "cannot show"}},
                  .settings_calls = {"show", "focus"}},
        EventCase{.name = "OpenSettingsFocusFailureDropped",
                  .id = "open_settings",
                  .settings = Settings::kVisible,
                  .settings_failures = {{"show", "cannot show"}, {"focus", "cannot focus"}},
                  .settings_calls = {"show", "focus"}},
        EventCase{.name = "OpenSettingsFailedBuildDropped",
                  .id = "open_settings",
                  .build_failure = "no web view runtime"},
        EventCase{.name = "UnknownId", .id = "close", .settings = Settings::kVisible},
        EventCase{.name = "EmptyId", .id = "", .settings = Settings::kVisible},
        EventCase{.name = "UpperCaseQuit", .id = "Quit"},
        EventCase{.name = "UpperCasePrint", .id = "PRINT"},
        EventCase{.name = "ReloadWithTrailingSpace", .id = "reload "},
        EventCase{.name = "QuitThenNul", .id = "quit\0"s},
        EventCase{.name = "TheLabelIsNoId", .id = "Server settings\u2026"},
        EventCase{.name = "CamelCaseOpenSettings", .id = "openSettings"}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return info.param.name; });

// A closed settings window is gone for good: the next choice builds a new one,
// while a hidden one is brought back as it was.
TEST(SettingsWindow, ClosedOneIsCreatedAfreshAndHiddenOneKept) {
  FakeApp app;
  handle_menu_event(app, "open_settings");
  ASSERT_EQ(app.created.size(), 1U);
  auto* first = app.window("settings");
  ASSERT_NE(first, nullptr);
  // Hides the window directly, without the menu, so this call comes first in the recorded list
  // below.
  ASSERT_TRUE(first->hide());

  handle_menu_event(app, "open_settings");
  EXPECT_EQ(app.created.size(), 1U) << "a hidden window is shown, not rebuilt";
  EXPECT_EQ(first->calls, (Calls{"hide", "show", "focus"}));
  EXPECT_TRUE(first->is_visible());

  // After closing, first is not read again; the new window is looked up by its label.
  ASSERT_TRUE(first->close());
  handle_menu_event(app, "open_settings");
  EXPECT_EQ(app.created.size(), 2U);
  auto* second = app.window("settings");
  ASSERT_NE(second, nullptr);
  // A new window is already visible when created, so it gets neither the show nor the focus call
  // that an existing one receives.
  EXPECT_TRUE(second->calls.empty()) << "a new window, not the closed one";
}

TEST(SettingsWindow, IsCreatedWithItsOwnValues) {
  FakeApp app;
  app.add_window("main");
  open_settings_window(app);
  ASSERT_EQ(app.created.size(), 1U);
  const framework::WindowConfig& created = app.created[0];
  // Compared field by field below, so those checks follow the defaults if they change, while
  // label, size and title are fixed values.
  const framework::WindowConfig defaults;
  EXPECT_EQ(created.label, "settings");
  EXPECT_EQ(created.url, "index.html");
  EXPECT_EQ(created.title, "Pellix Desktop \xE2\x80\x94 Server settings");
  EXPECT_EQ(std::pair(created.width, created.height), std::pair(520, 640));
  EXPECT_EQ(std::pair(created.min_width, created.min_height), std::pair(420, 520));
  // Placed by the system, not centred; the rest as for any new window.
  EXPECT_FALSE(created.center);
  EXPECT_EQ(created.resizable, defaults.resizable);
  EXPECT_EQ(created.javascript, defaults.javascript);
  EXPECT_EQ(created.zoom_hotkeys, defaults.zoom_hotkeys);
}

// --- build_app_menu ----------------------------------------------------------

TEST(AppMenu, InstallsOneFileMenuWithFourItems) {
  FakeApp app;
  ASSERT_TRUE(build_app_menu(app));
  ASSERT_TRUE(app.menu.has_value());
  ASSERT_EQ(app.menu->submenus.size(), 1U);
  const framework::Submenu& file = app.menu->submenus[0];
  EXPECT_EQ(file.label, "File");
  EXPECT_TRUE(file.enabled);

  struct Expected {
    std::string_view id, label, accelerator;
  };
  // Compared by position, so the order of the items is checked too. The ids must be the very ones
  // handle_menu_event acts on, or choosing the item would do nothing. An empty accelerator means
  // the item has no shortcut.
  const Expected expected[] = {
      {"print", "Print main window", "CmdOrCtrl+P"},
      {"open_settings", "Server settings\xE2\x80\xA6", ""},
      {"reload", "Reload", "CmdOrCtrl+R"},
      {"quit", "Quit Pellix", "CmdOrCtrl+Q"},
  };
  // Must stop on a different count, because the loop runs over the menu's items and uses the same
  // index in expected.
  ASSERT_EQ(file.items.size(), std::size(expected));
  for (std::size_t i = 0; i < file.items.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(file.items[i].id, expected[i].id);
    EXPECT_EQ(file.items[i].label, expected[i].label);
    EXPECT_EQ(file.items[i].accelerator, expected[i].accelerator);
    EXPECT_TRUE(file.items[i].enabled);
  }
}

TEST(AppMenu, ItsFailureFailsTheSetupStepAfterTheStartNavigation) {
  FakeApp app;
  auto& main_window = app.add_window("main");
  // Makes the fake app refuse the menu with this text, which setup_shell must hand back unchanged
  // as its own error.
  app.set_menu_failure = "menu bar refused";

  auto result = setup_shell(app);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "menu bar refused");
  EXPECT_FALSE(app.menu.has_value());
  // Without a server in force the start navigation does nothing, and the
  // main window is left as it was.
  EXPECT_EQ(main_window.calls, Calls{});
}

}  // namespace
}  // namespace pellix
