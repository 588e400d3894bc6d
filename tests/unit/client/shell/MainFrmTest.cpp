/*
 * Exercises the main-role frame with every collaborator faked: page, popup manager, instance lock,
 * messenger, prompt and end-process hook. SetUp wires the fakes into Parts, and OnCreate takes the
 * instance lock through the app. If the lock is taken, the frame sends the duplicate message
 * instead of building its page. Because frames may delete themselves later, actions go through the
 * event loop and the frame is watched through a QPointer. The last tests drive
 * LocalSocketMessenger's frame format and a real socket round trip.
 */
#include "logic/FrameMessages.h"
#include "shell/MainFrm.h"
#include "FakeMessagePrompt.h"
#include "shell/Orvanta.h"
#include "platform/InstanceLock.h"
#include "MemorySettingsStore.h"
#include "platform/ProcessMessenger.h"
#include "TempDir.h"
#include "shell/TrayIcon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>

namespace {

// What the fake page saw, kept outside it: the page is deleted with its frame.
struct PageRecord
{
    std::vector<QString> logouts;
    int saves = 0;
};

// Answers the login and disconnected queries from public fields and records every relay, position
// and size. It calls each `done` at once, so the frame's follow-up runs before the call returns.
class FakeMainPage : public IMainPageWindow
{
public:
    explicit FakeMainPage(PageRecord* record) : m_record(record) {}
    QWidget* Widget() override { return &widget; }
    bool IsLogin() const override { return login; }
    bool IsServerDisconnected() const override { return disconnected; }
    QString GetLoginSession() const override { return QStringLiteral("sess-1"); }
    void RelayToPage(Relay relay, const QString& text) override { relays.push_back({relay, text}); }
    void WI_MAIN_Logout(const QString& session, std::function<void()> done) override
    {
        m_record->logouts.push_back(session);
        done();
    }
    void SaveFrameRect(std::function<void()> done) override
    {
        ++m_record->saves;
        done();
    }
    void SetLastPosition(int x, int y) override { lastPos = {x, y}; }
    void SetLastSize(int w, int h) override { lastSize = {w, h}; }

    QWidget widget;
    bool login = false;
    bool disconnected = false;
    std::vector<std::pair<Relay, QString>> relays;
    QPoint lastPos;
    QSize lastSize;

private:
    PageRecord* m_record;
};

// Counts RemoveAllCidWindow calls into a fixture integer, since the frame owns this object.
class FakePopupManager : public IFramePopupManager
{
public:
    explicit FakePopupManager(int* removed) : m_removed(removed) {}
    void RemoveAllCidWindow() override { ++*m_removed; }

private:
    int* m_removed;
};

// The test sets `result` before OnCreate; the app built on this lock then reports whether the
// instance is already taken.
class FakeLock : public IInstanceLock
{
public:
    LockResult Acquire(const std::wstring&) override { return result; }
    void Release() override {}
    LockResult result = LockResult::Acquired;
};

// Serve keeps the handler so a test can call it as if another process had sent a message. Send
// records each message and reports success.
class FakeMessenger : public IProcessMessenger
{
public:
    bool Serve(Handler h) override
    {
        handler = std::move(h);
        return true;
    }
    bool Send(const QString& message, const QString& sender) override
    {
        sent.push_back({message, sender});
        return true;
    }
    Handler handler;
    std::vector<std::pair<QString, QString>> sent;
};

// Processes events for at least `ms` milliseconds, up to 10 ms per call, so queued calls and
// deferred deletions have run before the test checks.
void Pump(int ms = 50)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

class MainFrmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each factory hands its object to the fixture. `mainPage` is left dangling once the frame
        // is deleted, so tests read page results from `record` instead.
        CMainFrm::Parts parts;
        parts.createMainPage = [this](CMainFrm*) {
            auto page = std::make_unique<FakeMainPage>(&record);
            mainPage = page.get();
            return page;
        };
        parts.createPopupManager = [this](CMainFrm*) {
            return std::make_unique<FakePopupManager>(&popupsRemoved);
        };
        parts.endProcess = [this] { ++quits; };
        // The lambda reads `trayAvailable` whenever it is called, so a value set after SetUp but
        // before OnCreate still applies.
        parts.isTrayAvailable = [this] { return trayAvailable; };
        parts.pMessenger = &messenger;
        parts.pPrompt = &prompt;
        parts.takeInstanceLock = [this] {
            return app.CreateMutexIfNotExists(kInstanceMutexName) != 0;
        };
        // Held in a QPointer, which turns null when the frame deletes itself.
        frame = new CMainFrm(CMainFrm::Role::Main, parts, 0);
    }
    void TearDown() override
    {
        // Deleting a null pointer does nothing, so this is harmless if the frame already ended.
        // The short pump flushes events the deletion queued before the next SetUp.
        delete frame.data();
        Pump(10);
    }

    // Placed and shown as the page-loading worker does it.
    void Place()
    {
        // Rectangle (100, 100, 1100, 801) is what later geometry checks compare against.
        frame->SetPlaceState(1);
        frame->PositionFrame(QRect(100, 100, 1100, 801));
    }

    // User actions arrive inside event delivery, where a frame may delete itself later.
    void Deliver(std::function<void()> action)
    {
        // The frame is the context object, so the action runs from the event loop as real input
        // would.
        QMetaObject::invokeMethod(frame, std::move(action), Qt::QueuedConnection);
        Pump();
    }

    void PressClose()
    {
        Deliver([this] {
            // Three pixels inside the close button's top-left corner, so the press lands within
            // its zone.
            const FrameRect close = frame->Zones().closeButton;
            frame->OnFrameButtonDown(QPoint(close.left + 3, close.top + 3));
        });
    }

    MemorySettingsStore store;
    FakeLock lock;
    FakeMessagePrompt prompt;
    FakeMessenger messenger;
    COrvantaApp app{&store, &lock, &prompt};
    QPointer<CMainFrm> frame;
    FakeMainPage* mainPage = nullptr;
    PageRecord record;
    int popupsRemoved = 0;
    int quits = 0;
    bool trayAvailable = true;
};

