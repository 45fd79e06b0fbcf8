/*
 * Reads the version record back from an ELF file. The ELF header locates the section headers, the
 * section-name table identifies the section named kVersionSectionName, and its first bytes become
 * a FixedFileInfo once the signature matches. Every read goes through readAt, which refuses ranges
 * outside the file. ExecutablePath gives the running program's own path through /proc/self/exe.
 */
#include "version.h"

#include <elf.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

namespace os {
namespace {

bool readAt(std::ifstream& file, std::uint64_t offset, void* buffer, std::uint64_t size,
            std::uint64_t fileSize) {
    // Ordered so no sum can overflow: offset is checked first, then size against the room left
    // after it.
    if (offset > fileSize || size > fileSize - offset) return false;
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
    return static_cast<bool>(file);
}

}  // namespace

bool ReadFileVersion(const std::string& exePath, FixedFileInfo& out) {
    std::ifstream file(exePath, std::ios::binary | std::ios::ate);
    if (!file) return false;
    const auto end = file.tellg();
    if (end < 0) return false;
    const auto fileSize = static_cast<std::uint64_t>(end);

    Elf64_Ehdr header{};
    if (!readAt(file, 0, &header, sizeof header, fileSize)) return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shoff == 0) {
        return false;
    }

    Elf64_Shdr first{};
    if (!readAt(file, header.e_shoff, &first, sizeof first, fileSize)) return false;
    // With very many sections e_shnum is 0 and the count sits in the first header's sh_size;
    // SHN_XINDEX likewise defers the name-table index to its sh_link.
    const std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    const std::uint64_t namesIndex =
        header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
    // Bounding count by the file size keeps the vector allocation proportional to the file.
    if (count == 0 || namesIndex >= count || count > fileSize / sizeof(Elf64_Shdr)) return false;

    std::vector<Elf64_Shdr> sections(count);
    if (!readAt(file, header.e_shoff, sections.data(), count * sizeof(Elf64_Shdr), fileSize)) {
        return false;
    }
    const Elf64_Shdr& namesSection = sections[namesIndex];
    // The extra zero byte ends the last name for strcmp even when the table's own terminator is
    // missing.
    std::vector<char> names(namesSection.sh_size + 1, '\0');
    if (!readAt(file, namesSection.sh_offset, names.data(), namesSection.sh_size, fileSize)) {
        return false;
    }

    for (const Elf64_Shdr& section : sections) {
        if (section.sh_name >= namesSection.sh_size ||
            std::strcmp(names.data() + section.sh_name, kVersionSectionName) != 0) {
            continue;
        }
        if (section.sh_type == SHT_NOBITS || section.sh_size < sizeof(FixedFileInfo)) return false;
        FixedFileInfo info;
        if (!readAt(file, section.sh_offset, &info, sizeof info, fileSize)) return false;
        if (info.signature != kFixedFileInfoSignature) return false;
        out = info;
        return true;
    }
    return false;
}

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // A result that fills the whole buffer may be cut off, so it is refused.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace os
