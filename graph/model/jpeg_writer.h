#pragma once
/// @file
/// Writing a picture as a JPEG file through libjpeg.

#include <cstddef>
#include <string>

namespace plotwick {

/// How a picture is encoded; everything else is libjpeg's default for colour input.
struct JpegSettings {
    /// libjpeg's quality scale, 1 to 100, limited to baseline quantisation tables.
    int quality = 90;
    /// Progressive encoding with libjpeg's standard progression script.
    bool progressive = true;
};

/// A picture of 24-bit RGB pixels, `stride` bytes from one row to the next, top row first.
struct RgbPicture {
    const unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
};

/// Encodes `picture` in colour and writes it to `path`, replacing the file. False when the
/// picture is empty, the encoding fails or the file cannot be written in full; a file that was
/// begun may then remain.
bool WriteJpegFile(const std::string& path, const RgbPicture& picture,
                   const JpegSettings& settings = {});

}  // namespace plotwick
