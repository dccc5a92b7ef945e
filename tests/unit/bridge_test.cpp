// The command bridge's neutral half through the fake backend: what a page's
// message turns into, who may call what, and the reply text it gets back.
#include "platform/framework/bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/framework/testing/fake_app.h"
#include "src/embedded.h"

namespace pellix::framework {
namespace {

using testing::FakeApp;

// Takes the embedded configuration, so the grants under test are the packaged ones. A fatal
// assertion cannot be used in a function that returns a value, so a failed build is recorded and
// an empty context returned.
AppContext packaged_context() {
  auto context = build_context(embedded::context());
  EXPECT_TRUE(context.has_value());
  return context ? std::move(*context) : AppContext{};
}

// Built through the JSON library, so quotes in the text are escaped as in a real reply.
std::string error_reply(std::string_view text) {
  return Json{{"error", text}}.dump();
}

// A fake with the packaged grant and a handler that takes every name and
// records what it was given.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() : app(packaged_context()) {
    app.command_handler = [this](App&, Invocation& call) {
      calls.push_back(call.command);
      payloads.push_back(call.payload);
      labels.push_back(call.window_label);
      call.reply.ok(Json("ran " + call.command));
      // True says the command was taken; with false the bridge answers that the name was not
      // found.
      return true;
    };
  }

  // Sends one message and insists on exactly one reply, already there when the call returns. After
  // a failure it returns an empty string, as front() needs a reply to exist. By default the sender
  // is a local page in the settings window.
  std::string post(std::string_view message, PageOrigin frame = PageOrigin::kLocal,
                   std::string_view window = "settings") {
    app.post_message(window, frame, message);
    auto replies = app.take_replies();
    EXPECT_EQ(replies.size(), 1U) << message;
    return replies.empty() ? std::string() : replies.front();
  }

  FakeApp app;
  // The three lists grow together: index i in each belongs to the same handled call.
  std::vector<std::string> calls;
  std::vector<Payload> payloads;
  std::vector<std::string> labels;
};

TEST_F(BridgeTest, MalformedEnvelopesAreRefusedBeforeAnyHandler) {
  // Covers text that is no JSON, JSON that is no object, a name that is missing or no string, and
  // an object that is cut off or followed by more text.
  const std::vector<std::string> messages = {
      "",
      "set_server_url https://x",
      "42",
      "null",
      R"(["set_server_url", {"serverUrl": "https://x"}])",
      R"({"cmd": ["set_server_url"], "payload": {}})",
      R"({"cmd": 7})",
      R"({"payload": {"serverUrl": "https://x"}})",
      R"({"cmd": "set_server_url", "payload": )",
      "{\"cmd\": \"set_server_url\"} trailing",
  };
  for (const auto& message : messages) {
    EXPECT_EQ(post(message), error_reply("malformed command call")) << message;
  }
  // The handler would have accepted any name, so an empty list proves that the refusal came before
  // it.
  EXPECT_TRUE(calls.empty());
}

TEST_F(BridgeTest, BytesMustBeAnArrayOfIntegersFrom0To255) {
  // 256 and -1 lie just outside the range, and 1.0 is refused although it is whole.
  // 18446744073709551615 has all 64 bits set, so merely cutting it to a byte would pass it off as
  // 255.
  const std::vector<std::string> wrong = {
      R"({"cmd": "upload", "bytes": [256, -1, "a"]})",
      R"({"cmd": "upload", "bytes": [256]})",
      R"({"cmd": "upload", "bytes": [-1]})",
      R"({"cmd": "upload", "bytes": ["a"]})",
      R"({"cmd": "upload", "bytes": [1.5]})",
      R"({"cmd": "upload", "bytes": [1.0]})",
      R"({"cmd": "upload", "bytes": [null]})",
      R"({"cmd": "upload", "bytes": [true]})",
      R"({"cmd": "upload", "bytes": [[1]]})",
      R"({"cmd": "upload", "bytes": [18446744073709551615]})",
      R"({"cmd": "upload", "bytes": "abc"})",
      R"({"cmd": "upload", "bytes": {"0": 1}})",
      R"({"cmd": "upload", "bytes": null})",
  };
  for (const auto& message : wrong) {
    EXPECT_EQ(post(message), error_reply("malformed command call")) << message;
  }
  EXPECT_TRUE(calls.empty());

  EXPECT_EQ(post(R"({"cmd": "upload", "bytes": [0, 1, 127, 128, 255]})"),
            Json({{"ok", "ran upload"}}).dump());
  // An empty array is a valid bytes payload and arrives as an empty vector, not as an empty
  // object.
  EXPECT_EQ(post(R"({"cmd": "upload", "bytes": []})"), Json({{"ok", "ran upload"}}).dump());
  ASSERT_EQ(payloads.size(), 2U);
  // std::get throws when the payload holds the other alternative, so this checks the kind of
  // payload as well as its content.
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(payloads[0]),
            (std::vector<std::uint8_t>{0, 1, 127, 128, 255}));
  EXPECT_TRUE(std::get<std::vector<std::uint8_t>>(payloads[1]).empty());
}

