// A user's day with the client on a desktop: a window manager, a panel at the top and one at
// the bottom, a tray host (desktop-session.sh). The frame spends most of the day hidden in the
// tray while calls, alerts and questions come and go; the client must stay with the user
// through all of it and leave cleanly when told to.
#include "DesktopSession.h"
#include "E2eSupport.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>

#include <csignal>

namespace {

const QString kToken = QStringLiteral("[5C0D7E21-9A3B-4F6E-8D14-2B7A90C3E6F8]");
const QString kTitle = QStringLiteral("라벤토");
const QSize kFrameSize(1100, 801);
const QSize kPopupSize(382, 202);
const QSize kSinglePopupSize(282, 47);
const QSize kAlertSize(420, 260);

// Popup options as the page sends them: type, corner and auto-close.
QByteArray CidOptions(int nType, QSize size, const char* pszPosition, int nAutoCloseType, int nAutoCloseTime)
{
    return QStringLiteral(R"({"enable":1,"type":%1,"typeSize":{"width":%2,"height":%3},)"
                          R"("autoCloseType":%4,"autoCloseTime":%5,"overlap":0,"position":"%6"})")
        .arg(nType).arg(size.width()).arg(size.height()).arg(nAutoCloseType).arg(nAutoCloseTime)
        .arg(QLatin1String(pszPosition))
        .toUtf8();
}

// A ringing incoming call; each number gets a popup of its own.
QByteArray RingingCall(int nNumber, int nType = 21, QSize size = kPopupSize)
{
    return QStringLiteral(R"({"callLogNo":%1,"userPhone":"07045671234","peerPhone":"010555%2",)"
                          R"("peerName":"홍길동","callResult":101,"callTime":"2026-12-13 09:00:00",)"
                          R"("cidTypeInfo":{"cidType":%3,"width":%4,"height":%5}})")
        .arg(90210000 + nNumber).arg(nNumber, 5, 10, QLatin1Char('0')).arg(nType)
        .arg(size.width()).arg(size.height())
        .toUtf8();
}

QList<QRect> WindowsOfSize(QSize size)
{
    QList<QRect> rects;
    for (const WindowGeometry& window : VisibleWindows(kTitle)) {
        if (window.rect.size() == size) {
            rects.append(window.rect);
        }
    }
    return rects;
}

bool WaitForWindowsOfSize(QSize size, int count, int timeoutMs)
{
    return WaitUntil([&] { return WindowsOfSize(size).size() == count; }, timeoutMs, 200);
}

QRect Frame()
{
    const QList<QRect> frames = WindowsOfSize(kFrameSize);
    return frames.isEmpty() ? QRect() : frames.first();
}

// The frame's close button for the stand-in page's look: border 1, buttons 18.
QPoint FrameCloseButton(const QRect& frame)
{
    return {frame.right() - 1 - 9, frame.top() + 1 + 9};
}

// An alert's frame has a border of 5 and the same buttons.
QPoint AlertCloseButton(const QRect& alert)
{
    return {alert.right() - 5 - 9, alert.top() + 5 + 9};
}

std::string Text(const QRect& rect)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString();
}

