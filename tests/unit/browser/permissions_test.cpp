/*
 * Checks how a page's request for browser permissions is decided, worded, remembered and queued. A
 * decision is worked out from four plain values: the page's URL, the server in force, the set
 * asked for and the answers kept so far. Kept answers are then taken through JSON text and through
 * a file in a temporary folder, with writes checked by reading the file back. The last tests drive
 * the question queue, where the order of calls matters: a question is added, closed with its
 * answer, that answer is applied to those waiting, and then the next one comes up.
 */
#include "platform/browser/permissions.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pellix::browser {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kServer = "http://127.0.0.1:8080";
const PermissionSet kNotify{Permission::kNotifications};
const PermissionSet kCamera{Permission::kCamera};
// Two permissions in a single request, for the cases where one of them has a kept answer and the
// other has none.
const PermissionSet kDevices{Permission::kCamera, Permission::kMicrophone};

// Builds a store holding exactly one answer, so that every other origin and permission in a case
// counts as not yet answered.
SitePermissions kept_for(std::string origin, Permission p, Answer a) {
  SitePermissions kept;
  kept.set(origin, p, a);
  return kept;
}

TEST(DecidePermission, OnlyTheServerInForceIsAskedAndKeptAnswersHold) {
  const SitePermissions none;
  const SitePermissions allowed =
      kept_for("http://127.0.0.1:8080", Permission::kNotifications, Answer::kAllow);
  const SitePermissions denied =
      kept_for("http://127.0.0.1:8080", Permission::kCamera, Answer::kDeny);
  SitePermissions camera_only =
      kept_for("http://127.0.0.1:8080", Permission::kCamera, Answer::kAllow);
  // The `kept` pointer refers to the stores declared above, so those must outlive the table. It
  // lets many rows share one store without a copy in each.
  struct Case {
    std::string page;
    std::optional<std::string> server;
    PermissionSet asked;
    const SitePermissions* kept;
    Decision expected;
  };
  // With nothing kept, the page's origin separates kAsk from kDeny. Rows with kDevices show how a
  // partial answer counts: a kept denial of the camera settles the pair, while a kept allowance
  // leaves the microphone open and so still asks. An empty set is denied even on the server's own
  // page.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8080/app", std::string(kServer), kNotify, &none, Decision::kAsk},
      // The server's address as the user typed it still names the origin.
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/erp/ ", kNotify, &none, Decision::kAsk},
      {"http://127.0.0.1:8080/", std::string(kServer), kNotify, &allowed, Decision::kAllow},
      {"http://127.0.0.1:8080/", std::string(kServer), kCamera, &denied, Decision::kDeny},
      // One of the two denied denies both; one allowed still asks.
      {"http://127.0.0.1:8080/", std::string(kServer), kDevices, &denied, Decision::kDeny},
      {"http://127.0.0.1:8080/", std::string(kServer), kDevices, &camera_only, Decision::kAsk},
      // Another port, scheme or host is another site.
      {"http://127.0.0.1:8081/", std::string(kServer), kNotify, &none, Decision::kDeny},
      {"https://127.0.0.1:8080/", std::string(kServer), kNotify, &none, Decision::kDeny},
      {"http://localhost:8080/", std::string(kServer), kNotify, &none, Decision::kDeny},
      // An answer kept for the server does not carry over to another site.
      {"http://localhost:8080/", "http://localhost:8080", kNotify, &allowed, Decision::kAsk},
      // No server in force, the shell's own page, an error or blank page.
      {"http://127.0.0.1:8080/", std::nullopt, kNotify, &none, Decision::kDeny},
      {"pellix://localhost/index.html", std::string(kServer), kNotify, &none, Decision::kDeny},
      {"pellix://localhost/", "pellix://localhost/", kNotify, &none, Decision::kDeny},
      {"about:blank", std::string(kServer), kNotify, &none, Decision::kDeny},
      {"", std::string(kServer), kNotify, &none, Decision::kDeny},
      {"http://127.0.0.1:8080/", "not a url", kNotify, &none, Decision::kDeny},
      {"http://127.0.0.1:8080/", std::string(kServer), PermissionSet{}, &none, Decision::kDeny},
  };
  for (const auto& c : cases) {
    // The view borrows the string held in the table row, which lives on past the call. The test
    // for a value has to come first, because dereferencing an empty optional is undefined.
    std::optional<std::string_view> server;
    if (c.server) {
      server = *c.server;
    }
    EXPECT_EQ(decide_permission(c.page, server, c.asked, *c.kept), c.expected)
        << c.page << " with server " << c.server.value_or("(none)");
  }
}

