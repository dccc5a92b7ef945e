// The Windows launch step, for real: the harness (standing for the shell)
// starts the recorder (standing for the installer, or for msiexec under a
// SYSTEMROOT of the test's own) through ShellExecuteW, and the recorder
// writes down the command line it received.
//
//   launch_test HARNESS RECORDER MSI_FIXTURE   (host paths; Z: is the host's /)
#include <windows.h>
// windows.h must come first.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/updater/install.h"
#include "platform/updater/launch_windows.h"

namespace pellix::updater {
namespace {

namespace fs = std::filesystem;

// main fills these three before RUN_ALL_TESTS. The default harness argument of launch() is
// evaluated at each call, so it picks up the path stored by then.
fs::path g_harness;
fs::path g_recorder;
fs::path g_msi_fixture;

// Turns an absolute host path into a Windows one: "/tmp/rec.exe" becomes "Z:\tmp\rec.exe". The
// path must start with a slash, since "Z:tmp" would be relative to the current folder of that
// drive.
fs::path from_host(const char* path) {
  std::string windows = std::string("Z:") + path;
  for (char& c : windows) {
    if (c == '/') {
      c = '\\';
    }
  }
  return fs::path(windows);
}

// Converts by way of char8_t text, which fs::path reads as UTF-8. A plain char string would be
// read in the narrow encoding of the system, and non-ASCII text could change.
std::wstring widen(const std::string& utf8) {
  std::u8string text(utf8.begin(), utf8.end());
  return fs::path(text).wstring();
}

std::string narrow(const std::wstring& wide) {
  const std::u8string text = fs::path(wide).u8string();
  return std::string(text.begin(), text.end());
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// CommandLineToArgvW returns the pointers and their strings as one block, so the items are copied
// out first and a single LocalFree releases everything.
std::vector<std::string> split_command_line(const std::string& line) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(widen(line).c_str(), &count);
  std::vector<std::string> items;
  for (int i = 0; i < count; ++i) {
    items.push_back(narrow(argv[i]));
  }
  LocalFree(argv);
  return items;
}

struct Record {
  bool hook_ran = false;
  fs::path program;
  std::string command_line;
  std::vector<std::string> argv;  // as CommandLineToArgvW reads the line
};

struct Launched {
  DWORD exit_code = 0;
  // Whether the process ended through its own orderly exit after the launch
  // step returned, rather than inside the launch step.
  bool orderly_exit = false;
  std::string output;
  // Empty when the harness ended with a non-zero code, or when no record file turned up within the
  // waiting time.
  std::optional<Record> record;
};

// A fresh folder for each case, so that the hook marker and the record of
// one case can never be taken for another's.
class LaunchTest : public ::testing::Test {
 protected:
  // A parameterised case has a slash in its name, such as ReachMsiexecExactly/Quiet, so the root
  // can be nested and create_directories has to make the parent too. Old files are cleared first
  // because place_installer and make_system_root copy without overwriting and would throw on them.
  void SetUp() override {
    m_root =
        fs::temp_directory_path() /
        ("launch-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(m_root);
    fs::create_directories(m_root);
    SetEnvironmentVariableW(L"PELLIX_HARNESS_SYSTEMROOT", nullptr);
  }
  // The recorder puts its record in place before it ends, so its image can still be in use here
  // and refuse deletion. The error_code overload keeps that from throwing and failing a case that
  // has passed.
  void TearDown() override {
    SetEnvironmentVariableW(L"PELLIX_HARNESS_SYSTEMROOT", nullptr);
    SetEnvironmentVariableW(L"PELLIX_HARNESS_PATH", nullptr);
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  static std::optional<std::wstring> variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
      return std::nullopt;
    }
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
  }

  const fs::path& root() const { return m_root; }

  // The SYSTEMROOT the harness gives itself before the launch.
  static void use_system_root(const std::wstring& value) {
    SetEnvironmentVariableW(L"PELLIX_HARNESS_SYSTEMROOT", value.c_str());
  }

