/*
 * Runs the command handlers and the start-up navigation against a fake application, checking their
 * results and the exact window calls they cause. A test calls a handler with the application and a
 * JSON or bytes payload, then reads the result, the saved file and the call list that each fake
 * window keeps. The set_server_url tests fix the order of its steps: check and normalise, save,
 * navigate the main window, hide the settings window. A step that fails leaves the effects of
 * earlier steps in place. The reading side takes the environment variable before the file, so a
 * saved URL can be hidden by it.
 */
#include "src/server/server_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/testing/fake_app.h"
#include "src/commands/print.h"
#include "src/server/server_store.h"
#include "src/shell/start_navigation.h"
#include "tests/unit/config_home_fixture.h"

namespace pellix {
namespace {

using framework::Json;
using framework::Payload;
using framework::testing::FakeApp;
using framework::testing::FakeWindow;
using Calls = std::vector<std::string>;

// A configuration home plus a fake application with the two windows as the
// shell has them while the settings window is open.
class CommandsTest : public pellix::testing::ConfigHomeTest {
 protected:
  void SetUp() override {
    // An override replaces the base version, so the base set-up has to be called here or no test
    // would have its configuration home.
    ConfigHomeTest::SetUp();
    // Plain pointers to what add_window returns by reference. Tests that take a window out with
    // remove_window look at the other window afterwards, not through the pointer to the removed
    // one.
    main_window = &app.add_window("main");
    settings_window = &app.add_window("settings");
  }

  // Wraps the value under the key the command expects. It takes Json, so a string literal converts
  // by itself; the refused cases build their own payloads because they also need a wrong key or
  // raw bytes.
  framework::CommandResult set(const Json& server_url) {
    return set_server_url(app, Payload(Json{{"serverUrl", server_url}}));
  }

  // The exact file text a save must leave: two spaces of indent and no newline at the end. The URL
  // goes in without JSON escaping, so this suits URLs that hold no quote, backslash or control
  // character.
  std::string saved_form(const std::string& url) {
    return "{\n  \"serverUrl\": \"" + url + "\"\n}";
  }