class Journey : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveDisplay() || !InDesktopSession()) {
            GTEST_SKIP() << "needs the desktop session (desktop-session.sh under xvfb-run)";
        }
        // Everything below about panels relies on the window manager having shrunk the work area.
        workArea = ExpectedWorkArea();
        ASSERT_FALSE(workArea.isEmpty());
        const QRect root = RootWorkArea();
        ASSERT_EQ(root, workArea) << "the panels' strips are not taken off the work area: " << Text(root);
        ASSERT_TRUE(service.Start());
    }

    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(5000);
        }
    }

    QStringList Log() const { return ReadProgramLog(folder.Path(), QStringLiteral("Orvanta")); }
    int LogCount(const QString& text) const { return Log().filter(text).size(); }
    // Waits until more than `before` lines of the log hold `text`.
    bool WaitForMoreLines(const QString& text, int before, int timeoutMs) const
    {
        return WaitUntil([&] { return LogCount(text) > before; }, timeoutMs, 200);
    }
    QString LastTrayLine() const
    {
        const QStringList lines = Log().filter(QStringLiteral("tray icon "));
        return lines.isEmpty() ? QString() : lines.last();
    }

    // The opening of every journey: the client shows its frame and the user logs in.
    void StartAndLogIn(const QByteArray& cidOptions) { StartAndLogIn(cidOptions, service); }
    void StartAndLogIn(const QByteArray& cidOptions, StandInService& against)
    {
        folder.Start(client, QStringLiteral("Orvanta_Vexa"),
                     {kToken, QStringLiteral("[LogEnable=Y]"), QStringLiteral("[URL=http://127.0.0.1]"),
                      QStringLiteral("[PORT=%1]").arg(against.Port())});
        ASSERT_TRUE(WaitUntil([&] { return !(frame = Frame()).isEmpty(); }, 60000, 200))
            << "the frame never became visible";
        EXPECT_TRUE(workArea.contains(frame)) << "frame " << Text(frame) << " not inside the work area " << Text(workArea);
        ASSERT_FALSE(FindTrayIcon(20000).isEmpty()) << "no tray icon in the tray host";
        ASSERT_TRUE(LogIn(against, "day-1", cidOptions)) << "the page never logged in";
        ASSERT_TRUE(WaitForLogLine(folder.Path(), QStringLiteral("Orvanta"), QStringLiteral("tray icon 151, tip 라벤토 - 로그인"), 15000))
            << "the tray never showed the login";
    }

    // The page's login, sent again until the page has it: a page that has just loaded may not
    // have its event stream connected yet, and pushed events do not wait for it.
    bool LogIn(StandInService& against, const char* pszSession, const QByteArray& cidOptions)
    {
        const int nBefore = LogCount(QStringLiteral("login msg recved."));
        const QByteArray arg = QByteArray(R"({"loginSession":")") + pszSession +
                               R"(","autoRunOpt":false,"cidOpt":)" + cidOptions + "}";
        return WaitUntil([&] {
            against.Push(QStringLiteral("FE_MAIN_Login"), arg);
            return WaitForMoreLines(QStringLiteral("login msg recved."), nBefore, 2000);
        }, 30000, 0);
    }

    // The close button while logged in puts the frame away into the tray.
    void HideFrameToTray()
    {
        ClickAt(FrameCloseButton(frame));
        ASSERT_TRUE(WaitUntil([] { return Frame().isEmpty(); }, 5000, 200)) << "close while logged in must hide the frame";
        EXPECT_TRUE(LastTrayLine().contains(QStringLiteral("tip 라벤토 - 로그인"))) << "still logged in after hiding";
    }

    // What the user relies on after each event of the day: the client still there, its icon
    // in the tray.
    ::testing::AssertionResult AliveInTray(const char* pszAfter)
    {
        const bool bIcon = !FindTrayIcon(5000).isEmpty();
        // A short wait, so an exit under way is seen as one rather than as a missing icon.
        if (client.state() == QProcess::NotRunning || client.waitForFinished(500)) {
            return ::testing::AssertionFailure()
                   << "the client ended after " << pszAfter << " (exit code " << client.exitCode() << ")";
        }
        if (!bIcon) {
            return ::testing::AssertionFailure() << "no tray icon after " << pszAfter;
        }
        return ::testing::AssertionSuccess();
    }

    ProgramFolder folder;
    StandInService service;
    QProcess client;
    QRect workArea;
    QRect frame;
};

// --- The frame hidden in the tray while the day goes on -----------------------------------

// Popups that close by themselves after 8 s (counted from the call, not from the showing: a
// slow page must still be seen first).
const QByteArray kClosingPopups = CidOptions(21, kPopupSize, "RB", 2, 8);

TEST_F(Journey, PopupClosingItselfWhileTheFrameIsHiddenLeavesTheClientInTheTray)
{
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(kClosingPopups));
    ASSERT_NO_FATAL_FAILURE(HideFrameToTray());

    ASSERT_TRUE(service.Push(QStringLiteral("FE_MAIN_Call_Recv_Noti"), RingingCall(1)));
    ASSERT_TRUE(WaitForWindowsOfSize(kPopupSize, 1, 30000)) << "the call's popup never showed";
    ASSERT_TRUE(AliveInTray("a popup opened"));
    ASSERT_TRUE(WaitForWindowsOfSize(kPopupSize, 0, 20000)) << "the popup did not close itself";
    ASSERT_TRUE(AliveInTray("a popup closed itself"));

    // The next call still finds someone to show it.
    ASSERT_TRUE(service.Push(QStringLiteral("FE_MAIN_Call_Recv_Noti"), RingingCall(2)));
    EXPECT_TRUE(WaitForWindowsOfSize(kPopupSize, 1, 30000)) << "a later call opened no popup";
    EXPECT_TRUE(AliveInTray("a later call"));
    EXPECT_TRUE(Frame().isEmpty()) << "a call must not bring the hidden frame back";
}

