// The stop question during a live download: the real window, engine and transfer against a
// local server, with a desktop that answers the question after a chosen time.
#include "core/LauncherEvents.h"
#include "core/UpdaterRules.h"
#include "core/VersionCheck.h"
#include "LauncherTestLog.h"
#include "ScriptedHttpServer.h"
#include "UpdateService.h"
#include "WaitUntil.h"
#include "ui/LauncherShell.h"
#include "ui/OrvantaStartDlg.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <json/json.h>

#include <QCryptographicHash>
#include <QLabel>

#include <fstream>
#include <functional>

namespace {

// The desktop: records what is started; the question stays open (its event loop running, as a
// real box's does) for holdMs, then answers.
class QuestionShell : public ILauncherShell
{
public:
    bool ClientWindowExists() override { return false; }
    bool SendDuplicateProcessMessage(const std::wstring&) override { return true; }
    void StartClient(const std::wstring&, const std::vector<std::wstring>&) override { ++nClientStarts; }
    bool RunInstaller(const std::wstring&, const InstallerHandOver&) override
    {
        ++nInstallerRuns;
        // Latches true once an installer runs while AskYesNo is still inside its wait, so one run
        // under the question is not hidden by later runs outside it.
        bInstallerRunUnderQuestion = bInstallerRunUnderQuestion || bAsking;
        return true;
    }
    void Sleep(unsigned int) override {}
    void EndProcess(int) override { bEnded = true; }
    bool AskYesNo(QWidget*, const std::wstring&, const std::wstring&) override
    {
        // bAsking is set before whileAsking runs and cleared only after the hold, so RunInstaller
        // sees the whole time the question is open.
        bAsking = true;
        if (whileAsking) {
            whileAsking();
        }
        // The predicate never holds, so this always spends the full holdMs before the answer is
        // returned.
        WaitUntil([] { return false; }, holdMs);
        bAsking = false;
        return answerYes;
    }
    void ShowInformation(QWidget*, const std::wstring&, const std::wstring&) override { ++nInformation; }

    // Milliseconds AskYesNo keeps the question open before answering; 0 answers at once.
    int holdMs = 0;
    bool answerYes = false;
    std::function<void()> whileAsking;
    bool bAsking = false;
    int nClientStarts = 0;
    int nInstallerRuns = 0;
    bool bInstallerRunUnderQuestion = false;
    bool bEnded = false;
    int nInformation = 0;
};

// Deterministic filler of n lowercase letters. The i / 977 term shifts the 13-step cycle every 977
// bytes, so the content has no short period and bytes from a wrong offset are unlikely to compare
// equal. For example, i = 977 gives (12701 + 1) % 26 = 14, 'o', where the plain cycle would give
// 13, 'n'.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>('a' + (i * 13 + i / 977) % 26);
    }
    return s;
}