TEST(PermissionQuestion, NamesTheSiteAndWhatItWants) {
  // Scheme, path and query are dropped, but a port written in the URL stays, since two servers on
  // one host differ only by it.
  EXPECT_EQ(site_label("http://127.0.0.1:8080/app?x"), "127.0.0.1:8080");
  EXPECT_EQ(site_label("https://erp.example.com/"), "erp.example.com");
  struct Case {
    PermissionSet asked;
    std::string text;
  };
  // Two permissions asked together must read as one sentence with both names joined, not as two
  // questions.
  const std::vector<Case> cases = {
      {kNotify, "127.0.0.1:8080 wants to show notifications"},
      {{Permission::kGeolocation}, "127.0.0.1:8080 wants to know your location"},
      {kCamera, "127.0.0.1:8080 wants to use your camera"},
      {{Permission::kMicrophone}, "127.0.0.1:8080 wants to use your microphone"},
      {kDevices, "127.0.0.1:8080 wants to use your camera and microphone"},
      {{Permission::kClipboardRead},
       "127.0.0.1:8080 wants to see what you copied to the clipboard"},
      {{Permission::kPersistentStorage},
       "127.0.0.1:8080 wants to store data permanently on this device"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(permission_question("127.0.0.1:8080", c.asked), c.text);
  }
}

TEST(SitePermissionsFile, KeepsWellFormedEntriesAndDropsTheRest) {
  // A bad value costs that value, not its neighbours: under the first origin, "maybe", the unknown
  // name "teleport" and the number 1 are dropped while notifications and camera survive. An origin
  // key must already be in its plain form, so the one with capitals and a path is dropped whole
  // instead of being corrected. The unknown top-level key "extra" does not spoil the rest.
  const SitePermissions kept = parse_site_permissions(R"({
    "origins": {
      "http://127.0.0.1:8080": {"notifications": "allow", "camera": "deny",
                                "microphone": "maybe", "teleport": "allow", "geolocation": 1},
      "https://erp.example.com": {"clipboard-read": "deny"},
      "https://Erp.Example.com/path": {"notifications": "allow"},
      "pellix://localhost": {"notifications": "allow"},
      "null": {"notifications": "allow"},
      "https://other.example.com": "allow"
    },
    "extra": true
  })");
  SitePermissions expected;
  expected.set("http://127.0.0.1:8080", Permission::kNotifications, Answer::kAllow);
  expected.set("http://127.0.0.1:8080", Permission::kCamera, Answer::kDeny);
  expected.set("https://erp.example.com", Permission::kClipboardRead, Answer::kDeny);
  // Comparing whole stores, instead of looking up the expected answers, also catches an entry that
  // should have been dropped.
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(parse_site_permissions(serialize_site_permissions(expected)), expected);
}

TEST(SitePermissionsFile, ADamagedFileHoldsNothing) {
  // Some of these are valid JSON of the wrong shape, others are cut short or not UTF-8. The last
  // holds a complete, well-formed object followed by stray characters, and even then none of its
  // answers may be used.
  for (std::string_view text :
       {"", "{", "[]", "null", R"({"origins": []})", R"({"origins": {"http://a": )", "\xFF\xFE{}",
        R"({"origins": {"http://127.0.0.1:8080": {"notifications": "allow"}}} x)"}) {
    EXPECT_TRUE(parse_site_permissions(text).origins().empty()) << text;
  }
}

// Gives each test its own new folder. GoogleTest builds a new fixture object for every test, so no
// file carries over from one to the next.
class SitePermissionsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp needs a writable buffer ending in six X characters and overwrites them in place. The
    // path is therefore built as a string and copied to m_root after the call, when it holds the
    // real name.
    std::string pattern = (fs::temp_directory_path() / "pellix-permissions-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
  }
  void TearDown() override { fs::remove_all(m_root); }
  // SetUp creates the root but not the folder below it, so the first answer remembered must also
  // create the parent folder.
  fs::path file() const { return m_root / "com.pellix.desktop" / kSitePermissionsFileName; }
  fs::path m_root;
};

