// The updater window with a fake desktop: its close rules, what it starts, and its texts.
#include "ui/HoverButton.h"
#include "core/LauncherEvents.h"
#include "ui/LauncherResources.h"
#include "ui/LauncherShell.h"
#include "LauncherTestLog.h"
#include "ui/OrvantaStartDlg.h"
#include "platform/ProgramNames.h"
#include "ui/ProgressBar.h"
#include "ResourceIds.h"
#include "core/UpdaterRules.h"
#include "core/VersionCheck.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>

#include <functional>

namespace {

// Records every call in order; the client's window appears after `nWindowAfterChecks` checks
// (never when negative).
class FakeShell : public ILauncherShell
{
public:
    // Each call counts as one check. With nWindowAfterChecks = 3, checks 1 to 3 return false and
    // check 4 returns true, because nChecks must exceed the threshold. A negative threshold keeps
    // it false forever.
    bool ClientWindowExists() override
    {
        calls.push_back(L"check");
        ++nChecks;
        return nWindowAfterChecks >= 0 && nChecks > nWindowAfterChecks;
    }
    // Always reports success; tests only look at where "duplicate" falls in the call order.
    bool SendDuplicateProcessMessage(const std::wstring&) override
    {
        calls.push_back(L"duplicate");
        return true;
    }
    // Keeps only the last program and argument list, so tests that expect one start also check the
    // count of "client".
    void StartClient(const std::wstring& strProgram, const std::vector<std::wstring>& args) override
    {
        calls.push_back(L"client");
        program = strProgram;
        clientArgs = args;
    }
    // The call is recorded before installerStarts is returned, so a failing start still counts as
    // one installer call.
    bool RunInstaller(const std::wstring& strPath, const InstallerHandOver& handOver) override
    {
        calls.push_back(L"installer");
        installer = strPath;
        installerHandOver = handOver;
        return installerStarts;
    }
    // Sleeps go to their own list and not to calls, so exact call-order checks see only actions a
    // user would notice.
    void Sleep(unsigned int nMilliseconds) override { sleeps.push_back(nMilliseconds); }
    // The exit code becomes part of the call name, e.g. EndProcess(0) records "end0"; nothing
    // ends.
    void EndProcess(int nExitCode) override
    {
        calls.push_back(L"end" + std::to_wstring(nExitCode));
    }
    // whileAsking runs before the answer is returned, so events it posts and sends are handled
    // while the question is still open, not after it.
    bool AskYesNo(QWidget*, const std::wstring& strCaption, const std::wstring& strText) override
    {
        calls.push_back(L"ask");
        questions.push_back(strCaption + L"|" + strText);
        if (whileAsking) {
            whileAsking();
        }
        return answerYes;
    }
    void ShowInformation(QWidget*, const std::wstring& strCaption, const std::wstring& strText) override
    {
        calls.push_back(L"info");
        information.push_back(strCaption + L"|" + strText);
    }

    // Counts exact matches only, so "end0" and "end1" are counted apart.
    size_t Count(const std::wstring& call) const
    {
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }

    // Threshold read by ClientWindowExists; -1 means the client window never appears, 0 means it
    // is there at the first check.
    int nWindowAfterChecks = -1;
    int nChecks = 0;
    // Answer every question gets; No unless a test sets it.
    bool answerYes = false;
    // Result of RunInstaller; a start succeeds unless a test sets this false.
    bool installerStarts = true;
    // Runs inside the question, as the real box's own event loop would deliver what arrives.
    std::function<void()> whileAsking;
    std::vector<std::wstring> calls;
    std::vector<unsigned int> sleeps;
    std::wstring program;
    std::vector<std::wstring> clientArgs;
    std::wstring installer;
    InstallerHandOver installerHandOver;
    std::vector<std::wstring> questions;
    std::vector<std::wstring> information;
};

// A version-check server that refuses every connection at once.
const VersionCheckConfig kNoServer{L"127.0.0.1:1", 0};

// Gives each test a fresh FakeShell and test log. Every window MakeWindow builds uses both, so
// windows made in one test share one call list and one check count.
class UpdaterWindow : public ::testing::Test
{
protected:
    std::unique_ptr<COrvantaStartDlg> MakeWindow()
    {
        // The context holds the whole argument line, the same line split into arguments, the
        // launcher directory with its trailing slash, a name lookup that returns 1 for every name,
        // and the refusing server.
        LaunchContext context{L"[LogEnable=Y] [URL=x]", {L"[LogEnable=Y]", L"[URL=x]"}, L"/opt/orvanta/",
                              [](const std::wstring&) { return 1; }, kNoServer};
        return std::make_unique<COrvantaStartDlg>(context, &m_shell, &m_log.store, &m_log.log);
    }

