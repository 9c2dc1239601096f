// The resources of the built vellumar.exe, read back through the platform's own loaders: the icon,
// the version block (whose maker and product names place the ledger's folder) and the manifest.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "host/win32/resource.h"
#include "win32_test_support.h"

namespace vellumar_test {
namespace {

// Opens the built program only as a data and image-resource module, so its resources can be read
// without running its code. A failed open stops the test in SetUp, and TearDown frees the module
// only when it was loaded.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = BuildFolder() / L"vellumar.exe";
    module_ = ::LoadLibraryExW(program_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot open " << Utf8(program_.wstring()) << ": " << ::GetLastError();
  }
  void TearDown() override {
    if (module_) ::FreeLibrary(module_);
  }

  // The bytes of one resource; empty when it is missing.
  std::string Bytes(LPCWSTR type, LPCWSTR name) const {
    // FindResourceW takes the name before the type, the reverse of this method's parameters.
    HRSRC found = ::FindResourceW(module_, name, type);
    if (!found) return {};
    HGLOBAL loaded = ::LoadResource(module_, found);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    // The bytes are copied into a string because the resource memory belongs to module_, which
    // TearDown frees. Any failed step gives an empty string.
    return data ? std::string(static_cast<const char*>(data), ::SizeofResource(module_, found)) : std::string();
  }

  fs::path program_;
  HMODULE module_ = nullptr;
};

#pragma pack(push, 2)
// Packing to 2 makes these structs match the stored group-icon directory: a header of 6 bytes and
// entries of 14. Without it, the DWORD would pad each entry to 16 bytes and the size check below
// would fail.
struct IconGroupHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
struct IconGroupEntry {
  BYTE width;
  BYTE height;
  BYTE colorCount;
  BYTE reserved;
  WORD planes;
  WORD bitCount;
  DWORD bytesInResource;
  // The number of the RT_ICON resource that holds this image.
  WORD id;
};
#pragma pack(pop)

TEST_F(ResourcesTest, IconGroup101HoldsSixImages) {
  const std::string group = Bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(IDI_APP_ICON));
  ASSERT_GE(group.size(), sizeof(IconGroupHeader));
  const auto* header = reinterpret_cast<const IconGroupHeader*>(group.data());
  // Type 1 marks an icon directory in the icon format.
  EXPECT_EQ(header->type, 1);
  ASSERT_EQ(header->count, 6);
  // A header of 6 bytes plus six entries of 14 bytes each: 90 bytes in all.
  ASSERT_EQ(group.size(), sizeof(IconGroupHeader) + 6 * sizeof(IconGroupEntry));
  const auto* entries = reinterpret_cast<const IconGroupEntry*>(group.data() + sizeof(IconGroupHeader));
  std::set<int> sizes;
  for (int i = 0; i < 6; ++i) {
    // A width byte of 0 stands for 256 in the icon format.
    sizes.insert(entries[i].width == 0 ? 256 : entries[i].width);
    const std::string image = Bytes(RT_ICON, MAKEINTRESOURCEW(entries[i].id));
    // Each image's stored length must equal the size its directory entry claims.
    EXPECT_EQ(image.size(), entries[i].bytesInResource) << "image " << entries[i].id;
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 256}));
  // And the platform makes an icon of it at a common size.
  HICON icon = static_cast<HICON>(::LoadImageW(module_, MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON, 32, 32, 0));
  EXPECT_NE(icon, nullptr);
  if (icon) ::DestroyIcon(icon);
}

TEST_F(ResourcesTest, TheVersionBlockNamesMakerProductAndVersion) {
  DWORD ignored = 0;
  // Unlike the other tests, this one reads the version block through the file-version API rather
  // than module_.
  const DWORD size = ::GetFileVersionInfoSizeW(program_.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(::GetFileVersionInfoW(program_.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));  // 1.0
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(6, 5));  // .5.6
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
  ASSERT_GE(length, sizeof(Translation));
  wchar_t prefix[64];
  // The first translation pair picks the string table: language and code page, each as four hex
  // digits, form the path of every query below.
  std::swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->codePage);

  const std::map<std::wstring, std::wstring> expected = {
      {L"CompanyName", L"norrowen"},         {L"ProductName", L"Vellumar"},
      {L"FileDescription", L"Vellumar"},     {L"InternalName", L"vellumar"},
      {L"OriginalFilename", L"vellumar.exe"}, {L"FileVersion", L"1.0.5+6"},
      {L"ProductVersion", L"1.0.5+6"},
  };
  // An assertion stops at the first string the block lacks; a value that differs is reported and
  // the loop goes on.
  for (const auto& [name, value] : expected) {
    wchar_t* text = nullptr;
    const std::wstring query = prefix + name;
    ASSERT_TRUE(::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length))
        << Utf8(name);
    EXPECT_EQ(std::wstring(text), value) << Utf8(name);
  }
}

TEST_F(ResourcesTest, TheManifestAsksForTheCallersRightsPerMonitorDpiAndWindowsTen) {
  int manifests = 0;
  ::EnumResourceNamesW(
      module_, RT_MANIFEST, [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) -> BOOL {
        ++*reinterpret_cast<int*>(count);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&manifests));
  EXPECT_EQ(manifests, 1) << "one manifest, the program's own";
  // Resource 1 is the number an executable's own manifest is stored under.
  const std::string manifest = Bytes(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty());
  // A plain substring search, so each expected part must match the manifest's spacing and quoting
  // exactly.
  for (const char* part : {"<requestedExecutionLevel level=\"asInvoker\"", ">PerMonitorV2</dpiAwareness>",
                           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

TEST_F(ResourcesTest, TheProgramIsAWindowsGuiProgram) {
  // The DOS header's e_lfanew gives the offset of the NT headers. They are read with the 64-bit
  // layout, which the AMD64 machine check also requires.
  HANDLE file = ::CreateFileW(program_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::string head(4096, '\0');
  DWORD read = 0;
  ::ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &read, nullptr);
  ::CloseHandle(file);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head.data());
  ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(head.data() + dos->e_lfanew);
  ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
}  // namespace vellumar_test
