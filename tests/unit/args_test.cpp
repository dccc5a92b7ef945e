/*
 * Checks how a string argument is taken out of a command's payload, which is either raw bytes or
 * JSON, and the full error text when that fails. A parameterized table holds the failing payloads,
 * and small helpers wrap each row's reason in the text the rows share. Separate tests cover parsed
 * numbers, other command and key names, strings that must arrive unchanged, and the wording for a
 * string value.
 */
#include "platform/framework/args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace pellix::framework {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One row of the table. The name becomes part of the test's name, so googletest needs it to be
// unique and made of letters, digits and underscores.
struct ArgumentCase {
  std::string name;
  Payload payload;
  std::string expected_error;
};

// Adds the outer part that names argument and command; the reason follows the colon.
std::string error_for(const std::string& reason) {
  return "invalid args `serverUrl` for command `set_server_url`: " + reason;
}

// Expected when the key is absent and also when the JSON payload is no object at all, such as an
// array, a number or null.
const std::string kMissing = error_for("command set_server_url missing required key serverUrl");

// Expected when the key is there but holds another type: "integer `5`" as found gives "invalid
// type: integer `5`, expected a string".
std::string type_error(const std::string& found) {
  return error_for("invalid type: " + found + ", expected a string");
}

class StringArgErrorTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(StringArgErrorTest, FailsWithTheWholeArgumentError) {
  auto result = string_arg("set_server_url", GetParam().payload, "serverUrl");
  // The value is read only when the assertion has failed, which is exactly when there is one.
  ASSERT_FALSE(result.has_value()) << "got value " << *result;
  EXPECT_EQ(result.error(), GetParam().expected_error);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, StringArgErrorTest,
    ::testing::Values(
        ArgumentCase{"BytesPayload", Payload(Bytes{0x7B, 0x7D}),
                     error_for("command set_server_url expected a value for key serverUrl but "
                               "the IPC call used a bytes payload")},
        ArgumentCase{"EmptyBytesPayload", Payload(Bytes{}),
                     error_for("command set_server_url expected a value for key serverUrl but "
                               "the IPC call used a bytes payload")},
        ArgumentCase{"EmptyObject", Payload(Json::object()), kMissing},
        ArgumentCase{"SnakeCaseKey", Payload(Json{{"server_url", "https://a.example"}}), kMissing},
        ArgumentCase{"OtherCaseKey", Payload(Json{{"ServerUrl", "https://a.example"}}), kMissing},
        ArgumentCase{"KeyWithBlank", Payload(Json{{"serverUrl ", "https://a.example"}}), kMissing},
        ArgumentCase{"NullPayload", Payload(Json(nullptr)), kMissing},
        ArgumentCase{"ArrayPayload", Payload(Json::array({"https://a.example"})), kMissing},
        ArgumentCase{"StringPayload", Payload(Json("https://a.example")), kMissing},
        ArgumentCase{"NumberPayload", Payload(Json(5)), kMissing},
        ArgumentCase{"Null", Payload(Json{{"serverUrl", nullptr}}), type_error("null")},
        ArgumentCase{"True", Payload(Json{{"serverUrl", true}}), type_error("boolean `true`")},
        ArgumentCase{"False", Payload(Json{{"serverUrl", false}}), type_error("boolean `false`")},
        ArgumentCase{"Integer", Payload(Json{{"serverUrl", 5}}), type_error("integer `5`")},
        ArgumentCase{"NegativeInteger", Payload(Json{{"serverUrl", -12}}),
                     type_error("integer `-12`")},
        ArgumentCase{"LargestUnsigned",
                     Payload(Json{{"serverUrl", std::numeric_limits<std::uint64_t>::max()}}),
                     type_error("integer `18446744073709551615`")},
        ArgumentCase{"Float", Payload(Json{{"serverUrl", 1.5}}),
                     type_error("floating point `1.5`")},
        ArgumentCase{"ShortestFloat", Payload(Json{{"serverUrl", 0.1}}),
                     type_error("floating point `0.1`")},
        ArgumentCase{"WholeFloat", Payload(Json{{"serverUrl", 2.0}}),
                     type_error("floating point `2.0`")},
        ArgumentCase{"HugeFloat", Payload(Json{{"serverUrl", 1e300}}),
                     type_error("floating point `1e+300`")},
        ArgumentCase{"Array", Payload(Json{{"serverUrl", Json::array({"https://a.example"})}}),
                     type_error("sequence")},
        ArgumentCase{"Object", Payload(Json{{"serverUrl", Json{{"href", "https://a.example"}}}}),
                     type_error("map")}),
    [](const auto& info) { return info.param.name; });

TEST(StringArgTest, ParsedPayloadGivesTheSameTypeReasons) {
  // What a page sends arrives as parsed text, where 5 and 5.0 are different.
  auto integer = string_arg("set_server_url", Json::parse(R"({"serverUrl": 5})"), "serverUrl");
  auto floating = string_arg("set_server_url", Json::parse(R"({"serverUrl": 5.0})"), "serverUrl");
  ASSERT_FALSE(integer.has_value());
  ASSERT_FALSE(floating.has_value());
  EXPECT_EQ(integer.error(), type_error("integer `5`"));
  EXPECT_EQ(floating.error(), type_error("floating point `5.0`"));
}

TEST(StringArgTest, NamesTheCommandAndKeyItWasAskedFor) {
  // The payload does have an entry, but under `key`; the one asked for is `value`. Names that
  // differ from the table's show that the message takes them from the arguments.
  auto result = string_arg("set_secure_value", Json{{"key", "token"}}, "value");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "invalid args `value` for command `set_secure_value`: command set_secure_value "
            "missing required key value");
}

TEST(StringArgTest, TakesTheStringExactlyAsSent) {
  // Blanks, line ends and the empty string must survive untouched. The last value needs its
  // explicit length of 3, because construction from a plain literal would stop at the zero byte
  // and leave just `a`.
  const std::vector<std::string> values = {"", "  https://a.example/  ", "https://a.example/\n",
                                           "\u00e9\u20ac", std::string("a\0b", 3)};
  for (const std::string& value : values) {
    auto result =
        string_arg("set_server_url", Json{{"serverUrl", value}, {"extra", 5}}, "serverUrl");
    // The unrelated numeric entry beside the key must not cause a type error.
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, value);
  }
}

// Calls the describing function directly, since a string is what string_arg accepts and so never
// shows up in its type errors. Inner quotes and line breaks come out escaped.
TEST(DescribeJsonValueTest, QuotesStrings) {
  EXPECT_EQ(describe_json_value(Json("abc")), "string \"abc\"");
  EXPECT_EQ(describe_json_value(Json("say \"hi\"\n")), R"(string "say \"hi\"\n")");
}

}  // namespace
}  // namespace pellix::framework
