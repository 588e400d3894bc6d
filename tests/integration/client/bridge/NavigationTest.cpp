/*
 * Checks how CHtmlDialog navigates and hosts pages against a local site: extra request headers and
 * UTF-8 JSON posts as the site records them, ready-state and DocumentComplete order, no history
 * left between loads, calls from a worker thread, the shared persistent profile, and input the
 * page must not see. One LocalSite is started for the whole suite and serves the same
 * event-logging page under three paths. Each test reads back what the server received through
 * LastRequest and Header. The input test shows the dialog and first proves that plain key and
 * mouse events reach the page before it checks what is blocked.
 */
#include "bridge/HtmlDialog.h"
#include "PageHostSupport.h"
#include "bridge/PageProfile.h"
#include "text/TextConv.h"

#include <QDir>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <limits>
#include <thread>

namespace {

// Logs every keydown, mousedown and contextmenu into window.events as 'key:<key>',
// 'mouse:<button>' or 'menu', so a test can read back through script exactly which input the page
// saw and in what order.
const char* const kPlainPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body style="margin:0">
<div id="area" style="width:100%;height:300px">page</div>
<script>
window.events = [];
document.addEventListener('keydown', function (e) { window.events.push('key:' + e.key); });
document.addEventListener('mousedown', function (e) { window.events.push('mouse:' + e.button); });
document.addEventListener('contextmenu', function () { window.events.push('menu'); });
</script></body></html>
)HTML";

// The site is created before the first test and deleted after the last, so recorded requests pile
// up across tests and LastRequest must pick the newest one.
class NavigationTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_site = new LocalSite();
        s_site->AddPage("/page/plain.html", kPlainPage);
        s_site->AddPage("/page/other.html", kPlainPage);
        // The POST test navigates here; serving the same page gives it a document that completes
        // like the others.
        s_site->AddPage("/page/posted", kPlainPage);
        s_site->Start();
    }
    static void TearDownTestSuite() { delete s_site; }

    // The last request the site received for `path`.
    Json::Value LastRequest(const std::string& path)
    {
        Json::Value list;
        // ToJson(path) yields a JSON array of the requests to path; a parse failure leaves list
        // null, and an empty or null list gives a null Value whose lookups then read as empty
        // strings.
        Json::Reader().parse(s_site->Requests().ToJson(path), list);
        // The last entry is taken because earlier tests in the suite may already have loaded the
        // same path.
        return list.empty() ? Json::Value() : list[list.size() - 1];
    }

    static std::string Header(const Json::Value& request, const std::string& name)
    {
        for (const std::string& key : request["headers"].getMemberNames()) {
            // Header names are compared without regard to case, since the recorded spelling may
            // differ from the one asked for; the first match wins and no match gives an empty
            // string.
            if (QString::fromStdString(key).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) {
                return request["headers"][key].asString();
            }
        }
        return {};
    }

    static LocalSite* s_site;
};

// Stays null until SetUpTestSuite runs.
LocalSite* NavigationTest::s_site = nullptr;

TEST_F(NavigationTest, GetCarriesTheExtraHeaders)
{
    CHtmlDialog dialog;
    // The headers are one wide string of CRLF-terminated lines, and each must arrive at the site
    // as its own header with its value intact.
    ASSERT_TRUE(LoadAndWait(dialog, s_site->Url("/page/plain.html"),
                            L"Cache-Control: no-cache, no-store, max-age=1\r\nX-Orvanta-Client: WI\r\n"));
    const Json::Value request = LastRequest("/page/plain.html");
    EXPECT_EQ(request["method"].asString(), "GET");
    EXPECT_EQ(Header(request, "Cache-Control"), "no-cache, no-store, max-age=1");
    EXPECT_EQ(Header(request, "X-Orvanta-Client"), "WI");
}

