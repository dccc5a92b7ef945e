/*
 * Checks the two limits on a page's notifications: how many are let through in a second, and how
 * long and clean their text is. Time is passed in, so nothing waits.
 */
#include "platform/browser/notification_limit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellix::browser {
namespace {

using namespace std::chrono_literals;

TEST(NotificationLimit, AFewASecondAndTheRestDropped) {
  NotificationLimit limit;
  const auto start = NotificationLimit::Clock::time_point{} + 100s;
  struct Step {
    std::chrono::milliseconds at;
    bool allowed;
  };
  // The second slides: at 1000 ms the grant from 0 ms has expired, but 1005 ms is refused because
  // those from 10, 20 and 1000 ms still count. Refused calls take no place.
  const std::vector<Step> steps = {
      {0ms, true},     {10ms, true},   {20ms, true},   {30ms, false},  // a fourth within the second
      {500ms, false},  {999ms, false}, {1000ms, true},  // the first has left the second
      {1005ms, false}, {1010ms, true}, {1020ms, true}, {1021ms, false},
      {5000ms, true},  {5000ms, true}, {5000ms, true}, {5000ms, false},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(limit.allow(start + step.at), step.allowed) << step.at.count() << " ms";
  }
}

TEST(NotificationLimit, AHostileLoopGetsOnlyAFew) {
  NotificationLimit limit;
  const auto now = NotificationLimit::Clock::time_point{} + 1s;
  int shown = 0;
  for (int i = 0; i < 10000; ++i) {
    shown += limit.allow(now + std::chrono::microseconds(i)) ? 1 : 0;
  }
  EXPECT_EQ(shown, static_cast<int>(NotificationLimit::kPerSecond));
}

TEST(NotificationText, CutsAtCharactersAndCleansControls) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  };
  // The limit counts bytes and includes the three of the ellipsis: with 10, "eleven " keeps 7.
  // With 2 there is no room for it, so nothing is left. The \x01 literal is split because the
  // following "b" would be read as another hex digit.
  const std::vector<Case> cases = {
      {"Payment arrived", 100, "Payment arrived"},
      {"exactly10!", 10, "exactly10!"},
      {"eleven byte", 10, "eleven \xE2\x80\xA6"},
      // "ä" is two bytes: never half of it.
      {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", 7, "\xC3\xA4\xC3\xA4\xE2\x80\xA6"},
      {"a\x01"
       "b\x1B[31mc\x7F",
       100, "a b [31mc "},
      {"line\nnext\ttab\r", 100, "line\nnext\ttab "},
      {"bad \xFF byte", 100, "bad \xEF\xBF\xBD byte"},
      {"", 10, ""},
      {"abc", 2, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notification_text(c.in, c.max), c.out) << c.in;
    EXPECT_LE(notification_text(c.in, c.max).size(), c.max) << c.in;
  }
}

}  // namespace
}  // namespace pellix::browser