  // The updater's own names for the folder and the file.
  fs::path place_installer(const fs::path& source, const char* extension,
                           const std::string& folder = temp_folder_name("Pellix", "1.2.0",
                                                                        "aB3dE9")) {
    const fs::path dir = m_root / fs::path(widen(folder));
    fs::create_directories(dir);
    const fs::path target = dir / installer_file_name("Pellix", "1.2.0", extension);
    fs::copy_file(source, target);
    return target;
  }

  // A SYSTEMROOT whose System32\msiexec.exe is the recorder.
  fs::path make_system_root() {
    // The copy is a file of its own, so same_file can tell it from the recorder and from other
    // copies with the same bytes. A second call in one case would throw, as msiexec.exe is already
    // there.
    const fs::path system_root = m_root / "sysroot";
    fs::create_directories(system_root / "System32");
    fs::copy_file(g_recorder, system_root / "System32" / "msiexec.exe");
    return system_root;
  }

  // Starts the harness with `shell_args` as its own arguments and waits for
  // it; then waits for the recorder, which the harness does not wait for.
  Launched launch(const char* format, const fs::path& installer, const char* mode,
                  const std::vector<std::string>& shell_args,
                  const std::vector<std::string>& installer_args = {},
                  const fs::path& harness = g_harness) {
    // The three files named here and below sit in the case's own folder, and their mere presence
    // is read as a result. A second launch in one case would find those of the first, so call this
    // once per case.
    const fs::path record = m_root / "record.txt";
    const fs::path marker = m_root / "hook-ran";
    // The list travels in one variable, each item closed by a line feed: {"/norestart",
    // "INSTALLDIR=C:\Pellix"} becomes "/norestart\nINSTALLDIR=C:\Pellix\n". An item must therefore
    // hold no line feed itself.
    std::string configured;
    for (const std::string& argument : installer_args) {
      configured += argument + "\n";
    }
    SetEnvironmentVariableW(L"PELLIX_HARNESS_FORMAT", widen(format).c_str());
    SetEnvironmentVariableW(L"PELLIX_HARNESS_INSTALLER", installer.wstring().c_str());
    SetEnvironmentVariableW(L"PELLIX_HARNESS_MODE", widen(mode).c_str());
    SetEnvironmentVariableW(L"PELLIX_HARNESS_ARGS", widen(configured).c_str());
    SetEnvironmentVariableW(L"PELLIX_HOOK_MARKER", marker.wstring().c_str());
    const fs::path exit_marker = m_root / "exited";
    SetEnvironmentVariableW(L"PELLIX_EXIT_MARKER", exit_marker.wstring().c_str());
    SetEnvironmentVariableW(L"PELLIX_RECORD_FILE", record.wstring().c_str());

    std::string command_line = quote_windows_argument(narrow(harness.wstring()));
    for (const std::string& argument : shell_args) {
      command_line += " " + quote_windows_argument(argument);
    }
    // CreateProcessW may write into the command line buffer, so it gets a writable string of its
    // own.
    std::wstring wide_line = widen(command_line);

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    // Both ends were created inheritable. The harness needs the write end alone, so the read end
    // is taken out of what it inherits.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    Launched run;
    if (!CreateProcessW(nullptr, wide_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
      ADD_FAILURE() << "cannot start the harness: " << GetLastError();
      return run;
    }
    // This process's copy of the write end has to go before reading starts. While it is open the
    // pipe still has a writer, and the loop below would go on waiting after the harness has ended.
    CloseHandle(write_end);
    char buffer[4096];
    DWORD got = 0;
    // The pipe is drained before the wait for the process. A harness that filled the pipe would
    // block in its write, and a wait placed first would then not return.
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      run.output.append(buffer, got);
    }
    CloseHandle(read_end);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.exit_code);
    run.orderly_exit = fs::exists(exit_marker);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);

