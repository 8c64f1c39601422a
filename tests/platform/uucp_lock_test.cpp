#include "platform/uucp_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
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

TEST(UucpLockPid, ReadsTheLeadingDecimalNumber) {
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
        {"      1234 minicom root\n", 1234},  // "%10d name user"
        {"\t77\tcu\n", 77},
        {"12a\n", 12},
        {"12 34\n", 12},
        {"abc\n", 0},
        {"abc 12\n", 0},
        {"\n12\n", 0},
        {"-5\n", 0},
        {"0\n", 0},
        {"99999999999\n", 0},                     // longer than any pid
        {std::string("\xd2\x04\x00\x00", 4), 0},  // a binary pid: not ours to guess
    };
    for (const Case& c : cases) {
        EXPECT_EQ(td::UucpLockPid(c.text), c.pid) << "'" << c.text << "'";
    }
}

// Dates the file at path ageSeconds into the past (negative: the future).
void setAge(const std::string& path, int ageSeconds) {
    struct timespec times[2] {};
    times[0].tv_sec = std::time(nullptr) - ageSeconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// What take() does with what it finds in the lock folder.
TEST(UucpLockTake, HonoursLiveLocksAndTakesOverStaleOnes) {
    tdtest::LiveProcess other;
    const pid_t self = ::getpid();
    const pid_t ended = tdtest::EndedProcessId();
    const std::string binaryPid("\xd2\x04\x00\x00", 4);
    struct Case {
        const char* name;
        bool present;
        std::string text;
        int ageSeconds;  // of the lock file
        Result result;
    };
    const Case cases[] = {
        {"no lock", false, "", 0, Result::Taken},
        {"live holder", true, tdtest::HdbLockText(other.pid()), 0, Result::Busy},
        {"live holder, short form", true, std::to_string(other.pid()) + "\n", 0, Result::Busy},
        {"live holder, old lock", true, tdtest::HdbLockText(other.pid()), 3600, Result::Busy},
        {"live holder, name and user after the pid", true,
         tdtest::HdbLockText(other.pid()).substr(0, 10) + " minicom root\n", 0, Result::Busy},
        {"holder gone", true, tdtest::HdbLockText(ended), 0, Result::Taken},
        {"holder gone, short form", true, std::to_string(ended), 0, Result::Taken},
        {"holder gone, name and user after the pid", true,
         tdtest::HdbLockText(ended).substr(0, 10) + " minicom root\n", 0, Result::Taken},
        // A program started again under the pid it had when it left the lock.
        {"our pid, from an earlier life", true, tdtest::HdbLockText(self), 0, Result::Taken},
        {"being written (empty)", true, "", 0, Result::Busy},
        {"empty, its writer long gone", true, "", 60, Result::Taken},
        {"empty, dated a minute ahead", true, "", -60, Result::Taken},
        {"names no process, fresh", true, "garbage\n", 0, Result::Busy},
        {"names no process, old", true, "garbage\n", 60, Result::Taken},
        {"binary pid, fresh", true, binaryPid, 0, Result::Busy},
        {"binary pid, old", true, binaryPid, 60, Result::Taken},
    };
    for (const Case& c : cases) {
        tdtest::TempFolder dir;
        if (c.present) {
            dir.writeFile("LCK..pts_5", c.text);
            setAge(dir.path() + "/LCK..pts_5", c.ageSeconds);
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

// Our pid in a lock that this process really holds: the port is in use here.
TEST(UucpLockTake, ALockThisProcessHoldsIsBusyUnderAnyFolderName) {
    tdtest::TempFolder dir;
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir.path() + "/alias").c_str()), 0);
    UucpLock first;
    ASSERT_EQ(first.take(dir.path(), "/dev/pts/5", ::getpid()), Result::Taken);
    for (const std::string& folder : {dir.path(), dir.path() + "/alias"}) {
        UucpLock second;
        EXPECT_EQ(second.take(folder, "/dev/pts/5", ::getpid()), Result::Busy) << folder;
        EXPECT_FALSE(second.held()) << folder;
    }
    EXPECT_EQ(dir.readFile("LCK..pts_5"), tdtest::HdbLockText(::getpid()));
    first.release();
    EXPECT_FALSE(dir.has("LCK..pts_5"));
    // Released, the same pid in a fresh lock is ours to take again.
    dir.writeFile("LCK..pts_5", tdtest::HdbLockText(::getpid()));
    UucpLock third;
    EXPECT_EQ(third.take(dir.path(), "/dev/pts/5", ::getpid()), Result::Taken);
}

// Another program acts between our judging a stale lock and removing it.
class RacedLock : public UucpLock {
public:
    std::function<void(const std::string& path)> meanwhile;

protected:
    void judgedStale(const std::string& path) override {
        if (meanwhile) {
            meanwhile(path);
            meanwhile = nullptr;
        }
    }
};

TEST(UucpLockTake, ATakeOverRemovesOnlyTheLockItJudgedStale) {
    tdtest::LiveProcess other;
    const pid_t self = ::getpid();
    struct Case {
        const char* name;
        bool replaced;  // else the other program took the lock and let it go again
        Result result;
    };
    const Case cases[] = {
        {"the other program's fresh lock stands there now", true, Result::Busy},
        {"the name is free again", false, Result::Taken},
    };
    for (const Case& c : cases) {
        tdtest::TempFolder dir;
        dir.writeFile("LCK..pts_5", tdtest::HdbLockText(tdtest::EndedProcessId()));
        const std::string theirs = tdtest::HdbLockText(other.pid());
        RacedLock lock;
        lock.meanwhile = [&](const std::string& path) {
            // As a careful program takes a lock over: remove, then link a new file.
            ASSERT_EQ(::unlink(path.c_str()), 0) << c.name;
            if (c.replaced) {
                dir.writeFile("LCK..pts_5.tmp", theirs);
                ASSERT_EQ(::link((path + ".tmp").c_str(), path.c_str()), 0) << c.name;
                ASSERT_EQ(::unlink((path + ".tmp").c_str()), 0) << c.name;
            }
        };
        EXPECT_EQ(lock.take(dir.path(), "/dev/pts/5", self), c.result) << c.name;
        EXPECT_EQ(lock.held(), c.result == Result::Taken) << c.name;
        EXPECT_EQ(dir.readFile("LCK..pts_5"), c.replaced ? theirs : tdtest::HdbLockText(self)) << c.name;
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
