#pragma once
// The Debian package as a player gets it: unpacked once per test suite into
// a temporary root made read-only, run by an ordinary user (not root, who
// ignores permissions) with a fresh home. The game must keep everything of
// the player's under that home and change nothing under the installed root.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game_session.h"
#include "weston_session.h"
#include "x_environment.h"


inline constexpr int kMenuSalva = 3;
inline const char* const kPackage = "puzzle-gioco";

// The package under test, named on the command line.
inline fs::path gDeb;
// Every entry under a folder: its kind, mode, and contents or link target.
inline std::map<std::string, std::string> fingerprint(const fs::path& root)
{
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        struct stat st {};
        lstat(p.c_str(), &st);
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
        if (S_ISLNK(st.st_mode))
            what += " -> " + fs::read_symlink(p).string();
        else if (S_ISREG(st.st_mode))
            what += " " + QCryptographicHash::hash(QByteArray::fromStdString(readFile(p)), QCryptographicHash::Sha256)
                              .toHex()
                              .toStdString();
        out[p.lexically_relative(root).string()] = what;
    }
    return out;
}

inline void setWritable(const fs::path& root, bool writable)
{
    const auto bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    auto apply = [&](const fs::path& p) {
        if (fs::is_symlink(fs::symlink_status(p)))
            return;
        fs::permissions(p, writable ? fs::perms::owner_write : bits,
                        writable ? fs::perm_options::add : fs::perm_options::remove);
    };
    apply(root);
    for (const auto& e : fs::recursive_directory_iterator(root))
        apply(e.path());
}

inline fs::path makeTemporaryFolder()
{
    char folder[] = "/tmp/puzzle-installed-XXXXXX";
    if (!mkdtemp(folder))
        throw std::runtime_error("mkdtemp failed");
    return folder;
}

// The package unpacked once for every test, then made read-only.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root_ = makeTemporaryFolder();
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                   | fs::perms::others_read | fs::perms::others_exec);
        ASSERT_EQ(runCommand({"dpkg-deb", "-x", gDeb.string(), root_.string()}), 0) << "dpkg-deb -x " << gDeb;
        setWritable(root_, false);
        before_ = fingerprint(root_);
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        setWritable(root_, true);
        fs::remove_all(root_, ec);
    }

    void SetUp() override
    {
        ASSERT_NE(gX, nullptr);
        ASSERT_FALSE(before_.empty());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        name_ = std::string(info->test_suite_name()) + "." + info->name();
        // Root ignores read-only permissions: the player is an ordinary user.
        if (geteuid() == 0) {
            const passwd* pw = getpwnam("nobody");
            ASSERT_NE(pw, nullptr) << "no user nobody";
            uid_ = pw->pw_uid;
            gid_ = pw->pw_gid;
        }
        homeParent_ = makeTemporaryFolder();
        fs::permissions(homeParent_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
        home_ = homeParent_ / "giocatore";
        fs::create_directories(home_);
        if (uid_ != 0) {
            ASSERT_EQ(chown(home_.c_str(), uid_, gid_), 0);
        }
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(home_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(homeParent_, ec);
        // Whatever happened, the installed tree is as the package made it.
        EXPECT_EQ(fingerprint(root_), before_) << "something under the installed root changed";
    }

    InstalledRun run() const
    {
        InstalledRun r;
        r.program = root_ / "usr/bin/puzzle";
        r.dataFolder = home_ / ".local/share" / kPackage / "picture";
        r.home = home_;
        r.uid = uid_;
        r.gid = gid_;
        // No session bus: the installed game would otherwise have libdbus
        // start one for the X display, which outlives the test.
        r.env = {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
        return r;
    }
    fs::path shipped() const { return root_ / "usr/share" / kPackage / "picture"; }

    // A folder of the player's beside the home (for a compositor, a bus, a
    // runtime folder, another home).
    fs::path playerFolder(const std::string& name)
    {
        const fs::path folder = homeParent_ / name;
        fs::create_directories(folder);
        if (uid_ != 0 && chown(folder.c_str(), uid_, gid_) != 0)
            ADD_FAILURE() << "chown " << folder;
        return folder;
    }

    void startAndWait(GameSession& game)
    {
        game.start();
        std::string why;
        ASSERT_TRUE(game.waitReady(why)) << why;
    }

    inline static fs::path root_;
    inline static std::map<std::string, std::string> before_;
    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    fs::path homeParent_, home_;
};