TEST_F(Journey, AlertClosedWhileTheFrameIsHiddenLeavesTheClientInTheTray)
{
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(kClosingPopups));
    ASSERT_NO_FATAL_FAILURE(HideFrameToTray());

    ASSERT_TRUE(service.Push(QStringLiteral("FE_MAIN_UserAlert"),
                             "{\"alertUrl\":\"" + service.BaseUrl().toUtf8() +
                                 "/alert.html?msg=journey\",\"size\":{\"width\":420,\"height\":260}}"));
    QList<QRect> alerts;
    ASSERT_TRUE(WaitUntil([&] { return (alerts = WindowsOfSize(kAlertSize)).size() == 1; }, 30000, 200))
        << "the alert never showed";
    EXPECT_TRUE(workArea.contains(alerts.first())) << "alert " << Text(alerts.first()) << " not inside the work area";
    ASSERT_TRUE(AliveInTray("an alert opened"));

    ClickAt(AlertCloseButton(alerts.first()));
    ASSERT_TRUE(WaitForWindowsOfSize(kAlertSize, 0, 10000)) << "the alert's close button did not close it";
    ASSERT_TRUE(AliveInTray("the alert closed"));
    EXPECT_TRUE(Frame().isEmpty()) << "closing an alert must not bring the hidden frame back";
}

TEST_F(Journey, LogoutQuestionAnsweredNoWhileTheFrameIsHiddenChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(kClosingPopups));
    ASSERT_NO_FATAL_FAILURE(HideFrameToTray());
    const int nTrayLines = LogCount(QStringLiteral("tray icon "));

    // Logged in, the menu's first item is "로그아웃".
    ASSERT_TRUE(OpenTrayMenu(5000)) << "no tray menu";
    Xdotool({"key", "Down"});
    Xdotool({"key", "Return"});
    const QString question = WaitForWindowByTitle(kTitle, 10000);
    ASSERT_FALSE(question.isEmpty()) << "no logout question";
    ASSERT_TRUE(AliveInTray("the logout question opened"));
    ASSERT_TRUE(SendKey(question, QStringLiteral("Escape")));  // the box's No
    ASSERT_TRUE(WaitUntil([] { return VisibleWindows(kTitle).isEmpty(); }, 10000, 200))
        << "the question did not go away";
    ASSERT_TRUE(AliveInTray("the logout question was answered No"));
    EXPECT_EQ(LogCount(QStringLiteral("COrvantaMainDlg::WI_MAIN_Logout")), 0) << "No must not log out";
    EXPECT_EQ(LogCount(QStringLiteral("tray icon ")), nTrayLines);
    EXPECT_TRUE(LastTrayLine().contains(QStringLiteral("tip 라벤토 - 로그인")));
}

TEST_F(Journey, PageOfTheHiddenFrameKeepsItsHeartbeat)
{
    StandInService beating;
    ASSERT_TRUE(beating.Start({QStringLiteral("--heartbeat-ms"), QStringLiteral("500")}));
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(kClosingPopups, beating));
    ASSERT_NO_FATAL_FAILURE(HideFrameToTray());

    // The page's own count of its beats, from the latest one sent while hidden (the service
    // keeps only its last requests, so they are not counted).
    const QRegularExpression hiddenBeat(QStringLiteral("seq=(\\d+)&state=hidden"));
    const auto hiddenBeats = [&] {
        int nLast = -1;
        const QString list = QString::fromUtf8(beating.Get(QStringLiteral("/demo/requests?path=/session/heartbeat")));
        for (auto it = hiddenBeat.globalMatch(list); it.hasNext();) {
            nLast = std::max(nLast, it.next().captured(1).toInt());
        }
        return nLast;
    };
    ASSERT_TRUE(WaitUntil([&] { return hiddenBeats() >= 0; }, 10000, 100)) << "no heartbeat from the hidden page";
    // From a beat of the hidden page on, eight more take 4 s at the page's pace; a page slowed
    // to one wake-up a second needs 8 s.
    const int nFirst = hiddenBeats();
    QElapsedTimer timer;
    timer.start();
    const bool bTicking = WaitUntil([&] { return hiddenBeats() >= nFirst + 8; }, 20000, 100);
    const qint64 nElapsedMs = timer.elapsed();
    EXPECT_TRUE(bTicking) << "the hidden page's heartbeat stopped";
    EXPECT_LT(nElapsedMs, 6500) << "eight beats of 500 ms took " << nElapsedMs << " ms with the frame hidden";
    EXPECT_TRUE(AliveInTray("a few seconds in the tray"));
}