TEST_F(NavigationTest, PostCarriesJsonBodyAsUtf8)
{
    CHtmlDialog dialog;
    // The JSON mixes Hangul text, escaped quotes and an escaped newline, so a byte-exact compare
    // of the recorded body shows it went out as UTF-8 with nothing re-escaped.
    const std::wstring body =
        L"{\n   \"callInfo\" : {\n      \"peerPhone\" : \"0212345678\",\n      \"msg\" : \"안녕하세요 \\\"견적\\\"\\n감사합니다\"\n   },\n"
        L"   \"cidKind\" : \"MSG\"\n}\n";
    // The spy is attached before NavigatePost so the completion signal cannot be missed.
    QSignalSpy complete(&dialog, &CHtmlDialog::DocumentComplete);
    dialog.NavigatePost(s_site->Url("/page/posted"), WideToUtf8(body));
    ASSERT_TRUE(WaitUntil([&] { return complete.count() > 0; }));
    const Json::Value request = LastRequest("/page/posted");
    EXPECT_EQ(request["method"].asString(), "POST");
    EXPECT_EQ(Header(request, "Content-Type"), "application/json");
    EXPECT_EQ(request["body"].asString(), WideToUtf8(body));
}

TEST_F(NavigationTest, DocumentCompleteReadyStateAndNoHistory)
{
    CHtmlDialog dialog;
    EXPECT_EQ(dialog.GetReadyState(), PageReadyState::Uninitialized);
    QSignalSpy complete(&dialog, &CHtmlDialog::DocumentComplete);
    dialog.Navigate(s_site->Url("/page/plain.html"));
    // Navigate has already switched the state to Loading when it returns, so this check needs no
    // waiting.
    EXPECT_EQ(dialog.GetReadyState(), PageReadyState::Loading);
    ASSERT_TRUE(WaitUntil([&] { return complete.count() > 0; }));
    // The first argument of the first DocumentComplete is the loaded URL, compared as a wide
    // string with the site's URL.
    EXPECT_EQ(complete.at(0).at(0).toUrl().toString().toStdWString(), s_site->Url("/page/plain.html"));
    EXPECT_EQ(dialog.GetReadyState(), PageReadyState::Complete);
    EXPECT_EQ(dialog.GetLocationURL(), s_site->Url("/page/plain.html"));

    ASSERT_TRUE(LoadAndWait(dialog, s_site->Url("/page/other.html")));
    // A second load in the same dialog must leave no back entry, so canGoBack stays false after
    // going from plain.html to other.html.
    EXPECT_FALSE(dialog.Page()->history()->canGoBack());
    EXPECT_EQ(dialog.GetLocationURL(), s_site->Url("/page/other.html"));
}

TEST_F(NavigationTest, WorkerThreadNavigatesAndWatchesTheReadyState)
{
    CHtmlDialog dialog;
    std::atomic<bool> bSawComplete{false};
    std::atomic<bool> bStop{false};
    std::thread worker([&] {
        dialog.Navigate(s_site->Url("/page/plain.html"), L"Cache-Control: no-cache, no-store, max-age=1");
        // Polled from this thread (it only sleeps here); ends when the test stops waiting.
        WaitUntil([&] {
            if (dialog.GetReadyState() == PageReadyState::Complete &&
                dialog.GetLocationURL() == s_site->Url("/page/plain.html")) {
                bSawComplete = true;
            }
            // Checking bStop lets the worker's unlimited wait end once the main thread gives up,
            // so join cannot block forever.
            return bSawComplete || bStop;
        }, std::numeric_limits<int>::max(), 10);
    });
    const bool bDone = WaitUntil([&] { return bSawComplete.load(); });
    // Set before join whether or not completion was seen, which ends the worker's wait in both
    // cases.
    bStop = true;
    worker.join();
    EXPECT_TRUE(bDone);
}

