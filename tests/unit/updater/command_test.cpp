// install_available_update as the page calls it, through the command table
// with the fake framework, against the real HTTPS fixture, real signatures
// and GIO's real default-application lookup in private XDG folders.
//
// GIO reads the XDG folders once per process, so every case sets up its own
// folders and must run in a process of its own (ctest runs each case alone).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/framework/testing/fake_app.h"
#include "platform/updater/build_platform.h"
#include "src/commands/dispatch.h"
#include "tests/unit/updater/fixtures.h"

namespace pellix {
namespace {

using framework::CommandResult;
using framework::Json;
using framework::testing::FakeApp;
using updater::testing::HttpsServer;
using updater::testing::MinisignKey;
using updater::testing::TempDir;

// Runs install_available_update from dispatch to its outcome. The fixture first points GIO and the
// temporary folder at a private tree and makes a signing key; a case then starts an HTTPS server,
// builds a FakeApp whose settings name it, dispatches a Call and pumps the UI queue until a reply
// or an exit status shows up. The test's thread plays the UI thread, while the update itself runs
// in a task. This flag, set in SetUp, makes a second case in the same process skip itself instead
// of running against folders GIO has already read.
bool g_process_used = false;

// One invocation together with the answers it gets. The reply callback holds `this`, so a Call has
// to stay where it was built and outlive any task that may still answer it.
struct Call {
  explicit Call(std::string command) {
    invocation.command = std::move(command);
    invocation.payload = Json::object();
    invocation.window_label = "settings";
    invocation.reply = framework::Reply([this](CommandResult result) {
      replies.push_back(std::move(result));
      reply_thread = std::this_thread::get_id();
    });
  }
  framework::Invocation invocation;
  // A list, not a single slot, so that a second answer to the same call would show up in the
  // comparison with a one-element vector.
  std::vector<CommandResult> replies;
  // Names no thread until a reply arrives, so comparing it with the test's thread also fails when
  // there was no answer.
  std::thread::id reply_thread;
};

class InstallCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_process_used) {
      GTEST_SKIP() << "GIO keeps its XDG folders per process: run each case on its own";
    }
    // Set before the minisign check, so a case skipped there has used up the process as well.
    g_process_used = true;
    if (!updater::testing::have_minisign()) {
      GTEST_SKIP() << "minisign is not installed";
    }
    // The system's MIME database, but no applications of the system's.
    for (const char* folder : {"data", "config", "sysdata", "sysconfig", "tmp", "home"}) {
      std::filesystem::create_directory(root.path() / folder);
    }
    // GIO finds its types through XDG_DATA_DIRS, which points at sysdata below. The link brings in
    // the types alone, so a default application exists just when install_recording_handler has
    // registered one.
    std::filesystem::create_directory_symlink("/usr/share/mime", root.path() / "sysdata" / "mime");
    setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root.path() / "sysdata").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root.path() / "sysconfig").c_str(), 1);
    setenv("HOME", (root.path() / "home").c_str(), 1);
    // The value is copied into a string because the setenv below may invalidate the pointer getenv
    // returned.
    if (const char* previous = std::getenv("TMPDIR")) {
      previous_tmpdir = previous;
    }
    // Set after root was constructed, so root itself lies in the previous temporary folder and the
    // updater's downloads land in root's tmp, where the cases look for them.
    setenv("TMPDIR", (root.path() / "tmp").c_str(), 1);
    // Comes last because TearDown takes a key that is set as the sign that the environment was
    // changed.
    key.emplace();
  }

  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp skipped, so this can run without a key.
    if (!key) {
      return;  // skipped before anything was changed
    }
    if (previous_tmpdir) {
      setenv("TMPDIR", previous_tmpdir->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  // The default application for Debian packages: a script that records its
  // arguments.
  std::filesystem::path install_recording_handler() {
    const auto record = root.path() / "record";
    const auto script = root.path() / "handler.sh";
    // The script writes one line per argument to record.part and then renames it. The record
    // therefore appears complete under its final name, and a case that waits for the file to exist
    // can read it at once.
    updater::testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " +
                                             updater::testing::quote(record) + ".part && mv " +
                                             updater::testing::quote(record.string() + ".part") +
                                             " " + updater::testing::quote(record) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root.path() / "data" / "applications");
    // %f stands for a single local path, so the script gets one argument and the record has one
    // line.
    updater::testing::write_file(root.path() / "data" / "applications" / "record-installer.desktop",
                                 "[Desktop Entry]\nType=Application\nName=Record installer\n"
                                 "Exec=" +
                                     script.string() +
                                     " %f\nMimeType=application/vnd.debian.binary-package;\n");
    // The file name here must match the desktop entry written above; this is what makes it the
    // default for the type.
    updater::testing::write_file(
        root.path() / "config" / "mimeapps.list",
        "[Default Applications]\napplication/vnd.debian.binary-package=record-installer.desktop\n");
    return record;
  }

  // A channel offering 0.2.0 as a signed Debian package for this machine.
  std::unique_ptr<HttpsServer> serve_release(
      HttpsServer::Serve download = HttpsServer::Serve::whole) {
    // The manifest contains the package's address, which is known once the server exists. So
    // /latest.json starts as an empty object and gets its real body below.
    auto server = std::make_unique<HttpsServer>(std::vector<HttpsServer::Route>{
        {"/latest.json", 200, "{}"}, {"/p.deb", 200, package, "", download}});
    const std::string platform = "linux-" + updater::running_platform().arch;
    // The signature is made over the same bytes that /p.deb serves; changing one without the other
    // makes verification fail.
    server->set_body("/latest.json",
                     Json{{"version", "0.2.0"},
                          {"platforms",
                           {{platform,
                             {{"url", server->url("/p.deb")},
                              {"signature", key->sign(package, "version:0.2.0")}}}}}}
                         .dump());
    return server;
  }

  // The running version is 0.1.0, so the 0.2.0 of serve_release counts as an update. The product
  // name matters too: it turns up in the names of the installer and its folder.
  FakeApp app_for(const std::vector<std::string>& endpoints) {
    framework::AppContext context;
    context.config.identity.product_name = "Pellix";
    context.config.identity.version = "0.1.0";
    context.config.updater.json = Json{
        {"endpoints", endpoints},
        {"pubkey", key->pubkey()},
        {"dangerousAcceptInvalidCerts",
         true}}.dump();
    return FakeApp(std::move(context));
  }

  // Runs what the task hands to the UI thread until `done` holds.
  template <typename Done>
  void pump(FakeApp& app, Done done) {
    // There is no time limit here, so `done` should cover each way a case can end, failure
    // included; otherwise a failing update leaves the test waiting.
    while (!done()) {
      app.drain_ui_queue();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Empty when TMPDIR was not set, so that TearDown removes the variable instead of leaving it
  // blank.
  std::optional<std::string> previous_tmpdir;
  // Declared before key, so it is destroyed after it.
  TempDir root;
  std::optional<MinisignKey> key;
  // Begins with the ar signature and the debian-binary member name, as a Debian package does,
  // followed by 4096 filler bytes.
  const std::string package = "!<arch>\ndebian-binary   2.0\n" + std::string(4096, 'd');
};

TEST_F(InstallCommandTest, AnswersOnTheUiThreadAndTwoCallsRunIndependently) {
  // Status 204 means there is no update, which the command answers with a null value, not an
  // error.
  HttpsServer server({{"/latest.json", 204, ""}});
  ASSERT_TRUE(server.started());
  FakeApp app = app_for({server.url("/latest.json")});
  Call first("install_available_update");
  Call second("install_available_update");
  ASSERT_TRUE(dispatch_command(app, first.invocation));
  ASSERT_TRUE(dispatch_command(app, second.invocation));
  // The dispatch returned without an answer: the task owns the reply.
  EXPECT_FALSE(first.invocation.reply.pending());
  pump(app, [&] { return !first.replies.empty() && !second.replies.empty(); });
  EXPECT_EQ(first.replies, std::vector<CommandResult>{Json(nullptr)});
  EXPECT_EQ(second.replies, std::vector<CommandResult>{Json(nullptr)});
  EXPECT_EQ(first.reply_thread, std::this_thread::get_id());
  EXPECT_EQ(second.reply_thread, std::this_thread::get_id());
  // Two requests show that neither call was merged into the other's check.
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_FALSE(app.exit_status.has_value());

  // Without endpoints the dispatch still succeeds; the error comes later, as the reply.
  FakeApp without = app_for({});
  Call call("install_available_update");
  ASSERT_TRUE(dispatch_command(without, call.invocation));
  pump(without, [&] { return !call.replies.empty(); });
  EXPECT_EQ(
      call.replies[0],
      CommandResult(std::unexpected(std::string("Updater does not have any endpoints set."))));
}

TEST_F(InstallCommandTest, HandsAVerifiedPackageToTheDefaultApplicationAndEnds) {
  const auto record = install_recording_handler();
  auto server = serve_release();
  ASSERT_TRUE(server->started());
  FakeApp app = app_for({server->url("/latest.json")});
  Call call("install_available_update");
  ASSERT_TRUE(dispatch_command(app, call.invocation));
  // A failure shows as a reply and a success as an exit status, so waiting for both lets a failed
  // update end the loop and print its error below.
  pump(app, [&] { return app.exit_status.has_value() || !call.replies.empty(); });
  ASSERT_TRUE(call.replies.empty()) << call.replies[0].error();
  EXPECT_EQ(app.exit_status, 0);

  // The handler received the installer, which stays for it.
  pump(app, [&] { return std::filesystem::exists(record); });
  std::string argument = updater::testing::read_file(record);
  ASSERT_TRUE(argument.ends_with("\n"));
  argument.pop_back();
  const std::filesystem::path installer(argument);
  EXPECT_EQ(installer.filename(), "Pellix-0.2.0-installer.deb");
  // The folder's name goes on after this prefix, so just its start is compared.
  EXPECT_TRUE(installer.parent_path().filename().string().starts_with("Pellix-0.2.0-updater-"));
  EXPECT_EQ(installer.parent_path().parent_path(), root.path() / "tmp");
  EXPECT_EQ(updater::testing::read_file(installer), package);
}

// No handler is registered here, so download and verification succeed and the update fails at the
// last step, starting the installer.
TEST_F(InstallCommandTest, WithoutAHandlerTheShellKeepsRunning) {
  auto server = serve_release();
  ASSERT_TRUE(server->started());
  FakeApp app = app_for({server->url("/latest.json")});
  Call call("install_available_update");
  ASSERT_TRUE(dispatch_command(app, call.invocation));
  pump(app, [&] { return !call.replies.empty(); });
  EXPECT_EQ(call.replies[0], CommandResult(std::unexpected(
                                 std::string("no application is associated with the installer"))));
  EXPECT_FALSE(app.exit_status.has_value());
  // The downloaded package went with the failed start. (The test's own
  // fixtures keep their folders there too.)
  for (const auto& entry : std::filesystem::directory_iterator(root.path() / "tmp")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("Pellix-")) << entry.path();
  }
}

TEST_F(InstallCommandTest, TheApplicationsEndStopsADownloadUnderWay) {
  auto server = serve_release(HttpsServer::Serve::trickle);
  ASSERT_TRUE(server->started());
  FakeApp app = app_for({server->url("/latest.json")});
  Call call("install_available_update");
  ASSERT_TRUE(dispatch_command(app, call.invocation));
  EXPECT_EQ(app.tasks_started, 1);
  // Looks at the server's request log, so the case goes on once the package has been asked for and
  // the trickling transfer is under way.
  const auto has_download = [&] {
    for (const auto& request : server->requests()) {
      if (request.starts_with("GET /p.deb")) {
        return true;
      }
    }
    return false;
  };
  pump(app, has_download);

  // The download would take minutes; the end of the application stops it
  // through its transfer and waits for the task.
  const auto start = std::chrono::steady_clock::now();
  app.end_tasks();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Nothing was left in the queue, so the stopped task posted neither a reply nor an exit.
  EXPECT_EQ(app.drain_ui_queue(), 0);
  EXPECT_TRUE(call.replies.empty());
  EXPECT_FALSE(app.exit_status.has_value());
  for (const auto& entry : std::filesystem::directory_iterator(root.path() / "tmp")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("Pellix-")) << entry.path();
  }

  // An ended application takes no more tasks.
  Call late("install_available_update");
  ASSERT_TRUE(dispatch_command(app, late.invocation));
  // Checked without pumping: the refusal arrives during the dispatch itself.
  ASSERT_EQ(late.replies.size(), 1u);
  EXPECT_FALSE(late.replies[0].has_value());
}

}  // namespace
}  // namespace pellix
