// Two local users on one machine: the lock file and the messenger of one user's programs must
// neither stop nor steer the other's. Needs root, to act as two throw-away local users.
#include "platform/InstanceLock.h"
#include "platform/InstanceNames.h"
#include "platform/MachineInstanceLock.h"
#include "platform/ProcessMessenger.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// The whole environment is copied from here into the re-run server's environment in StartServer.
extern char** environ;

namespace {

const wchar_t* const kLockName = L"Global\\5C1E0A52-7D43-4B8E-9A61-0F2B3C4D5E6F";
// The presence of kServeName switches the re-run program into server mode; the other three
// variables carry its user ids and the write end of its report pipe.
constexpr const char* kServeName = "ORVANTA_TEST_SERVE_NAME";
constexpr const char* kServeUid = "ORVANTA_TEST_SERVE_UID";
constexpr const char* kServeGid = "ORVANTA_TEST_SERVE_GID";
constexpr const char* kServeFd = "ORVANTA_TEST_SERVE_FD";

struct LocalUser
{
    // Zero, root's id, until FindUser fills it in.
    uid_t uid = 0;
    gid_t gid = 0;
};

bool BecomeUser(const LocalUser& user)
{
    // Groups and gid are dropped first, while the process is still root, because after setresuid
    // to a non-root user it may no longer change them. Setting real, effective and saved ids makes
    // the drop permanent.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(user.gid, user.gid, user.gid) == 0
        && ::setresuid(user.uid, user.uid, user.uid) == 0;
}

// The test program re-run as another user's client: it serves the messenger, reports 'R'
// (or 'F') on the inherited pipe, then 'M' for each message it takes, until it is killed.
// It never reaches the tests.
int ServeWhenAsked()
{
    const char* name = std::getenv(kServeName);
    // Returning 0 when the variable is unset lets an ordinary run go on to the tests.
    if (name == nullptr) {
        return 0;
    }
    // The descriptor number was passed through the environment; pipe() without flags does not set
    // close-on-exec, so the write end survives execve.
    const int fd = std::atoi(std::getenv(kServeFd));
    const LocalUser user{static_cast<uid_t>(std::atoi(std::getenv(kServeUid))),
                         static_cast<gid_t>(std::atoi(std::getenv(kServeGid)))};
    // 'F' tells the parent the ids could not be changed.
    if (!BecomeUser(user)) {
        (void)!::write(fd, "F", 1);
        ::_exit(1);
    }
    // QCoreApplication keeps references to argc and argv, so they are locals that outlive app, and
    // argv holds writable arrays.
    int argc = 1;
    char arg0[] = "serve";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    LocalSocketMessenger messenger(QString::fromUtf8(name));
    // The callback writes one 'M' per message taken, which the parent reads as proof of delivery.
    const bool served = messenger.Serve([fd](const QString&, const QString&) { (void)!::write(fd, "M", 1); });
    (void)!::write(fd, served ? "R" : "F", 1);
    // The event loop runs until the parent kills the process, so the _exit below is normally never
    // reached.
    app.exec();
    ::_exit(0);
}
// A global initializer runs before main, so a re-run program turns into a server before gtest
// starts; in a normal run it only stores 0.
[[maybe_unused]] const int g_nServing = ServeWhenAsked();

// The next byte from fd within `ms`, or 0.
char ReadReport(int fd, int ms)
{
    // Returns 0 on timeout, on EOF (the writer closed or died) or on error, so callers treat 0 as
    // "no report".
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    if (::poll(&p, 1, ms) == 1 && ::read(fd, &c, 1) == 1) {
        return c;
    }
    return 0;
}

// A process of another user: it runs `body`, which reports one byte on `out`, and then
// waits to be killed when `stay` (so what it holds stays held), else ends.
struct OtherProcess
{
    // -1 means no child; End kills only when this is positive.
    pid_t pid = -1;
    // Read end of the child's report pipe; -1 when none.
    int report = -1;

    OtherProcess(const LocalUser& user, const std::function<char()>& body, bool stay)
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            // On pipe failure pid and report stay -1, so Report returns 0 and End does nothing.
            return;
        }
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            // 'U' reports that the user switch failed, and body is not run.
            const char result = BecomeUser(user) ? body() : 'U';
            (void)!::write(fds[1], &result, 1);
            // pause returns after any caught signal, so the loop keeps the child, and what body
            // holds, alive until SIGKILL.
            while (stay) {
                ::pause();
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        report = fds[0];
    }
    // A temporary OtherProcess is killed and reaped at the end of its full expression, right after
    // Report.
    ~OtherProcess() { End(); }
    // Waits up to ten seconds for the child's byte.
    char Report() { return report >= 0 ? ReadReport(report, 10000) : 0; }
    // Can be called more than once: fields are reset after killing, reaping and closing.
    void End()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (report >= 0) {
            ::close(report);
            report = -1;
        }
    }
};

