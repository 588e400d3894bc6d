// The launcher program itself, copied into a folder of its own so its log lands there.
#include "LogReader.h"
#include "TempDir.h"
#include "text/TextConv.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>

#include <cstdlib>
#include <sys/wait.h>

namespace {
// Runs the launcher binary as a child process, copied by the fixture into a fresh temporary
// folder, and checks the dated log file it writes under that folder's Log directory. RunLauncher
// changes into the folder and forces Qt's offscreen platform. It points XDG_CONFIG_HOME at a
// config subfolder so the run's configuration stays inside the temporary folder, and discards
// stderr. It returns the exit code, or -1 when the process did not exit normally, for example when
// a signal ended it. SetUp must copy the binary before any test runs it, and the tests then parse
// the log with ReadLogLines.
int RunLauncher(const TempDir& dir, const std::string& args)
{
    const std::string folder = dir.QPath().toStdString();
    const std::string cmd = "cd '" + folder + "' && QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME='" + folder + "/config' ./OrvantaStart_Vexa " +
                            args + " 2>/dev/null";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// If ORVANTA_BIN_DIR is unset or the copy fails, the ASSERT aborts SetUp and the test body does
// not run.
class LauncherProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("ORVANTA_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(bin) + "/OrvantaStart_Vexa", m_dir.QPath() + "/OrvantaStart_Vexa"));
        // The expected log sits beside the copied binary as Log/OrvantaStart_<yyyy-MM-dd>.txt,
        // with today's date taken at SetUp time.
        m_logPath = m_dir.QPath().toStdString() + "/Log/OrvantaStart_" +
                    QDate::currentDate().toString("yyyy-MM-dd").toStdString() + ".txt";
    }
    TempDir m_dir;
    std::string m_logPath;
};

TEST_F(LauncherProgram, WritesItsShortTaggedLinesBesideItselfAndEnds)
{
    // Each argument is single-quoted so the shell passes the brackets through literally as
    // separate arguments.
    ASSERT_EQ(RunLauncher(m_dir, "'[LogEnable=Y]' '[VerSrvIpPort=10.9.8.7:8470]' '[IsVerTest=1]'"), 0);

    const auto lines = ReadLogLines(m_logPath);
    const std::wstring tag = L"[OrvantaStart_Vexa-OrvantaStart_" +
                             QDate::currentDate().toString("yyyy-MM-dd").toStdWString() + L".txt]";
    std::vector<std::wstring> messages;
    for (const auto& line : lines) {
        // Every log line must contain a tab; the text before it must carry the program and PID tag
        // and no "[@" location, and the text after it is the message.
        const size_t tab = line.find(L'\t');
        ASSERT_NE(tab, std::wstring::npos);
        EXPECT_NE(line.find(L"][OrvantaStart_Vexa][PID:"), std::wstring::npos) << WideToUtf8(line);
        EXPECT_EQ(line.find(L"[@"), std::wstring::npos) << "no location in the launcher's lines";
        const std::wstring message = line.substr(tab + 1);
        // Wide lines carry the log file's tag; the 8-bit lines of the window and the engine
        // carry the program's.
        if (message.rfind(tag, 0) == 0) {
            // rfind(tag, 0) matches only at position 0, so only messages starting with the file
            // tag are collected, in log order, with the tag stripped.
            messages.push_back(message.substr(tag.size()));
        } else {
            EXPECT_EQ(message.rfind(L"[OrvantaStart_Vexa]", 0), 0u) << WideToUtf8(message);
        }
    }
    // The first five tagged messages form a pinned sequence: indices 0, 1, 2 and 4 are compared
    // exactly, and index 4 repeats the server address line of index 2.
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(messages[0],
              L"COrvantaStartApp::SetInitialInfo strCmdLine=[LogEnable=Y] [VerSrvIpPort=10.9.8.7:8470] [IsVerTest=1]");
    EXPECT_EQ(messages[1], L"버전체크서버Ip/Port가 10.9.8.7:8470로 변경됨.");
    EXPECT_EQ(messages[2], L"COrvantaStartApp::SetInitialInfo m_strVercheckerServerIpPort=10.9.8.7:8470");
    EXPECT_EQ(messages[4], L"COrvantaStartApp::SetInitialInfo m_strVercheckerServerIpPort=10.9.8.7:8470");
}

// Qt's own options are the user's too: the client gets the launcher's whole command line.
TEST_F(LauncherProgram, KeepsTheOptionsQtKnowsInItsCommandLine)
{
    // Qt-recognised options (-reverse, -style, -geometry, -name, --nograb) are mixed with
    // bracketed options; the expected text keeps them all in order, unquoted and joined by single
    // spaces.
    ASSERT_EQ(RunLauncher(m_dir, "'[LogEnable=Y]' -reverse -style fusion '[VerSrvIpPort=127.0.0.1:1]' -geometry 10x10 "
                                 "-name other --nograb"),
              0);
    const std::wstring cmdLine =
        L"[LogEnable=Y] -reverse -style fusion [VerSrvIpPort=127.0.0.1:1] -geometry 10x10 -name other --nograb";
    bool bCmdLine = false;
    bool bClient = false;
    for (const auto& line : ReadLogLines(m_logPath)) {
        // Both flags accumulate with ||, so each match may come from any line of the log.
        bCmdLine = bCmdLine || line.find(L"COrvantaStartApp::SetInitialInfo strCmdLine=" + cmdLine) != std::wstring::npos;
        // The client line must show "] " followed by the whole launcher command line and then
        // "[line: ", so the command line comes right after the closing bracket of the cmd= value.
        bClient = bClient || (line.find(L"Orvanta_Vexa cmd=[") != std::wstring::npos &&
                                 line.find(L"] " + cmdLine + L"[line: ") != std::wstring::npos);
    }
    EXPECT_TRUE(bCmdLine);
    EXPECT_TRUE(bClient) << "the client's command line";
}

TEST_F(LauncherProgram, WritesNothingWhileTheLogIsOff)
{
    // The lowercase value leaves logging off, unlike the uppercase Y in the first test, so no log
    // file may be created.
    ASSERT_EQ(RunLauncher(m_dir, "'[LogEnable=y]'"), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_logPath)));
}
}  // namespace