TEST_F(MainFrmTest, MainRoleCreatesPartsAndServesDuplicateMessages)
{
    // After creation the page is parented to the frame, the tray shows its logged-out tip with
    // icon 152, and the messenger is serving with nothing sent.
    ASSERT_TRUE(frame->OnCreate());
    ASSERT_NE(mainPage, nullptr);
    EXPECT_EQ(mainPage->widget.parentWidget(), frame.data());
    ASSERT_NE(frame->TrayIcon(), nullptr);
    EXPECT_EQ(frame->TrayIcon()->Tip(), QStringLiteral("라벤토 - 로그아웃"));
    EXPECT_EQ(frame->TrayIcon()->IconId(), 152);
    EXPECT_TRUE(static_cast<bool>(messenger.handler));
    EXPECT_TRUE(messenger.sent.empty());
    EXPECT_FALSE(frame->isVisible());  // not placed yet
}

TEST_F(MainFrmTest, TakenLockSendsDuplicateMessageAndClosesItself)
{
    // With the lock taken, one duplicate message carrying the frame's SenderId goes out and
    // nothing is served. After a pump the frame has destroyed itself and ended the process once.
    lock.result = LockResult::AlreadyExists;
    frame->OnCreate();
    ASSERT_EQ(messenger.sent.size(), 1u);
    EXPECT_EQ(messenger.sent[0].first, QStringLiteral("G_VEXA_BLOCK_DUPLICATE_PROCESS_MSG"));
    EXPECT_EQ(messenger.sent[0].second, frame->SenderId());
    EXPECT_FALSE(static_cast<bool>(messenger.handler));
    EXPECT_EQ(mainPage, nullptr) << "a duplicate starts no page and no tray icon";
    EXPECT_EQ(frame->TrayIcon(), nullptr);
    Pump();
    EXPECT_TRUE(frame.isNull());  // closed while logged out: destroyed
    EXPECT_EQ(quits, 1);
}

TEST_F(MainFrmTest, HostedWindowLaidOutInsideBorderAndTitle)
{
    frame->OnCreate();
    Place();
    // The default border is 5 and the title 25: (5, 25), width 1100 - 2*5 = 1090, height 801 - 25
    // - 5 = 771. With title 30 and border 3 the result is (3, 30, 1094, 768).
    EXPECT_EQ(mainPage->widget.geometry(), QRect(5, 25, 1090, 771));
    EXPECT_EQ(mainPage->lastSize, QSize(1100, 801));
    EXPECT_EQ(mainPage->lastPos, QPoint(100, 100));
    frame->SetFrameLook(Qt::blue, 30, 3);
    EXPECT_EQ(mainPage->widget.geometry(), QRect(3, 30, 1094, 768));
}

