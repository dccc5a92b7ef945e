// The browser window's rules: which key or button does what, what each
// action asks of the view, the zoom steps and their memory, and the sizes a
// window opens at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config_home_fixture.h"
#include "platform/browser/browser_actions.h"
#include "platform/browser/navigation_keys.h"
#include "platform/browser/testing/fake_browser_view.h"
#include "platform/browser/view_settings.h"
#include "platform/browser/zoom.h"
#include "platform/framework/accelerator.h"
#include "platform/framework/color_scheme.h"
#include "platform/framework/window_geometry.h"

namespace pellix::framework {
namespace {

// The browser layer's rules, beside the framework's window sizes and colour
// scheme they work with.
using namespace ::pellix::browser;
using browser::testing::FakeBrowserView;
using Action = BrowserAction;

TEST(BrowserKeys, MapKeysAndModifiersToActions) {
  struct Case {
    const char* key;
    unsigned modifiers;
    Action expected;
  };
  // Modifiers have to match exactly: Alt+Left goes back, but with Control added it does nothing.
  // Plus is the exception and works with or without Shift, since some keyboards need Shift to type
  // it. Letters are told apart by case, so Control with "r" is left to the menu while
  // Control+Shift with "R" is taken here.
  const Case cases[] = {
      {"Left", kAlt, Action::kBack},
      {"Right", kAlt, Action::kForward},
      {"Left", 0, Action::kNone},  // the caret's key in a text field
      {"Left", kAlt | kControl, Action::kNone},
      {"Back", 0, Action::kBack},
      {"F5", 0, Action::kReload},
      {"F5", kShift, Action::kReloadBypassingCache},
      {"R", kControl | kShift, Action::kReloadBypassingCache},  // Shift upper-cases
      {"r", kControl, Action::kNone},  // the File menu's Reload accelerator
      {"Escape", 0, Action::kStop},
      {"Escape", kShift, Action::kNone},
      {"plus", kControl | kShift, Action::kZoomIn},  // Shift+equal on a US keyboard
      {"plus", kControl, Action::kZoomIn},
      {"equal", kControl, Action::kZoomIn},
      {"KP_Add", kControl, Action::kZoomIn},
      {"plus", 0, Action::kNone},
      {"minus", kControl, Action::kZoomOut},
      {"KP_Subtract", kControl, Action::kZoomOut},
      {"0", kControl, Action::kZoomReset},
      {"KP_0", kControl, Action::kZoomReset},
      {"f", kControl, Action::kFind},
      {"F", kControl | kShift, Action::kNone},
      {"g", kControl, Action::kFindNext},
      {"G", kControl | kShift, Action::kFindPrevious},
      {"F3", 0, Action::kFindNext},
      {"F11", 0, Action::kToggleFullscreen},
      {"p", kControl, Action::kNone},  // Print stays the menu's
      {"q", kControl, Action::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(action_for_key(c.key, c.modifiers), c.expected)
        << c.key << " with modifiers " << c.modifiers;
  }
}

TEST(BrowserKeys, PointerButtonsEightAndNineGoBackAndForward) {
  EXPECT_EQ(action_for_button(8), Action::kBack);
  EXPECT_EQ(action_for_button(9), Action::kForward);
  // On X11, 4 and 5 are the scroll wheel, so mapping them would turn scrolling into navigation. 10
  // checks that the range ends after 9.
  for (unsigned button : {1U, 2U, 3U, 4U, 5U, 10U}) {
    EXPECT_EQ(action_for_button(button), Action::kNone) << button;
  }
}

// Adds nothing to the base fixture. It gives the tests that need a configuration folder, and may
// write view.json there, a group name of their own.
class BrowserActions : public pellix::testing::ConfigHomeTest {};

TEST_F(BrowserActions, EachActionAsksTheViewForItsRequest) {
  // `handled` and `calls` are separate because a key can be taken without asking anything of the
  // view. Back with no history is taken and does nothing, while Escape on a settled page is not
  // taken, so the page can have it.
  struct Case {
    const char* label;
    Action action;
    bool back, loading, find_open;
    bool handled;
    std::vector<std::string> calls;
  };
  // Escape has an order of precedence. With the find bar open and the page still loading, one
  // press closes the bar and does not stop the load; stopping takes another press.
  const Case cases[] = {
      {"back", Action::kBack, true, false, false, true, {"back"}},
      {"no step back: nothing, key still taken", Action::kBack, false, false, false, true, {}},
      {"forward", Action::kForward, true, false, false, true, {"forward"}},
      {"reload", Action::kReload, true, false, false, true, {"reload"}},
      {"hard reload",
       Action::kReloadBypassingCache,
       true,
       false,
       false,
       true,
       {"reload bypassing cache"}},
      {"escape while loading stops", Action::kStop, true, true, false, true, {"stop"}},
      {"escape closes the find bar first", Action::kStop, true, true, true, true, {"find close"}},
      {"escape on a settled page is the page's", Action::kStop, true, false, false, false, {}},
      {"find opens the bar", Action::kFind, true, false, false, true, {"find open"}},
      {"next with the bar closed opens it",
       Action::kFindNext,
       true,
       false,
       false,
       true,
       {"find open"}},
      {"next", Action::kFindNext, true, false, true, true, {"find next"}},
      {"previous", Action::kFindPrevious, true, false, true, true, {"find previous"}},
      {"full screen", Action::kToggleFullscreen, true, false, false, true, {"fullscreen"}},
      {"none", Action::kNone, true, false, false, false, {}},
  };
  // Shared by all the rows, which is harmless because none of them zooms and so nothing is
  // remembered between them.
  ViewMemory memory{std::string(kIdentifier)};
  for (const Case& c : cases) {
    // A new view for every row, so that `calls` starts empty and holds this action's requests
    // alone.
    FakeBrowserView view;
    view.back = c.back;
    // One flag sets both directions, as no row needs them to differ.
    view.forward = c.back;
    view.loading = c.loading;
    view.find_open = c.find_open;
    EXPECT_EQ(perform_browser_action(view, c.action, memory), c.handled) << c.label;
    EXPECT_EQ(view.calls, c.calls) << c.label;
  }
}

TEST(ZoomSteps, MoveThroughTheUsualStepsAndStopAtTheEnds) {
  // Copied into a vector so that the whole list can be compared at once, its length included.
  const std::vector<double> steps(zoom_steps().begin(), zoom_steps().end());
  EXPECT_EQ(steps, (std::vector<double>{0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0,
                                        2.5, 3.0}));
  struct Case {
    double from, in, out;
  };
  // From 1.2 the neighbours are 1.1 and 1.25. 0.6699999 counts as the step 0.67, so zooming in
  // gives 0.8; a strict comparison would give 0.67 and the key would seem to do nothing. A level
  // outside the range comes back to the nearest end in either direction: 9.0 goes to 3.0 and 0.1
  // to 0.3.
  for (const Case& c : {Case{1.0, 1.1, 0.9}, Case{0.3, 0.5, 0.3}, Case{3.0, 3.0, 2.5},
                        Case{1.2, 1.25, 1.1},       // between steps: the nearest each way
                        Case{0.6699999, 0.8, 0.5},  // a level read back inexactly
                        Case{0.1, 0.3, 0.3}, Case{9.0, 3.0, 3.0}}) {
    EXPECT_DOUBLE_EQ(zoom_in(c.from), c.in) << c.from;
    EXPECT_DOUBLE_EQ(zoom_out(c.from), c.out) << c.from;
  }
}

TEST(ZoomSteps, OnlyServerPagesHaveAnOrigin) {
  // Path, query and fragment are cut off, a port that is written out stays, and capitals are
  // lowered, so that every spelling of a server's address leads to one entry.
  EXPECT_EQ(zoom_origin("https://erp.example:8443/a?b#c"), "https://erp.example:8443");
  EXPECT_EQ(zoom_origin("http://127.0.0.1:8080/"), "http://127.0.0.1:8080");
  EXPECT_EQ(zoom_origin("HTTPS://ERP.example/"), "https://erp.example");
  // None of these is an http or https address with a host, so there is nothing to remember a zoom
  // level under.
  for (const char* url : {"pellix://localhost/index.html", "file:///etc/passwd", "about:blank",
                          "data:text/html,x", "not a url", ""}) {
    EXPECT_EQ(zoom_origin(url), std::nullopt) << url;
  }
}

TEST_F(BrowserActions, ZoomIsKeptPerOriginAcrossStarts) {
  {
    // This memory is destroyed at the end of the block. The one created after it stands for a new
    // start and has to get its levels from the file.
    ViewMemory memory{std::string(kIdentifier)};
    FakeBrowserView view;
    view.url = "https://erp.example/invoices";
    EXPECT_TRUE(perform_browser_action(view, Action::kZoomIn, memory));
    EXPECT_TRUE(perform_browser_action(view, Action::kZoomIn, memory));
    // The view starts at 1.0, so two steps in lead through 1.1 to 1.25. The second is the level
    // that must come back later.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"zoom 1.1", "zoom 1.25"}));

    // Starts from 1.0 although the other server is already at 1.25: the steps are counted from
    // this view's own level.
    FakeBrowserView other;
    other.url = "https://stock.example/";
    EXPECT_TRUE(perform_browser_action(other, Action::kZoomOut, memory));
    EXPECT_DOUBLE_EQ(other.zoom, 0.9);
  }
  // The next start: each origin's pages get their own level, others none.
  ViewMemory memory{std::string(kIdentifier)};
  struct Case {
    const char* url;
    double expected;
  };
  // Scheme and port are part of the origin. The same host over http, or on port 444, has no entry
  // of its own and gets 1.0.
  for (const Case& c :
       {Case{"https://erp.example/other/page", 1.25}, Case{"https://stock.example/x", 0.9},
        Case{"http://erp.example/", 1.0}, Case{"https://erp.example:444/", 1.0},
        Case{"pellix://localhost/index.html", 1.0}}) {
    FakeBrowserView view;
    view.url = c.url;
    view.zoom = 1.75;  // whatever the view had before this page
    // A page without a remembered level is set to 1.0. If the view were left alone instead, it
    // would carry 1.75 over from the page before.
    apply_remembered_zoom(view, memory);
    EXPECT_DOUBLE_EQ(view.zoom, c.expected) << c.url;
  }

  // Back to the default removes the entry rather than keeping 1.0.
  FakeBrowserView view;
  // The view is at the level remembered for this origin, so the reset has both something to change
  // and an entry to remove.
  view.url = "https://erp.example/";
  view.zoom = 1.25;
  EXPECT_TRUE(perform_browser_action(view, Action::kZoomReset, memory));
  EXPECT_DOUBLE_EQ(view.zoom, 1.0);
  std::ifstream file(config_folder() / "view.json");
  // The raw text is searched because a stored 1.0 and a missing entry would look alike once
  // applied. The braces keep this line from being read as a function declaration.
  const std::string saved{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(saved.find("erp.example"), std::string::npos) << saved;
  EXPECT_NE(saved.find("stock.example"), std::string::npos) << saved;
  EXPECT_EQ(folder_entries(), (std::set<std::string>{"view.json"})) << "no temporary file left";
}

TEST_F(BrowserActions, TheShellsOwnPagesAreNeverZoomed) {
  ViewMemory memory{std::string(kIdentifier)};
  FakeBrowserView view;
  view.url = "pellix://localhost/index.html";
  // The result is false, so the key counts as not handled. Even a reset, which would leave the
  // level as it is, must not reach the view.
  for (Action action : {Action::kZoomIn, Action::kZoomOut, Action::kZoomReset}) {
    EXPECT_FALSE(perform_browser_action(view, action, memory));
  }
  EXPECT_TRUE(view.calls.empty());
  // Not even an empty file may be created, since nothing was changed that needs keeping.
  EXPECT_FALSE(std::filesystem::exists(config_folder() / "view.json"));
}

TEST(ViewSettingsFile, DamagedFilesAndValuesCountAsNothingRemembered) {
  struct Case {
    const char* label;
    const char* text;
    // std::less<> allows lookups by string_view without building a string. The type has to stay
    // the same as that of the parsed settings for the two maps to be compared.
    std::map<std::string, double, std::less<>> zoom;
  };
  // In the last row the limits are the ends of the zoom steps, and both belong to the range: 0.3
  // and 3.0 are kept, 0.1 and 40 are dropped. A number in quotes, a null, an address with a path
  // and a scheme other than http or https each cost just their own entry.
  const Case cases[] = {
      {"empty", "", {}},
      {"not JSON", "{\"zoom\": {\"https://a.example\": 1.5", {}},
      {"not an object", "[1, 2]", {}},
      {"zoom not an object", R"({"zoom": [1.5]})", {}},
      {"not UTF-8", "{\"zoom\": {\"https://a.example\xff\": 1.5}}", {}},
      {"kept and dropped entries",
       R"({"zoom": {"https://a.example": 1.5, "https://b.example": 0.1, "https://c.example": 40,
                   "https://d.example": "2", "https://e.example/path": 2.0,
                   "pellix://localhost": 2.0, "https://f.example": null,
                   "https://g.example": 3.0, "https://h.example": 0.3}})",
       {{"https://a.example", 1.5}, {"https://g.example", 3.0}, {"https://h.example", 0.3}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_view_settings(c.text).zoom, c.zoom) << c.label;
  }
}

TEST(ViewSettingsFile, WindowEntriesOutOfRangeAreDropped) {
  // 4000000000 is more than a signed 32-bit integer can hold, so the range has to be checked
  // before the value is narrowed. A bad size drops the window, but a bad "maximized" does not:
  // "odd" keeps its size and counts as not maximised.
  const ViewSettings settings = parse_view_settings(R"({"windows": {
      "main": {"width": 1200, "height": 800, "maximized": true},
      "small": {"width": 0, "height": 800},
      "huge": {"width": 1200, "height": 4000000000},
      "text": {"width": "1200", "height": 800},
      "odd": {"width": 1200, "height": 800, "maximized": "yes"}}})");
  EXPECT_EQ(settings.windows.size(), 2U);
  EXPECT_EQ(settings.windows.at("main"), (SavedWindow{1200, 800, true}));
  EXPECT_EQ(settings.windows.at("odd"), (SavedWindow{1200, 800, false}));

