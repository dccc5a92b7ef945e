/*
 * Calls dispatch_command directly with hand-built invocations and looks at what reaches their
 * replies. A Call wraps a command name and payload, and its reply callback stores the results in
 * the same object. The tests then compare the return value, whether the reply is still pending,
 * and the stored results. The fixture's temporary folder supplies the server configuration that a
 * command reads.
 */
#include "src/commands/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/testing/fake_app.h"
#include "tests/unit/config_home_fixture.h"

namespace pellix {
namespace {

using framework::CommandResult;
using framework::Invocation;
using framework::Json;
using framework::Reply;
using framework::testing::FakeApp;

// Collects every reply a call sends.
struct Call {
  explicit Call(std::string command, framework::Payload payload = Json::object()) {
    invocation.command = std::move(command);
    invocation.payload = std::move(payload);
    invocation.window_label = "settings";
    // The callback captures this, so a Call has to stay where it was built: after a copy or move,
    // replies would still be pushed into the old object.
    invocation.reply =
        Reply([this](CommandResult result) { replies.push_back(std::move(result)); });
  }
  Invocation invocation;
  std::vector<CommandResult> replies;
};

class DispatchTest : public pellix::testing::ConfigHomeTest {
 protected:
  FakeApp app;
};

TEST_F(DispatchTest, LeavesUnknownNamesToTheFramework) {
  // Near misses by case, space, length and a NUL. get_server_url has 14 characters, so the
  // explicit length 15 keeps the NUL that a plain conversion would drop. The last two are a setup
  // step and a menu id, not commands.
  const std::vector<std::string> names = {"get_Server_URL",
                                          "get_server_url ",
                                          " get_server_url",
                                          "GET_SERVER_URL",
                                          "get_server_ur",
                                          "get_server_url_",
                                          std::string("get_server_url\0", 15),
                                          "",
                                          "setup_shell",
                                          "print"};
  for (const std::string& name : names) {
    Call call(name);
    EXPECT_FALSE(dispatch_command(app, call.invocation)) << "`" << name << "`";
    // Returning false has to leave the reply unanswered, so that the caller can still answer it.
    EXPECT_TRUE(call.invocation.reply.pending()) << "`" << name << "`";
    EXPECT_TRUE(call.replies.empty());
  }
}

TEST_F(DispatchTest, RepliesExactlyOnceBeforeReturning) {
  app.add_window("main");
  write_config(R"({"serverUrl":"https://erp.example"})");
  struct Expected {
    std::string command;
    Json payload;
    CommandResult reply;
  };
  const std::vector<Expected> cases = {
      {"get_server_url", Json::object(), Json("https://erp.example")},
      {"print_main_window", Json{{"unused", 1}}, Json(nullptr)},
      {"set_server_url", Json{{"serverUrl", "https://new.example/"}}, Json("https://new.example")},
      {"set_server_url", Json::object(),
       std::unexpected("invalid args `serverUrl` for command `set_server_url`: command "
                       "set_server_url missing required key serverUrl")},
      // Refused before the system's store is asked, so they answer at once.
      {"set_secure_value", Json::object(),
       std::unexpected("invalid args `key` for command `set_secure_value`: command "
                       "set_secure_value missing required key key")},
      {"get_secure_value", Json{{"key", "Access_Token"}},
       std::unexpected("Refusing to access keychain entry 'Access_Token'")},
      {"delete_secure_value", Json{{"key", ""}},
       std::unexpected("Refusing to access keychain entry ''")},
  };
  for (const auto& expected : cases) {
    Call call(expected.command, expected.payload);
    EXPECT_TRUE(dispatch_command(app, call.invocation)) << expected.command;
    EXPECT_FALSE(call.invocation.reply.pending());
    // Stops here on a wrong count, because the next line indexes the first reply.
    ASSERT_EQ(call.replies.size(), 1U) << expected.command;
    EXPECT_EQ(call.replies[0], expected.reply) << expected.command;
  }
}

TEST_F(DispatchTest, CommandErrorsAreRepliedAsText) {
  // No main window is added, so the command fails; the result is still true because the name was
  // recognised.
  Call call("print_main_window");
  EXPECT_TRUE(dispatch_command(app, call.invocation));
  ASSERT_EQ(call.replies.size(), 1U);
  EXPECT_EQ(call.replies[0], CommandResult(std::unexpected("Main window is not available")));
}

}  // namespace
}  // namespace pellix