TEST_F(BridgeTest, PayloadsReachTheHandlerAsSent) {
  struct Case {
    std::string message;
    Json payload;
  };
  // A message without a payload gives the handler an empty object, whereas an explicit null stays
  // null.
  const std::vector<Case> cases = {
      {R"({"cmd": "c", "payload": {"serverUrl": "https://x"}})", {{"serverUrl", "https://x"}}},
      {R"({"cmd": "c", "payload": [1, 2]})", Json::array({1, 2})},
      {R"({"cmd": "c", "payload": null})", nullptr},
      {R"({"cmd": "c"})", Json::object()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(post(c.message, PageOrigin::kLocal, "main"), Json({{"ok", "ran c"}}).dump());
  }
  // Must hold before the loop, which uses the case's index on the recorded lists.
  ASSERT_EQ(payloads.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(std::get<Json>(payloads[i]), cases[i].payload) << cases[i].message;
    EXPECT_EQ(labels[i], "main");
  }
}

// Every name, built-in or not, well-formed or not, from a frame that is not
// on the local origin: refused under the name it carried, and nothing runs.
TEST_F(BridgeTest, RemoteFramesAreRefusedEveryName) {
  const std::vector<std::string> names = {
      "get_server_url",
      "set_server_url",
      "print_main_window",
      "get_secure_value",
      "set_secure_value",
      "delete_secure_value",
      "install_available_update",
      "core.app.version",
      "core.app.name",
      "core.app.identifier",
      "core.window.close",
      "no_such_command",
      "",
  };
  // Includes windows whose local pages may call built-ins, to show that a remote origin is refused
  // whatever the window has been granted.
  for (const auto& window : {"main", "settings", "other"}) {
    for (const auto& name : names) {
      const std::string message = Json{{"cmd", name}, {"payload", Json::object()}}.dump();
      EXPECT_EQ(post(message, PageOrigin::kRemote, window),
                error_reply("Command " + name + " not allowed by ACL"))
          << window << " " << name;
    }
    // A malformed message carries no name to refuse it under.
    EXPECT_EQ(post("not json", PageOrigin::kRemote, window),
              error_reply("Command  not allowed by ACL"));
    // The bytes are invalid here too, but the name can be read, so the origin's refusal wins over
    // `malformed command call`.
    EXPECT_EQ(post(R"({"cmd": "set_server_url", "bytes": [-1]})", PageOrigin::kRemote, window),
              error_reply("Command set_server_url not allowed by ACL"));
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(BridgeTest, BuiltinsAnswerLocalPagesOfGrantedWindows) {
  // The expected values come from the same context the fake was given, so a new product version
  // needs no change here.
  const auto& identity = app.context().config.identity;
  EXPECT_EQ(post(R"({"cmd": "core.app.name"})"), Json({{"ok", identity.product_name}}).dump());
  EXPECT_EQ(post(R"({"cmd": "core.app.version"})", PageOrigin::kLocal, "main"),
            Json({{"ok", identity.version}}).dump());
  EXPECT_EQ(post(R"({"cmd": "core.app.identifier"})"), Json({{"ok", identity.identifier}}).dump());
  // A built-in runs whatever its payload; it takes none.
  EXPECT_EQ(post(R"({"cmd": "core.app.version", "bytes": [300]})"),
            Json({{"ok", identity.version}}).dump());
  // Not granted to that window, or not offered at all.
  EXPECT_EQ(post(R"({"cmd": "core.app.version"})", PageOrigin::kLocal, "other"),
            error_reply("Command core.app.version not allowed by ACL"));
  EXPECT_EQ(post(R"({"cmd": "core.window.close"})"),
            error_reply("Command core.window.close not allowed by ACL"));
  // Built-ins are answered, and refused, without the application's handler being asked.
  EXPECT_TRUE(calls.empty());
}

TEST_F(BridgeTest, NamesNoHandlerTakesAreNotFound) {
  app.command_handler = [](App&, Invocation&) { return false; };
  EXPECT_EQ(post(R"({"cmd": "no_such_command"})"),
            error_reply("Command no_such_command not found"));
  // An empty name is still a string, so the envelope is well formed; the two blanks in the reply
  // are where the name would stand.
  EXPECT_EQ(post(R"({"cmd": ""})"), error_reply("Command  not found"));
  // Having no handler gives the same answer as a handler that declines.
  app.command_handler = nullptr;
  EXPECT_EQ(post(R"({"cmd": "get_server_url"})"), error_reply("Command get_server_url not found"));
}

TEST_F(BridgeTest, RepliesAreEncodedOnceAndAsValidJson) {
  app.command_handler = [](App&, Invocation& call) {
    // The first answer is the one that counts: the later ok is dropped, and post still sees a
    // single reply.
    call.reply.fail("first");
    call.reply.ok(Json("second"));
    return true;
  };
  EXPECT_EQ(post(R"({"cmd": "c"})"), error_reply("first"));
  // Ill-formed UTF-8 from a command is replaced, never thrown on.
  EXPECT_EQ(encode_reply(Json(std::string("a\xFF"))), "{\"ok\":\"a\xEF\xBF\xBD\"}");
  // An error goes under `error`, a value under `ok`, and a reply holds just one of the two.
  EXPECT_EQ(encode_reply(std::unexpected(std::string("no"))), R"({"error":"no"})");
}

// A handler may keep the reply and answer later from another thread; the
// fake hands the encoded text over whenever it comes.
TEST_F(BridgeTest, AHandlerMayAnswerLater) {
  Reply kept;
  app.command_handler = [&kept](App&, Invocation& call) {
    // Moving the reply out lets it outlive the call. The handler still returns true, because the
    // command was taken even though no answer exists yet.
    kept = std::move(call.reply);
    return true;
  };
  // Posted directly, since the fixture's post() expects a reply at once.
  app.post_message("settings", PageOrigin::kLocal, R"({"cmd": "later"})");
  EXPECT_TRUE(app.take_replies().empty());
  // The join ensures that the answer has been given before the replies are taken, and that the
  // thread is done with `kept` while it still exists.
  std::thread([&kept] { kept.ok(Json(1)); }).join();
  EXPECT_EQ(app.take_replies(), std::vector<std::string>{R"({"ok":1})"});
}

}  // namespace
}  // namespace pellix::framework
