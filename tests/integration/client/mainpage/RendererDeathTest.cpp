#include "FakeMessagePrompt.h"
#include "InProcessService.h"
#include "MemorySettingsStore.h"
#include "PageHostSupport.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "bridge/HtmlDialog.h"
#include "logic/MainPageRules.h"
#include "mainpage/OrvantaMainDlg.h"
#include "mainpage/StartupEntries.h"
#include "popups/CidDlg.h"
#include "popups/CidDlgFactory.h"
#include "popups/CidEvents.h"
#include "popups/CidManagerDlg.h"
#include "shell/MainFrm.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QWebEnginePage>

#include <csignal>
#include <memory>
#include <string>
#include <sys/types.h>

namespace {

const std::string kRendererLine = "page renderer ";

// The real main page window loading the stand-in's main page through its loader, in a main
// frame that is not hosted by an application (its end only counts).
class RendererDeath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClientConfig& config = m_config;
        config.strServerUrl = L"http://127.0.0.1";
        config.nServerPort = service.Port();
        config.installedVersion = [] { return std::wstring(L"001002003"); };
        // Owned by the frame as in the client: a frame that gives up takes its page along.
        CMainFrm::Parts parts;
        parts.createMainPage = [this, config](CMainFrm* pFrame) {
            auto pDlg = std::make_unique<COrvantaMainDlg>(pFrame, config, startup, prompt,
                                                          &CMainFrm::OpenAlertFrame);
            pDlg->OnInitDialog();
            dlg = pDlg.get();
            return std::unique_ptr<IMainPageWindow>(std::move(pDlg));
        };
        parts.takeInstanceLock = [] { return true; };
        parts.endProcess = [this] { ++ends; };
        parts.isTrayAvailable = [] { return true; };
        frame = new CMainFrm(CMainFrm::Role::Main, parts, 0);
        ASSERT_TRUE(frame->OnCreate());
        ASSERT_FALSE(dlg.isNull());
    }
    void TearDown() override { delete frame.data(); }

    // The page's first readiness, as a user sees it: the frame placed and shown.
    bool WaitForMainPage(int nBorderReportsBefore)
    {
        return WaitUntil([&] {
            return dlg->BorderReports() > nBorderReportsBefore && frame != nullptr && frame->isVisible();
        });
    }

    // Logs in from the page's own form, through the bridge.
    bool LogInFromThePage()
    {
        RunScript(*dlg, "document.querySelector('#loginForm button[type=submit]').click()");
        return WaitUntil([&] { return dlg->IsLogin(); }, 10000);
    }

    static void KillRenderer(CHtmlDialog& dialog)
    {
        const qint64 pid = dialog.Page()->renderProcessPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    }

    InProcessService service;
    ClientConfig m_config;
    TempDir dir;
    MemorySettingsStore store;
    FakeMessagePrompt prompt;
    CStartupEntries startup{store, dir.QPath() + "/autostart/OrvantaStart_Vexa.desktop",
                            L"/opt/orvanta/OrvantaStart_Vexa"};
    QPointer<CMainFrm> frame;
    QPointer<COrvantaMainDlg> dlg;
    int ends = 0;
};

TEST_F(RendererDeath, MainPageCountsAsLoggedOutLoadsAgainAndLogsInAgain)
{
    ASSERT_TRUE(WaitForMainPage(0));
    ASSERT_TRUE(LogInFromThePage());
    frame->hide();  // in the tray, as users leave it
    const size_t nLinesBefore = CountOccurrences(LogText(), kRendererLine);
    const int nBorderReports = dlg->BorderReports();

    KillRenderer(*dlg);
    ASSERT_TRUE(WaitUntil([&] { return !dlg->IsLogin(); }, 10000));
    EXPECT_EQ(CountOccurrences(LogText(), kRendererLine), nLinesBefore + 1);

    // Until the page is back, a page call answers at once instead of waiting for nobody.
    int nStatus = 1;
    dlg->CallPageFunction(L"WI_Set_ProgramData", L"{}", [&](int s) { nStatus = s; });
    ASSERT_TRUE(WaitUntil([&] { return nStatus != 1; }, 1000));
    EXPECT_EQ(nStatus, kPageNoDocument);

    // The loader brings the page back; its login logs in again and page calls work.
    ASSERT_TRUE(WaitForMainPage(nBorderReports));
    ASSERT_TRUE(LogInFromThePage());
    nStatus = 1;
    dlg->CallPageFunction(L"WI_Set_ProgramData", L"{}", [&](int s) { nStatus = s; });
    ASSERT_TRUE(WaitUntil([&] { return nStatus != 1; }, 10000));
    EXPECT_EQ(nStatus, kPageCallOk);
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(ends, 0);
}

