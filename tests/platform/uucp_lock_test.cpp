#include "platform/uucp_lock.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/pty.h"

namespace {

using td::UucpLock;
using Result = td::UucpLock::Result;

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str()); d != nullptr) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(d);
    }
    return names;
}

TEST(UucpLockName, FromTheDevicePathBelowDev) {
    struct Case {
        const char* device;
        const char* lock;
    };
    const Case cases[] = {
        {"/dev/ttyFake0", "LCK..ttyFake0"},
        {"/dev/pts/3", "LCK..pts_3"},
        {"/dev/pts/12", "LCK..pts_12"},
        {"/dev/by-test/link-a", "LCK..by-test_link-a"},
        {"/tmp/somewhere/ttyFake", "LCK..ttyFake"},
        {"ttyFake1", "LCK..ttyFake1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(td::UucpLockName(c.device), c.lock) << c.device;
    }
}

TEST(UucpLockPid, ReadsTheDecimalPidAndNothingElse) {
    struct Case {
        std::string text;
        pid_t pid;
    };
    const Case cases[] = {
        {"      1234\n", 1234},  // HDB form
        {"1234", 1234},
        {"1234\n", 1234},
        {"  42  \r\n", 42},
        {"4194304\n", 4194304},
        {"", 0},
        {"\n", 0},
        {"abc\n", 0},
        {"12a\n", 0},
        {"12 34\n", 0},
        {"-5\n", 0},
        {"0\n", 0},
        {"99999999999\n", 0},                     // longer than any pid
        {std::string("\xd2\x04\x00\x00", 4), 0},  // a binary pid: not ours to guess
    };
    for (const Case& c : cases) {
        EXPECT_EQ(td::UucpLockPid(c.text), c.pid) << "'" << c.text << "'";
    }
}

// What take() does with what it finds in the lock folder.
TEST(UucpLockTake, HonoursLiveLocksAndTakesOverStaleOnes) {
    tdtest::LiveProcess other;
    const pid_t self = ::getpid();
    const pid_t ended = tdtest::EndedProcessId();
    struct Case {
        const char* name;
        bool present;
        std::string text;
        Result result;
    };
    const Case cases[] = {
        {"no lock", false, "", Result::Taken},
        {"live holder", true, tdtest::HdbLockText(other.pid()), Result::Busy},
        {"live holder, short form", true, std::to_string(other.pid()) + "\n", Result::Busy},
        {"this process holds it already", true, tdtest::HdbLockText(self), Result::Busy},
        {"holder gone", true, tdtest::HdbLockText(ended), Result::Taken},
        {"holder gone, short form", true, std::to_string(ended), Result::Taken},
        {"being written (empty)", true, "", Result::Busy},
        {"names no process", true, "garbage\n", Result::Busy},
    };
    for (const Case& c : cases) {
        tdtest::TempFolder dir;
        if (c.present) {
            dir.writeFile("LCK..pts_5", c.text);
        }
        {
            UucpLock lock;
            EXPECT_EQ(lock.take(dir.path(), "/dev/pts/5", self), c.result) << c.name;
            bool exists = false;
            const std::string now = dir.readFile("LCK..pts_5", &exists);
            EXPECT_TRUE(exists) << c.name;
            if (c.result == Result::Taken) {
                EXPECT_TRUE(lock.held()) << c.name;
                EXPECT_EQ(lock.path(), dir.path() + "/LCK..pts_5") << c.name;
                EXPECT_EQ(now, tdtest::HdbLockText(self)) << c.name;
                EXPECT_EQ(now.size(), 11u) << c.name;
            } else {
                EXPECT_FALSE(lock.held()) << c.name;
                EXPECT_EQ(now, c.text) << c.name << ": someone else's lock changed";
            }
            EXPECT_EQ(filesIn(dir.path()).size(), 1u) << c.name << ": a temporary file was left";
        }
        // Gone with the lock when it was ours, kept when it was not.
        EXPECT_EQ(dir.has("LCK..pts_5"), c.result != Result::Taken) << c.name;
    }
}

TEST(UucpLockTake, WithoutAUsableFolderGoesOnWithoutALock) {
    tdtest::TempFolder dir;
    dir.writeFile("plain-file", "x");
    for (const std::string& folder :
         {dir.path() + "/missing", dir.path() + "/plain-file", std::string()}) {
        UucpLock lock;
        EXPECT_EQ(lock.take(folder, "/dev/pts/5", ::getpid()), Result::Unavailable) << folder;
        EXPECT_FALSE(lock.held()) << folder;
    }
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"plain-file"});
}

TEST(UucpLockRelease, RemovesOnlyALockThatStillNamesUs) {
    tdtest::TempFolder dir;
    tdtest::LiveProcess other;
    UucpLock lock;
    ASSERT_EQ(lock.take(dir.path(), "/dev/pts/6", ::getpid()), Result::Taken);
    // Someone took it over meanwhile (they thought ours stale).
    dir.writeFile("LCK..pts_6", tdtest::HdbLockText(other.pid()));
    lock.release();
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(dir.readFile("LCK..pts_6"), tdtest::HdbLockText(other.pid()));
}

TEST(UucpLockRelease, AMovedLockIsReleasedOnceByItsNewOwner) {
    tdtest::TempFolder dir;
    UucpLock first;
    ASSERT_EQ(first.take(dir.path(), "/dev/pts/7", ::getpid()), Result::Taken);
    UucpLock second = std::move(first);
    first.release();
    EXPECT_TRUE(dir.has("LCK..pts_7")) << "the moved-from lock removed the file";
    EXPECT_TRUE(second.held());
    second.release();
    EXPECT_FALSE(dir.has("LCK..pts_7"));
}

}  // namespace
