#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "render/png_writer.hpp"

namespace morvex {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Decodes with libpng, an independent reader, into RGBA rows.
struct Decoded {
    bool ok = false;
    std::uint32_t width = 0, height = 0;
    int bit_depth = 0, colour_type = 0, interlace = 0;
    std::vector<std::uint8_t> pixels;
};

Decoded decode_with_libpng(const std::vector<std::uint8_t>& file) {
    Decoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return out;
    image.format = PNG_FORMAT_RGBA;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return out;
    out.width = image.width;
    out.height = image.height;
    // The header fields as written.
    out.bit_depth = file[24];
    out.colour_type = file[25];
    out.interlace = file[28];
    out.ok = true;
    return out;
}

std::vector<std::uint8_t> random_pixels(std::uint32_t w, std::uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (auto& b : px) b = static_cast<std::uint8_t>(rng());
    return px;
}

TEST(PngChecksums, MatchTheKnownValues) {
    EXPECT_EQ(png_crc32(bytes_of("123456789")), 0xCBF43926U);
    EXPECT_EQ(png_crc32(bytes_of("IEND")), 0xAE426082U);
    EXPECT_EQ(adler32(bytes_of("Wikipedia")), 0x11E60398U);
    EXPECT_EQ(adler32({}), 1U);
    // Long enough to pass the point where the running sums are reduced.
    std::vector<std::uint8_t> ff(100000, 0xFF);
    std::uint32_t a = 1, b = 0;
    for (auto x : ff) {
        a = (a + x) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(adler32(ff), (b << 16) | a);
}

TEST(PngWriter, OnePixelImageIsByteExact) {
    const std::vector<std::uint8_t> px = {0x11, 0x22, 0x33, 0x44};
    auto png = encode_png(1, 1, px);
    ASSERT_TRUE(png);
    const std::vector<std::uint8_t> raw = {0, 0x11, 0x22, 0x33, 0x44};
    std::vector<std::uint8_t> zlib = {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 0, 0x11, 0x22, 0x33, 0x44};
    const std::uint32_t ad = adler32(raw);
    for (int s : {24, 16, 8, 0}) zlib.push_back(static_cast<std::uint8_t>(ad >> s));

    std::vector<std::uint8_t> expected = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&](std::string_view type, const std::vector<std::uint8_t>& data) {
        for (int s : {24, 16, 8, 0}) expected.push_back(static_cast<std::uint8_t>(data.size() >> s));
        std::vector<std::uint8_t> body(type.begin(), type.end());
        body.insert(body.end(), data.begin(), data.end());
        expected.insert(expected.end(), body.begin(), body.end());
        const std::uint32_t crc = png_crc32(body);
        for (int s : {24, 16, 8, 0}) expected.push_back(static_cast<std::uint8_t>(crc >> s));
    };
    chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0});
    chunk("IDAT", zlib);
    chunk("IEND", {});
    EXPECT_EQ(*png, expected);
    // The IEND chunk of every PNG file is the same 12 bytes.
    const std::vector<std::uint8_t> iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(iend.begin(), iend.end(), png->end() - 12));
}

// Stored blocks hold at most 65535 bytes; only the last carries the final flag.
TEST(PngWriter, SplitsTheDataIntoStoredBlocks) {
    struct Case {
        std::uint32_t w, h;
        std::vector<std::uint32_t> blocks;
    };
    const std::vector<Case> cases = {
        {64, 255, {65535}},          // 255 rows of 257 bytes: exactly one full block
        {64, 256, {65535, 257}},     // one byte row more
        {1, 1, {5}},
        {300, 200, {65535, 65535, 65535, 43595}},  // 200 rows of 1201 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        auto png = encode_png(c.w, c.h, random_pixels(c.w, c.h, 1));
        ASSERT_TRUE(png);
        // Signature 8, IHDR 25, then IDAT: length, type, zlib header.
        ASSERT_EQ(std::string(png->begin() + 37, png->begin() + 41), "IDAT");
        std::size_t at = 41 + 2;
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            const bool last = i + 1 == c.blocks.size();
            EXPECT_EQ((*png)[at], last ? 1 : 0);
            const std::uint32_t len = (*png)[at + 1] | ((*png)[at + 2] << 8);
            const std::uint32_t nlen = (*png)[at + 3] | ((*png)[at + 4] << 8);
            EXPECT_EQ(len, c.blocks[i]);
            EXPECT_EQ(nlen, (~len) & 0xFFFFU);
            at += 5 + len;
        }
        const std::uint32_t idat_len = be32(*png, 33);
        EXPECT_EQ(at + 4, 41 + idat_len);  // the Adler-32 closes the IDAT data
    }
}

TEST(PngWriter, LibpngReadsBackTheSamePixels) {
    for (auto [w, h] : {std::pair{1U, 1U}, {64U, 255U}, {64U, 256U}, {300U, 200U}, {1152U, 90U}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const auto px = random_pixels(w, h, w * 31 + h);
        auto png = encode_png(w, h, px);
        ASSERT_TRUE(png);
        const Decoded d = decode_with_libpng(*png);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, h);
        EXPECT_EQ(d.bit_depth, 8);
        EXPECT_EQ(d.colour_type, 6);
        EXPECT_EQ(d.interlace, 0);
        EXPECT_EQ(d.pixels, px);
    }
}

TEST(PngWriter, WritesAndReplacesTheFile) {
    const fs::path dir = fs::temp_directory_path() / ("morvex-png-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "image.png";
    {
        std::ofstream(path) << std::string(100000, 'x');
    }
    const auto px = random_pixels(3, 2, 7);
    ASSERT_TRUE(write_png(path, 3, 2, px));
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, *encode_png(3, 2, px));
    fs::remove_all(dir);
}

TEST(PngWriter, ReportsWhyItCouldNotWrite) {
    const fs::path path = fs::temp_directory_path() / "morvex-no-such-folder" / "x" / "image.png";
    const std::vector<std::uint8_t> px(4, 0);
    auto r = write_png(path, 1, 1, px);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cannot write " + path.string() + ": No such file or directory");
}

TEST(PngWriter, RefusesDataShorterThanTheImage) {
    const std::vector<std::uint8_t> px(7, 0);
    EXPECT_FALSE(encode_png(2, 1, px));
    EXPECT_FALSE(encode_png(0, 1, px));
    EXPECT_FALSE(encode_png(1, 0, px));
}

}  // namespace
}  // namespace morvex