  // And the round trip keeps what was valid.
  EXPECT_EQ(parse_view_settings(serialize_view_settings(settings)).windows, settings.windows);
}

TEST(WindowGeometry, SizesWithinTheWorkAreaAndAboveTheMinimum) {
  const Size configured{1400, 900};
  const Size minimum{900, 600};
  // The menu bar takes its height from the work area but is not part of the planned size, so on a
  // screen 768 high 744 is left for the content.
  const int menubar = 24;
  struct Case {
    const char* label;
    std::optional<SavedWindow> saved;
    Size work_area;
    WindowPlan expected;
  };
  // A remembered size is used as a whole or not at all. 500x300 becomes the configured 1400x900
  // and is not raised to the minimum, and 1900x1070 on a 1366x768 screen falls back to 1400x900,
  // which is then cut to 1366x744. The maximised flag survives even when the size is replaced. At
  // scale 2 the height left is 540 - 24 = 516, so the minimum height drops from 600 to 516, while
  // its width of 900 still fits. A work area of 0x0 sets no limit.
  const Case cases[] = {
      {"first start, large monitor", std::nullopt, {1920, 1080}, {{1400, 900}, minimum, false}},
      {"remembered size",
       SavedWindow{1000, 700, false},
       {1920, 1080},
       {{1000, 700}, minimum, false}},
      {"remembered maximised",
       SavedWindow{1000, 700, true},
       {1920, 1080},
       {{1000, 700}, minimum, true}},
      {"remembered size too big for this monitor: configured, fitted",
       SavedWindow{1900, 1070, false},
       {1366, 768},
       {{1366, 768 - menubar}, minimum, false}},
      {"remembered below the minimum: configured",
       SavedWindow{500, 300, false},
       {1920, 1080},
       {{1400, 900}, minimum, false}},
      {"configured too big: shrunk to fit",
       std::nullopt,
       {1280, 800},
       {{1280, 800 - menubar}, minimum, false}},
      {"exactly fits",
       SavedWindow{1920, 1080 - menubar, false},
       {1920, 1080},
       {{1920, 1080 - menubar}, minimum, false}},
      // A 1920×1080 screen at scale 2 is 960×540 logical pixels: smaller
      // than the minimum, and the screen wins.
      {"scale 2 on 1920x1080", std::nullopt, {960, 540}, {{960, 540 - menubar}, {900, 516}, false}},
      {"scale 2 with a remembered large size",
       SavedWindow{1400, 900, true},
       {960, 540},
       {{960, 540 - menubar}, {900, 516}, true}},
      {"work area unknown", SavedWindow{1000, 700, false}, {0, 0}, {{1000, 700}, minimum, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan_window(configured, minimum, c.saved, menubar, c.work_area), c.expected)
        << c.label;
  }
}

TEST(WindowGeometry, PopupsGetTheirSizeWithinTheSameLimits) {
  struct Case {
    const char* label;
    Size requested;
    Size work_area;
    Size expected;
  };
  // A size of 0x0 means that none was asked for and takes the fallback, while 1x1 is a real
  // request and is raised to the minimum. Too large a request is cut to the work area less the
  // menu bar, 1080 - 24 = 1056. With an unknown monitor the width of 5000 is left alone.
  const Case cases[] = {
      {"asked", {600, 400}, {1920, 1080}, {600, 400}},
      {"not asked: fallback", {0, 0}, {1920, 1080}, {1000, 750}},
      {"too big", {5000, 5000}, {1920, 1080}, {1920, 1056}},
      {"too small", {1, 1}, {1920, 1080}, kPopupMinimum},
      {"unknown monitor", {5000, 400}, {0, 0}, {5000, 400}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan_popup(c.requested, {1000, 750}, 24, c.work_area), c.expected) << c.label;
  }
}

TEST(WindowGeometry, CentredOnTheWorkArea) {
  // Half of the space left over on each side: (1920 - 1400) / 2 = 260 and (1080 - 924) / 2 = 78.
  // The height given here is that of the whole window, 900 plus a menu bar of 24.
  EXPECT_EQ(centred_position({1400, 924}, 0, 0, {1920, 1080}), (Point{260, 78}));
  // A panel on the left: the work area starts at x = 64.
  EXPECT_EQ(centred_position({1400, 924}, 64, 0, {1856, 1080}), (Point{292, 78}));
  // Larger than the area: at its corner, never off the top or left.
  EXPECT_EQ(centred_position({2000, 1200}, 10, 20, {1920, 1080}), (Point{10, 20}));
}

TEST(ColorSchemes, TheDesktopsChoiceElseTheToolkitsOwn) {
  struct Case {
    ColorScheme scheme;
    bool toolkit_own;
    bool expected;
  };
  // Where the desktop states a choice, the toolkit's own setting is given the opposite value, so
  // the result shows which of the two decided. "Prefer-Dark" is not recognised because case
  // matters: it counts as no preference and the toolkit's false stands.
  for (const Case& c : {Case{color_scheme_from_portal(1), false, true},
                        Case{color_scheme_from_portal(2), true, false},
                        Case{color_scheme_from_portal(0), true, true},
                        Case{color_scheme_from_portal(0), false, false},
                        Case{color_scheme_from_portal(7), true, true},  // unknown: no preference
                        Case{color_scheme_from_gnome("prefer-dark"), false, true},
                        Case{color_scheme_from_gnome("prefer-light"), true, false},
                        Case{color_scheme_from_gnome("default"), true, true},
                        Case{color_scheme_from_gnome("Prefer-Dark"), false, false}}) {
    EXPECT_EQ(prefer_dark(c.scheme, c.toolkit_own), c.expected)
        << static_cast<int>(c.scheme) << " over " << c.toolkit_own;
  }
}

}  // namespace
}  // namespace pellix::framework
