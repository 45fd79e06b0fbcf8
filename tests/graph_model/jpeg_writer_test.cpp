// The JPEG encoding of the graph's picture: a progressive colour file at quality 90.

#include "jpeg_writer.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// The example tables of the JPEG standard (Annex K), in natural order.
constexpr std::array<int, 64> kLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
// Natural order means row by row, not zigzag, which matches how libjpeg's quantval arrays are
// compared below.
constexpr std::array<int, 64> kChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// A table of the standard scaled to `quality` the way libjpeg's quality scale does.
std::array<int, 64> Scaled(const std::array<int, 64>& table, int quality) {
    // At quality 90 the percent is 20, so the luminance 16 becomes (16*20+50)/100 = 3; at 75 it is
    // 50, giving 8.
    const int percent = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::array<int, 64> result{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        result[i] = std::clamp((table[i] * percent + 50) / 100, 1, 255);
    }
    return result;
}

struct Picture {
    int width;
    int height;
    Bytes rgb;
    plotwick::RgbPicture view() const {
        // Rows are tightly packed, so the stride is three bytes per pixel times the width.
        return {rgb.data(), width, height, static_cast<std::size_t>(width) * 3};
    }
};

// Bands of colour with a gradient, so that every table and scan has something to carry.
Picture Bands(int width, int height) {
    Picture picture{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* pixel = &picture.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            // Red rises left to right, green switches between 200 and 30 every 8 rows, and blue
            // falls top to bottom.
            pixel[0] = static_cast<unsigned char>(x * 255 / width);
            pixel[1] = static_cast<unsigned char>((y / 8) % 2 ? 200 : 30);
            pixel[2] = static_cast<unsigned char>(255 - y * 255 / height);
        }
    }
    return picture;
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The markers of the file's segments up to the first scan.
std::vector<int> MarkersBeforeScan(const Bytes& file) {
    std::vector<int> markers;
    // Starting at 2 skips the start-of-image marker. Each segment's big-endian length counts its
    // own two bytes but not the marker's, hence the added 2. The walk stops at the scan marker
    // 0xFFDA, because entropy-coded data with no length field follows it.
    std::size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const int marker = 0xFF00 | file[at + 1];
        markers.push_back(marker);
        if (marker == 0xFFDA) break;
        at += 2 + (static_cast<std::size_t>(file[at + 2]) << 8 | file[at + 3]);
    }
    return markers;
}

struct Decoded {
    bool ok = false;
    int width = 0;
    int height = 0;
    int components = 0;
    bool progressive = false;
    std::array<int, 64> luminance{};
    std::array<int, 64> chrominance{};
    Bytes rgb;
};

struct DecodeErrors {
    // base must stay the first member so the error pointer libjpeg holds can be cast back to the
    // whole struct in DecodeFailed.
    jpeg_error_mgr base;
    std::jmp_buf resume;
};

[[noreturn]] void DecodeFailed(j_common_ptr cinfo) {
    // Jumping back into Decode replaces libjpeg's default error exit, which would end the test
    // process.
    std::longjmp(reinterpret_cast<DecodeErrors*>(cinfo->err)->resume, 1);
}