  FakeApp app{app_context()};
  FakeWindow* main_window = nullptr;
  FakeWindow* settings_window = nullptr;
};

// --- set_server_url ---------------------------------------------------------

struct RefusedCase {
  std::string name;
  // The whole payload rather than just a URL, so that a case can leave the key out or send bytes
  // instead of JSON.
  Payload payload;
  std::string expected_error;
};

class SetServerUrlRefusedTest : public CommandsTest,
                                public ::testing::WithParamInterface<RefusedCase> {};

// A refusal has to come before the first side effect, so the test looks for traces of each later
// step: the folder a save would create, a navigation and a hide.
TEST_P(SetServerUrlRefusedTest, ChangesNothing) {
  auto result = set_server_url(app, GetParam().payload);
  // The streamed text is evaluated only when the assertion fails, which is when a value exists, so
  // the dereference is valid there.
  ASSERT_FALSE(result.has_value()) << result->dump();
  EXPECT_EQ(result.error(), GetParam().expected_error);
  EXPECT_FALSE(std::filesystem::exists(config_folder()));
  EXPECT_EQ(main_window->calls, Calls{});
  EXPECT_EQ(settings_window->calls, Calls{});
}

// The cases go from argument decoding through parsing to the scheme and size checks. 70000 is
// above the highest port, 65535. The first long URL has 20 + 2097152 bytes. The second has 21 +
// 1048576 + 1 = 1048598 bytes as typed, but each space becomes the three bytes %20, giving 21 +
// 3145728 + 1 = 3145750, so the size must be checked again after normalising. Its closing "q"
// keeps the spaces inside the text, where trimming cannot remove them.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SetServerUrlRefusedTest,
    ::testing::Values(
        RefusedCase{"MissingArgument", Payload(Json{{"server_url", "https://erp.example"}}),
                    "invalid args `serverUrl` for command `set_server_url`: command "
                    "set_server_url missing required key serverUrl"},
        RefusedCase{"NumberArgument", Payload(Json{{"serverUrl", 5}}),
                    "invalid args `serverUrl` for command `set_server_url`: invalid type: "
                    "integer `5`, expected a string"},
        RefusedCase{"BytesPayload", Payload(std::vector<std::uint8_t>{'{', '}'}),
                    "invalid args `serverUrl` for command `set_server_url`: command "
                    "set_server_url expected a value for key serverUrl but the IPC call used a "
                    "bytes payload"},
        RefusedCase{"Empty", Payload(Json{{"serverUrl", ""}}),
                    "Invalid server URL: relative URL without a base"},
        RefusedCase{"OtherScheme", Payload(Json{{"serverUrl", "ftp://files.example"}}),
                    "Server URL must start with http:// or https:// (got ftp://)"},
        RefusedCase{"BadPort", Payload(Json{{"serverUrl", "http://erp.example:70000"}}),
                    "Invalid server URL: invalid port number"},
        // Longer than any browser takes; refused before it is parsed.
        RefusedCase{"LongerThan2MiB",
                    Payload(Json{{"serverUrl",
                                  "https://erp.example/" + std::string(kMaxServerUrlBytes, 'p')}}),
                    "Server URL is too long: at most 2097152 bytes (2 MiB) are accepted"},
        // Short enough as typed, too long once its spaces are percent-encoded.
        RefusedCase{
            "LongerThan2MiBOnceNormalised",
            Payload(Json{{"serverUrl", "https://erp.example/?" +
                                           std::string(kMaxServerUrlBytes / 2, ' ') + "q"}}),
            "Server URL is too long: at most 2097152 bytes (2 MiB) are accepted"}),
    [](const auto& info) { return info.param.name; });

// One input goes through each normalising step: the outer blanks are trimmed, the scheme becomes
// lower case, 443 is dropped as the default port of https, and all three trailing slashes are
// removed. The returned and the saved text must be the same.
TEST_F(CommandsTest, SetServerUrlSavesNavigatesHidesAndReturnsTheNormalisedUrl) {
  auto result = set(" HTTPS://10.0.0.5:443/// ");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, Json("https://10.0.0.5"));
  EXPECT_EQ(read_config(), saved_form("https://10.0.0.5"));
  // The web view gets the parser's serialisation, which has the root path.
  EXPECT_EQ(main_window->calls, Calls{"navigate https://10.0.0.5/"});
  EXPECT_EQ(settings_window->calls, Calls{"hide"});
  EXPECT_FALSE(settings_window->is_visible());
}

// Port 8080 is not the default for http and stays. The page is loaded from the normalised URL, so
// the web view gets /erp and not the /erp/ that was typed; only an empty path gets its slash back.
TEST_F(CommandsTest, SetServerUrlKeepsAPathWithoutItsTrailingSlash) {
  auto result = set("http://10.0.0.5:8080/erp/");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, Json("http://10.0.0.5:8080/erp"));
  EXPECT_EQ(main_window->calls, Calls{"navigate http://10.0.0.5:8080/erp"});
}

TEST_F(CommandsTest, SetServerUrlStoreFailureTouchesNoWindow) {
  // A regular file where the configuration folder should be makes creating the folder fail,
  // whatever rights the test runs with.
  std::ofstream(root() / "config") << "not a folder";
  auto result = set("https://erp.example");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Not a directory (os error 20)");
  // Saving comes before any window is touched, so after a failed save the page shown and the
  // settings window stay as they were.
  EXPECT_EQ(main_window->calls, Calls{});
  EXPECT_EQ(settings_window->calls, Calls{});
}

// The main window is needed only after the save, so an error from this command does not mean that
// nothing changed: the new URL is on disk and a later start will use it.
TEST_F(CommandsTest, SetServerUrlWithoutMainWindowHasAlreadyWrittenTheFile) {
  app.remove_window("main");
  auto result = set("https://erp.example/");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Main window is not available");
  EXPECT_EQ(read_config(), saved_form("https://erp.example"));
  EXPECT_EQ(settings_window->calls, Calls{});
}

// Closing the window through its own method must lead to the same error as taking it out of the
// application with remove_window.
TEST_F(CommandsTest, SetServerUrlAfterTheMainWindowWasClosed) {
  ASSERT_TRUE(main_window->close().has_value());
  auto result = set("https://erp.example");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Main window is not available");
}