// --- Exit from the tray menu while the frame is hidden -------------------------------------

TEST_F(Journey, ExitFromTheTrayWhileTheFrameIsHiddenLogsOutAndSavesTheFrame)
{
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(kClosingPopups));
    ASSERT_NO_FATAL_FAILURE(HideFrameToTray());

    // Logged in, "종료" is the second item.
    ASSERT_TRUE(OpenTrayMenu(5000)) << "no tray menu";
    Xdotool({"key", "Down"});
    Xdotool({"key", "Down"});
    Xdotool({"key", "Return"});
    const QString question = WaitForWindowByTitle(kTitle, 10000);
    ASSERT_FALSE(question.isEmpty()) << "no exit question";
    ASSERT_TRUE(SendKey(question, QStringLiteral("Return")));  // Yes
    ASSERT_TRUE(client.waitForFinished(20000)) << "exit from the tray menu did not end the client";
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);

    // The page got the logout and answered it, and it keeps the frame's rectangle.
    const QStringList log = Log();
    const QStringList logout = log.filter(QStringLiteral("COrvantaMainDlg::WI_MAIN_Logout"));
    EXPECT_FALSE(logout.filter(QStringLiteral("end 0,")).isEmpty()) << "the page never got the logout:\n"
                                                                   << logout.join('\n').toStdString();
    EXPECT_FALSE(log.filter(QStringLiteral("FE_MAIN_Logout")).isEmpty()) << "the page did not report the logout back";
    const QStringList saved = log.filter(QStringLiteral("COrvantaMainDlg::WI_Set_ProgramData")).filter(QStringLiteral("end 0,"));
    ASSERT_FALSE(saved.isEmpty()) << "the frame's rectangle was not saved";
    const QString expected = QStringLiteral("\"lastX\" : %1").arg(frame.x());
    EXPECT_TRUE(saved.last().contains(expected)) << saved.last().toStdString() << " lacks " << expected.toStdString();
    EXPECT_TRUE(saved.last().contains(QStringLiteral("\"lastWidth\" : 1100"))) << saved.last().toStdString();
}

// --- Popups beside the panels -------------------------------------------------------------

TEST_F(Journey, PopupsAtEveryCornerStayInsideTheWorkArea)
{
    // Popups that stay until the call changes; the frame stays in view.
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(CidOptions(21, kPopupSize, "RB", 1, 60)));

    const QRect& w = workArea;
    struct Corner
    {
        const char* position;
        QPoint first;  // where the stack starts
    };
    const Corner corners[] = {
        {"RB", {w.right() + 1 - kPopupSize.width(), w.bottom() + 1 - kPopupSize.height()}},
        {"RT", {w.right() + 1 - kPopupSize.width(), w.top()}},
        {"LB", {w.left(), w.bottom() + 1 - kPopupSize.height()}},
        {"LT", {w.left(), w.top()}},
    };
    int nCalls = 0;
    for (const Corner& corner : corners) {
        SCOPED_TRACE(corner.position);
        // A new corner lays the open popups out again from it; the new call stacks on them.
        ASSERT_TRUE(service.Push(QStringLiteral("FE_MAIN_CidOpt_Change"), CidOptions(21, kPopupSize, corner.position, 1, 60)));
        ASSERT_TRUE(service.Push(QStringLiteral("FE_MAIN_Call_Recv_Noti"), RingingCall(100 + nCalls)));
        ++nCalls;
        QList<QRect> popups;
        const bool bPlaced = WaitUntil([&] {
            popups = WindowsOfSize(kPopupSize);
            return popups.size() == nCalls &&
                   std::any_of(popups.begin(), popups.end(), [&](const QRect& r) { return r.topLeft() == corner.first; });
        }, 30000, 200);
        std::string seen;
        for (const QRect& popup : popups) {
            seen += Text(popup) + " ";
            EXPECT_TRUE(w.contains(popup)) << "popup " << Text(popup) << " not inside the work area " << Text(w);
        }
        EXPECT_TRUE(bPlaced) << nCalls << " popups expected, one at (" << corner.first.x() << ", " << corner.first.y()
                             << "); seen: " << seen;
    }
    EXPECT_TRUE(AliveInTray("popups at every corner"));
}

