/*
 * Checks os::ReadFileVersion against a probe executable whose build put a version block into it.
 * The block's signature and its four version words come back. The test binary itself, a text file,
 * the probe's first 100 bytes, a missing path and a probe copy with its signature damaged all give
 * false.
 */
#include "version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(ReadFileVersion, ReadsTheBlockTheBuildPutIntoAnExecutable) {
    os::FixedFileInfo info;
    // Cleared first, so the later check proves that the read filled it in.
    info.signature = 0;
    ASSERT_TRUE(os::ReadFileVersion(VELNOR_VERSION_PROBE, info));
    EXPECT_EQ(info.signature, 0xFEEF04BDu);
    EXPECT_EQ(info.fileVersionMS, 0x00010000u);  // 1.0
    EXPECT_EQ(info.fileVersionLS, 0x00030000u);  // .3.0
    EXPECT_EQ(info.productVersionMS, 0x00010000u);
    EXPECT_EQ(info.productVersionLS, 0x00030000u);
}

TEST(ReadFileVersion, FilesWithoutTheBlockHaveNoVersion) {
    const std::string text = std::filesystem::temp_directory_path() / "velnor-not-elf.txt";
    std::ofstream(text) << "no executable here\n";
    const std::string truncated = std::filesystem::temp_directory_path() / "velnor-truncated";
    {
        // The probe's first 100 bytes stand for an executable that was cut short.
        std::ifstream probe(VELNOR_VERSION_PROBE, std::ios::binary);
        std::string head(100, '\0');
        probe.read(head.data(), 100);
        std::ofstream(truncated, std::ios::binary) << head;
    }
    for (const std::string& path :
         {os::ExecutablePath(), text, truncated, std::string("/nonexistent/velnor")}) {
        os::FixedFileInfo info;
        EXPECT_FALSE(os::ReadFileVersion(path, info)) << path;
    }
    std::filesystem::remove(text);
    std::filesystem::remove(truncated);
}

TEST(ReadFileVersion, WrongSignatureIsRefused) {
    const std::string copy = std::filesystem::temp_directory_path() / "velnor-bad-signature";
    std::ifstream in(VELNOR_VERSION_PROBE, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string signature("\xBD\x04\xEF\xFE", 4);
    const auto at = bytes.find(signature);
    ASSERT_NE(at, std::string::npos);
    // Only the first byte of the signature is zeroed and the rest of the copy is unchanged, so the
    // signature check alone must refuse it.
    bytes[at] = 0;
    std::ofstream(copy, std::ios::binary) << bytes;
    os::FixedFileInfo info;
    EXPECT_FALSE(os::ReadFileVersion(copy, info));
    std::filesystem::remove(copy);
}

}  // namespace