// This process acts as `user` for the scope (effective ids; root stays the saved one).
class ActAs
{
public:
    // Supplementary groups (up to 64) are saved for the destructor; the saved uid and gid stay 0
    // so root can be regained.
    explicit ActAs(const LocalUser& user)
    {
        m_nGroups = ::getgroups(static_cast<int>(sizeof(m_groups) / sizeof(m_groups[0])), m_groups);
        m_bOk = ::setgroups(0, nullptr) == 0 && ::setresgid(user.gid, user.gid, 0) == 0
            && ::setresuid(user.uid, user.uid, 0) == 0;
    }
    // uid is restored first, because only with root back may the gid and groups be changed.
    ~ActAs()
    {
        (void)!::setresuid(0, 0, 0);
        (void)!::setresgid(0, 0, 0);
        (void)!::setgroups(m_nGroups > 0 ? static_cast<size_t>(m_nGroups) : 0, m_groups);
    }
    ActAs(const ActAs&) = delete;
    ActAs& operator=(const ActAs&) = delete;
    bool Ok() const { return m_bOk; }

private:
    gid_t m_groups[64] = {};
    int m_nGroups = 0;
    bool m_bOk = false;
};

// A result is squeezed into one byte so a child can report it through a pipe.
char LockCode(LockResult result)
{
    switch (result) {
    case LockResult::Acquired: return 'A';
    case LockResult::AlreadyExists: return 'E';
    case LockResult::OtherError: return 'O';
    }
    // Reached only for a value outside the three enumerators.
    return '?';
}

class SharedMachineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Everything below needs root: creating users, switching to them and back.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root, to act as two local users; run the test as root to include it";
        }
        for (auto [name, user] : {std::pair{"orvanta-test-a", &m_userA}, std::pair{"orvanta-test-b", &m_userB}}) {
            if (!FindUser(name, *user)) {
                // System users with no home and no login shell; they are looked up again
                // afterwards and are not removed by TearDown.
                const std::string command = std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ")
                    + name + " >/dev/null 2>&1";
                if (std::system(command.c_str()) != 0 || !FindUser(name, *user)) {
                    GTEST_SKIP() << "cannot create the local user " << name << " with useradd";
                }
            }
        }
        // A folder like /tmp: everyone may create files in it, only owners remove them.
        char path[] = "/tmp/orvanta-shared-XXXXXX";
        // mkdtemp creates the folder with mode 0700; chmod then opens it to everyone with the
        // sticky bit, as /tmp is.
        ASSERT_NE(nullptr, ::mkdtemp(path));
        m_strDir = path;
        ASSERT_EQ(0, ::chmod(path, 01777));
        m_strSavedTmp = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", path, 1);
        m_strSavedFolder = std::getenv(kInstanceFolderVariable) != nullptr ? std::getenv(kInstanceFolderVariable) : "";
        ::setenv(kInstanceFolderVariable, path, 1);
        // Computed after the variable points at the shared folder, so it names the file every
        // user's lock will use.
        m_strLock = FileInstanceLock::LockFilePath(kLockName);
    }
    void TearDown() override
    {
        // Empty when SetUp skipped or failed before mkdtemp, so there is nothing to check or
        // remove.
        if (m_strDir.empty()) {
            return;
        }
        // Nothing either user made may be changed by a third.
        for (const auto& entry : fs::directory_iterator(m_strDir)) {
            struct stat st {};
            // lstat judges a link itself; links are exempt because their mode bits are not
            // meaningful.
            ASSERT_EQ(0, ::lstat(entry.path().c_str(), &st));
            EXPECT_TRUE(S_ISLNK(st.st_mode) || (st.st_mode & S_IWOTH) == 0)
                << entry.path() << " is world-writable";
        }
        if (m_strSavedTmp.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", m_strSavedTmp.c_str(), 1);
        }
        ::setenv(kInstanceFolderVariable, m_strSavedFolder.c_str(), 1);
        // Runs as root, so it can remove entries owned by either user.
        fs::remove_all(m_strDir);
    }

    static bool FindUser(const char* name, LocalUser& user)
    {
        const passwd* pw = ::getpwnam(name);
        if (pw == nullptr) {
            return false;
        }
        user = LocalUser{pw->pw_uid, pw->pw_gid};
        return true;
    }

    static char TryLock()
    {
        // The lock object ends when the function returns; this is used for one-off attempts.
        FileInstanceLock lock;
        return LockCode(lock.Acquire(kLockName));
    }
    // In a process of its own: the lock stays taken until that process ends.
    static char HoldLock()
    {
        // Static, so the lock outlives the call and stays held until its process ends; used only
        // in a child started with stay.
        static FileInstanceLock s_lock;
        return LockCode(s_lock.Acquire(kLockName));
    }

    LocalUser m_userA;
    LocalUser m_userB;
    std::string m_strDir;
    std::string m_strSavedTmp;
    std::string m_strSavedFolder;
    std::string m_strLock;
};