TEST_F(CommandsTest, SetServerUrlNavigationFailureLeavesTheSettingsWindowShown) {
  // An entry under a call's name makes the fake window return that text as the error. The call is
  // still recorded, which is why the attempted navigation shows up in the list below.
  main_window->failures["navigate"] = "the web view refused the request";
  auto result = set("https://erp.example");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the web view refused the request");
  EXPECT_EQ(read_config(), saved_form("https://erp.example"));
  EXPECT_EQ(main_window->calls, Calls{"navigate https://erp.example/"});
  // Hiding is tied to a successful navigation. If the order were turned round, the settings window
  // would be gone although the new address was not accepted.
  EXPECT_EQ(settings_window->calls, Calls{});
  EXPECT_TRUE(settings_window->is_visible());
}

// Hiding is the last step, when the URL is already saved and the navigation accepted, so its error
// is dropped and the command still reports the URL.
TEST_F(CommandsTest, SetServerUrlIgnoresWhatHidingReports) {
  settings_window->failures["hide"] = "cannot hide";
  auto result = set("https://erp.example");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, Json("https://erp.example"));
}

// The settings window is optional for this command, while a missing main window is an error.
TEST_F(CommandsTest, SetServerUrlWithoutSettingsWindowStillSucceeds) {
  app.remove_window("settings");
  auto result = set("https://erp.example");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(main_window->calls, Calls{"navigate https://erp.example/"});
}

// Saving the same URL again is not treated as a no-op: the page is loaded once more, and the file
// ends up with the same content.
TEST_F(CommandsTest, SetServerUrlTwiceNavigatesTwice) {
  ASSERT_TRUE(set("https://erp.example").has_value());
  ASSERT_TRUE(set("https://erp.example").has_value());
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(main_window->calls,
            (Calls{"navigate https://erp.example/", "navigate https://erp.example/"}));
  EXPECT_EQ(read_config(), saved_form("https://erp.example"));
}

// The variable does not block the command: the given URL is saved and loaded at once. Reading the
// setting afterwards still gives the variable's value, so the two commands can disagree for as
// long as it is set.
TEST_F(CommandsTest, SetServerUrlUnderTheEnvironmentOverride) {
  set_server_url_variable("https://env.example");
  auto result = set("https://erp.example");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(read_config(), saved_form("https://erp.example"));
  EXPECT_EQ(main_window->calls, Calls{"navigate https://erp.example/"});
  EXPECT_EQ(get_server_url(app, Json::object()), Json("https://env.example"));
}

// --- get_server_url ---------------------------------------------------------

TEST_F(CommandsTest, GetServerUrlIsNullWhenNothingIsConfigured) {
  // No setting is a normal answer, given as JSON null and not as an error or an empty string.
  EXPECT_EQ(get_server_url(app, Json::object()), Json(nullptr));
}