TEST_F(Journey, SinglePopupAtATopCornerEndsItsSlideInsideTheWorkArea)
{
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(CidOptions(10, kSinglePopupSize, "RT", 1, 60)));
    ASSERT_TRUE(service.Push(QStringLiteral("FE_MAIN_Call_Recv_Noti"), RingingCall(200, 10, kSinglePopupSize)));
    ASSERT_TRUE(WaitForWindowsOfSize(kSinglePopupSize, 1, 30000)) << "the single popup never showed";

    // It slides down from above its place a pixel at a time; then its geometry stays put.
    QRect last;
    int nSame = 0;
    const bool bSettled = WaitUntil([&] {
        const QList<QRect> popups = WindowsOfSize(kSinglePopupSize);
        const QRect now = popups.size() == 1 ? popups.first() : QRect();
        nSame = (!now.isEmpty() && now == last) ? nSame + 1 : 0;
        last = now;
        return nSame >= 4;
    }, 15000, 250);
    EXPECT_TRUE(bSettled) << "the popup never came to rest; last seen at " << Text(last);
    EXPECT_TRUE(workArea.contains(last)) << "popup " << Text(last) << " not inside the work area " << Text(workArea);
    EXPECT_EQ(last.topLeft(), QPoint(workArea.right() + 1 - kSinglePopupSize.width(), workArea.top()));
}

// --- The page's renderer dies -------------------------------------------------------------

TEST_F(Journey, KilledPageRendererIsSurvivedAndThePageComesBack)
{
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(CidOptions(21, kPopupSize, "RB", 1, 60)));
    const int nPageLoads = service.Get(QStringLiteral("/demo/requests?path=/service")).count("\"/service\"");
    const int nLoggedOut = LogCount(QStringLiteral("tray icon 152, tip 라벤토 - 로그아웃"));

    const QList<qint64> renderers = RendererProcesses(client.processId());
    ASSERT_FALSE(renderers.isEmpty()) << "no page renderer below the client";
    for (const qint64 pid : renderers) {
        ASSERT_EQ(0, ::kill(static_cast<pid_t>(pid), SIGKILL));
    }

    EXPECT_TRUE(WaitForLogLine(folder.Path(), QStringLiteral("Orvanta"), QStringLiteral("page renderer "), 10000))
        << "no log line about the renderer";
    EXPECT_TRUE(WaitForMoreLines(QStringLiteral("tray icon 152, tip 라벤토 - 로그아웃"), nLoggedOut, 10000))
        << "the tray does not show the lost login";
    const bool bReloaded = WaitUntil([&] {
        return service.Get(QStringLiteral("/demo/requests?path=/service")).count("\"/service\"") > nPageLoads;
    }, 15000, 250);
    ASSERT_TRUE(AliveInTray("the page's renderer was killed"));
    EXPECT_EQ(LogCount(QStringLiteral("page renderer ")), 1) << Log().filter(QStringLiteral("page renderer ")).join('\n').toStdString();
    ASSERT_TRUE(bReloaded) << "the main page was not requested again";

    // The fresh page logs in again and calls work.
    ASSERT_TRUE(LogIn(service, "day-2", CidOptions(21, kPopupSize, "RB", 1, 60))) << "the reloaded page never logged in";
    EXPECT_TRUE(LastTrayLine().contains(QStringLiteral("tip 라벤토 - 로그인"))) << LastTrayLine().toStdString();
    ASSERT_TRUE(service.Push(QStringLiteral("FE_MAIN_Call_Recv_Noti"), RingingCall(300)));
    EXPECT_TRUE(WaitForWindowsOfSize(kPopupSize, 1, 30000)) << "a call after the reload opened no popup";
    EXPECT_TRUE(AliveInTray("the page came back"));
}

}  // namespace