TEST_F(SharedMachineTest, TheUserHoldingTheLockIsTheOneInstance)
{
    OtherProcess holder(m_userB, [] { return HoldLock(); }, true);
    ASSERT_EQ('A', holder.Report());
    struct stat st {};
    ASSERT_EQ(0, ::stat(m_strLock.c_str(), &st));
    EXPECT_EQ(m_userB.uid, st.st_uid);
    // Owned by B with mode 0644, so A can read the file but not write it.
    EXPECT_EQ(0644U, st.st_mode & 07777);
    {
        ActAs a(m_userA);
        ASSERT_TRUE(a.Ok());
        EXPECT_EQ('E', TryLock()) << "user B's running client holds the name";
    }
    // After End, B's file remains but nothing holds it.
    holder.End();
    {
        ActAs a(m_userA);
        ASSERT_TRUE(a.Ok());
        EXPECT_EQ('A', TryLock()) << "the holder is gone; its file stays behind";
    }
}

TEST_F(SharedMachineTest, AnotherUsersLeftoverLockFileIsUsedAsItIs)
{
    // B creates the lock file and exits at once; the temporary OtherProcess is reaped right away.
    ASSERT_EQ('A', OtherProcess(m_userB, [] { return TryLock(); }, false).Report());
    struct stat before {};
    ASSERT_EQ(0, ::stat(m_strLock.c_str(), &before));

    FileInstanceLock lock;
    {
        ActAs a(m_userA);
        ASSERT_TRUE(a.Ok());
        // The lock stays held after this scope restores root, so the next B process sees it taken.
        ASSERT_EQ(LockResult::Acquired, lock.Acquire(kLockName)) << "B's file, opened read-only, still locks";
    }
    // A's client is now the one instance, for B as well.
    EXPECT_EQ('E', OtherProcess(m_userB, [] { return TryLock(); }, false).Report());
    lock.Release();

    struct stat after {};
    ASSERT_EQ(0, ::stat(m_strLock.c_str(), &after));
    EXPECT_EQ(before.st_uid, after.st_uid);
    // Comparing the full st_mode shows the file kept its type and permission bits.
    EXPECT_EQ(before.st_mode, after.st_mode) << "never chmod'ed";
    EXPECT_EQ(0644U, after.st_mode & 07777);
}

TEST_F(SharedMachineTest, APlantedLinkChangesNothing)
{
    const std::string victim = m_strDir + "/a-settings";
    const std::string missing = m_strDir + "/created-through-the-link";
    {
        ActAs a(m_userA);
        ASSERT_TRUE(a.Ok());
        // Created as A with mode 0600, so B can neither read nor change it.
        std::ofstream(victim) << "untouched";
        ASSERT_EQ(0, ::chmod(victim.c_str(), 0600));
    }
    // The first round plants a link to an existing file, the second a dangling link.
    for (const std::string& target : {victim, missing}) {
        SCOPED_TRACE(target);
        const std::string lockPath = m_strLock;
        ASSERT_EQ('L', OtherProcess(m_userB, [&] { return ::symlink(target.c_str(), lockPath.c_str()) == 0 ? 'L' : 'X'; },
                                    false)
                           .Report());
        {
            ActAs a(m_userA);
            ASSERT_TRUE(a.Ok());
            // 'O' stands for OtherError: the link is refused instead of opened.
            EXPECT_EQ('O', TryLock()) << "the link is not followed";
        }
        struct stat st {};
        ASSERT_EQ(0, ::lstat(m_strLock.c_str(), &st));
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        std::ifstream in(victim);
        std::string content;
        std::getline(in, content);
        EXPECT_EQ("untouched", content);
        ASSERT_EQ(0, ::stat(victim.c_str(), &st));
        EXPECT_EQ(0600U, st.st_mode & 07777);
        EXPECT_EQ(m_userA.uid, st.st_uid);
        // symlink_status also finds a dangling link, so any entry created at that path fails the
        // check.
        EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
        // Removed as root so the next round can plant its own link.
        ASSERT_EQ(0, ::unlink(m_strLock.c_str()));
    }
}

