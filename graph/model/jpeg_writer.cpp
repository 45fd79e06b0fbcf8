#include "jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// jpeglib.h relies on size_t and FILE being declared before it.
#include <jpeglib.h>

#include "data_file.h"

namespace plotwick {
namespace {

// libjpeg's own error exit ends the process. Ours jumps back to the encoder, which then frees
// libjpeg's state and reports the failure.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf resume;
};

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->resume, 1);
}

void KeepQuiet(j_common_ptr) {}

// Encodes into memory that libjpeg allocates (*output, *size; the caller frees it). Only plain C
// objects live in this frame, so the jump out of libjpeg skips no destructor.
bool Encode(const RgbPicture& picture, const JpegSettings& settings, unsigned char** output,
            unsigned long* size) {
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JumpBack;
    errors.base.output_message = KeepQuiet;
    if (setjmp(errors.resume)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, output, size);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, settings.quality, TRUE);
    if (settings.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.pixels + cinfo.next_scanline * picture.stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool WriteJpegFile(const std::string& path, const RgbPicture& picture,
                   const JpegSettings& settings) {
    if (path.empty() || !picture.pixels || picture.width <= 0 || picture.height <= 0 ||
        picture.stride < static_cast<std::size_t>(picture.width) * 3) {
        return false;
    }
    unsigned char* encoded = nullptr;
    unsigned long size = 0;
    const bool ok = Encode(picture, settings, &encoded, &size) && encoded && size > 0 &&
                    SaveWholeFile(path, std::string_view(reinterpret_cast<const char*>(encoded),
                                                         static_cast<std::size_t>(size)));
    std::free(encoded);
    return ok;
}

}  // namespace plotwick
