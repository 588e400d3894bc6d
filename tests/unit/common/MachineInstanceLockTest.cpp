#include "platform/MachineInstanceLock.h"
#include "platform/InstanceNames.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const wchar_t* const kName = L"Global\\74744AA9-DECA-4877-AC53-1703C170986A";
const char* const kLockFile = "74744AA9-DECA-4877-AC53-1703C170986A.lock";

// An environment variable set for the test's lifetime and put back afterwards.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        value ? (void)::setenv(name, value->c_str(), 1) : (void)::unsetenv(name);
    }
    ~ScopedVariable() { m_old ? (void)::setenv(m_name, m_old->c_str(), 1) : (void)::unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// What another local user may leave at the machine-wide name. The client still starts, on a
// private fallback lock, says once what it found, and touches nothing of what was planted.
struct PlantCase
{
    const char* name;
    // Plants at `lock`; `target` is a file of ours a link may point at.
    std::function<void(const std::string& lock, const std::string& target)> plant;
    mode_t plantedType;      // what stays at the name afterwards (0: nothing there)
    bool usesFallback;
    const char* foundWord;   // in the note; nullptr: no note at all
    bool needsRoot;
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class MachineInstanceLockTest : public ::testing::TestWithParam<PlantCase>
{
protected:
    std::string Dir() const { return dir.QPath().toStdString(); }
    std::string Primary() const { return Dir() + "/shared/" + kLockFile; }
    std::string Fallback() const { return Dir() + "/runtime/ORVANTA_VEXA/" + kLockFile; }

    // In a second process, as the launcher's probe or a second client takes it.
    static LockResult ResultInChild()
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            return LockResult::OtherError;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            MachineInstanceLock lock([](const std::wstring&) {});
            const char result = static_cast<char>(lock.Acquire(kName));
            (void)!::write(pipeFds[1], &result, 1);
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        char result = static_cast<char>(LockResult::OtherError);
        (void)!::read(pipeFds[0], &result, 1);
        ::close(pipeFds[0]);
        ::waitpid(pid, nullptr, 0);
        return static_cast<LockResult>(result);
    }

    TempDir dir;
    bool made = ::mkdir((Dir() + "/shared").c_str(), 01777) == 0 && ::chmod((Dir() + "/shared").c_str(), 01777) == 0 &&
                ::mkdir((Dir() + "/runtime").c_str(), 0700) == 0;
    ScopedVariable folder{kInstanceFolderVariable, Dir() + "/shared"};
    ScopedVariable runtime{"XDG_RUNTIME_DIR", Dir() + "/runtime"};
    std::vector<std::wstring> notes;
};

TEST_P(MachineInstanceLockTest, StartsOnAFallbackAndTouchesNothingPlanted)
{
    const PlantCase& c = GetParam();
    ASSERT_TRUE(made);
    if (c.needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a file of another owner";
    }
    const std::string target = Dir() + "/mine";
    {
        const int fd = ::open(target.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    c.plant(Primary(), target);

    MachineInstanceLock lock([this](const std::wstring& line) { notes.push_back(line); });
    ASSERT_EQ(lock.Acquire(kName), LockResult::Acquired);
    EXPECT_EQ(lock.HeldPath(), c.usesFallback ? Fallback() : Primary());
    // The launcher's probe and a second client see the name taken, whichever file holds it.
    EXPECT_EQ(ResultInChild(), LockResult::AlreadyExists);

    if (c.foundWord == nullptr) {
        EXPECT_TRUE(notes.empty());
    } else {
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find(std::wstring(c.foundWord, c.foundWord + std::strlen(c.foundWord))),
                  std::wstring::npos)
            << std::string(notes[0].begin(), notes[0].end());
    }

    struct stat st {};
    ASSERT_EQ(::lstat(Primary().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.plantedType);
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_NE(::access((target + "-missing").c_str(), F_OK), 0) << "created through a dangling link";
    if (c.usesFallback) {
        ASSERT_EQ(::lstat((Dir() + "/runtime/ORVANTA_VEXA").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }

    lock.Release();
    EXPECT_EQ(ResultInChild(), LockResult::Acquired) << "released with the holder";
}

INSTANTIATE_TEST_SUITE_P(
    Planted, MachineInstanceLockTest,
    ::testing::Values(
        PlantCase{"NothingThere", [](const std::string&, const std::string&) {}, S_IFREG, false, nullptr, false},
        PlantCase{"LinkToOurFile",
                  [](const std::string& lock, const std::string& target) {
                      ASSERT_EQ(::symlink(target.c_str(), lock.c_str()), 0);
                  },
                  S_IFLNK, true, "symbolic link", false},
        PlantCase{"DanglingLink",
                  [](const std::string& lock, const std::string& target) {
                      ASSERT_EQ(::symlink((target + "-missing").c_str(), lock.c_str()), 0);
                  },
                  S_IFLNK, true, "symbolic link", false},
        PlantCase{"Pipe",
                  [](const std::string& lock, const std::string&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); },
                  S_IFIFO, true, "named pipe", false},
        PlantCase{"Folder",
                  [](const std::string& lock, const std::string&) { ASSERT_EQ(::mkdir(lock.c_str(), 0755), 0); },
                  S_IFDIR, true, "folder", false},
        // Another client's leftover is the machine-wide lock itself: used read-only, as it is.
        PlantCase{"AnotherOwnersFile",
                  [](const std::string& lock, const std::string&) {
                      const int fd = ::open(lock.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
                      ASSERT_GE(fd, 0);
                      ::close(fd);
                      ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
                  },
                  S_IFREG, false, nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a runtime folder the fallback is a private folder of the user's own beside the
// machine-wide lock; one another user took first is not used, and the client still starts.
TEST(MachineInstanceLockFallback, WithoutRuntimeFolder)
{
    TempDir dir;
    const std::string shared = dir.QPath().toStdString() + "/";
    ScopedVariable folder(kInstanceFolderVariable, shared);
    ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    ASSERT_EQ(::symlink("/nowhere", (shared + kLockFile).c_str()), 0);
    const std::string own = shared + "ORVANTA_VEXA-" + std::to_string(::geteuid());

    std::vector<std::wstring> notes;
    MachineInstanceLock lock([&](const std::wstring& line) { notes.push_back(line); });
    ASSERT_EQ(lock.Acquire(kName), LockResult::Acquired);
    EXPECT_EQ(lock.HeldPath(), own + "/" + kLockFile);
    struct stat st {};
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    lock.Release();

    // The private folder's name taken by a link: neither followed nor used.
    ASSERT_EQ(::unlink((own + "/" + kLockFile).c_str()), 0);
    ASSERT_EQ(::rmdir(own.c_str()), 0);
    const std::string elsewhere = shared + "elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), own.c_str()), 0);
    notes.clear();
    EXPECT_EQ(lock.Acquire(kName), LockResult::Acquired);
    EXPECT_EQ(lock.HeldPath(), "");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(L"running without one"), std::wstring::npos);
    EXPECT_NE(::access((elsewhere + "/" + kLockFile).c_str(), F_OK), 0) << "followed the planted folder link";
}

}  // namespace
