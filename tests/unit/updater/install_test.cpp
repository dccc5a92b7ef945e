// From verified bytes to an installer on disk: format by leading bytes, the
// temporary names, archive extraction that never leaves its folder, and the
// installer command lines.
#include "platform/updater/install.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/unit/updater/fixtures.h"

namespace pellix::updater {
namespace {

using testing::TempDir;

// Views the text without copying it, so the text must outlive the span. A temporary passed
// straight into a call, as in bytes(make_zip(...)), lives until that whole statement ends.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A ZIP archive with the given (name, content) entries, names kept exactly
// as given, written by Python's zipfile.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  TempDir dir;
  // Because the list is an array, each push_back below appends a two-element array of name and
  // content. Going through JSON carries backslashes and quotes unharmed, but names and contents
  // must be valid UTF-8 or dump() throws.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [name, content] : entries) {
    list.push_back({name, content});
  }
  testing::write_file(dir.path() / "entries.json", list.dump());
  const std::string script =
      "import json,sys,zipfile\n"
      "entries=json.load(open(sys.argv[1]))\n"
      "with zipfile.ZipFile(sys.argv[2],'w') as z:\n"
      "  for name,content in entries:\n"
      "    z.writestr(zipfile.ZipInfo(name),content)\n";
  testing::write_file(dir.path() / "make.py", script);
  const int status = testing::run(
      testing::quote(PELLIX_TEST_PYTHON) + " " + testing::quote(dir.path() / "make.py") + " " +
      testing::quote(dir.path() / "entries.json") + " " + testing::quote(dir.path() / "out.zip"));
  // An ASSERT cannot be used in a function that returns a value, so a failed script is recorded
  // here and the archive then reads as empty.
  EXPECT_EQ(status, 0);
  return testing::read_file(dir.path() / "out.zip");
}

// Runs each content through detection for both systems. No row has a format on both sides, so the
// table also proves that a Windows installer is refused on Linux and a Debian package on Windows.
TEST(InstallerFormat, ByLeadingBytes) {
  using enum InstallerFormat;
  // An empty optional means that detection must fail for that system with the error text checked
  // below.
  struct Case {
    std::string data;
    std::optional<InstallerFormat> windows;
    std::optional<InstallerFormat> linux_desktop;
  };
  // Near misses stand beside the accepted prefixes. The MSI signature needs all eight bytes, so
  // seven of them give nothing. A ZIP may begin with the marker PK00 when a local file header
  // follows it, but not when an end record does. "!<arch>" alone is no Debian package.
  const Case cases[] = {
      {"MZ", kInstallerProgram, std::nullopt},
      {"MZ\x90\x00", kInstallerProgram, std::nullopt},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "rest", kMsi, std::nullopt},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A", 7), std::nullopt, std::nullopt},
      {std::string("PK\x03\x04", 4), kZip, std::nullopt},
      {std::string("PK\x05\x06", 4), kZip, std::nullopt},
      {std::string("PK\x07\x08", 4), kZip, std::nullopt},
      {std::string("PK00PK\x03\x04", 8), kZip, std::nullopt},
      {std::string("PK00PK\x05\x06", 8), std::nullopt, std::nullopt},
      {std::string("PK\x01\x02", 4), std::nullopt, std::nullopt},
      {"!<arch>\ndebian-binary", std::nullopt, kDeb},
      {"!<arch>", std::nullopt, std::nullopt},
      {"M", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"#!/bin/sh\n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    for (auto [os, expected] : {std::pair{TargetOs::kWindows, c.windows},
                                std::pair{TargetOs::kGnuLinux, c.linux_desktop}}) {
      auto format = detect_format(bytes(c.data), os);
      if (expected) {
        // ASSERT stops the test here, since the next line reads a value that must exist.
        ASSERT_TRUE(format.has_value()) << c.data;
        EXPECT_EQ(*format, *expected) << c.data;
      } else {
        ASSERT_FALSE(format.has_value()) << c.data;
        EXPECT_EQ(format.error(), "invalid updater binary format");
      }
    }
  }
}

