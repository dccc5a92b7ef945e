// What the view makes of the web process extension's user messages: a call
// as JSON text, a byte body carried as bytes, and anything else.
#include "platform/framework/gtk/bridge_channel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/framework/gtk/bridge_script.h"

namespace pellix::framework::gtk {
namespace {

GObjectPtr<WebKitUserMessage> message(std::string_view name, GVariant* parameters) {
  return GObjectPtr<WebKitUserMessage>::adopt(WEBKIT_USER_MESSAGE(
      g_object_ref_sink(webkit_user_message_new(std::string(name).c_str(), parameters))));
}

TEST(ExtensionCall, CarriesTheCallAsSent) {
  auto json = message(kCallMessage, g_variant_new_string(R"({"cmd": "c", "payload": {"k": "v"}})"));
  auto call = extension_call(json.get());
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "c");
  ASSERT_TRUE(call->payload);
  EXPECT_EQ(std::get<Json>(*call->payload), Json({{"k", "v"}}));

  // Every byte value, and a NUL among them: bytes, not text.
  std::vector<std::uint8_t> body;
  for (int value = 0; value < 256; ++value) {
    body.push_back(static_cast<std::uint8_t>(value));
  }
  for (const auto& bytes : {body, std::vector<std::uint8_t>{}}) {
    auto carried = message(
        kBytesMessage, g_variant_new("(s@ay)", "upload",
                                     g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(),
                                                               bytes.size(), 1)));
    auto decoded = extension_call(carried.get());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->command, "upload");
    ASSERT_TRUE(decoded->payload);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*decoded->payload), bytes);
  }
}

// A bridge message with parameters of another type is a malformed call: no
// payload, so the bridge refuses it before any command.
TEST(ExtensionCall, WrongParametersAreMalformedAndOtherMessagesAreNotOurs) {
  struct Case {
    std::string_view name;
    GVariant* parameters;
  };
  const Case malformed[] = {
      {kCallMessage, nullptr},
      {kCallMessage, g_variant_new_int32(7)},
      {kCallMessage, g_variant_new("(s)", "{}")},
      {kBytesMessage, nullptr},
      {kBytesMessage, g_variant_new_string("upload")},
      {kBytesMessage, g_variant_new("(sas)", "upload", nullptr)},
  };
  for (const auto& c : malformed) {
    auto carried = message(c.name, c.parameters);
    auto call = extension_call(carried.get());
    ASSERT_TRUE(call) << c.name;
    EXPECT_FALSE(call->payload) << c.name;
  }
  auto other = message("pellix.other", g_variant_new_string("{}"));
  EXPECT_FALSE(extension_call(other.get()));
}

}  // namespace
}  // namespace pellix::framework::gtk