TEST_F(CommandsTest, GetServerUrlHandsOverTheTrimmedStoredText) {
  // Written by hand instead of through the command, so the text has not been normalised. Reading
  // trims the blanks but keeps the trailing slash, which a save through set_server_url would have
  // removed.
  write_config(R"({"serverUrl":"  https://erp.example/  "})");
  EXPECT_EQ(get_server_url(app, Json::object()), Json("https://erp.example/"));
  // Arguments are not read at all.
  EXPECT_EQ(get_server_url(app, Json{{"serverUrl", 5}}), Json("https://erp.example/"));
  // The same kind of payload makes set_server_url fail, because that command has to find a key in
  // it.
  EXPECT_EQ(get_server_url(app, Payload(std::vector<std::uint8_t>{1, 2})),
            Json("https://erp.example/"));
}

// Goes through both commands: the stored text is the normalised one, with host in lower case,
// default port 443 dropped and trailing slash removed, and it comes back unchanged.
TEST_F(CommandsTest, GetServerUrlAfterSetServerUrl) {
  ASSERT_TRUE(set("HTTPS://ERP.example:443/app/").has_value());
  EXPECT_EQ(get_server_url(app, Json::object()), Json("https://erp.example/app"));
}

// --- print_main_window ------------------------------------------------------

TEST_F(CommandsTest, PrintMainWindowAsksTheMainWebViewToPrint) {
  auto result = print_main_window(app, Json::object());
  ASSERT_TRUE(result.has_value()) << result.error();
  // Printing has nothing to return, so success is JSON null, told apart from a failure by
  // has_value().
  EXPECT_EQ(*result, Json(nullptr));
  EXPECT_EQ(main_window->calls, Calls{"print"});
  EXPECT_EQ(settings_window->calls, Calls{});
}

TEST_F(CommandsTest, PrintMainWindowPassesTheEvaluationErrorOn) {
  // The text set here must reach the caller word for word, with no prefix added by the command.
  main_window->failures["print"] = "the web view is gone";
  auto result = print_main_window(app, Json::object());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the web view is gone");
}

// With the main window closed the command gives an error and does not print the settings window in
// its place.
TEST_F(CommandsTest, PrintMainWindowWithoutMainWindow) {
  ASSERT_TRUE(main_window->close().has_value());
  auto result = print_main_window(app, Json::object());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Main window is not available");
  EXPECT_EQ(settings_window->calls, Calls{});
}

// --- load_server_in_main_window ---------------------------------------------

struct StartCase {
  std::string name;
  // nullopt leaves the variable unset, which is a different case from setting it to blanks.
  std::optional<std::string> variable;
  Calls expected_calls;
};

class StartNavigationTest : public CommandsTest, public ::testing::WithParamInterface<StartCase> {};

// The start-up call gives the test no result to examine, so the recorded window calls show whether
// a URL was accepted. An empty list means the text was skipped without any error.
TEST_P(StartNavigationTest, NavigatesOnlyToWhatParses) {
  if (GetParam().variable) {
    set_server_url_variable(*GetParam().variable);
  }
  load_server_in_main_window(app);
  EXPECT_EQ(main_window->calls, GetParam().expected_calls);
  EXPECT_EQ(settings_window->calls, Calls{});
}

INSTANTIATE_TEST_SUITE_P(ServerUrls, StartNavigationTest,
                         ::testing::Values(StartCase{"NothingConfigured", std::nullopt, {}},
                                           StartCase{"BlankVariable", "  \t ", {}},
                                           StartCase{"BareHostName", "erp-server", {}},
                                           StartCase{"AddressWithoutScheme", "10.0.0.5:8080", {}},
                                           StartCase{"UpperCaseSchemeAndHost",
                                                     " HTTPS://ERP.Example.COM ",
                                                     {"navigate https://erp.example.com/"}},
                                           StartCase{"TrailingSlashKept",
                                                     "http://10.0.0.5:8080/erp/",
                                                     {"navigate http://10.0.0.5:8080/erp/"}},
                                           StartCase{"DefaultPortDropped",
                                                     "http://erp.example:80/x",
                                                     {"navigate http://erp.example/x"}},
                                           StartCase{"OtherSchemeStillNavigates",
                                                     "ftp://files.example/x",
                                                     {"navigate ftp://files.example/x"}},
                                           StartCase{"WordAndPortIsAScheme",
                                                     "intranet:8080",
                                                     {"navigate intranet:8080"}},
                                           StartCase{"InvalidHost", "http://erp example", {}}),
                         [](const auto& info) { return info.param.name; });

// With the variable unset, the URL comes from the file.
TEST_F(CommandsTest, StartNavigationReadsTheFile) {
  write_config(R"({"serverUrl":"https://erp.example/app"})");
  load_server_in_main_window(app);
  EXPECT_EQ(main_window->calls, Calls{"navigate https://erp.example/app"});
}

TEST_F(CommandsTest, StartNavigationWithoutMainWindowDoesNothing) {
  // A valid URL is set so that the missing window is the only reason why nothing happens.
  set_server_url_variable("https://erp.example");
  app.remove_window("main");
  load_server_in_main_window(app);
  EXPECT_EQ(settings_window->calls, Calls{});
}

TEST_F(CommandsTest, StartNavigationDropsANavigationFailure) {
  set_server_url_variable("https://erp.example");
  main_window->failures["navigate"] = "refused";
  load_server_in_main_window(app);
  EXPECT_EQ(main_window->calls, Calls{"navigate https://erp.example/"});
  // The attempt was recorded but not committed, so the window still shows the page it started
  // with, and the call returns normally.
  EXPECT_EQ(main_window->committed_url(), "pellix://localhost/index.html");
}

}  // namespace
}  // namespace pellix