    FakeShell m_shell;
    LauncherTestLog m_log;
    // The launch token in brackets; the expected client arguments always put it first.
    const std::wstring m_token = L"[" + std::wstring(kLaunchToken) + L"]";
};

// name becomes the suffix of the generated test's name; nFlag is the update flag set before the
// window is closed.
struct StartCase
{
    const char* name;
    int nFlag;
};

class CloseStartsTheClient : public UpdaterWindow, public ::testing::WithParamInterface<StartCase>
{
};

TEST_P(CloseStartsTheClient, ThenEndsTheProcessOnTheSecondPass)
{
    auto dlg = MakeWindow();
    // Each flag here is one for which closing must start the client without asking: no answer yet,
    // no update, a failed check, or no worker.
    dlg->m_HttpDown.m_nUpdateFlag = GetParam().nFlag;

    dlg->OnClose();

    // First pass starts the client and sets the flag to 1; the cancel that follows ends.
    EXPECT_EQ(m_shell.Count(L"client"), 1u);
    // The path is the context's directory "/opt/orvanta/" followed directly by the client's
    // program name; the trailing slash supplies the separator.
    EXPECT_EQ(m_shell.program, L"/opt/orvanta/Orvanta_Vexa");
    // The token comes first, then the context's split arguments in their order; the unsplit
    // argument line is not passed.
    EXPECT_EQ(m_shell.clientArgs, (std::vector<std::wstring>{m_token, L"[LogEnable=Y]", L"[URL=x]"}));
    EXPECT_EQ(m_shell.calls.back(), L"end0");
    EXPECT_EQ(m_shell.Count(L"ask"), 0u);
    EXPECT_EQ(dlg->m_HttpDown.m_nUpdateFlag.load(), kUpdateFlagFinished);
    // The log line joins the token and the raw argument line with one space and ends with a line
    // marker that varies, so only its start is compared.
    EXPECT_EQ(m_log.CountStartingWith(L"COrvantaStartDlg::ExecMainCid() Orvanta.exe=/opt/orvanta/Orvanta_Vexa cmd=[" +
                                      std::wstring(kLaunchToken) + L"] [LogEnable=Y] [URL=x][line: "),
              1u);
    // One log line from each handler shows close handed over to cancel exactly once.
    EXPECT_EQ(m_log.Count(L"COrvantaStartDlg::OnClose() WM_CLOSE."), 1u);
    EXPECT_EQ(m_log.Count(L"COrvantaStartDlg::OnCancel() WM_CANCEL."), 1u);
}

// The last argument names each instance after StartCase::name, e.g. the NoUpdate case ends in
// "/NoUpdate".
INSTANTIATE_TEST_SUITE_P(Flags, CloseStartsTheClient,
                         ::testing::Values(StartCase{"NoAnswerYet", kUpdateFlagNoAnswer},
                                           StartCase{"NoUpdate", kUpdateFlagNoUpdate},
                                           StartCase{"FailedCheck", kUpdateFlagNotJson},
                                           StartCase{"NoWorker", kUpdateFlagStopped}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterWindow, RunningClientIsNeitherStartedAgainNorGivenTheInstaller)
{
    // Threshold 0: the first ClientWindowExists call already returns true, since nChecks 1 > 0.
    m_shell.nWindowAfterChecks = 0;
    auto dlg = MakeWindow();
    dlg->m_HttpDown.m_nUpdateFlag = kUpdateFlagNoUpdate;
    dlg->OnClose();
    EXPECT_EQ(m_shell.Count(L"client"), 0u);
    EXPECT_EQ(m_shell.calls.back(), L"end0");

    // The second window uses the same shell, whose check count has only grown, so it also sees the
    // running client.
    auto dlg2 = MakeWindow();
    // Even an installer exit is not acted on while the client runs; the flag still ends at
    // finished.
    dlg2->On_VersionCheck_Exit(kExitRunInstaller, 0);
    EXPECT_EQ(m_shell.Count(L"installer"), 0u);
    EXPECT_EQ(dlg2->m_HttpDown.m_nUpdateFlag.load(), kUpdateFlagFinished);
}

TEST_F(UpdaterWindow, ClientWindowIsAwaitedAtMostTenTimes)
{
    auto dlg = MakeWindow();
    dlg->ExecMainCid();
    EXPECT_EQ(m_shell.sleeps, std::vector<unsigned int>(10, 100u));
    // Only the start is compared because the line marker after it varies.
    EXPECT_EQ(m_log.CountStartingWith(L"COrvantaStartDlg::ExecMainCid() 9번째 [line: "), 1u);

    FakeShell appearing;
    // Threshold 3: checks 1 to 3 fail and check 4 succeeds, so the wait sleeps three times instead
    // of ten.
    appearing.nWindowAfterChecks = 3;
    LaunchContext context{L"", {}, L"/p/", [](const std::wstring&) { return 1; }, kNoServer};
    COrvantaStartDlg dlg2(context, &appearing, &m_log.store, &m_log.log);
    dlg2.ExecMainCid();
    EXPECT_EQ(appearing.sleeps.size(), 3u);
    // An empty argument list leaves only the token.
    EXPECT_EQ(appearing.clientArgs, std::vector<std::wstring>{m_token});
}

TEST_F(UpdaterWindow, FinishedFlagEndsTheProcessAtOnce)
{
    auto dlg = MakeWindow();
    dlg->m_HttpDown.m_nUpdateFlag = kUpdateFlagFinished;
    // With the flag already finished, cancel's only shell call is the end with code 0: no question
    // and no client.
    dlg->OnCancel();
    EXPECT_EQ(m_shell.calls, std::vector<std::wstring>{L"end0"});
}

TEST_F(UpdaterWindow, NoToTheQuestionKeepsTheWindowAndTheDownload)
{
    m_shell.answerYes = false;
    auto dlg = MakeWindow();
    // An update in progress is the one case in this file where closing asks the question.
    dlg->m_HttpDown.m_nUpdateFlag = kUpdateFlagUpdate;

    dlg->OnClose();

    // Only the question, so No starts nothing and ends nothing.
    EXPECT_EQ(m_shell.calls, std::vector<std::wstring>{L"ask"});
    // FakeShell records caption and text joined by "|".
    EXPECT_EQ(m_shell.questions.at(0), std::wstring(kUpdaterCaption) + L"|" + MakeStopUpdateQuestion());
    EXPECT_FALSE(dlg->HasEnded());
    EXPECT_FALSE(dlg->m_HttpDown.IsDownloadPaused());
    EXPECT_EQ(dlg->m_HttpDown.m_nUpdateFlag.load(), kUpdateFlagUpdate);
    EXPECT_EQ(m_log.Count(L"COrvantaStartDlg::OnClose() Check_CancelExit return false."), 1u);
}

TEST_F(UpdaterWindow, YesToTheQuestionStartsTheOldClientAndEndsWithoutTheInstaller)
{
    m_shell.answerYes = true;
    auto dlg = MakeWindow();
    dlg->m_HttpDown.m_nUpdateFlag = kUpdateFlagUpdate;

    // Cancel is called directly; with an update running it asks just as close does.
    dlg->OnCancel();

    EXPECT_EQ(m_shell.Count(L"client"), 1u);
    EXPECT_EQ(m_shell.Count(L"installer"), 0u);
    EXPECT_EQ(m_shell.Count(L"end0"), 0u) << "the modal run ends; start-up ends the process";
    EXPECT_TRUE(dlg->HasEnded());
    // Rejected marks the user's stop; the given-up download below ends Accepted instead.
    EXPECT_EQ(dlg->ModalResult(), QDialog::Rejected);
    // Stopped, not finished: the flag records that the update was abandoned.
    EXPECT_EQ(dlg->m_HttpDown.m_nUpdateFlag.load(), kUpdateFlagStopped);
}

TEST_F(UpdaterWindow, EnterDoesNothingAndEscapeRunsTheCloseRules)
{
    auto dlg = MakeWindow();
    dlg->m_HttpDown.m_nUpdateFlag = kUpdateFlagNoAnswer;
    // Invoked by name, as Enter would reach the dialog; it must leave the shell untouched and the
    // window open.
    QMetaObject::invokeMethod(dlg.get(), "accept", Qt::DirectConnection);
    EXPECT_TRUE(m_shell.calls.empty());
    EXPECT_FALSE(dlg->HasEnded());

    // reject, as Escape would send it, follows the close rules: with no answer yet the client
    // starts and the window ends.
    QMetaObject::invokeMethod(dlg.get(), "reject", Qt::DirectConnection);
    EXPECT_EQ(m_shell.Count(L"client"), 1u);
    EXPECT_TRUE(dlg->HasEnded());
}

TEST_F(UpdaterWindow, DownloadedInstallerIsStartedWithItsHandOverAndTheWindowAsksToClose)
{
    auto dlg = MakeWindow();
    dlg->m_HttpDown.m_nUpdateFlag = kUpdateFlagUpdate;
    dlg->m_HttpDown.m_strSrvVer = L"001000002";
    dlg->m_HttpDown.State().strDownFilePath = L"/tmp/x/Orva_Update.exe";
    dlg->m_HttpDown.State().bInstallerVerified = true;  // as the engine leaves a checked file

    // Posted instead of called so it goes through the window's event handling, the way the
    // engine's message arrives.
    QCoreApplication::postEvent(dlg.get(), new LauncherMessageEvent(WM_VERSIONCHECK_EXIT, kExitRunInstaller, 0));
    QCoreApplication::sendPostedEvents(dlg.get());  // the exit, then the close request it posts
    QCoreApplication::sendPostedEvents(dlg.get());

    EXPECT_EQ(m_shell.installer, L"/tmp/x/Orva_Update.exe");
    // The hand-over carries the context's directory, the unsplit argument line and the engine's
    // server version, each unchanged.
    EXPECT_EQ(m_shell.installerHandOver.strLauncherDir, L"/opt/orvanta/");
    EXPECT_EQ(m_shell.installerHandOver.strLauncherArgs, L"[LogEnable=Y] [URL=x]");
    EXPECT_EQ(m_shell.installerHandOver.strVersion, L"001000002");
    EXPECT_EQ(m_shell.Count(L"client"), 0u) << "an update does not start the client";
    // The close request posted by the exit ends the process with code 0 on the second send.
    EXPECT_EQ(m_shell.calls.back(), L"end0");
}

// expectInstallerCalls is 0 when the unverified file is never handed to the shell, and 1 when the
// shell is asked and reports failure.
struct InstallerEndCase
{
    const char* name;
    bool bVerified;
    bool bStarts;
    size_t expectInstallerCalls;
};

class InstallerThatCannotRun : public UpdaterWindow, public ::testing::WithParamInterface<InstallerEndCase>
{
};

TEST_P(InstallerThatCannotRun, ShowsTheGiveUpMessageAndStartsTheOldClient)
{
    // false makes RunInstaller report failure after the call is recorded.
    m_shell.installerStarts = GetParam().bStarts;
    auto dlg = MakeWindow();
    dlg->m_HttpDown.m_nUpdateFlag = kUpdateFlagUpdate;
    dlg->m_HttpDown.State().strDownFilePath = L"/tmp/x/Orva_Update.exe";
    dlg->m_HttpDown.State().bInstallerVerified = GetParam().bVerified;

    dlg->On_VersionCheck_Exit(kExitRunInstaller, 0);

    EXPECT_EQ(m_shell.Count(L"installer"), GetParam().expectInstallerCalls);
    // Both failures show the same download error notice, exactly once.
    EXPECT_EQ(m_shell.information,
              std::vector<std::wstring>{std::wstring(kUpdaterCaption) + L"|" + kDownloadErrorText});
    EXPECT_EQ(m_shell.Count(L"client"), 1u) << "never ends with nothing running";
    EXPECT_TRUE(dlg->HasEnded());
    // One log line with this prefix covers either failure.
    EXPECT_EQ(m_log.CountStartingWith(L"COrvantaStartDlg::On_VersionCheck_Exit() installer "), 1u);
}

INSTANTIATE_TEST_SUITE_P(Launcher, InstallerThatCannotRun,
                         ::testing::Values(InstallerEndCase{"NotVerified", false, true, 0},
                                           InstallerEndCase{"StartFails", true, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterWindow, EngineMessagesUnderTheQuestionWaitForNoAndAreDroppedByYes)
{
    // Each pass builds its own shell and window, sharing only the fixture's log.
    for (const bool bYes : {false, true}) {
        FakeShell shell;
        shell.answerYes = bYes;
        LaunchContext context{L"", {}, L"/p/", [](const std::wstring&) { return 1; }, kNoServer};
        COrvantaStartDlg dlg(context, &shell, &m_log.store, &m_log.log);
        dlg.m_HttpDown.m_nUpdateFlag = kUpdateFlagUpdate;
        dlg.m_HttpDown.State().strDownFilePath = L"/tmp/x/Orva_Update.exe";
        dlg.m_HttpDown.State().bInstallerVerified = true;
        std::vector<std::wstring> callsUnderQuestion;
        // Copies the call list at the moment the posted events have been sent, proving that
        // nothing beyond the question happened while it was open.
        shell.whileAsking = [&] {
            // An attempt that had just finished when the user pressed cancel.
            QCoreApplication::postEvent(&dlg, new LauncherMessageEvent(WM_DOWN_PROGRESS, 102400, 102400));
            QCoreApplication::postEvent(&dlg, new LauncherMessageEvent(WM_VERSIONCHECK_EXIT, kExitRunInstaller, 0));
            // Stands for the question's own event loop; the window must hold these events back
            // instead of handling them.
            QCoreApplication::sendPostedEvents(&dlg);
            callsUnderQuestion = shell.calls;
        };

        dlg.OnCancel();
        EXPECT_EQ(callsUnderQuestion, std::vector<std::wstring>{L"ask"}) << "Yes=" << bYes;
        // The byte counter still reads zero, so even the progress event waited.
        EXPECT_EQ(dlg.m_pByteCounts->text(), QStringLiteral("0 K / 0 K")) << "nothing handled under the question";
        // Two sends: the first delivers the held events, the second what their handlers posted,
        // such as the close request after the installer exit.
        QCoreApplication::sendPostedEvents(&dlg);
        QCoreApplication::sendPostedEvents(&dlg);

        if (bYes) {
            EXPECT_EQ(shell.Count(L"installer"), 0u);
            EXPECT_EQ(shell.Count(L"client"), 1u);
            EXPECT_EQ(dlg.m_HttpDown.m_nUpdateFlag.load(), kUpdateFlagStopped);
        } else {
            EXPECT_EQ(shell.Count(L"installer"), 1u) << "handled once the answer was No";
            // 102400 bytes / 1024 = 100, shown as "100 K" for both counts.
            EXPECT_EQ(dlg.m_pByteCounts->text(), QStringLiteral("100 K / 100 K"));
            EXPECT_EQ(shell.Count(L"client"), 0u);
        }
    }
}

TEST_F(UpdaterWindow, BarShowsZeroAndNeverPassesTheEnd)
{
    auto dlg = MakeWindow();
    // Engine sleeps become no-ops so the check against the refusing server ends quickly.
    dlg->m_HttpDown.SetSleep([](unsigned int) {});
    dlg->OnInitDialog();
    dlg->m_HttpDown.WaitVersionCheck();
    // Removes what the finished check posted, so none of it reaches the window during the test.
    QCoreApplication::removePostedEvents(dlg.get());

    // 500 of 1000 is 50 on the 1 to 100 bar.
    dlg->OnDownProgress(1000, 500);
    EXPECT_EQ(dlg->m_ctrlProgress.value(), 50);
    dlg->OnDownProgress(1000, 0);
    EXPECT_EQ(dlg->m_ctrlProgress.value(), 0) << "0 shows as empty, not as the last position";
    // More than the whole (a server that ignored the Range line): full, and still moving after.
    dlg->OnDownProgress(1000, 1500);
    // 1500 of 1000 is held at 100.
    EXPECT_EQ(dlg->m_ctrlProgress.value(), 100);
    dlg->OnDownProgress(1000, 300);
    // 300 of 1000 gives 30 right after the overflow, so the cap does not stick.
    EXPECT_EQ(dlg->m_ctrlProgress.value(), 30);
}

TEST_F(UpdaterWindow, GivenUpDownloadShowsTheMessageAndStartsTheOldClient)
{
    auto dlg = MakeWindow();
    dlg->m_HttpDown.SetSleep([](unsigned int) {});
    dlg->OnInitDialog();  // places the controls; the check itself finds no stored version
    dlg->m_HttpDown.WaitVersionCheck();
    QCoreApplication::removePostedEvents(dlg.get());
    dlg->m_HttpDown.m_nUpdateFlag = kUpdateFlagUpdate;
    // Clears the set-up's calls so only the error's effects are counted.
    m_shell.calls.clear();

    dlg->On_DownloadError(kDownloadErrorCode);

    EXPECT_EQ(m_shell.information,
              std::vector<std::wstring>{std::wstring(kUpdaterCaption) + L"|" + kDownloadErrorText});
    EXPECT_FALSE(dlg->windowIcon().isNull()) << "a message over the window carries its icon";
    EXPECT_EQ(m_shell.Count(L"client"), 1u);
    EXPECT_TRUE(dlg->HasEnded());
    // Accepted marks the given-up download, unlike the user's stop, which ends Rejected.
    EXPECT_EQ(dlg->ModalResult(), QDialog::Accepted);
    // Compared whole, so all three logged values belong to the expectation.
    EXPECT_EQ(m_log.Count(L"U_HttpDown::On_DownloadError() IsNecessaryUpdate=0, nUpdateFlag=0, m_bAlready_ExeMain=0"), 1u);
}

TEST_F(UpdaterWindow, DownloadStartShowsTheDesignSizeWithLabelAndProgressTexts)
{
    auto dlg = MakeWindow();
    dlg->m_HttpDown.SetSleep([](unsigned int) {});
    dlg->OnInitDialog();
    dlg->m_HttpDown.WaitVersionCheck();
    EXPECT_FALSE(dlg->isVisible()) << "invisible while the check runs";
    QCoreApplication::removePostedEvents(dlg.get());

    // Nine digits shown as three dotted groups of three: "001002003" becomes "Ver.001.002.003".
    dlg->m_HttpDown.m_strSrvVer = L"001002003";
    dlg->OnDownStart();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->size(), QSize(324, 206));
    // The look is made by the time the window shows.
    EXPECT_FALSE(dlg->windowIcon().isNull());
    // The background equals the window's design size here; the device-pixel test expects 648 by
    // 412 at ratio 2.
    EXPECT_EQ(dlg->m_bmpBack.size(), QSize(324, 206));
    EXPECT_LE(QFontMetrics(dlg->m_pStatusText->font()).height(), 16);
    EXPECT_TRUE(dlg->m_pStatusText->wordWrap());
    EXPECT_TRUE(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("라벤토 - 업데이트"));
    EXPECT_EQ(dlg->m_pVersionLabel->text(), QStringLiteral("Ver.001.002.003"));
    EXPECT_EQ(dlg->m_pStatusText->text().toStdWString(), kDownloadingText);

    // Counts are bytes / 1024 with thousands separators: 1536000 is 1,500 K and 10240000 is 10,000
    // K; 1536000 / 10240000 is 15 percent.
    dlg->OnDownProgress(10240000, 1536000);
    EXPECT_EQ(dlg->m_pByteCounts->text(), QStringLiteral("1,500 K / 10,000 K"));
    EXPECT_EQ(dlg->m_ctrlProgress.value(), 15);
    // A total of zero still shows both counts as 0 K.
    dlg->OnDownProgress(0, 0);
    EXPECT_EQ(dlg->m_pByteCounts->text(), QStringLiteral("0 K / 0 K"));

    // Restart count 2 selects the text MakeRetryText(2) builds.
    dlg->m_HttpDown.Download().m_nRestartCount = 2;
    dlg->OnDownRetry();
    EXPECT_EQ(dlg->m_pStatusText->text().toStdWString(), MakeRetryText(2));

    EXPECT_EQ(dlg->m_btnCancel.geometry(), QRect(134, 173, 58, 21));
    EXPECT_EQ(dlg->m_ctrlProgress.geometry(), QRect(20, 120, 280, 10));
    // The bar runs from 1 to 100, the range behind the 50, 30 and 100 values above.
    EXPECT_EQ(dlg->m_ctrlProgress.minimum(), 1);
    EXPECT_EQ(dlg->m_ctrlProgress.maximum(), 100);
}

// Every status text, wrapped as the label wraps it with the font it was given, fits the label:
// the retry count used to wrap onto a third line and be cut off.
TEST_F(UpdaterWindow, EveryStatusTextFitsItsLabelWholeWithTheWindowsFont)
{
    auto dlg = MakeWindow();
    dlg->m_HttpDown.SetSleep([](unsigned int) {});
    dlg->OnInitDialog();
    dlg->m_HttpDown.WaitVersionCheck();
    QCoreApplication::removePostedEvents(dlg.get());
    dlg->m_HttpDown.m_strSrvVer = L"001002003";

    const auto expectFits = [&](const std::wstring& text) {
        const QLabel* label = dlg->m_pStatusText;
        // ASSERT inside a lambda only returns from the lambda, so a mismatch skips that text's
        // size checks while the loop goes on.
        ASSERT_EQ(label->text().toStdWString(), text);
        const QRect box(QPoint(0, 0), label->contentsRect().size());
        // boundingRect with TextWordWrap wraps at the box width as the label does, so a height
        // above the box's means a line is cut off.
        const QRect wrapped = QFontMetrics(label->font()).boundingRect(
            box, static_cast<int>(label->alignment()) | Qt::TextWordWrap, label->text());
        EXPECT_LE(wrapped.height(), box.height()) << label->text().toStdString();
        EXPECT_LE(wrapped.width(), box.width()) << label->text().toStdString();
        EXPECT_GE(label->font().pixelSize(), 8) << label->text().toStdString();
        EXPECT_LE(QFontMetrics(label->font()).height(), 16);
    };
    dlg->OnDownStart();
    expectFits(kDownloadingText);
    // Each count from 1 through kMaxDownloadAttempts inclusive is checked.
    for (unsigned int n = 1; n <= kMaxDownloadAttempts; ++n) {
        dlg->m_HttpDown.Download().m_nRestartCount = n;
        dlg->OnDownRetry();
        expectFits(MakeRetryText(n));
    }
    // The status label is 240 by 30 at (25, 80); each text above was measured against that content
    // box.
    EXPECT_EQ(dlg->m_pStatusText->geometry(), QRect(25, 80, 240, 30));
}

TEST_F(UpdaterWindow, RunningClientFoundAtSetUpGetsTheMessageAndNothingStarts)
{
    m_shell.nWindowAfterChecks = 0;
    // Returns 0 only for the instance mutex name; every other name gives 1.
    LaunchContext context{L"", {}, L"/p/",
                          [](const std::wstring& strName) { return strName == kInstanceMutexName ? 0 : 1; },
                          kNoServer};
    COrvantaStartDlg dlg(context, &m_shell, &m_log.store, &m_log.log);
    dlg.m_HttpDown.SetSleep([](unsigned int) {});
    dlg.OnInitDialog();
    dlg.m_HttpDown.WaitVersionCheck();
    // Delivers what the check posted: the duplicate-process message comes first and the process
    // ends with code 0.
    QCoreApplication::sendPostedEvents(&dlg);

    EXPECT_EQ(m_shell.calls.front(), L"duplicate");
    EXPECT_EQ(m_shell.Count(L"client"), 0u);
    EXPECT_EQ(m_shell.calls.back(), L"end0");
}

// The server and test flag reach the engine at construction, before OnInitDialog.
TEST_F(UpdaterWindow, EngineAsksTheServerAndSendsTheTestFlagOfTheLaunchContext)
{
    LaunchContext context{L"", {}, L"/p/", [](const std::wstring&) { return 1; }, {L"10.0.0.5:9090", 1}};
    COrvantaStartDlg dlg(context, &m_shell, &m_log.store, &m_log.log);
    EXPECT_EQ(dlg.m_HttpDown.GetVersionCheckConfig().strServerIpPort, L"10.0.0.5:9090");
    EXPECT_EQ(dlg.m_HttpDown.GetVersionCheckConfig().nIsVerTest, 1);
}

TEST(UpdaterPictures, DesignSizesAndFourFrameStrip)
{
    EXPECT_EQ(LoadLauncherPicture(IDB_START_BACK).size(), QSize(324, 206));
    const QImage strip = LoadLauncherPicture(IDB_START_CANCEL);
    // The cancel strip holds four frames side by side: 244 / 4 = 61 pixels each, at the full
    // height of 21.
    ASSERT_EQ(strip.size(), QSize(244, 21));
    EXPECT_FALSE(LoadLauncherPicture(IDI_START_ICON).isNull());

    CHoverButton button;
    ASSERT_TRUE(button.LoadBitmap(strip));
    EXPECT_EQ(button.FrameWidth(), 61);
    EXPECT_EQ(button.FrameHeight(), 21);
    EXPECT_EQ(button.size(), QSize(61, 21));
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    // The strip's magenta margin becomes transparent; the button face does not.
    const QImage keyed = CHoverButton::KeyOutMagenta(strip);
    // (59, 10) lies in the right margin of the first 61-wide frame, (2, 2) on its face.
    EXPECT_EQ(qAlpha(keyed.pixel(59, 10)), 0);
    EXPECT_EQ(qAlpha(keyed.pixel(2, 2)), 255);
}

TEST(UpdaterPictures, FrameIndexFollowsDisabledPressedOver)
{
    // Arguments read as enabled, pressed, over: disabled gives frame 3 whatever else holds, then
    // pressed gives 2, then over gives 1, otherwise 0.
    EXPECT_EQ(CHoverButton::FrameIndex(false, true, true), 3);
    EXPECT_EQ(CHoverButton::FrameIndex(true, true, false), 2);
    EXPECT_EQ(CHoverButton::FrameIndex(true, true, true), 2);
    EXPECT_EQ(CHoverButton::FrameIndex(true, false, true), 1);
    EXPECT_EQ(CHoverButton::FrameIndex(true, false, false), 0);
}

TEST(UpdaterPictures, BarShadesStepBy51)
{
    const auto shades = CProgressBar::MakeShades(QColor(255, 189, 129));
    EXPECT_EQ(shades[0], QColor(255, 189, 129));
    EXPECT_EQ(shades[1], QColor(255, 240, 180));
    EXPECT_EQ(shades[2], QColor(255, 240, 231));
    EXPECT_EQ(shades[3], QColor(255, 240, 231));
    // Shades 4 and 5 step down by 51 and 102 from the base: 255 - 51 = 204 and 255 - 102 = 153.
    EXPECT_EQ(shades[4], QColor(204, 138, 78));
    EXPECT_EQ(shades[5], QColor(153, 87, 27));
    EXPECT_EQ(CProgressBar::FilledWidth(280, 1, 100, 1), 0);
    EXPECT_EQ(CProgressBar::FilledWidth(280, 1, 100, 100), 280);
    // The minimum draws nothing and the maximum fills all 280; 50 gives (50 - 1) * 280 / (100 - 1)
    // = 138.58, cut down to 138.
    EXPECT_EQ(CProgressBar::FilledWidth(280, 1, 100, 50), 138);
}
}  // namespace