// The suffix is passed in to the naming function, so its result can be compared exactly; the
// random part is tested on its own. The file extension is given with its dot.
TEST(TemporaryNames, ProductVersionAndSixRandomCharacters) {
  EXPECT_EQ(temp_folder_name("Pellix", "1.2.0", "aB3xY9"), "Pellix-1.2.0-updater-aB3xY9");
  EXPECT_EQ(installer_file_name("Pellix", "1.2.0", ".msi"), "Pellix-1.2.0-installer.msi");
  EXPECT_EQ(installer_file_name("Pellix", "1.2.0", ".deb"), "Pellix-1.2.0-installer.deb");
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string suffix = random_suffix();
    ASSERT_EQ(suffix.size(), 6u);
    EXPECT_EQ(
        suffix.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
        std::string::npos);
    seen.insert(suffix);
  }
  // Six characters out of 62 allow about 57 billion suffixes, so 20 draws are practically all
  // different. The limit of 15 leaves ample room for chance while a constant, which gives one
  // entry, fails.
  EXPECT_GT(seen.size(), 15u);  // random, not a counter or a constant
}

// Covers formats that are written out as they are: the folder name, the file name, the bytes and
// the access rights.
TEST(PrepareInstaller, WritesThePackageIntoAPrivateFolder) {
  TempDir root;
  const std::string package = "!<arch>\npackage bytes";
  auto prepared =
      prepare_installer(bytes(package), InstallerFormat::kDeb, "Pellix", "1.2.0", root.path());
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  const std::string folder = prepared->folder.filename().string();
  EXPECT_TRUE(folder.starts_with("Pellix-1.2.0-updater-")) << folder;
  // The fixed part has 21 characters, so the whole name has 27.
  EXPECT_EQ(folder.size(), std::string("Pellix-1.2.0-updater-").size() + 6);
  EXPECT_EQ(prepared->folder.parent_path(), root.path());
  EXPECT_EQ(prepared->installer, prepared->folder / "Pellix-1.2.0-installer.deb");
  EXPECT_EQ(testing::read_file(prepared->installer), package);
  // The mask drops special bits such as set-group-ID, which a folder may inherit, and compares the
  // nine access bits only. The owner has all rights, and nobody else can read or replace the
  // installer.
  EXPECT_EQ(std::filesystem::status(prepared->folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  // A second run gets its own folder.
  auto again =
      prepare_installer(bytes(package), InstallerFormat::kMsi, "Pellix", "1.2.0", root.path());
  // Same root, product and version as before, so only the random suffix can keep the folders
  // apart. The format passed in decides the extension: the same bytes now get ".msi".
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_NE(again->folder, prepared->folder);
  EXPECT_EQ(again->installer.filename(), "Pellix-1.2.0-installer.msi");

  // A missing root is reported and not created. The expected text is the Linux one for error 2.
  auto missing_root = prepare_installer(bytes(package), InstallerFormat::kDeb, "Pellix", "1.2.0",
                                        root.path() / "gone");
  ASSERT_FALSE(missing_root.has_value());
  EXPECT_EQ(missing_root.error(), "No such file or directory (os error 2)");
}

// For a ZIP, the installer keeps its name and place inside the archive instead of getting the
// "-installer" name. Both an .EXE and an .msi are present, so the order of entries decides, and
// the upper-case extension shows that case does not matter.
TEST(ExtractArchive, TakesTheFirstInstaller) {
  TempDir root;
  const std::string archive = make_zip({{"readme.txt", "read me"},
                                        {"bin/", ""},
                                        {"bin/Pellix_1.2.0_x64-setup.EXE", "MZ setup"},
                                        {"Pellix_1.2.0_x64.msi", "msi"}});
  auto prepared =
      prepare_installer(bytes(archive), InstallerFormat::kZip, "Pellix", "1.2.0", root.path());
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_EQ(prepared->installer, prepared->folder / "bin" / "Pellix_1.2.0_x64-setup.EXE");
  EXPECT_EQ(prepared->format, InstallerFormat::kInstallerProgram);
  // The other entries are unpacked too, both before and after the chosen installer.
  EXPECT_EQ(testing::read_file(prepared->folder / "readme.txt"), "read me");
  EXPECT_EQ(testing::read_file(prepared->folder / "Pellix_1.2.0_x64.msi"), "msi");

  // A refused archive leaves no folder behind.
  TempDir refused_root;
  // The first entry alone would be a good installer, so the refusal comes from the second one.
  auto refused = prepare_installer(bytes(make_zip({{"setup.exe", "MZ"}, {"../x.exe", "MZ"}})),
                                   InstallerFormat::kZip, "Pellix", "1.2.0", refused_root.path());
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused_root.entries().empty());

  TempDir other;
  // Calls the extraction directly, with a folder that exists already. An archive can be readable
  // and harmless and still fail for lack of an installer.
  auto none = extract_archive(bytes(make_zip({{"notes.txt", "x"}})), other.path());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "the update archive holds no installer (.exe or .msi)");

  // Starts like a ZIP but has no archive structure behind the signature, so it passes for one by
  // its leading bytes and fails on reading.
  auto broken = extract_archive(bytes(std::string("PK\x03\x04 not really", 16)), other.path());
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("invalid update archive: ")) << broken.error();
}