TEST_F(SitePermissionsStore, RemembersAnswersBesideThoseAlreadyKept) {
  // A file that does not exist yet reads as an empty store, not as a failure.
  EXPECT_TRUE(read_site_permissions(file()).origins().empty());
  ASSERT_TRUE(remember_site_permission(file(), "http://127.0.0.1:8080", kNotify, Answer::kAllow));
  // One call with a set of two stores the same answer under each of them, which is why camera and
  // microphone are looked up separately below.
  ASSERT_TRUE(remember_site_permission(file(), "http://127.0.0.1:8080", kDevices, Answer::kDeny));
  // Another launch keeps one for another server meanwhile.
  ASSERT_TRUE(remember_site_permission(file(), "https://erp.example.com", kNotify, Answer::kDeny));
  // Reading once after three writes shows that each write kept what the file already held: had one
  // started from an empty store, the earlier answers would be gone.
  const SitePermissions kept = read_site_permissions(file());
  EXPECT_EQ(kept.find("http://127.0.0.1:8080", Permission::kNotifications), Answer::kAllow);
  EXPECT_EQ(kept.find("http://127.0.0.1:8080", Permission::kCamera), Answer::kDeny);
  EXPECT_EQ(kept.find("http://127.0.0.1:8080", Permission::kMicrophone), Answer::kDeny);
  // A permission that was not asked about has no answer, which is different from a denial: the
  // user can still be asked.
  EXPECT_EQ(kept.find("http://127.0.0.1:8080", Permission::kGeolocation), std::nullopt);
  EXPECT_EQ(kept.find("https://erp.example.com", Permission::kNotifications), Answer::kDeny);
  // A later answer replaces the earlier one.
  ASSERT_TRUE(remember_site_permission(file(), "http://127.0.0.1:8080", kNotify, Answer::kDeny));
  // The file is read again because `kept` was filled before the last write and still holds the old
  // answer.
  EXPECT_EQ(read_site_permissions(file()).find("http://127.0.0.1:8080", Permission::kNotifications),
            Answer::kDeny);
}

TEST_F(SitePermissionsStore, ADamagedFileIsReplacedByTheNewAnswer) {
  // Opening an output stream does not create missing folders, so the parent has to exist before
  // the file is written.
  fs::create_directories(file().parent_path());
  // The two outer braces are left unclosed. The stream is a temporary, so it is flushed and closed
  // at the end of this statement, before the file is read.
  std::ofstream(file()) << R"({"origins": {"http://127.0.0.1:8080": {"camera": "allow"})";
  EXPECT_TRUE(read_site_permissions(file()).origins().empty());
  ASSERT_TRUE(remember_site_permission(file(), "http://127.0.0.1:8080", kNotify, Answer::kAllow));
  const SitePermissions kept = read_site_permissions(file());
  EXPECT_EQ(kept.find("http://127.0.0.1:8080", Permission::kNotifications), Answer::kAllow);
  // The camera answer could be seen in the cut-off text, but it is not salvaged: a file that does
  // not parse counts as empty, and the write starts from there.
  EXPECT_EQ(kept.find("http://127.0.0.1:8080", Permission::kCamera), std::nullopt);
}

TEST_F(SitePermissionsStore, AFolderInThePlaceOfTheFileIsNeitherReadNorReplaced) {
  // Makes a folder at the file's own path, so that both reading and replacing it must fail.
  fs::create_directories(file());
  EXPECT_TRUE(read_site_permissions(file()).origins().empty());
  auto kept = remember_site_permission(file(), "http://127.0.0.1:8080", kNotify, Answer::kAllow);
  EXPECT_FALSE(kept);
  // The error number depends on the platform and on the step that fails, so the check is for the
  // marker that a system error is included.
  EXPECT_NE(kept.error().find("(os error "), std::string::npos) << kept.error();
}

