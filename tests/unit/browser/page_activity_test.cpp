// Telling the user's doing from the page's: which downloads may start
// without a question, and when a page's print requests stop.
#include "platform/browser/page_activity.h"

#include <gtest/gtest.h>

#include <string>

namespace pellix::browser {
namespace {

constexpr std::string_view kInvoice = "https://erp.example.com/invoices/42.pdf";

TEST(UserDownload, OnePressLetsOneDownloadThrough) {
  PageActivity page;
  page.navigation(kInvoice, true);
  // A navigation marked as a gesture is not enough without a press. This refusal does not use up
  // the navigation: after the press below, the same one lets the download through.
  EXPECT_FALSE(page.take_user_download(kInvoice)) << "no press yet";

  page.user_input();
  EXPECT_TRUE(page.take_user_download(kInvoice));
  // A script that clicks the link again and again after one real click.
  page.navigation(kInvoice, true);
  // The new navigation again claims a gesture, but the one press was spent on the first download.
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
  // The last navigation to the download's own address decides, so an earlier gesture does not
  // carry over. The navigation to another address in between always has a gesture, which shows
  // that it is not simply the latest of all that counts.
  for (const Case& c : {Case{"script navigation", false, false, false},
                        Case{"latest was the user's", false, true, true},
                        Case{"latest was the script's", true, false, false}}) {
    PageActivity page;
    page.user_input();
    page.navigation(kInvoice, c.gesture_first);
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
  page.navigation(framed, true);
  // Both the press and the gesture are there, so the frame response alone causes the refusal.
  page.frame_response(framed);
  EXPECT_FALSE(page.take_user_download(framed));
  // The refusals used up nothing: the user's own download still goes.
  EXPECT_TRUE(page.take_user_download(kInvoice));
}

TEST(UserDownload, OldNavigationsAreForgotten) {
  PageActivity page;
  page.user_input();
  page.navigation(kInvoice, true);
  // These navigations fill the memory and push the invoice out. The press is still unspent, so the
  // refusal can only come from the forgotten address.
  for (std::size_t i = 0; i < PageActivity::kRemembered; ++i) {
    page.navigation("https://erp.example.com/page/" + std::to_string(i), false);
  }
  EXPECT_FALSE(page.take_user_download(kInvoice));
}

TEST(PrintLoop, ThreeInARowThenNothingUntilThePersonActs) {
  struct Case {
    const char* label;
    void (*act)(PageActivity&);
    bool printing_again;
  };
  // Each action runs once the prints are used up. A new page alone gives none back; the reload
  // from the menu does, because person_navigation() is called before new_page(). The lambdas
  // capture nothing, which lets them convert to the plain function pointer in Case.
  for (const Case& c : {
           Case{"the page reloads itself", [](PageActivity& p) { p.new_page(); }, false},
           Case{"the page loads another page",
                [](PageActivity& p) {
                  p.navigation("https://erp.example.com/next", false);
                  p.new_page();
                },
                false},
           Case{"a press on the page", [](PageActivity& p) { p.user_input(); }, true},
           Case{"a reload from the menu",
                [](PageActivity& p) {
                  p.person_navigation();
                  p.new_page();
                },
                true},
       }) {
    PageActivity page;
    for (int i = 0; i < PageActivity::kPrintsWithoutInput; ++i) {
      EXPECT_TRUE(page.allow_print()) << c.label << " " << i;
    }
    EXPECT_FALSE(page.allow_print()) << c.label;
    c.act(page);
    EXPECT_EQ(page.allow_print(), c.printing_again) << c.label;
  }
}

TEST(PrintLoop, CountsAcrossTheReloadsAPageMakesItself) {
  PageActivity page;
  int shown = 0;
  for (int round = 0; round < 5; ++round) {
    // Four requests a round are more than the limit of three, so the first round already uses it
    // up and the other four rounds must add nothing.
    for (int i = 0; i < 4; ++i) {
      shown += page.allow_print() ? 1 : 0;
    }
    page.new_page();  // location.reload()
  }
  EXPECT_EQ(shown, PageActivity::kPrintsWithoutInput);
}

TEST(PrintLoop, ThePersonsPrintIsAlwaysShownAndStartsTheCountAgain) {
  PageActivity page;
  // Uses up the page's own prints first, so that the person's prints below are shown despite a
  // spent count. Five of them exceed the limit, and the page still gets its full number
  // afterwards.
  for (int i = 0; i < 10; ++i) {
    page.allow_print();
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(page.allow_print(PrintRequester::kPerson)) << i;
  }
  for (int i = 0; i < PageActivity::kPrintsWithoutInput; ++i) {
    EXPECT_TRUE(page.allow_print()) << i;
  }
  EXPECT_FALSE(page.allow_print());
}

TEST(UnaskedDownloads, OneQuestionAtATimeAndARefusalHoldsForTheSession) {
  PageActivity page;
  EXPECT_EQ(page.unasked_download(), UnaskedDownload::kAsk);
  // A frame every 200 ms while the question is open.
  EXPECT_EQ(page.unasked_download(), UnaskedDownload::kRefuse);
  EXPECT_EQ(page.unasked_download(), UnaskedDownload::kRefuse);
  // The attempt that opened the question is not counted as blocked, only the two that came while
  // it was open.
  EXPECT_EQ(page.blocked_downloads(), 2);
  page.question_answered(DownloadAnswer::kRefused);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(page.unasked_download(), UnaskedDownload::kRefuse) << i;
  }
  // Reloading itself changes nothing.
  page.new_page();
  EXPECT_EQ(page.unasked_download(), UnaskedDownload::kRefuse);
  // 2 while the question was open, 20 in the loop and 1 after the reload. A new page without an
  // act of the person keeps both the refusal and the count.
  EXPECT_EQ(page.blocked_downloads(), 23);
}

TEST(UnaskedDownloads, AnAllowedDownloadLetsTheNextOneBeAsked) {
  PageActivity page;
  EXPECT_EQ(page.unasked_download(), UnaskedDownload::kAsk);
  // The answer also closes the question; without it the next download would be refused, as in the
  // test above.
  page.question_answered(DownloadAnswer::kAllowed);
  EXPECT_EQ(page.unasked_download(), UnaskedDownload::kAsk);
  EXPECT_EQ(page.blocked_downloads(), 0);
}

TEST(UnaskedDownloads, ThePersonsNextPageAsksAgain) {
  struct Case {
    const char* label;
    void (*act)(PageActivity&);
  };
  for (const Case& c : {
           Case{"a reload from the menu", [](PageActivity& p) { p.person_navigation(); }},
           Case{"a click on a link", [](PageActivity& p) { p.user_input(); }},
       }) {
    PageActivity page;
    ASSERT_EQ(page.unasked_download(), UnaskedDownload::kAsk);
    page.question_answered(DownloadAnswer::kRefused);
    EXPECT_EQ(page.unasked_download(), UnaskedDownload::kRefuse);
    // The act only prepares the next page: the current one goes on refusing, and new_page() then
    // clears the refusal and the count together.
    c.act(page);
    EXPECT_EQ(page.unasked_download(), UnaskedDownload::kRefuse) << c.label << ": same page";
    page.new_page();
    EXPECT_EQ(page.blocked_downloads(), 0) << c.label;
    EXPECT_EQ(page.unasked_download(), UnaskedDownload::kAsk) << c.label;
  }
}

TEST(PrintLoop, APressBetweenPrintsStartsTheCountAgain) {
  PageActivity page;
  for (int i = 0; i < 10; ++i) {
    page.user_input();  // the user clicks the page's Print button each time
    EXPECT_TRUE(page.allow_print()) << i;
  }
  // The last press of the loop has paid for one print so far, so two more fill the three and the
  // next is refused. Ten presses have not saved up any extra.
  EXPECT_TRUE(page.allow_print());
  EXPECT_TRUE(page.allow_print());
  EXPECT_FALSE(page.allow_print());
}

}  // namespace
}  // namespace pellix::browser