TEST_F(NavigationTest, ProfileIsSharedAndStoredUnderTheUserDataFolder)
{
    QWebEngineProfile* pProfile = CPageProfile::Shared();
    ASSERT_NE(pProfile, nullptr);
    EXPECT_FALSE(pProfile->isOffTheRecord());
    // A profile that is not off the record keeps its storage on disk, here under XDG_DATA_HOME
    // plus a fixed folder, so the path is checked exactly.
    EXPECT_EQ(pProfile->persistentStoragePath(),
              qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/ORVANTA_VEXA/WebEngine"));

    // What one window's page stores, another window's page of the same site reads.
    CHtmlDialog first;
    CHtmlDialog second;
    EXPECT_EQ(first.Page()->profile(), pProfile);
    ASSERT_TRUE(LoadAndWait(first, s_site->Url("/page/plain.html")));
    // The non-ASCII value written by one dialog's page is read by the other dialog's page on
    // another path of the same origin, which holds only if both share the profile's storage.
    RunScript(first, "localStorage.setItem('orvanta.check', '창 위치 저장')");
    ASSERT_TRUE(LoadAndWait(second, s_site->Url("/page/other.html")));
    EXPECT_EQ(RunScript(second, "localStorage.getItem('orvanta.check')").toString(), QStringLiteral("창 위치 저장"));
}

TEST_F(NavigationTest, ReloadKeyAndRightButtonNeverReachThePage)
{
    CHtmlDialog dialog;
    dialog.resize(500, 400);
    dialog.show();
    ASSERT_TRUE(LoadAndWait(dialog, s_site->Url("/page/plain.html")));

    // Reads the page's event log as one comma-joined string.
    auto events = [&] { return RunScript(dialog, "window.events.join(',')").toString(); };
    const QPoint inside(50, 50);

    // Plain input reaches the page, so the blocks below are real. The renderer drops input
    // until its widget has shown (slow on a loaded machine), so the probe goes again until seen.
    QWidget* pInput = nullptr;
    // Each try resends a key and a left click until both 'mouse:0' and 'key:a' appear, for up to
    // 15 s at 250 ms steps; a null focusProxy just means the view has no input widget yet.
    ASSERT_TRUE(WaitUntil([&] {
        pInput = dialog.View()->focusProxy();
        if (pInput == nullptr) {
            return false;
        }
        pInput->setFocus();
        QTest::keyClick(pInput, Qt::Key_A);
        QTest::mouseClick(pInput, Qt::LeftButton, {}, inside);
        const QString seen = events();
        return seen.contains("mouse:0") && seen.contains("key:a");
    }, 15000, 250)) << events().toStdString();
    // Input arrives in order: once this key is seen, no earlier probe is still on its way.
    QTest::keyClick(pInput, Qt::Key_D);
    ASSERT_TRUE(WaitUntil([&] { return events().endsWith("key:d"); }, 10000)) << events().toStdString();

    // Clears the log so the final comparison sees only the input sent below.
    RunScript(dialog, "window.events = []");
    QTest::keyPress(pInput, Qt::Key_F5);
    // Held F5 must swallow this B too, and the right click and the synthetic context-menu event
    // must not show up as 'mouse:2' or 'menu'.
    QTest::keyClick(pInput, Qt::Key_B);  // pressed while F5 is held
    QTest::keyRelease(pInput, Qt::Key_F5);
    QTest::mouseClick(pInput, Qt::RightButton, {}, inside);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, inside, pInput->mapToGlobal(inside));
    QCoreApplication::sendEvent(pInput, &menu);
    QTest::keyClick(pInput, Qt::Key_C);  // after F5 is released, keys go through again
    // C is the last input sent, so once it is seen everything before it has been handled; a log of
    // only 'key:c' then shows F5, B, the right button and the menu were all kept from the page.
    ASSERT_TRUE(WaitUntil([&] { return events().contains("key:c"); }, 10000)) << events().toStdString();
    EXPECT_EQ(events(), "key:c");
}

}  // namespace