TEST(PermissionQuestions, OneQuestionAtATimeAndAPageAskingInALoopGetsOne) {
  PermissionQuestions questions;
  EXPECT_EQ(questions.add(1, kNotify), PermissionQuestions::Placed::kAskNow);
  // The same question again joins the open one, up to a bound.
  std::size_t refused = 0;
  for (std::uint64_t id = 2; id <= 100; ++id) {
    if (questions.add(id, kNotify) == PermissionQuestions::Placed::kRefused) {
      ++refused;
    }
  }
  // Ids 2 to 100 make 99 further requests. The bound counts the first request too, so kMaxJoined -
  // 1 of them join and the rest are refused: were the bound 10, 9 would join and 90 be refused.
  EXPECT_EQ(refused, 99 - (PermissionQuestions::kMaxJoined - 1));
  EXPECT_EQ(questions.open(), kNotify);
  // Closing hands back the question with all the requests that joined it, so one answer from the
  // user can settle them together. Refused ids are not among them.
  auto answered = questions.close_open();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->permissions, kNotify);
  EXPECT_EQ(answered->requests.size(), PermissionQuestions::kMaxJoined);
  EXPECT_EQ(answered->requests.front(), 1U);
  EXPECT_EQ(questions.next(), std::nullopt);
  EXPECT_EQ(questions.close_open(), std::nullopt);
}

TEST(PermissionQuestions, OthersWaitABoundedTurnAndAreSettledByTheAnswerGiven) {
  PermissionQuestions questions;
  ASSERT_EQ(questions.add(1, kDevices), PermissionQuestions::Placed::kAskNow);
  // The camera is part of the open question, yet this request does not join it: joining takes an
  // equal set, not a subset.
  EXPECT_EQ(questions.add(2, kCamera), PermissionQuestions::Placed::kQueued);
  EXPECT_EQ(questions.add(3, kNotify), PermissionQuestions::Placed::kQueued);
  EXPECT_EQ(questions.add(4, kNotify), PermissionQuestions::Placed::kQueued);  // joins 3
  EXPECT_EQ(questions.add(5, {Permission::kGeolocation}), PermissionQuestions::Placed::kQueued);
  // By now camera, notifications and geolocation are waiting behind the open question, and a
  // fourth waiting question is turned away. Request 4 used up no place, because it joined request
  // 3.
  EXPECT_EQ(questions.add(6, {Permission::kClipboardRead}), PermissionQuestions::Placed::kRefused);
  // Still the first question open while others wait.
  EXPECT_EQ(questions.next(), kDevices);

  auto answered = questions.close_open();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->requests, std::vector<std::uint64_t>{1});
  // Denying camera and microphone settles the camera request waiting.
  auto settled = questions.settle_waiting([](PermissionSet asked) -> std::optional<Answer> {
    // The callback stands for a lookup in the answers just given. A value settles the waiting
    // question and removes it; nullopt leaves it in the queue.
    if (asked == PermissionSet{Permission::kCamera}) {
      return Answer::kDeny;
    }
    return std::nullopt;
  });
  ASSERT_EQ(settled.size(), 1U);
  EXPECT_EQ(settled[0], std::make_pair(std::uint64_t{2}, Answer::kDeny));
  // The camera question was next in line but has been settled, so the turn passes to
  // notifications.
  EXPECT_EQ(questions.next(), kNotify);
  answered = questions.close_open();
  EXPECT_EQ(answered->requests, (std::vector<std::uint64_t>{3, 4}));
  EXPECT_EQ(questions.next(), PermissionSet{Permission::kGeolocation});

  // The page goes: everything open or waiting is handed back.
  EXPECT_EQ(questions.add(7, kNotify), PermissionQuestions::Placed::kQueued);
  // Request 5 belongs to the question whose turn it is and 7 to the one behind it. Both come back
  // in one list, in order of arrival, so that none is left without a reply.
  EXPECT_EQ(questions.clear(), (std::vector<std::uint64_t>{5, 7}));
  EXPECT_EQ(questions.next(), std::nullopt);
}

}  // namespace
}  // namespace pellix::browser
