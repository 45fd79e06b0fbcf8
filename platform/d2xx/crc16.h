#pragma once
/// @file
/// The checksum of the counter's configuration block, for the counter and the simulated bridge.

#include <cstddef>
#include <cstdint>

namespace d2xx {

/// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final XOR) of count bytes.
inline std::uint16_t Crc16Arc(const std::uint8_t* bytes, std::size_t count) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

}  // namespace d2xx