    if (run.exit_code == 0) {
      // The recorder runs on after the harness has gone. This bound only
      // keeps a recorder that never starts from hanging the suite.
      for (int i = 0; i < 1200 && !fs::exists(record); ++i) {
        // 1200 rounds of 50 ms make about 60 seconds at most.
        Sleep(50);
      }
      if (fs::exists(record)) {
        std::istringstream lines(read_all(record));
        Record seen;
        std::string hook;
        std::string program;
        // These reads follow the line order of the recorder's file. The command line is read up to
        // a line feed, so an argument with a line feed in it would be cut short here.
        std::getline(lines, hook);
        std::getline(lines, program);
        std::getline(lines, seen.command_line);
        seen.hook_ran = hook == "hook ran";
        seen.program = fs::path(widen(program));
        seen.argv = split_command_line(seen.command_line);
        run.record = std::move(seen);
      }
    }
    return run;
  }

 private:
  fs::path m_root;
};

// The command line without the program, as the recorder received it.
std::string parameters_of(const Record& record) {
  // A quoted program ends at its second quote, an unquoted one at the first space; one separating
  // space is then skipped. In the line "a.exe" /P, quotes included, end is 7 and the result starts
  // at 8, giving /P. A further space would stay in the result and show up as a difference.
  const std::string& line = record.command_line;
  std::size_t end = 0;
  if (!line.empty() && line.front() == '"') {
    end = line.find('"', 1) + 1;
  } else {
    end = line.find(' ');
  }
  return end == std::string::npos || end >= line.size() ? std::string() : line.substr(end + 1);
}

// Compares the files themselves, not the spelling of their paths, so letter case makes no
// difference. A missing file sets the error and gives false, where the other overload would throw.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