// Lowercase hex SHA-256 of the bytes, the form the engine is given as strExpectedSha256.
std::string Sha256Hex(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

class StopQuestion : public ::testing::Test
{
protected:
    void SetUp() override { EnsureCoreApplication(); }

    // The window as a running update leaves it, its engine about to fetch strUrl.
    std::unique_ptr<COrvantaStartDlg> MakeWindow(const std::wstring& strUrl, const std::string& installer)
    {
        LaunchContext context{L"", {}, L"/p/", [](const std::wstring&) { return 1; }, {L"127.0.0.1:1", 0}};
        auto dlg = std::make_unique<COrvantaStartDlg>(context, &m_shell, &m_log.store, &m_log.log);
        U_HttpDown& engine = dlg->m_HttpDown;
        // Puts the engine mid-update: the update flag, a server version, the URL to fetch, the
        // file path, and the expected size and hash of the installer.
        engine.m_nUpdateFlag = kUpdateFlagUpdate;
        engine.m_strSrvVer = L"001000002";
        engine.State().strUpdateUrl = strUrl;
        engine.State().strDownFilePath = m_path;
        engine.State().llExpectedSize = static_cast<long long>(installer.size());
        engine.State().strExpectedSha256 = Sha256Hex(installer);
        // Arriving later reads this window's byte-count label, so the engine is tied to the window
        // before any test calls StartThread.
        engine.SetWindow(dlg.get());
        return dlg;
    }

    std::string FileBytes() const { return ReadFileBytes(WideToUtf8(m_path)); }

    QuestionShell m_shell;
    LauncherTestLog m_log;
    TempDir m_tmp;
    // Members are built in declaration order, so m_tmp exists before this path is formed inside
    // its folder.
    const std::wstring m_path = m_tmp.Path() + L"Orva_Update.exe";
};

// A paced download of the stand-in service: about four seconds for the whole installer.
class LiveDownload : public StopQuestion
{
protected:
    void SetUp() override
    {
        StopQuestion::SetUp();
        // 400000 bytes at a bandwidth of 100000 gives 400000 / 100000 = 4 s, long enough for the
        // question to open mid-transfer.
        m_installer = Pattern(400000);
        const std::string served = m_tmp.QPath().toStdString() + "/served.bin";
        // The temporary ofstream is flushed and closed at the end of this statement, before the
        // service is created to serve the file.
        std::ofstream(served, std::ios::binary) << m_installer;
        m_service = std::make_unique<InProcessService>(
            UpdateRoutesOnly({"--update-installer", served, "--update-bandwidth", "100000"}));
        // Every test builds its URL from this port, so a service that is not listening stops the
        // test here.
        ASSERT_GT(m_service->Port(), 0);
    }
    std::wstring Url() const { return m_service->Url("/iCliVer/download/Orva_Update.exe"); }
    // An absent reply or an unparsable body leaves v null, so later field reads give 0 or an empty
    // string.
    Json::Value ServiceState()
    {
        auto res = m_service->Client().Get("/demo/update");
        Json::Value v;
        if (res) {
            Json::Reader().parse(res->body, v);
        }
        return v;
    }
    // True once the label has moved off its empty reading, that is, once the first bytes have
    // landed.
    bool Arriving(COrvantaStartDlg& dlg) const
    {
        return dlg.m_pByteCounts->text() != QStringLiteral("0 K / 0 K");
    }

    std::string m_installer;
    std::unique_ptr<InProcessService> m_service;
};

TEST_F(LiveDownload, LateNoCostsNoTryAndTheFileEndsByteIdentical)
{
    auto dlg = MakeWindow(Url(), m_installer);
    ASSERT_TRUE(dlg->m_HttpDown.StartThread());
    ASSERT_TRUE(WaitUntil([&] { return Arriving(*dlg); }, 20000));
    // Longer than a request's ten-second limit.
    m_shell.holdMs = 11000;
    m_shell.answerYes = false;
    // Set by whileAsking to the file size once it has held still for a second under the question.
    size_t nSizeUnderQuestion = 0;
    m_shell.whileAsking = [&] {
        // A write under way when the question opened still lands (late on a loaded machine);
        // from then on the size must stay, for the whole question.
        size_t nLast = FileBytes().size();
        QElapsedTimer still;
        still.start();
        // Polls every 50 ms for at most 8000 ms. Each size change restarts the one-second count,
        // so this returns once no byte has arrived for a full second.
        WaitUntil([&] {
            const size_t nNow = FileBytes().size();
            if (nNow != nLast) {
                nLast = nNow;
                still.restart();
            }
            return still.elapsed() >= 1000;
        }, 8000, 50);
        nSizeUnderQuestion = nLast;
    };

    // OnCancel stays inside AskYesNo for the whole 11 s hold, so the checks below run only after
    // the answer No.
    dlg->OnCancel();
    EXPECT_FALSE(dlg->HasEnded());
    EXPECT_EQ(m_shell.nInstallerRuns, 0);
    EXPECT_EQ(FileBytes().size(), nSizeUnderQuestion) << "nothing arrives while the user decides";
    EXPECT_GT(nSizeUnderQuestion, 0u);
    EXPECT_LT(nSizeUnderQuestion, m_installer.size());

    // After No the transfer resumes; 30 s covers the remaining bytes and the new request.
    ASSERT_TRUE(WaitUntil([&] { return m_shell.nInstallerRuns > 0; }, 30000));
    EXPECT_EQ(m_shell.nInstallerRuns, 1);
    EXPECT_FALSE(m_shell.bInstallerRunUnderQuestion);
    EXPECT_EQ(dlg->m_HttpDown.Download().m_nRestartCount.load(), 0) << "the question cost no try";
    EXPECT_EQ(dlg->m_pStatusText->text().toStdWString().find(L"재시도"), std::wstring::npos);
    // The resumed file must match the served installer byte for byte.
    EXPECT_EQ(FileBytes(), m_installer);
    // The rest was asked for from the file's size.
    const Json::Value state = ServiceState();
    // Two downloads: the one the question interrupted and the one that resumed.
    EXPECT_EQ(state["downloads"].asInt(), 2);
    EXPECT_EQ(state["lastRange"].asString().rfind("bytes=", 0), 0u);
    // substr(6) strips "bytes=" and stoul reads the start offset. For example, "bytes=160000-"
    // gives 160000, which must be no lower than the size seen under the question.
    EXPECT_GE(std::stoul(state["lastRange"].asString().substr(6)), nSizeUnderQuestion);
    EXPECT_EQ(m_shell.nClientStarts, 0);
}

TEST_F(LiveDownload, YesRunsNothingAndStartsTheOldClient)
{
    auto dlg = MakeWindow(Url(), m_installer);
    ASSERT_TRUE(dlg->m_HttpDown.StartThread());
    ASSERT_TRUE(WaitUntil([&] { return Arriving(*dlg); }, 20000));
    m_shell.holdMs = 1500;
    m_shell.answerYes = true;

    // Yes stops the update: no installer runs, the old client starts once, and the file is left
    // short and unverified.
    dlg->OnCancel();
    // Longer than the rest of the download would have taken.
    WaitUntil([] { return false; }, 5000);

    EXPECT_EQ(m_shell.nInstallerRuns, 0);
    EXPECT_EQ(m_shell.nClientStarts, 1);
    EXPECT_TRUE(dlg->HasEnded());
    EXPECT_EQ(dlg->m_HttpDown.m_nUpdateFlag.load(), kUpdateFlagStopped);
    EXPECT_FALSE(dlg->m_HttpDown.IsInstallerVerified());
    EXPECT_LT(FileBytes().size(), m_installer.size());
}

TEST_F(StopQuestion, QuestionBetweenTwoAttemptsHoldsTheNextOne)
{
    // A 30000-byte installer; the first scripted reply drops the connection and the second serves
    // it whole.
    const std::string installer = Pattern(30000);
    ScriptedReply drop;
    drop.kind = ScriptedReply::Kind::Drop;
    ScriptedReply whole;
    whole.body = installer;
    ScriptedHttpServer server({drop, whole});
    auto dlg = MakeWindow(server.Url("/d"), installer);
    ASSERT_TRUE(dlg->m_HttpDown.StartThread());
    // The first attempt failed; its release is a second away.
    ASSERT_TRUE(WaitUntil([&] { return dlg->m_HttpDown.Download().m_nRestartCount.load() == 1; }, 20000));
    // The 3000 ms hold outlasts the one-second release, so a retry that ignored the question would
    // reach the server during it.
    m_shell.holdMs = 3000;
    size_t nRequestsUnderQuestion = 0;
    m_shell.whileAsking = [&] {
        // Counts requests 100 ms before the question closes, long after the release time has
        // passed.
        WaitUntil([] { return false; }, 2900);
        nRequestsUnderQuestion = server.Requests().size();
    };

    dlg->OnCancel();
    EXPECT_EQ(nRequestsUnderQuestion, 1u) << "no attempt starts under the question";
    EXPECT_EQ(m_shell.nInstallerRuns, 0);

    ASSERT_TRUE(WaitUntil([&] { return m_shell.nInstallerRuns > 0; }, 20000));
    EXPECT_EQ(server.Requests().size(), 2u);
    // The restart count stays 1: the held attempt is the same second try, not an extra one.
    EXPECT_EQ(dlg->m_HttpDown.Download().m_nRestartCount.load(), 1);
    EXPECT_FALSE(m_shell.bInstallerRunUnderQuestion);
    EXPECT_EQ(FileBytes(), installer);
}
}  // namespace
