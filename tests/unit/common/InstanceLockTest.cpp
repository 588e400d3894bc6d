/*
 * Tests FileInstanceLock on POSIX. Each fixture test points the instance-folder variable at a
 * fresh temporary folder. The tests then check where the lock file lies, and that a lock held by a
 * forked child keeps other takers out until the child dies or the holder releases. They also check
 * that whatever sits at the lock path beforehand (a link, a folder, a pipe, a read-only file) is
 * neither followed nor re-moded. A second group checks that the lock path and the messenger names
 * ignore TMPDIR, both within one process and across processes.
 */
#include "platform/InstanceLock.h"
#include "platform/InstanceNames.h"
#include "platform/ProcessMessenger.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const wchar_t* const kName = L"Global\\74744AA9-DECA-4877-AC53-1703C170986A";

class InstanceLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old value is saved so TearDown can put it back; an unset variable comes back as an
        // empty one, since TearDown always calls setenv.
        const char* saved = std::getenv(kInstanceFolderVariable);
        savedFolder = saved != nullptr ? saved : "";
        // Each test gets its own folder, so a lock file or planted entry from one test cannot
        // affect the next.
        setenv(kInstanceFolderVariable, dir.QPath().toUtf8().constData(), 1);
    }
    void TearDown() override { setenv(kInstanceFolderVariable, savedFolder.c_str(), 1); }

    // A second process that takes the lock, tells us, and waits to be killed.
    pid_t StartHolder()
    {
        // The pipe makes the parent wait until the child has tried the lock, so the parent's own
        // Acquire never races the child's.
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            // The lock lives on the child's stack and stays held while pause blocks; only a signal
            // ends the child.
            FileInstanceLock lock;
            const char result = lock.Acquire(kName) == LockResult::Acquired ? 'A' : 'F';
            (void)!write(ready[1], &result, 1);
            pause();
            // _exit skips atexit handlers and static destructors, so the forked copy does not run
            // the test framework's teardown.
            _exit(0);
        }
        // With the write end closed here, a child that dies before writing makes read return 0
        // instead of blocking forever.
        close(ready[1]);
        char result = 0;
        EXPECT_EQ(read(ready[0], &result, 1), 1);
        close(ready[0]);
        EXPECT_EQ(result, 'A');
        return pid;
    }

    TempDir dir;
    std::string savedFolder;
};

TEST_F(InstanceLockTest, LockFileNamedAfterTheGuidInTheTemporaryFolder)
{
    // The expected path is the instance folder, then the name without its "Global\\" prefix, then
    // ".lock".
    EXPECT_EQ(FileInstanceLock::LockFilePath(kName),
              dir.QPath().toStdString() + "/74744AA9-DECA-4877-AC53-1703C170986A.lock");
}

TEST_F(InstanceLockTest, HeldBySecondProcessUntilItDies)
{
    const pid_t holder = StartHolder();
    FileInstanceLock lock;
    EXPECT_EQ(lock.Acquire(kName), LockResult::AlreadyExists);

    // SIGKILL gives the holder no chance to clean up, so the later Acquired shows the lock ends
    // with its process, not with the file.
    kill(holder, SIGKILL);
    int status = 0;
    // Reaping first ensures the child is fully gone before the second attempt.
    waitpid(holder, &status, 0);
    EXPECT_EQ(lock.Acquire(kName), LockResult::Acquired);
}

TEST_F(InstanceLockTest, ReleaseLetsTheNextOwnerIn)
{
    FileInstanceLock first;
    ASSERT_EQ(first.Acquire(kName), LockResult::Acquired);
    first.Release();
    FileInstanceLock second;
    EXPECT_EQ(second.Acquire(kName), LockResult::Acquired);
}

TEST_F(InstanceLockTest, UnusableFolderIsAnotherError)
{
    // A folder that does not exist under another process's /proc entry cannot hold the file; the
    // expected result is OtherError, not AlreadyExists.
    setenv(kInstanceFolderVariable, "/proc/1/no-such-folder", 1);
    FileInstanceLock lock;
    EXPECT_EQ(lock.Acquire(kName), LockResult::OtherError);
}

// What another local user may leave where the lock file goes. The lock never follows a link,
// never changes a mode, and holds a file it may only read.
struct PlantedCase
{
    const char* name;
    // Runs before Acquire and leaves something at the lock path; target is a file a link may point
    // at.
    std::function<void(const std::string& lockPath, const std::string& target)> plant;
    LockResult expected;
    mode_t targetMode;  // the mode the link target (if any) keeps
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }

class InstanceLockPlantedTest : public InstanceLockTest,
                                public ::testing::WithParamInterface<PlantedCase>
{
};

TEST_P(InstanceLockPlantedTest, NeitherFollowsNorChangesWhatItFinds)
{
    const std::string lockPath = FileInstanceLock::LockFilePath(kName);
    const std::string target = dir.QPath().toStdString() + "/target";
    const int fd = ::open(target.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::chmod(target.c_str(), 0600);
    GetParam().plant(lockPath, target);

    FileInstanceLock lock;
    EXPECT_EQ(lock.Acquire(kName), GetParam().expected);
    struct stat st {};
    // stat follows links, so this checks the target, not the link planted at the lock path.
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, GetParam().targetMode);
    struct stat lockStat {};
    // lstat does not follow links, so only a regular file at the lock path has its world-write bit
    // checked.
    if (::lstat(lockPath.c_str(), &lockStat) == 0 && S_ISREG(lockStat.st_mode)) {
        EXPECT_EQ(lockStat.st_mode & 0002, 0u) << "the lock file became world-writable";
    }
}

