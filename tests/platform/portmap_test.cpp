/*
 * Checks how a COM number becomes a device path. A port folder decides first, then a link the user
 * made under the configuration folder, then names worked out from the number. The fixture points
 * HOME and XDG_CONFIG_HOME at a fresh temporary folder, so links on the machine running the tests
 * cannot change a result.
 */
#include "platform/portmap.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/env_restore.h"
#include "tests/support/pty.h"

namespace {

namespace fs = std::filesystem;

using tdtest::EnvRestore;

TEST(PortMap, PortFolderGivesComnInItEvenWhenMissing) {
    tdtest::PortDir dir;
    dir.addPty(2);
    EXPECT_EQ(td::ResolveComPort(2), dir.path() + "/COM2");
    EXPECT_EQ(td::ResolveComPort(7), dir.path() + "/COM7");
    // Zero and negative numbers give an empty string even with a port folder set, where a missing
    // device such as COM7 still gets a path.
    EXPECT_EQ(td::ResolveComPort(0), "");
    EXPECT_EQ(td::ResolveComPort(-3), "");
}

// Without a port folder: the per-user links first, then the conventional
// device names. Nothing is opened here.
class PortMapDefaults : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/thermodesk-home-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        home_ = templ;
        ::unsetenv("THERMODESK_PORTS");
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ + "/xdg").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(home_); }

    // Makes <base>/thermodesk/ports/COMn, a link to nowhere in particular.
    static std::string userLink(const std::string& base, int n) {
        const fs::path folder = fs::path(base) / "thermodesk" / "ports";
        fs::create_directories(folder);
        const fs::path link = folder / ("COM" + std::to_string(n));
        // The target is never created, so a lookup that follows the link finds nothing there.
        fs::create_symlink(folder / "elsewhere", link);
        return link.string();
    }

    // Fixture members are constructed before SetUp runs, so these three exist before the variables
    // change.
    EnvRestore ports_{"THERMODESK_PORTS"};
    EnvRestore home_env_{"HOME"};
    EnvRestore xdg_{"XDG_CONFIG_HOME"};
    std::string home_;
};

TEST_F(PortMapDefaults, ConventionalNames) {
    struct Case {
        int com;
        const char* kind;  // nullptr: no device
        int index;
    };
    const Case cases[] = {
        {1, "S", 0},    {2, "S", 1},    {32, "S", 31},  {33, "USB", 0}, {64, "USB", 31},
        {65, "ACM", 0}, {96, "ACM", 31}, {97, nullptr, 0}, {100, nullptr, 0},
        {0, nullptr, 0}, {-1, nullptr, 0},
    };
    // The ranges are 32 wide: 1 to 32 give S with n - 1, 33 to 64 USB with n - 33, 65 to 96 ACM
    // with n - 65.
    for (const Case& c : cases) {
        const std::string expected =
            c.kind ? std::string("/dev/tty") + c.kind + std::to_string(c.index) : std::string();
        EXPECT_EQ(td::ResolveComPort(c.com), expected) << "COM" << c.com;
    }
}

TEST_F(PortMapDefaults, UserLinkComesFirstOnlyForItsNumber) {
    const std::string link = userLink(home_ + "/xdg", 3);
    EXPECT_EQ(td::ResolveComPort(3), link);  // a dangling link is still the user's choice
    EXPECT_EQ(td::ResolveComPort(4), std::string("/dev/tty") + "S" + "3");
}

TEST_F(PortMapDefaults, UserLinksUnderHomeWithoutXdg) {
    ::unsetenv("XDG_CONFIG_HOME");
    const std::string link = userLink(home_ + "/.config", 40);
    // Without the link, 40 would give index 40 - 33 = 7 of the USB names.
    EXPECT_EQ(td::ResolveComPort(40), link);
}

TEST_F(PortMapDefaults, EmptyPortFolderIsUnset) {
    ::setenv("THERMODESK_PORTS", "", 1);
    const std::string link = userLink(home_ + "/xdg", 3);
    EXPECT_EQ(td::ResolveComPort(3), link);
    EXPECT_EQ(td::ResolveComPort(4), std::string("/dev/tty") + "S" + "3");
}

TEST_F(PortMapDefaults, PortFolderOverridesUserLinks) {
    userLink(home_ + "/xdg", 3);
    tdtest::PortDir dir;  // empty folder
    // The folder wins although it holds no COM3 and the user link does exist.
    EXPECT_EQ(td::ResolveComPort(3), dir.path() + "/COM3");
}

}  // namespace