// The names climb out with "..", start at a root or name a drive. "bin/../../evil.exe" goes one
// level down and two up, so looking only at the start of a name would miss it. The backslash and
// drive forms are ordinary file names on Linux but paths on Windows, and must be refused on
// either.
TEST(ExtractArchive, RefusesEntriesThatLeaveTheFolder) {
  const char* names[] = {"../evil.exe",  "bin/../../evil.exe",   "/tmp/evil.exe",
                         "\\evil.exe",   "C:evil.exe",           "C:\\Windows\\evil.exe",
                         "..\\evil.exe", "bin\\..\\..\\evil.exe"};
  for (const char* name : names) {
    TempDir outer;
    // The target sits inside a second temporary folder, so a file that escaped by one level would
    // show up beside "inner" in the check at the end.
    const auto folder = outer.path() / "inner";
    std::filesystem::create_directory(folder);
    // The bad entry comes last: nothing of the archive may be written, not
    // even the harmless entries before it.
    const std::string archive = make_zip({{"setup.exe", "MZ"}, {name, "MZ evil"}});
    auto result = extract_archive(bytes(archive), folder);
    ASSERT_FALSE(result.has_value()) << name;
    // The error repeats the name exactly as the archive has it, with its backslashes.
    EXPECT_EQ(result.error(),
              "the update archive has an entry outside its folder: " + std::string(name));
    EXPECT_EQ(outer.entries(), std::vector<std::string>{"inner"}) << name;
  }
}