// Only the empty path and the read-only leftover are acquired; links, a folder and a pipe all give
// OtherError, and the target keeps 0600 in every case.
INSTANTIATE_TEST_SUITE_P(
    Planted, InstanceLockPlantedTest,
    ::testing::Values(
        PlantedCase{"NothingThere", [](const std::string&, const std::string&) {},
                    LockResult::Acquired, 0600},
        PlantedCase{"LinkToAnotherFile",
                    [](const std::string& lock, const std::string& target) {
                        ASSERT_EQ(::symlink(target.c_str(), lock.c_str()), 0);
                    },
                    LockResult::OtherError, 0600},
        PlantedCase{"DanglingLink",
                    [](const std::string& lock, const std::string& target) {
                        ASSERT_EQ(::symlink((target + "-missing").c_str(), lock.c_str()), 0);
                    },
                    LockResult::OtherError, 0600},
        PlantedCase{"ReadOnlyFileLeftBehind",
                    [](const std::string& lock, const std::string&) {
                        const int fd = ::open(lock.c_str(), O_CREAT | O_WRONLY, 0444);
                        ASSERT_GE(fd, 0);
                        ::close(fd);
                        ::chmod(lock.c_str(), 0444);
                    },
                    LockResult::Acquired, 0600},
        PlantedCase{"FolderInItsPlace",
                    [](const std::string& lock, const std::string&) {
                        ASSERT_EQ(::mkdir(lock.c_str(), 0755), 0);
                    },
                    LockResult::OtherError, 0600},
        PlantedCase{"PipeInItsPlace",
                    [](const std::string& lock, const std::string&) {
                        ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0);
                    },
                    LockResult::OtherError, 0600}),
    [](const auto& info) { return std::string(info.param.name); });

// A 0600 leftover must still read 0600 after Acquire takes it.
TEST_F(InstanceLockTest, LeftoverFileKeepsItsMode)
{
    const std::string lockPath = FileInstanceLock::LockFilePath(kName);
    const int fd = ::open(lockPath.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::chmod(lockPath.c_str(), 0600);
    FileInstanceLock lock;
    ASSERT_EQ(lock.Acquire(kName), LockResult::Acquired);
    struct stat st {};
    ASSERT_EQ(::stat(lockPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace

namespace {

// A terminal (or a log-in session) with a temporary folder of its own still finds the
// running client: neither the lock nor the messenger's name follows TMPDIR.
TEST(InstanceNamesTest, NamesDoNotFollowTmpdir)
{
    const char* savedFolder = std::getenv(kInstanceFolderVariable);
    const std::string folder = savedFolder != nullptr ? savedFolder : "";
    const char* savedTmp = std::getenv("TMPDIR");
    const std::string tmp = savedTmp != nullptr ? savedTmp : "";
    // With the instance-folder variable unset, the default folder is used, which is the one under
    // test.
    unsetenv(kInstanceFolderVariable);

    std::vector<std::string> locks;
    std::vector<std::wstring> servers;
    // Three TMPDIR values, the empty one included; each adds one lock path and two server names,
    // giving 3 and 6 entries.
    for (const char* tmpdir : {"/tmp/user-a", "/run/user/1000/tmp", ""}) {
        setenv("TMPDIR", tmpdir, 1);
        locks.push_back(FileInstanceLock::LockFilePath(kName));
        servers.push_back(InstanceServerName(kName));
        servers.push_back(LocalSocketMessenger::DefaultServerName().toStdWString());
    }
    // Both variables are restored before the checks below.
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv(kInstanceFolderVariable, folder.c_str(), 1);

    for (const std::string& lock : locks) {
        EXPECT_EQ(lock, "/tmp/74744AA9-DECA-4877-AC53-1703C170986A.lock");
    }
    for (const std::wstring& server : servers) {
        EXPECT_EQ(server, L"ORVANTA_VEXA-74744AA9-DECA-4877-AC53-1703C170986A");
    }
}

// The same between processes: a holder started with one TMPDIR keeps a start with another out.
TEST_F(InstanceLockTest, HolderWithAnotherTmpdirKeepsUsOut)
{
    // Two private folders are used as two different TMPDIR values.
    const std::string first = dir.QPath().toStdString() + "/tmp-a";
    const std::string second = dir.QPath().toStdString() + "/tmp-b";
    ASSERT_EQ(::mkdir(first.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(second.c_str(), 0700), 0);
    setenv("TMPDIR", first.c_str(), 1);
    // The forked holder inherits TMPDIR set to the first folder; the parent then switches to the
    // second.
    const pid_t holder = StartHolder();
    setenv("TMPDIR", second.c_str(), 1);
    FileInstanceLock lock;
    // AlreadyExists shows both processes resolved the same lock file despite their different
    // TMPDIR values.
    EXPECT_EQ(lock.Acquire(kName), LockResult::AlreadyExists);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    unsetenv("TMPDIR");
}

}  // namespace