// Logged in, the close button only hides the frame. OnTrayShow brings it back at the placed
// rectangle.
TEST_F(MainFrmTest, CloseWhileLoggedInHidesToTheTray)
{
    frame->OnCreate();
    Place();
    mainPage->login = true;
    PressClose();
    Pump();
    ASSERT_FALSE(frame.isNull());
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(frame->IsShowFrame());
    EXPECT_EQ(quits, 0);

    frame->OnTrayShow();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->geometry(), QRect(100, 100, 1100, 801));
}

// Logged out, closing removes every popup once, ends the process once and asks no question.
TEST_F(MainFrmTest, CloseWhileLoggedOutEndsAndSavesTheRectangle)
{
    frame->OnCreate();
    Place();
    PressClose();
    Pump();
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(popupsRemoved, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(prompt.questions.empty());
}

// Each case rebuilds the fixture. Only a placed, unmaximised frame saves its rectangle on close.
TEST_F(MainFrmTest, RectangleSavedOnlyWhenPlacedAndNotMaximised)
{
    struct Case
    {
        bool place;
        bool maximise;
        int saves;
    };
    for (const Case c : {Case{true, false, 1}, Case{true, true, 0}, Case{false, false, 0}}) {
        TearDown();
        // `record` outlives the frames, so it is cleared between cases.
        record = {};
        SetUp();
        frame->OnCreate();
        if (c.place) {
            Place();
        }
        if (c.maximise) {
            frame->Maximize();
        }
        Deliver([this] { frame->close(); });
        EXPECT_TRUE(frame.isNull());
        EXPECT_EQ(record.saves, c.saves) << c.place << c.maximise;
    }
}

// A system close while logged in and maximised hides the frame and drops the maximised state.
TEST_F(MainFrmTest, SystemCloseWhileLoggedInHidesAndForgetsMaximised)
{
    frame->OnCreate();
    Place();
    frame->Maximize();
    mainPage->login = true;
    Deliver([this] { frame->close(); });
    ASSERT_FALSE(frame.isNull());
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(frame->IsFrameMaximized());
}

// Without a tray, closing minimises the frame instead of hiding it, and a duplicate message later
// restores it. With a tray, the hidden frame stays hidden after the message.
TEST_F(MainFrmTest, WithoutATrayCloseMinimisesAndASecondStartBringsTheFrameBack)
{
    struct Case
    {
        const char* name;
        bool tray;
        bool systemClose;
        bool hiddenAfterClose;      // else minimised, still on the desktop
        bool visibleAfterSecondStart;
    };
    const Case cases[] = {
        {"TrayCloseButton", true, false, true, false},
        {"TraySystemClose", true, true, true, false},
        {"NoTrayCloseButton", false, false, false, true},
        {"NoTraySystemClose", false, true, false, true},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        trayAvailable = c.tray;
        ASSERT_TRUE(frame->OnCreate());
        Place();
        mainPage->login = true;
        if (c.systemClose) {
            Deliver([this] { frame->close(); });
        } else {
            PressClose();
        }
        ASSERT_FALSE(frame.isNull()) << c.name;
        EXPECT_EQ(quits, 0) << c.name;
        EXPECT_EQ(frame->isVisible(), !c.hiddenAfterClose) << c.name;
        EXPECT_EQ(frame->isMinimized(), !c.hiddenAfterClose) << c.name;

        // A second client hands over to this one.
        ASSERT_TRUE(static_cast<bool>(messenger.handler));
        // The sender text is arbitrary; only the message name matters here.
        messenger.handler(QStringLiteral("G_VEXA_BLOCK_DUPLICATE_PROCESS_MSG"), QStringLiteral("1:2"));
        Pump();
        EXPECT_EQ(frame->isVisible(), c.visibleAfterSecondStart) << c.name;
        EXPECT_FALSE(frame->isMinimized()) << c.name;
    }
}

// Each message's text reaches the page unchanged. A profile show with empty text is dropped.
// Call-send and user messages are relayed without raising the hidden frame, while profile, device
// and schedule requests also show it.
TEST_F(MainFrmTest, PopupRequestsRelayedAndRaisedByTheirRules)
{
    using Relay = IMainPageWindow::Relay;
    frame->OnCreate();
    Place();
    mainPage->login = true;
    frame->hide();
    struct Case
    {
        int type;
        QString text;
        bool relayed;
        Relay relay;
        bool raised;
    };
    const Case cases[] = {
        {WM_USER_CALL_SEND_START, "{\"num\":\"01012345678\"}", true, Relay::CallSendStart, false},
        {WM_USER_USER_MSG, "{\"msg\":\"안녕\"}", true, Relay::UserMsg, false},
        {WM_USER_PROFILE_SHOW, "", false, Relay::ProfileShow, false},
        {WM_USER_PROFILE_SHOW, "{\"id\":1}", true, Relay::ProfileShow, true},
        {WM_USER_DEVICE_SHOW, "{}", true, Relay::DeviceShow, true},
        {WM_USER_SCHEDULE_SHOW, "{\"s\":1}", true, Relay::ScheduleShow, true},
        {WM_USER_SCHEDULE_ADD, "{\"s\":2}", true, Relay::ScheduleAdd, true},
    };
    for (const Case& c : cases) {
        frame->hide();
        mainPage->relays.clear();
        // Posted rather than sent, so delivery happens inside the pump as it would at run time.
        QCoreApplication::postEvent(frame, new TextMessageEvent(c.type, c.text));
        Pump(20);
        ASSERT_EQ(mainPage->relays.size(), c.relayed ? 1u : 0u) << c.type;
        if (c.relayed) {
            EXPECT_EQ(mainPage->relays[0].first, c.relay);
            EXPECT_EQ(mainPage->relays[0].second, c.text);
        }
        EXPECT_EQ(frame->isVisible(), c.raised) << c.type;
    }
}

// Icon 151 means logged in, with or without the disconnect, and 152 means logged out. AddedCount
// stays 1 because the icon is updated, not re-added. The logout action's enabled state is checked
// on each aboutToShow.
TEST_F(MainFrmTest, TrayTipAndMenuFollowTheLoginState)
{
    frame->OnCreate();
    CTrayIcon* tray = frame->TrayIcon();
    emit tray->Menu()->aboutToShow();
    EXPECT_FALSE(tray->LogoutAction()->isEnabled());
    EXPECT_TRUE(tray->ExitAction()->isEnabled());

    const std::tuple<bool, bool, QString, int> states[] = {
        {true, false, "라벤토 - 로그인", 151},
        {true, true, "라벤토 - 로그인(서버접속끊김)", 151},
        {false, true, "라벤토 - 로그아웃", 152},
    };
    for (const auto& [login, disconnected, tip, icon] : states) {
        mainPage->login = login;
        mainPage->disconnected = disconnected;
        frame->UpdateTrayIcon();
        EXPECT_EQ(tray->Tip(), tip);
        EXPECT_EQ(tray->IconId(), icon);
        EXPECT_EQ(tray->AddedCount(), 1);
        emit tray->Menu()->aboutToShow();
        EXPECT_EQ(tray->LogoutAction()->isEnabled(), login);
    }
}

TEST_F(MainFrmTest, MenuQuestionsAndTheirAnswers)
{
    frame->OnCreate();
    Place();
    mainPage->login = true;

    // A "no" answer stops both logout and exit, though both questions are recorded.
    prompt.answer = false;
    frame->OnMenuLogout();
    frame->OnMenuExit();
    Pump();
    ASSERT_EQ(prompt.questions.size(), 2u);
    EXPECT_EQ(prompt.questions[0], std::make_pair(std::wstring(L"라벤토"), std::wstring(L"로그아웃 하겠습니까?")));
    EXPECT_EQ(prompt.questions[1].second, L"'라벤토' 프로그램을 종료하겠습니까?");
    EXPECT_TRUE(record.logouts.empty());
    ASSERT_FALSE(frame.isNull());

    prompt.answer = true;
    frame->OnMenuLogout();
    EXPECT_EQ(record.logouts, std::vector<QString>{QStringLiteral("sess-1")});
    EXPECT_FALSE(frame.isNull());

    // As the menu does it: from inside event delivery.
    Deliver([this] { frame->OnMenuExit(); });
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(record.logouts.size(), 2u);  // logged out through the page, then ended
    EXPECT_EQ(quits, 1);
}

// A duplicate message raises only a frame already visible; one hidden to the tray stays hidden.
TEST_F(MainFrmTest, DuplicateMessageRaisesVisibleFramesOnly)
{
    frame->OnCreate();
    Place();
    messenger.handler(QStringLiteral("G_VEXA_BLOCK_DUPLICATE_PROCESS_MSG"), QStringLiteral("other"));
    EXPECT_TRUE(frame->isVisible());

    mainPage->login = true;
    PressClose();  // hidden to the tray
    messenger.handler(QStringLiteral("G_VEXA_BLOCK_DUPLICATE_PROCESS_MSG"), QStringLiteral("other"));
    EXPECT_FALSE(frame->isVisible());
}

TEST(ProcessMessengerTest, FramesRoundTripAndRejectGarbage)
{
    // A frame is message, tab, sender, newline. Tabs and newlines inside the sender are removed,
    // so "12:ab\tc\n" becomes "12:abc".
    const QByteArray frame = LocalSocketMessenger::EncodeFrame(QStringLiteral("G_VEXA_BLOCK_DUPLICATE_PROCESS_MSG"),
                                                               QStringLiteral("12:ab\tc\n"));
    EXPECT_EQ(frame, QByteArray("G_VEXA_BLOCK_DUPLICATE_PROCESS_MSG\t12:abc\n"));
    QString message, sender;
    ASSERT_TRUE(LocalSocketMessenger::DecodeFrame(frame, &message, &sender));
    EXPECT_EQ(message, QStringLiteral("G_VEXA_BLOCK_DUPLICATE_PROCESS_MSG"));
    EXPECT_EQ(sender, QStringLiteral("12:abc"));
    // Rejected: empty input, no newline, an empty message, and more than one line.
    for (const char* bad : {"", "no newline", "\tsender\n", "two\tlines\n\n"}) {
        EXPECT_FALSE(LocalSocketMessenger::DecodeFrame(bad, &message, &sender)) << bad;
    }
}

TEST(ProcessMessengerTest, MessageReachesTheServingProcessOverTheSocket)
{
    TempDir dir;
    // Points TMPDIR at a fresh folder for this test and unsets it at the end.
    qputenv("TMPDIR", dir.QPath().toUtf8());
    LocalSocketMessenger server(QStringLiteral("orvanta-test-messenger"));
    QString got;
    ASSERT_TRUE(server.Serve([&got](const QString& message, const QString& sender) {
        got = message + QLatin1Char('|') + sender;
    }));
    LocalSocketMessenger client(QStringLiteral("orvanta-test-messenger"));
    std::atomic<bool> sent{false};
    // Send runs on another thread because the server's handler only runs while this thread
    // processes events. The loop waits up to 5 seconds.
    std::thread sender([&] { sent = client.Send(QStringLiteral("HELLO"), QStringLiteral("x")); });
    QElapsedTimer timer;
    timer.start();
    while (got.isEmpty() && timer.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(got, QStringLiteral("HELLO|x"));

    LocalSocketMessenger nobody(QStringLiteral("orvanta-test-nobody"));
    // With no server on the name, Send fails.
    EXPECT_FALSE(nobody.Send(QStringLiteral("HELLO"), QStringLiteral("x")));
    qunsetenv("TMPDIR");
}

TEST(ProcessMessengerTest, NameIsTakenOnceAndLeavesNoFile)
{
    TempDir dir;
    qputenv("TMPDIR", dir.QPath().toUtf8());
    const QString name = QStringLiteral("orvanta-test-taken");
    // IsServed waits up to the given milliseconds and is false before anyone serves.
    EXPECT_FALSE(LocalSocketMessenger::IsServed(name, 200));
    LocalSocketMessenger first(name);
    ASSERT_TRUE(first.Serve([](const QString&, const QString&) {}));
    EXPECT_TRUE(LocalSocketMessenger::IsServed(name, 1000));
    // A process that finds the name taken is told so instead of silently serving nothing.
    LocalSocketMessenger second(name);
    // Serving a name already served fails.
    EXPECT_FALSE(second.Serve([](const QString&, const QString&) {}));
    // No socket file anywhere a killed client could leave it or another user could take it.
    EXPECT_TRUE(QDir(dir.QPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/") + name));
    qunsetenv("TMPDIR");
}

}  // namespace