// Another user's pipe at the name, which we may read but not write: opening it must not wait
// for a writer, and the client still starts, on a fallback lock of its own.
TEST_F(SharedMachineTest, AnotherUsersPipeNeitherHangsNorStopsTheClient)
{
    const std::string lockPath = m_strLock;
    ASSERT_EQ('P', OtherProcess(m_userB, [&] { return ::mkfifo(lockPath.c_str(), 0644) == 0 ? 'P' : 'X'; }, false)
                       .Report());
    // The trailing slash makes the prefix check at 783 match only paths inside this folder.
    const std::string ownFolder = m_strDir + "/ORVANTA_VEXA-" + std::to_string(m_userA.uid) + "/";
    OtherProcess client(m_userA, [&] {
        ::unsetenv("XDG_RUNTIME_DIR");
        MachineInstanceLock lock([](const std::wstring&) {});
        const LockResult result = lock.Acquire(kLockName);
        // 'F' only when the lock was acquired inside A's own fallback folder; any other outcome
        // reports its result code.
        return result == LockResult::Acquired && lock.HeldPath().rfind(ownFolder, 0) == 0 ? 'F' : LockCode(result);
    }, false);
    // A lock that blocked opening the pipe would never write, and Report would give 0 after ten
    // seconds.
    EXPECT_EQ('F', client.Report()) << "no report: the lock waited on the pipe";

    struct stat st {};
    ASSERT_EQ(0, ::lstat(m_strLock.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(m_userB.uid, st.st_uid);
    EXPECT_EQ(0644U, st.st_mode & 07777);
}

struct ServerCase
{
    const char* name;
    // When false the server runs as user B.
    bool sameUser;  // the server runs as user A, the one asking
};

class SharedMachineMessenger : public SharedMachineTest, public ::testing::WithParamInterface<ServerCase>
{
};

// The test program, re-run as `user`, serving `name`; its pipe reports as ServeWhenAsked says.
pid_t StartServer(const LocalUser& user, const std::string& name, int& report)
{
    // A pipe failure returns -1, which the test's ASSERT_GT catches.
    int fds[2];
    if (::pipe(fds) != 0) {
        return -1;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    env.push_back(std::string(kServeName) + "=" + name);
    env.push_back(std::string(kServeUid) + "=" + std::to_string(user.uid));
    env.push_back(std::string(kServeGid) + "=" + std::to_string(user.gid));
    env.push_back(std::string(kServeFd) + "=" + std::to_string(fds[1]));
    // The pointers refer into env's strings, which stay unchanged until after execve.
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // Re-executing this binary makes ServeWhenAsked run in server mode at start-up.
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, nullptr};
    // The environment is built before fork, so the child only closes the read end and calls
    // execve.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::execve(exe, argv, envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    report = fds[0];
    return pid;
}

TEST_P(SharedMachineMessenger, OnlyOurOwnClientIsTakenForOurs)
{
    const ServerCase& c = GetParam();
    // The process id keeps concurrent runs from sharing a server name.
    const std::string name = "orvanta-shared-" + std::to_string(::getpid());
    int report = -1;
    const pid_t server = StartServer(c.sameUser ? m_userA : m_userB, name, report);
    ASSERT_GT(server, 0);
    const char ready = ReadReport(report, 10000);
    bool served = false;
    bool sent = false;
    if (ready == 'R') {
        // The query and the send are made with A's effective ids, as A's own client would make
        // them.
        ActAs a(m_userA);
        EXPECT_TRUE(a.Ok());
        served = LocalSocketMessenger::IsServed(QString::fromStdString(name), 1000);
        sent = LocalSocketMessenger(QString::fromStdString(name)).Send(QStringLiteral("HELLO"), QStringLiteral("a"));
    }
    // A delivered message is awaited for five seconds, a refused one for only half a second.
    const char taken = ready == 'R' ? ReadReport(report, c.sameUser ? 5000 : 500) : 0;
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    ::close(report);

    ASSERT_EQ('R', ready) << "the other process did not serve";
    EXPECT_EQ(c.sameUser, served);
    EXPECT_EQ(c.sameUser, sent);
    // '\0' is what ReadReport returns when no byte came within the wait.
    EXPECT_EQ(c.sameUser ? 'M' : '\0', taken) << "whether the server took the message";
}

INSTANTIATE_TEST_SUITE_P(Servers, SharedMachineMessenger,
                         ::testing::Values(ServerCase{"AnotherUser", false}, ServerCase{"SameUser", true}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

}  // namespace
