// Runs `diag --snapshot` on generated fixtures and checks the images and the
// coverage lines it prints.
#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/run_program.hpp"

namespace morvex {
namespace {

namespace fs = std::filesystem;
using test::run_program;

const char* const kHeader =
    "\nsnapshots (coverage of the frame, culled as the viewer draws it\n"
    "and unculled; a gap between the two means faces with reversed normals,\n"
    "which the viewer would not draw at all):\n";

const char* const kViews[] = {"standard", "below", "front", "left"};

fs::path fresh_folder(const std::string& tag) {
    const fs::path dir = fs::temp_directory_path() /
                         ("morvex-snapshot-e2e-" + std::to_string(::getpid()) + "-" + tag);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

fs::path fixture(const char* name) { return fs::path(MORVEX_FIXTURES_DIR) / name; }

struct Image {
    bool ok = false;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

Image read_png(const fs::path& path) {
    Image out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_RGBA;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return out;
    out.width = image.width;
    out.height = image.height;
    out.ok = true;
    return out;
}

struct Coverage {
    double culled = -1, unculled = -1, gap = 0;
    std::string path;
};

// The coverage line of one view, or nothing when it is missing or malformed.
std::optional<Coverage> coverage_line(const std::string& out, const std::string& view) {
    const std::regex line("\n  " + view + " +culled +([0-9.]+)%   unculled +([0-9.]+)%   gap +([+-][0-9.]+)%   ([^\n]+)\n");
    std::smatch m;
    if (!std::regex_search(out, m, line)) return std::nullopt;
    // The name takes 9 columns, each percentage 5 and the gap 6.
    const std::string whole = m[0].str();
    if (whole.substr(3, 9 + 8).find("culled") != 10) return std::nullopt;
    return Coverage{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), m[4]};
}

class DiagSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fixture("box.step"))) GTEST_SKIP() << "fixtures not generated";
    }
};

TEST_F(DiagSnapshot, BoxGivesEightImagesAndEqualCoverages) {
    const fs::path dir = fresh_folder("box") / "nested" / "out";
    const auto run = run_program(DIAG_PROGRAM, {fixture("box.step").string(), "--snapshot", dir.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_NE(run.out.find(kHeader), std::string::npos) << run.out;
    for (const char* view : kViews) {
        SCOPED_TRACE(view);
        const auto c = coverage_line(run.out, view);
        ASSERT_TRUE(c) << run.out;
        EXPECT_GT(c->culled, 1.0);
        EXPECT_EQ(c->culled, c->unculled);
        EXPECT_EQ(c->gap, 0.0);
        EXPECT_EQ(c->path, (dir / (std::string(view) + ".png")).string());
        for (const std::string suffix : {".png", "-unculled.png"}) {
            const Image image = read_png(dir / (view + suffix));
            ASSERT_TRUE(image.ok) << view << suffix;
            EXPECT_EQ(image.width, 1152U);
            EXPECT_EQ(image.height, 900U);
        }
    }
    // The coverage line sits after the header, one per view, in order.
    const auto header_at = run.out.find(kHeader);
    std::size_t last = header_at;
    for (const char* view : kViews) {
        const auto at = run.out.find(std::string("\n  ") + view + " ", header_at);
        EXPECT_GT(at, last);
        last = at;
    }
    fs::remove_all(dir.parent_path().parent_path());
}

TEST_F(DiagSnapshot, OpenShellIsDrawnFromBothSides) {
    if (!fs::exists(fixture("open_shell.step"))) GTEST_SKIP();
    const fs::path dir = fresh_folder("open");
    const auto run = run_program(DIAG_PROGRAM, {fixture("open_shell.step").string(), "--snapshot", dir.string()},
                                 {{"MORVEX_SNAPSHOT_SIZE", "256x192"}});
    // An open shell encloses no volume, so the volume check may fail; the
    // snapshots are printed before that verdict either way.
    ASSERT_GE(run.exit_code, 0) << run.err;
    for (const char* view : kViews) {
        const auto c = coverage_line(run.out, view);
        ASSERT_TRUE(c) << run.out;
        EXPECT_EQ(c->culled, c->unculled) << view;
    }
    EXPECT_EQ(read_png(dir / "front.png").width, 256U);
    fs::remove_all(dir);
}

TEST_F(DiagSnapshot, BenchPrintsTwoLinesPerSnapshot) {
    const fs::path dir = fresh_folder("bench");
    const auto run = run_program(DIAG_PROGRAM, {fixture("box.step").string(), "--snapshot", dir.string()},
                                 {{"MORVEX_SNAPSHOT_SIZE", "128x64"}, {"MORVEX_BENCH", "2"}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::regex gpu("  gpu       .+ \\(Vulkan, (DiscreteGpu|IntegratedGpu|VirtualGpu|Cpu|Other)\\)");
    const std::regex bench("  bench     [ 0-9]{2}[0-9]\\.[0-9]{2} ms/frame \\([ 0-9]{4}[0-9] fps\\) at 128x64, [0-9]+ triangles, 2 instances");
    auto count = [&](const std::regex& re) {
        int n = 0;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) n += std::regex_match(line, re) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(count(gpu), 8) << run.out;
    EXPECT_EQ(count(bench), 8) << run.out;
    fs::remove_all(dir);
}

TEST_F(DiagSnapshot, SnapshotOnlyAsTheSecondArgument) {
    const fs::path dir = fresh_folder("third");
    const auto run = run_program(DIAG_PROGRAM, {fixture("box.step").string(), dir.string(), "--snapshot"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out.find("snapshots ("), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir));
    fs::remove_all(dir);
}

TEST_F(DiagSnapshot, FolderThatCannotBeCreated) {
    const fs::path dir = fresh_folder("blocked");
    std::ofstream(dir / "file") << "x";
    const std::string folder = (dir / "file" / "sub").string();
    const auto run = run_program(DIAG_PROGRAM, {fixture("box.step").string(), "--snapshot", folder});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "cannot create " + folder + ": Not a directory\n");
    EXPECT_EQ(run.out.find("snapshots ("), std::string::npos);
    fs::remove_all(dir);
}

// Without any Vulkan driver the tool stops with the reason, not a crash.
TEST_F(DiagSnapshot, NoAdapterEndsWithAMessage) {
    const fs::path dir = fresh_folder("noadapter");
    const auto run = run_program(DIAG_PROGRAM, {fixture("box.step").string(), "--snapshot", dir.string()},
                                 {{"VK_ICD_FILENAMES", (dir / "none.json").string()},
                                  {"VK_DRIVER_FILES", (dir / "none.json").string()}});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find("cannot render snapshots: Failed to find an appropriate adapter\n"), std::string::npos)
        << run.err;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace morvex
