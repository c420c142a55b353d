#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/user_folders.hpp"

namespace morvex {
namespace {

namespace fs = std::filesystem;

// Sets the folder variables for one test and puts them back afterwards.
class UserFolders : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    static constexpr const char* kNames[] = {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
                                             "XDG_RUNTIME_DIR"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(UserFolders, FollowTheXdgVariablesThenHome) {
    ::setenv("HOME", "/home/ann", 1);
    EXPECT_EQ(cache_folder(), fs::path("/home/ann/.cache/morvex/cache"));
    EXPECT_EQ(settings_folder(), fs::path("/home/ann/.config/morvex"));
    ::setenv("XDG_CACHE_HOME", "/var/c", 1);
    ::setenv("XDG_CONFIG_HOME", "/var/s", 1);
    EXPECT_EQ(cache_folder(), fs::path("/var/c/morvex/cache"));
    EXPECT_EQ(settings_folder(), fs::path("/var/s/morvex"));
    // Relative values are ignored, as are values that are not UTF-8.
    ::setenv("XDG_CACHE_HOME", "cache", 1);
    ::setenv("XDG_CONFIG_HOME", "/var/\xff", 1);
    EXPECT_EQ(cache_folder(), fs::path("/home/ann/.cache/morvex/cache"));
    EXPECT_EQ(settings_folder(), fs::path("/home/ann/.config/morvex"));
}

TEST_F(UserFolders, WithoutHomeUseTheRuntimeFolder) {
    ::setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
    EXPECT_EQ(cache_folder(), fs::path("/run/user/7/morvex/cache"));
    EXPECT_EQ(settings_folder(), fs::path("/run/user/7/morvex"));
}

TEST_F(UserFolders, WithoutHomeOrRuntimeFolderUseAPrivateFolderOfTmp) {
    const fs::path folder = "/tmp/morvex-" + std::to_string(::geteuid());
    std::error_code ec;
    const bool existed = fs::exists(folder, ec);
    if (!existed) {
        // A folder someone else could write into is refused.
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        ::chmod(folder.c_str(), 0777);
        EXPECT_FALSE(private_folder());
        EXPECT_FALSE(cache_folder());
        fs::remove(folder);
        // A planted link is refused too.
        fs::create_directory_symlink(fs::temp_directory_path(), folder);
        EXPECT_FALSE(private_folder());
        fs::remove(folder);
    }
    ASSERT_EQ(cache_folder(), folder / "cache");
    EXPECT_EQ(settings_folder(), folder);
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    if (!existed) fs::remove(folder, ec);
}

}  // namespace
}  // namespace morvex
