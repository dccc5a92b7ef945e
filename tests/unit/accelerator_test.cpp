/*
 * Pins down how a shortcut's text becomes modifier flags and a key name, and the exact message
 * when it does not parse. Both tests run a table of notations through the parser.
 */
#include "platform/framework/accelerator.h"

#include <gtest/gtest.h>

namespace pellix::framework {
namespace {

TEST(Accelerator, Parses) {
  struct Case {
    const char* notation;
    Accelerator expected;
  };
  // A single letter comes out in lower case, and Return and Esc take the names Enter and Escape.
  // In `CmdOrCtrl++` the first plus separates and the second is the key, named Plus. No modifier
  // means flags of 0.
  const Case cases[] = {
      {"CmdOrCtrl+P", {kControl, "p"}},
      {"CmdOrCtrl+R", {kControl, "r"}},
      {"CmdOrCtrl+Q", {kControl, "q"}},
      {"CommandOrControl+Shift+s", {kControl | kShift, "s"}},
      {"ctrl+alt+Delete", {kControl | kAlt, "Delete"}},
      {"Super+F12", {kSuper, "F12"}},
      {"F5", {0, "F5"}},
      {"CmdOrCtrl++", {kControl, "Plus"}},
      {"CmdOrCtrl+Plus", {kControl, "Plus"}},
      {"Shift+Return", {kShift, "Enter"}},
      {"Esc", {0, "Escape"}},
      {"CmdOrCtrl+1", {kControl, "1"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.notation);
    ASSERT_TRUE(parsed.has_value()) << c.notation << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.notation;
  }
}

TEST(Accelerator, RefusesWhatNamesNoKey) {
  struct Case {
    const char* notation;
    const char* error;
  };
  // `CmdOrCtrl+` ends at its separator and so has no key. Messages quote the notation as written
  // and, where one part is unknown, that part too.
  const Case cases[] = {
      {"", "invalid accelerator ``: no key"},
      {"CmdOrCtrl+", "invalid accelerator `CmdOrCtrl+`: no key"},
      {"Hyper+P", "invalid accelerator `Hyper+P`: unknown modifier `Hyper`"},
      {"CmdOrCtrl+F25", "invalid accelerator `CmdOrCtrl+F25`: unknown key `F25`"},
      {"CmdOrCtrl+F0", "invalid accelerator `CmdOrCtrl+F0`: unknown key `F0`"},
      {"CmdOrCtrl+Pp", "invalid accelerator `CmdOrCtrl+Pp`: unknown key `Pp`"},
      {"CmdOrCtrl+ ", "invalid accelerator `CmdOrCtrl+ `: unknown key ` `"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.notation);
    ASSERT_FALSE(parsed.has_value()) << c.notation;
    EXPECT_EQ(parsed.error(), c.error);
  }
}

}  // namespace
}  // namespace pellix::framework