TEST_F(RendererDeath, AnAlertWhoseRendererDiedCloses)
{
    ASSERT_TRUE(WaitForMainPage(0));
    // Logged out, so the main page's own loss does not close it: only the alert's does.
    dlg->FE_MAIN_UserAlert(L"{\"alertUrl\":\"" + service.Url("/alert.html") +
                           L"\",\"size\":{\"width\":400,\"height\":300}}");
    ASSERT_EQ(dlg->AlertFrames().size(), 1u);
    QPointer<QWidget> alertFrame = dlg->AlertFrames().front().data();
    ASSERT_TRUE(WaitUntil([&] { return alertFrame != nullptr && alertFrame->isVisible(); }));
    auto* pAlert = alertFrame->findChild<CHtmlDialog*>();
    ASSERT_NE(pAlert, nullptr);

    KillRenderer(*pAlert);
    EXPECT_TRUE(WaitUntil([&] { return alertFrame.isNull() && dlg->AlertFrames().empty(); }, 10000));
}

TEST_F(RendererDeath, APopupWhoseRendererDiedCloses)
{
    ASSERT_TRUE(WaitForMainPage(0));
    CCidDlgFactory factory(frame.data(), m_config);
    CCidManagerDlg manager(factory, m_config);
    manager.Create();
    manager.SetMainFrame(frame.data());
    manager.SetScreenSource([] { return CidScreenInfo{{0, 0, 800, 600}, 96}; });

    // Logged out, so only the popup's own loss can close it.
    auto pRequest = std::make_unique<CidRequest>();
    SetCidText(pRequest->szUrl, service.Url("/cid"));
    SetCidText(pRequest->szPostData,
               L"{\"cidKind\":\"CALL\",\"callInfo\":{\"callLogNo\":4201,\"callResult\":101,"
               L"\"peerPhone\":\"0212345678\",\"userPhone\":\"07055555555\"}}");
    SetCidText(pRequest->szCallerPhone, L"0212345678");
    SetCidText(pRequest->szCalleePhone, L"07055555555");
    pRequest->llLogNo = 4201;
    pRequest->nCallResult = 101;
    PostCidRequest(&manager, std::move(pRequest));
    CCidDlg* pPopup = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        pPopup = manager.Popups().size() == 1 ? dynamic_cast<CCidDlg*>(manager.Popups().front()->pWnd.get()) : nullptr;
        return pPopup != nullptr && pPopup->IsCidWindowVisible();
    }));

    KillRenderer(*pPopup);
    EXPECT_TRUE(WaitUntil([&] { return manager.Popups().empty(); }, 10000));
    EXPECT_FALSE(dlg->IsLogin());
}

TEST_F(RendererDeath, ARendererThatKeepsDyingEndsInTheLoadersGiveUp)
{
    int nBorderReports = 0;
    for (int i = 0; i < kMaxRendererReloads; ++i) {
        ASSERT_TRUE(WaitForMainPage(nBorderReports)) << "reload " << i;
        nBorderReports = dlg->BorderReports();
        KillRenderer(*dlg);
    }
    ASSERT_TRUE(WaitForMainPage(nBorderReports));
    EXPECT_TRUE(prompt.shown.empty());

    KillRenderer(*dlg);
    ASSERT_TRUE(WaitUntil([&] { return !prompt.shown.empty(); }, 10000));
    EXPECT_EQ(prompt.shown.front().second, L"인터넷 연결을 확인하시고 다시 시도해 주십시오.");
    // The frame ends with its page; no reload is left to run.
    EXPECT_TRUE(WaitUntil([&] { return ends == 1 && frame.isNull() && dlg.isNull(); }, 10000));
}

}  // namespace
