// The DLL's version resource, read as Windows reads it for the file's properties: the numbers of
// the project's version and, as text, the version with the commit of this build. Run on the DLL
// a test run loads (ZARNITH_PLUGIN for a packaged one), it also shows that DLL comes from the
// same commit as the tests.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build_info/commit.h"
#include "build_info/version.h"
#include "support/test_support.h"

namespace {

class VersionResource : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = std::filesystem::absolute(std::filesystem::u8path(refhost::DefaultPluginPath()));
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path_.wstring().c_str(), &ignored);
        ASSERT_NE(size, 0u) << path_.string() << " has no version resource";
        data_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path_.wstring().c_str(), 0, size, data_.data()));
    }
    // The string value NAME of the resource's US English, Unicode table.
    std::wstring Text(const wchar_t* name) {
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        void* value = nullptr;
        UINT chars = 0;
        if (!VerQueryValueW(data_.data(), key.c_str(), &value, &chars) || chars == 0) {
            return L"";
        }
        return std::wstring(static_cast<const wchar_t*>(value), chars - 1);
    }

    std::filesystem::path path_;
    std::vector<char> data_;
};

TEST_F(VersionResource, NumbersAreTheProjectVersion) {
    void* value = nullptr;
    UINT bytes = 0;
    ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\", &value, &bytes));
    ASSERT_GE(bytes, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    for (const DWORD ms : {fixed->dwFileVersionMS, fixed->dwProductVersionMS}) {
        EXPECT_EQ(HIWORD(ms), ZARNITH_VERSION_MAJOR);
        EXPECT_EQ(LOWORD(ms), ZARNITH_VERSION_MINOR);
    }
    for (const DWORD ls : {fixed->dwFileVersionLS, fixed->dwProductVersionLS}) {
        EXPECT_EQ(HIWORD(ls), ZARNITH_VERSION_PATCH);
        EXPECT_EQ(LOWORD(ls), 0);
    }
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));
}

TEST_F(VersionResource, TextNamesTheVersionAndCommitOfThisBuild) {
    const std::string expected = ZARNITH_VERSION_TEXT;
    const std::wstring wide(expected.begin(), expected.end());
    EXPECT_EQ(Text(L"ProductVersion"), wide);
    EXPECT_EQ(Text(L"FileVersion"), wide);
    EXPECT_EQ(Text(L"OriginalFilename"), L"zarnith.dll");
    EXPECT_EQ(Text(L"ProductName"), L"Zarnith");
}

} // namespace
