// Telling the user's doing from the page's: which downloads may start
// without a question, and when a page's print requests stop.
#include "platform/framework/page_activity.h"

#include <gtest/gtest.h>

#include <string>

namespace pellix::framework {
namespace {

// Feeds a PageActivity presses, navigations, frame responses and page changes, then asks whether a
// download may start unasked or a page may print. A download passes when a press is pending and
// the latest navigation to its address carried a gesture; passing uses up the press. Prints are
// counted since the last press, and a refused print stops the page until new_page(). Each test
// builds its own object, so no state is shared.
constexpr std::string_view kInvoice = "https://erp.example.com/invoices/42.pdf";

TEST(UserDownload, OnePressLetsOneDownloadThrough) {
  PageActivity page;
  page.navigation(kInvoice, true);
  // The gesture flag on the navigation is not enough without a recorded press.
  EXPECT_FALSE(page.take_user_download(kInvoice)) << "no press yet";

  page.user_input();
  EXPECT_TRUE(page.take_user_download(kInvoice));
  // A script that clicks the link again and again after one real click.
  page.navigation(kInvoice, true);
  // The earlier download spent the one press, so the new gesture flag does not help.
  EXPECT_FALSE(page.take_user_download(kInvoice));
  page.navigation(kInvoice, true);
  EXPECT_FALSE(page.take_user_download(kInvoice));

  page.user_input();
  page.navigation(kInvoice, true);
  EXPECT_TRUE(page.take_user_download(kInvoice));
}

TEST(UserDownload, NeedsAGestureOnTheNavigationThatBecameTheDownload) {
  struct Case {
    const char* label;
    bool gesture_first;
    bool gesture_last;
    bool expected;
  };
  for (const Case& c : {Case{"script navigation", false, false, false},
                        Case{"latest was the user's", false, true, true},
                        Case{"latest was the script's", true, false, false}}) {
    PageActivity page;
    page.user_input();
    page.navigation(kInvoice, c.gesture_first);
    // A gesture on another address must not count for the invoice: the first row has this one and
    // is still refused.
    page.navigation("https://erp.example.com/other", true);
    page.navigation(kInvoice, c.gesture_last);
    EXPECT_EQ(page.take_user_download(kInvoice), c.expected) << c.label;
  }
}

TEST(UserDownload, UnknownAddressesAndFrameResponsesAreAsked) {
  PageActivity page;
  page.user_input();
  page.navigation(kInvoice, true);
  EXPECT_FALSE(page.take_user_download("https://erp.example.com/never-navigated"));

  const std::string framed = "https://ads.example.net/file.exe";
  // Press and gesture are both present, so the refusal below comes from the frame response alone.
  page.navigation(framed, true);
  page.frame_response(framed);
  EXPECT_FALSE(page.take_user_download(framed));
  // The refusals used up nothing: the user's own download still goes.
  EXPECT_TRUE(page.take_user_download(kInvoice));
}

TEST(UserDownload, OldNavigationsAreForgotten) {
  PageActivity page;
  page.user_input();
  page.navigation(kInvoice, true);
  // This many newer addresses push the invoice out of the memory, so its gesture is lost although
  // the press is still unspent.
  for (std::size_t i = 0; i < PageActivity::kRemembered; ++i) {
    page.navigation("https://erp.example.com/page/" + std::to_string(i), false);
  }
  EXPECT_FALSE(page.take_user_download(kInvoice));
}

TEST(PrintLoop, ThreeInARowThenNothingUntilAPressOrANewPage) {
  PageActivity page;
  for (int i = 0; i < PageActivity::kPrintsWithoutInput; ++i) {
    EXPECT_TRUE(page.allow_print()) << i;
  }
  EXPECT_FALSE(page.allow_print());
  EXPECT_FALSE(page.allow_print());
  page.user_input();
  // The press comes after a refusal, too late to restart the count.
  EXPECT_FALSE(page.allow_print()) << "stays stopped for this page";

  page.new_page();
  EXPECT_TRUE(page.allow_print());
}

TEST(PrintLoop, APressBetweenPrintsStartsTheCountAgain) {
  PageActivity page;
  for (int i = 0; i < 10; ++i) {
    page.user_input();  // the user clicks the page's Print button each time
    EXPECT_TRUE(page.allow_print()) << i;
  }
  // The loop's last print was the first since its press, so these two make three and the next is
  // refused.
  EXPECT_TRUE(page.allow_print());
  EXPECT_TRUE(page.allow_print());
  EXPECT_FALSE(page.allow_print());
}

}  // namespace
}  // namespace pellix::framework