TEST_F(LaunchTest, MsiGoesToMsiexecUnderSystemRootWithTheFixedItems) {
  const std::string bytes = read_all(g_msi_fixture);
  const auto format =
      detect_format(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                    TargetOs::kWindows);
  ASSERT_EQ(format, InstallerFormat::kMsi);
  const fs::path msi = place_installer(g_msi_fixture, ".msi");
  const fs::path system_root = make_system_root();
  use_system_root(system_root.wstring());

  const Launched run = launch("msi", msi, "passive", {});
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_TRUE(run.orderly_exit);
  ASSERT_TRUE(run.record);
  EXPECT_TRUE(same_file(run.record->program, system_root / "System32" / "msiexec.exe"))
      << run.record->program;
  EXPECT_TRUE(run.record->hook_ran);
  const std::string path = narrow(msi.wstring());
  // The path is expected without quotes, which holds while the temporary folder has nothing in its
  // path that calls for quoting. MsiPathWithASpaceStaysOneArgument covers the other case.
  EXPECT_EQ(parameters_of(*run.record),
            "/i " + path + " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
  // The first item is taken from the record itself, since same_file has already checked the
  // program. Splitting removes the empty quotes, so LAUNCHAPPARGS="" arrives as LAUNCHAPPARGS=
  // with nothing behind it.
  EXPECT_EQ(run.record->argv,
            (std::vector<std::string>{run.record->argv.at(0), "/i", path, "/passive",
                                      "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS="}));
}

struct MsiCase {
  const char* name;
  const char* mode;
  std::vector<std::string> installer_args;
  std::vector<std::string> shell_args;
  std::string expected_tail;  // after "/i <path> "
};

class MsiArgumentsTest : public LaunchTest, public ::testing::WithParamInterface<MsiCase> {};

// Compares the raw text and not the split items: two lines with different quoting can split alike,
// and msiexec reads the line by its own rules.
TEST_P(MsiArgumentsTest, ReachMsiexecExactly) {
  const fs::path msi = place_installer(g_msi_fixture, ".msi");
  use_system_root(make_system_root().wstring());
  const Launched run =
      launch("msi", msi, GetParam().mode, GetParam().shell_args, GetParam().installer_args);
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_TRUE(run.orderly_exit);
  ASSERT_TRUE(run.record);
  EXPECT_EQ(parameters_of(*run.record),
            "/i " + narrow(msi.wstring()) + " " + GetParam().expected_tail);
}

// Shell arguments are quoted one by one, then joined inside the quotes of LAUNCHAPPARGS, where
// each inner quote is doubled. So two words becomes "two words" and then ""two words"", while say
// "hi" becomes "say ""hi""" and then ""say """"hi"""""". An empty argument is "" and ends as """".
// Configured arguments stand between /promptrestart and AUTOLAUNCHAPP.
INSTANTIATE_TEST_SUITE_P(
    Cases, MsiArgumentsTest,
    ::testing::Values(
        MsiCase{"Quiet",
                "quiet",
                {},
                {},
                "/quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
        MsiCase{"BasicUi",
                "basicUi",
                {},
                {},
                "/qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
        MsiCase{"ConfiguredArgumentsAfterPromptRestart",
                "passive",
                {"/norestart", "INSTALLDIR=C:\\Pellix"},
                {"--minimised"},
                "/passive /promptrestart /norestart INSTALLDIR=C:\\Pellix AUTOLAUNCHAPP=True "
                "LAUNCHAPPARGS=\"--minimised\""},
        MsiCase{
            "ShellArgumentsQuoted",
            "passive",
            {},
            {"plain", "two words", "say \"hi\"", "-k=a b", "--url=https://x", "", "-x"},
            "/passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"plain \"\"two words\"\" "
            "\"\"say \"\"\"\"hi\"\"\"\"\"\" -k=\"\"a b\"\" --url=https://x \"\"\"\" -x\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LaunchTest, MsiPathWithASpaceStaysOneArgument) {
  const fs::path msi = place_installer(g_msi_fixture, ".msi", "Temp Folder");
  use_system_root(make_system_root().wstring());
  const Launched run = launch("msi", msi, "passive", {});
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_TRUE(run.orderly_exit);
  ASSERT_TRUE(run.record);
  ASSERT_GE(run.record->argv.size(), 3u);
  EXPECT_EQ(run.record->argv[1], "/i");
  EXPECT_EQ(run.record->argv[2], narrow(msi.wstring()));
}

class MsiexecNameTest : public LaunchTest, public ::testing::WithParamInterface<const char*> {};

// Without a usable SYSTEMROOT the bare name is started, which the system
// finds in its own folder: in this test's private Wine prefix the recorder
// takes the place of msiexec.exe there, and run_under_wine has Wine load it
// instead of its own.
TEST_P(MsiexecNameTest, BareNameWhenSystemRootIsUnusable) {
  const fs::path msi = place_installer(g_msi_fixture, ".msi");
  wchar_t system_dir[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system_dir, MAX_PATH), 0u);
  const fs::path system_msiexec = fs::path(system_dir) / "msiexec.exe";
  // This file lies outside the case's own folder, so TearDown leaves it there. Overwriting is
  // needed because the second parameter finds the copy from the first.
  fs::copy_file(g_recorder, system_msiexec, fs::copy_options::overwrite_existing);
  // Were the variable used, the recorder in this folder would be started.
  const fs::path decoy = make_system_root();
  const std::string setting = GetParam();
  // In the invalid case the text carries the path of the decoy folder, which does hold a
  // msiexec.exe. The decoy has the same bytes as the copy in the system folder, so it takes
  // same_file below to tell which one was started.
  use_system_root(setting == "unset" ? L"unset" : L"invalid:" + decoy.wstring());
  const Launched run = launch("msi", msi, "passive", {});
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_TRUE(run.orderly_exit);
  ASSERT_TRUE(run.record);
  EXPECT_TRUE(same_file(run.record->program, system_msiexec)) << run.record->program;
  EXPECT_EQ(parameters_of(*run.record),
            "/i " + narrow(msi.wstring()) +
                " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
}

INSTANTIATE_TEST_SUITE_P(SystemRoot, MsiexecNameTest, ::testing::Values("unset", "invalid"));

struct ProgramCase {
  const char* name;
  const char* mode;
  std::vector<std::string> installer_args;
  std::vector<std::string> shell_args;
  std::string expected;
};

class InstallerProgramTest : public LaunchTest,
                             public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(InstallerProgramTest, IsStartedItselfWithItsArguments) {
  const fs::path program = place_installer(g_recorder, ".exe");
  const Launched run =
      launch("exe", program, GetParam().mode, GetParam().shell_args, GetParam().installer_args);
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_TRUE(run.orderly_exit);
  ASSERT_TRUE(run.record);
  EXPECT_TRUE(same_file(run.record->program, program)) << run.record->program;
  EXPECT_TRUE(run.record->hook_ran);
  EXPECT_EQ(parameters_of(*run.record), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerProgramTest,
    ::testing::Values(ProgramCase{"Passive", "passive", {}, {}, "/P /UPDATE /R /ARGS"},
                      ProgramCase{"Quiet", "quiet", {}, {}, "/S /UPDATE /R /ARGS"},
                      ProgramCase{"BasicUiHasNoRelaunchFlag",
                                  "basicUi",
                                  {"/D=C:\\Pellix"},
                                  {"--x"},
                                  "/UPDATE /ARGS --x /D=C:\\Pellix"},
                      ProgramCase{
                          "ShellArgumentsByTheWindowsRules",
                          "passive",
                          {"/NCRC"},
                          {"plain", "two words", "a/b", "", "tab\there", "back\\slash\\"},
                          "/P /UPDATE /R /ARGS plain \"two words\" \"a/b\" \"\" \"tab\there\" "
                          "back\\slash\\ /NCRC"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LaunchTest, FailedStartGivesTheTextAfterTheHookRan) {
  const fs::path missing = root() / "gone" / "Pellix-1.2.0-installer.exe";
  const Launched run = launch("exe", missing, "passive", {});
  EXPECT_EQ(run.exit_code, 3u) << run.output;
  EXPECT_FALSE(run.orderly_exit);
  // The whole output has to equal the text for code 2, so the harness may print nothing else, not
  // even a line feed after it.
  EXPECT_EQ(run.output, windows_launch_error(2));
  EXPECT_TRUE(fs::exists(root() / "hook-ran"));
  EXPECT_FALSE(run.record);
}

// ShellExecuteW reports success with a value above 32, so the codes here are all from the failing
// range. Those in the table have fixed wording, and 1 and 4 get the general text that names the
// code.
TEST(ShellExecuteResultText, ByCode) {
  struct Case {
    long code;
    std::string text;
  };
  const Case cases[] = {
      {0, "the system is out of memory or resources"},
      {26, "a sharing violation occurred"},
      {27, "no application is associated with the installer"},
      {31, "no application is associated with the installer"},
      {28, "the DDE transaction failed"},
      {29, "the DDE transaction failed"},
      {30, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {1, "ShellExecuteW failed with code 1"},
      {4, "ShellExecuteW failed with code 4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windows_launch_error(c.code), c.text) << c.code;
  }
  // The system's own words for the codes that are Win32 errors.
  for (long code : {2L, 3L, 5L, 8L, 11L}) {
    // The message in front depends on the system, so the checks cover the ending, such as " (os
    // error 5)", and that the general text was not used. Requiring more than the suffix's length
    // proves there is a message and keeps the start of substr in range.
    const std::string text = windows_launch_error(code);
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_GT(text.size(), suffix.size()) << text;
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
    EXPECT_EQ(text.find("ShellExecuteW failed"), std::string::npos) << text;
  }
  EXPECT_NE(windows_launch_error(2), windows_launch_error(5));
}

}  // namespace
}  // namespace pellix::updater

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: launch_test HARNESS RECORDER MSI_FIXTURE\n");
    return 2;
  }
  pellix::updater::g_harness = pellix::updater::from_host(argv[1]);
  pellix::updater::g_recorder = pellix::updater::from_host(argv[2]);
  pellix::updater::g_msi_fixture = pellix::updater::from_host(argv[3]);
  return RUN_ALL_TESTS();
}