bool Decode(const Bytes& file, Decoded& out) {
    jpeg_decompress_struct cinfo;
    DecodeErrors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = DecodeFailed;
    // setjmp returns nonzero only when DecodeFailed jumps here, so a corrupt file yields false
    // after freeing the decoder.
    if (setjmp(errors.resume)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    // The quantisation tables are known once the header is read; slot 0 holds the luminance table
    // and slot 1 the chrominance table.
    jpeg_read_header(&cinfo, TRUE);
    out.progressive = cinfo.progressive_mode;
    out.components = cinfo.num_components;
    for (int i = 0; i < 64; ++i) {
        out.luminance[i] = cinfo.quant_tbl_ptrs[0]->quantval[i];
        out.chrominance[i] = cinfo.quant_tbl_ptrs[1]->quantval[i];
    }
    // Asking for RGB output lets the decoded bytes be compared one to one with the source picture.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    // Each row is written straight into its place in out.rgb, one scanline per call.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row =
            out.rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

class JpegWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random seed and the test name keep the folder apart from other runs, and removing it
        // first clears anything left from an earlier crash.
        dir_ = fs::temp_directory_path() /
               ("jpeg-writer-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(JpegWriterTest, WritesAProgressiveColourFileAtQualityNinety) {
    const Picture picture = Bands(800, 470);
    const fs::path target = dir_ / "graph.jpg";
    ASSERT_TRUE(plotwick::WriteJpegFile(target.string(), picture.view()));

    const Bytes file = ReadFile(target);
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    const std::vector<int> markers = MarkersBeforeScan(file);
    // 0xFFC2 starts a progressive frame and 0xFFC0 a baseline one, so the file must have the first
    // and lack the second.
    EXPECT_NE(std::find(markers.begin(), markers.end(), 0xFFC2), markers.end());
    EXPECT_EQ(std::find(markers.begin(), markers.end(), 0xFFC0), markers.end());
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file[file.size() - 1], 0xD9);

    Decoded decoded;
    ASSERT_TRUE(Decode(file, decoded));
    EXPECT_TRUE(decoded.progressive);
    EXPECT_EQ(decoded.components, 3);
    EXPECT_EQ(decoded.width, 800);
    EXPECT_EQ(decoded.height, 470);
    EXPECT_EQ(decoded.luminance, Scaled(kLuminance, 90));
    EXPECT_EQ(decoded.chrominance, Scaled(kChrominance, 90));
    // This comparison tells quality 90 apart from libjpeg's default of 75.
    EXPECT_NE(decoded.luminance, Scaled(kLuminance, 75));
}

TEST_F(JpegWriterTest, KeepsThePictureCloseToItsPixels) {
    const Picture picture = Bands(64, 48);
    const fs::path target = dir_ / "small.jpg";
    ASSERT_TRUE(plotwick::WriteJpegFile(target.string(), picture.view()));
    Decoded decoded;
    ASSERT_TRUE(Decode(ReadFile(target), decoded));
    ASSERT_EQ(decoded.rgb.size(), picture.rgb.size());
    long total = 0;
    for (std::size_t i = 0; i < picture.rgb.size(); ++i) {
        total += std::abs(int(decoded.rgb[i]) - int(picture.rgb[i]));
    }
    // With 64*48*3 = 9216 samples, the summed error must stay below 55296, that is, under 6 of 255
    // per sample on average.
    EXPECT_LT(double(total) / double(picture.rgb.size()), 6.0);
}

TEST_F(JpegWriterTest, ReplacesAnExistingFile) {
    const fs::path target = dir_ / "graph.jpg";
    // The 100000-byte filler is larger than the small JPEG, so a smaller result shows the old
    // contents were truncated, not overwritten in place.
    std::ofstream(target) << std::string(100000, 'x');
    const Picture picture = Bands(16, 16);
    ASSERT_TRUE(plotwick::WriteJpegFile(target.string(), picture.view()));
    const Bytes file = ReadFile(target);
    ASSERT_LT(file.size(), 100000u);
    Decoded decoded;
    EXPECT_TRUE(Decode(file, decoded));
}

TEST_F(JpegWriterTest, FailsWithoutEndingTheProgram) {
    const Picture picture = Bands(16, 16);
    const Picture wide = Bands(70000, 1);
    struct Case {
        const char* what;
        std::string path;
        plotwick::RgbPicture picture;
    };
    // Each case must come back as false rather than exit. "short rows" gives a stride of 47, one
    // byte less than 16 pixels need, and 70000 exceeds the 65535 limit on JPEG dimensions.
    const Case cases[] = {
        {"empty name", "", picture.view()},
        {"missing folder", (dir_ / "missing" / "graph.jpg").string(), picture.view()},
        {"folder as target", dir_.string(), picture.view()},
        {"no pixels", (dir_ / "a.jpg").string(), {nullptr, 16, 16, 48}},
        {"zero width", (dir_ / "b.jpg").string(), {picture.rgb.data(), 0, 16, 48}},
        {"short rows", (dir_ / "c.jpg").string(), {picture.rgb.data(), 16, 16, 47}},
        // Wider than a JPEG frame can be: libjpeg refuses it through its error exit.
        {"too wide", (dir_ / "d.jpg").string(), wide.view()},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(plotwick::WriteJpegFile(c.path, c.picture)) << c.what;
    }
    // A write refused by libjpeg must leave no partial file behind.
    EXPECT_FALSE(fs::exists(dir_ / "d.jpg"));
}

TEST_F(JpegWriterTest, FailsOnAFullDisk) {
    // Writes to /dev/full fail for lack of space, so this only passes if the writer checks its
    // output; the test is skipped where that device is absent.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const Picture picture = Bands(64, 64);
    EXPECT_FALSE(plotwick::WriteJpegFile("/dev/full", picture.view()));
}

}  // namespace