// The order is fixed: the package, the mode switch, the restart switch, the installer's own
// arguments, then the two properties that start the application again.
TEST(InstallerArguments, MsiPackage) {
  using enum InstallMode;
  const std::string path =
      "C:\\Users\\a b\\AppData\\Local\\Temp\\Pellix-1.2.0-updater-aB3xY9\\"
      "Pellix-1.2.0-installer.msi";
  // The shipped build started without arguments.
  EXPECT_EQ(msi_arguments(path, kPassive, {}, {}),
            (std::vector<std::string>{"/i", path, "/passive", "/promptrestart",
                                      "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}));
  EXPECT_EQ(join_arguments(msi_arguments(path, kPassive, {}, {})),
            "/i " + path + " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
  // The application's arguments are quoted one by one, joined with spaces and put in one pair of
  // quotes. --flag stays plain and two words becomes ""two words"", which gives "--flag ""two
  // words""" as the property value.
  EXPECT_EQ(msi_arguments(path, kBasicUi, {"TARGETDIR=D:\\P"}, {"--flag", "two words"}),
            (std::vector<std::string>{"/i", path, "/qb+", "/promptrestart", "TARGETDIR=D:\\P",
                                      "AUTOLAUNCHAPP=True",
                                      "LAUNCHAPPARGS=\"--flag \"\"two words\"\"\""}));
  // Index 2 is the mode switch, after "/i" and the path.
  EXPECT_EQ(msi_arguments(path, kQuiet, {}, {})[2], "/quiet");
}

// The result goes inside a quoted property value, where a quote is written as two. Quotes put
// around an argument are therefore already doubled, and a quote within the argument becomes four.
TEST(InstallerArguments, MsiQuotingOfTheShellArguments) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  // An empty argument still needs its quotes or it would vanish. For an option such as --name=a=b
  // c only the part after the first "=" is quoted. Without the leading dashes, as in x=two words,
  // the whole text is. A value without spaces or quotes stays as it is.
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\"\"\""},
      {"two words", "\"\"two words\"\""},
      {"say \"hi\"", "\"\"say \"\"\"\"hi\"\"\"\"\"\""},
      {"a\"b", "\"\"a\"\"\"\"b\"\""},
      {"--path=C:\\Program Files\\x", "--path=\"\"C:\\Program Files\\x\"\""},
      {"--name=a=b c", "--name=\"\"a=b c\"\""},
      {"-x", "-x"},
      {"--path=C:\\nospace", "--path=C:\\nospace"},
      {"x=two words", "\"\"x=two words\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_msi_argument(c.argument), c.quoted) << c.argument;
  }
}

// Passive and quiet modes add their own switch and /R, while the basic mode adds neither. What
// follows /ARGS is for the application, and the installer's own arguments come last.
TEST(InstallerArguments, InstallerProgram) {
  using enum InstallMode;
  EXPECT_EQ(installer_program_arguments(kPassive, {}, {}),
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS"}));
  EXPECT_EQ(installer_program_arguments(kQuiet, {"/D=C:\\Pellix"}, {"--flag"}),
            (std::vector<std::string>{"/S", "/UPDATE", "/R", "/ARGS", "--flag", "/D=C:\\Pellix"}));
  EXPECT_EQ(installer_program_arguments(kBasicUi, {"/NCRC"}, {"", "a b", "/x", "c:\\dir\\", "q\""}),
            (std::vector<std::string>{"/UPDATE", "/ARGS", "\"\"", "\"a b\"", "\"/x\"", "c:\\dir\\",
                                      "\"q\\\"\"", "/NCRC"}));
  // The Windows rules for backslashes before quotes.
  EXPECT_EQ(quote_windows_argument("a\\b c\\"), "\"a\\b c\\\\\"");
  // A backslash before a quote is doubled and the quote gets one of its own, so one backslash and
  // a quote turn into three backslashes and a quote.
  EXPECT_EQ(quote_windows_argument("a\\\"b"), "\"a\\\\\\\"b\"");
  EXPECT_EQ(quote_windows_argument("tab\there"), "\"tab\there\"");
}

TEST(InstallerArguments, MsiexecAndShellExecuteTexts) {
  EXPECT_EQ(msiexec_path("C:\\Windows"), "C:\\Windows\\System32\\msiexec.exe");
  // Without a known Windows folder the bare program name is left for the system to find.
  EXPECT_EQ(msiexec_path(std::nullopt), "msiexec.exe");
  // Stands in for the system's message lookup, so the expected texts do not depend on a machine or
  // its language. It captures nothing, which lets the plus sign below turn it into a plain
  // function pointer.
  auto os_text = [](long code) { return "os text " + std::to_string(code); };
  struct Case {
    long code;
    std::string text;
  };
  // Codes fall into three groups: some take the system's text, some have a fixed text here, and
  // the rest, such as 1 and 12, are reported by number.
  const Case cases[] = {
      {0, "the system is out of memory or resources"},
      {2, "os text 2"},
      {3, "os text 3"},
      {5, "os text 5"},
      {8, "os text 8"},
      {11, "os text 11"},
      {26, "a sharing violation occurred"},
      {27, "no application is associated with the installer"},
      {31, "no application is associated with the installer"},
      {28, "the DDE transaction failed"},
      {29, "the DDE transaction failed"},
      {30, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {1, "ShellExecuteW failed with code 1"},
      {12, "ShellExecuteW failed with code 12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell_execute_error(c.code, +os_text), c.text) << c.code;
  }
}

}  // namespace
}  // namespace pellix::updater
