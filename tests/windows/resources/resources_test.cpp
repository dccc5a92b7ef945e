// The executable's resources, compiled into this program, read back with the
// system's calls and compared with the configuration and the icon file.
//
//   resources_test APP_JSON ICON_ICO   (host paths; Z: is the host's /)
#include <windows.h>
// windows.h must come first.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path g_app_json;
fs::path g_icon;

fs::path from_host(const char* path) {
  std::string windows = std::string("Z:") + path;
  for (char& c : windows) {
    if (c == '/') {
      c = '\\';
    }
  }
  return fs::path(windows);
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::wstring widen(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

fs::path self_path() {
  // The buffer has room for the longest path Windows allows, 32767 characters, and a null.
  // GetModuleFileNameW returns the length without the null, which is what resize needs.
  std::wstring buffer(32768, L'\0');
  buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return fs::path(buffer);
}

// Reads the version block of this very program into m_block, where the two accessors look values
// up in place. If a fatal check in SetUp fails, the body of the case is not run.
class VersionInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_config = nlohmann::json::parse(read_all(g_app_json));
    const std::wstring self = self_path().wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(self.c_str(), &ignored);
    ASSERT_GT(size, 0u) << GetLastError();
    m_block.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(self.c_str(), 0, size, m_block.data())) << GetLastError();
  }

  std::wstring string_value(const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    // Looks in a single language block. A string stored under another one comes back as
    // "(missing)", which makes the comparison fail with a readable text.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(m_block.data(), query.c_str(), &value, &length) || value == nullptr) {
      return L"(missing)";
    }
    // The length can count the closing null as well, so nulls are stripped before comparing with
    // text that has none.
    std::wstring text(static_cast<const wchar_t*>(value), length);
    while (!text.empty() && text.back() == L'\0') {
      text.pop_back();
    }
    return text;
  }

  // The result points into m_block, so it lasts as long as the fixture and must not be kept across
  // a resize. A value too short for the structure gives null.
  const VS_FIXEDFILEINFO* fixed() {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(m_block.data(), L"\\", &value, &length) ||
        length < sizeof(VS_FIXEDFILEINFO)) {
      return nullptr;
    }
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  nlohmann::json m_config;
  std::vector<std::uint8_t> m_block;
};

TEST_F(VersionInfoTest, StringsAreTheConfiguration) {
  const auto& info = m_config["bundle"]["versionInfo"];
  const std::string product = m_config["identity"]["productName"];
  const std::string version = m_config["identity"]["version"];
  EXPECT_EQ(string_value(L"CompanyName"), widen(info["companyName"]));
  EXPECT_EQ(string_value(L"FileDescription"), widen(info["fileDescription"]));
  EXPECT_EQ(string_value(L"ProductName"), widen(info["productName"]));
  EXPECT_EQ(string_value(L"FileVersion"), widen(version));
  EXPECT_EQ(string_value(L"ProductVersion"), widen(version));
  // All three name the product.
  EXPECT_EQ(string_value(L"CompanyName"), widen(product));
  EXPECT_EQ(string_value(L"FileDescription"), widen(product));
  EXPECT_EQ(string_value(L"ProductName"), widen(product));
}

TEST_F(VersionInfoTest, NumbersAreTheVersionWithAFourthZero) {
  const VS_FIXEDFILEINFO* numbers = fixed();
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(numbers->dwSignature, 0xFEEF04BDu);
  const auto quad = [](DWORD ms, DWORD ls) {
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." +
           std::to_string(HIWORD(ls)) + "." + std::to_string(LOWORD(ls));
  };
  const auto& info = m_config["bundle"]["versionInfo"];
  const std::string version = m_config["identity"]["version"];
  EXPECT_EQ(quad(numbers->dwFileVersionMS, numbers->dwFileVersionLS), info["fileVersion"]);
  EXPECT_EQ(quad(numbers->dwProductVersionMS, numbers->dwProductVersionLS), info["productVersion"]);
  EXPECT_EQ(quad(numbers->dwFileVersionMS, numbers->dwFileVersionLS), version + ".0");
  EXPECT_EQ(numbers->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST(ManifestTest, DeclaresTheCommonControlsDependency) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  // The resource bytes belong to the loaded program and need no freeing. They need not end in a
  // null, so the length comes from SizeofResource.
  const auto* data = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  const std::string manifest(data, SizeofResource(nullptr, found));
  EXPECT_NE(manifest.find("<dependency>"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("processorArchitecture=\"*\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("type=\"win32\""), std::string::npos) << manifest;
}

// The group and its images are the icon file's, image for image.
TEST(IconTest, GroupHoldsTheImagesOfIconIco) {
#pragma pack(push, 2)
  // Packing by 2 makes the structures match the stored bytes. GroupEntry comes to 14 bytes; with
  // the usual alignment it would be padded to 16, and the entries after the first would be read
  // from the wrong place. The two layouts agree up to the byte count, then the file has an offset
  // and the group a resource id.
  struct FileEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bits;
    DWORD bytes, offset;
  };
  struct GroupEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bits;
    DWORD bytes;
    WORD id;
  };
#pragma pack(pop)
  const std::string ico = read_all(g_icon);
  ASSERT_GE(ico.size(), 6u);
  WORD count = 0;
  // Both formats open with a 6-byte header whose last two bytes are the number of images. The size
  // check that follows keeps the entry reads below inside the file.
  std::memcpy(&count, ico.data() + 4, 2);
  ASSERT_EQ(ico.size() >= 6 + count * sizeof(FileEntry), true);

  HRSRC group_found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_NE(group_found, nullptr);
  const auto* group =
      static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, group_found)));
  WORD group_count = 0;
  std::memcpy(&group_count, group + 4, 2);
  // Has to stop the test on a mismatch, since count also bounds the reads from the group.
  ASSERT_EQ(group_count, count);

  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    FileEntry file{};
    // The entries differ in size, so the two positions drift apart: for i = 2 the file entry is at
    // 6 + 32 = 38 and the group entry at 6 + 28 = 34.
    std::memcpy(&file, ico.data() + 6 + i * sizeof(FileEntry), sizeof file);
    GroupEntry entry{};
    std::memcpy(&entry, group + 6 + i * sizeof(GroupEntry), sizeof entry);
    EXPECT_EQ(entry.width, file.width);
    EXPECT_EQ(entry.height, file.height);
    EXPECT_EQ(entry.bytes, file.bytes);
    // The width is a single byte, which cannot hold 256; the format writes 0 for it.
    sizes.push_back(file.width == 0 ? 256 : file.width);

    HRSRC image_found = FindResourceW(nullptr, MAKEINTRESOURCEW(entry.id), RT_ICON);
    ASSERT_NE(image_found, nullptr) << entry.id;
    ASSERT_EQ(SizeofResource(nullptr, image_found), file.bytes);
    const auto* image = static_cast<const char*>(LockResource(LoadResource(nullptr, image_found)));
    // The image bytes can contain nulls, so the string is made with an explicit length.
    EXPECT_EQ(std::string(image, file.bytes), ico.substr(file.offset, file.bytes)) << entry.id;
    // PNG images, as the executable's icon group carries them.
    EXPECT_EQ(std::string(image, 4), "\x89PNG") << entry.id;
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already taken its own flags out of argv, so 3 means the program name and
  // two paths.
  if (argc != 3) {
    std::fprintf(stderr, "usage: resources_test APP_JSON ICON_ICO\n");
    return 2;
  }
  g_app_json = from_host(argv[1]);
  g_icon = from_host(argv[2]);
  return RUN_ALL_TESTS();
}
