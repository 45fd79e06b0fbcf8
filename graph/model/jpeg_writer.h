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

/// Encodes `picture` in colour in memory and saves it as the file at `path` with SaveWholeFile,
/// so that a failed or interrupted save leaves the old file whole. False when the picture is
/// empty, the encoding fails or the file cannot be saved.
bool WriteJpegFile(const std::string& path, const RgbPicture& picture,
                   const JpegSettings& settings = {});

}  // namespace plotwick
