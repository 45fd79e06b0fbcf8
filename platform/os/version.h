#pragma once
/// @file
/// The executable's file version, kept in a fixed-file-info record in the ELF section
/// ".velnor_version". The build puts it there (CMake: velnor_version_block(target 1 0 3 0));
/// the program reads it back from its file on disk.

#include <cstdint>
#include <string>

namespace os {

inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
inline constexpr char kVersionSectionName[] = ".velnor_version";

/// The fixed part of a version resource: each version is four 16-bit parts, the first two in the
/// high and low halves of the MS word, the last two in the LS word.
struct FixedFileInfo {
    std::uint32_t signature = kFixedFileInfoSignature;
    std::uint32_t structVersion = 0x00010000;
    std::uint32_t fileVersionMS = 0;
    std::uint32_t fileVersionLS = 0;
    std::uint32_t productVersionMS = 0;
    std::uint32_t productVersionLS = 0;
    std::uint32_t fileFlagsMask = 0x3F;
    std::uint32_t fileFlags = 0;
    std::uint32_t fileOS = 0x00040004;  ///< 32-bit Windows on NT, as the resource compiler writes
    std::uint32_t fileType = 1;         ///< an application
    std::uint32_t fileSubtype = 0;
    std::uint32_t fileDateMS = 0;
    std::uint32_t fileDateLS = 0;
};

/// The record for version major.minor.release.build, file and product version alike.
constexpr FixedFileInfo MakeFixedFileInfo(std::uint16_t major, std::uint16_t minor,
                                          std::uint16_t release, std::uint16_t build) {
    FixedFileInfo info;
    info.fileVersionMS = (std::uint32_t{major} << 16) | minor;
    info.fileVersionLS = (std::uint32_t{release} << 16) | build;
    info.productVersionMS = info.fileVersionMS;
    info.productVersionLS = info.fileVersionLS;
    return info;
}

/// Reads the record from the ELF file at exePath. False when the file cannot be read, is no
/// 64-bit ELF file, has no ".velnor_version" section, or the record's signature is wrong.
bool ReadFileVersion(const std::string& exePath, FixedFileInfo& out);

/// The path of the running executable's file; empty when it cannot be found.
std::string ExecutablePath();

}  // namespace os

/// Places the version record in the executable. Used once per program, by the generated source
/// of velnor_version_block().
#define VELNOR_VERSION_BLOCK(major, minor, release, build)               \
    extern const os::FixedFileInfo velnorVersionBlock;                   \
    [[gnu::section(".velnor_version"),                                   \
      gnu::used]] constinit const os::FixedFileInfo velnorVersionBlock = \
        os::MakeFixedFileInfo(major, minor, release, build)
