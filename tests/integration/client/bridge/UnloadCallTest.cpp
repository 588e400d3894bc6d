/*
 * Integration tests for a dialog that hosts web pages and offers them host methods through
 * window.external, focused on calls a page makes while it is being left. Two local sites are
 * started once per suite, and each test gets a fresh dialog whose three external methods record
 * into m_logs, m_nSignals and m_nQueries. Tests navigate away from a page that calls on pagehide,
 * unload or beforeunload and count what arrives. Other tests read the window's farewell token out
 * of the page's injected scripts with FarewellToken, then send console messages built around it to
 * see which texts are accepted.
 */
#include "bridge/HtmlDialog.h"
#include "PageHostSupport.h"
#include "text/TextConv.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Calls the window while the document is being left, from the event named in the query.
const char* const kLeavingPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><script>
var when = new URLSearchParams(location.search).get('on');
window.addEventListener(when, function () {
  window.external.FE_Log('leaving on ' + when);
  window.external.FE_Signal();
  window.queryAnswer = window.external.FE_Query();
});
</script></head><body>leaving</body></html>
)HTML";

// Destination page with no script; leaving the calling page for it is what fires that page's
// listener.
const char* const kPlainPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>next</body></html>
)HTML";

class UnloadCallTest : public ::testing::Test
{
protected:
    // Both servers serve the same two pages; s_foreign is a second server, reached through its own
    // Port() and Origin().
    static void SetUpTestSuite()
    {
        s_site = new LocalSite();
        s_site->AddPage("/page/leaving.html", kLeavingPage);
        s_site->AddPage("/page/next.html", kPlainPage);
        s_site->Start();
        s_foreign = new LocalSite();
        s_foreign->AddPage("/page/next.html", kPlainPage);
        s_foreign->AddPage("/page/leaving.html", kLeavingPage);
        s_foreign->Start();
    }
    static void TearDownTestSuite()
    {
        // Runs after every test's dialog is gone, since each m_dialog is destroyed with its test's
        // fixture.
        delete s_site;
        delete s_foreign;
    }

    void SetUp() override
    {
        m_dialog = std::make_unique<CHtmlDialog>();
        m_dialog->resize(400, 300);
        m_dialog->SetSilent(true);
        // Each handler captures this and writes into the fixture: FE_Log appends its text,
        // FE_Signal counts, and FE_Query counts and returns "answer", which the calling page
        // stores in window.queryAnswer.
        m_dialog->SetExternalTable({
            ExternalMethod::Notice(L"FE_Log", [this](const std::wstring& a) { m_logs.push_back(a); }),
            ExternalMethod::Signal(L"FE_Signal", [this] { ++m_nSignals; }),
            ExternalMethod::Query(L"FE_Query", [this] {
                ++m_nQueries;
                return std::wstring(L"answer");
            }),
        });
        m_dialog->show();
    }

    // The token the window gave its pages for calls while leaving, as if it had leaked.
    QString FarewellToken()
    {
        // Searches every script installed on the page for the fixed prefix followed by 36 hex
        // digits or dashes, the length of a textual UUID, and returns the first match; an empty
        // QString means none was found, which callers assert against.
        const QList<QWebEngineScript> scripts = m_dialog->Page()->scripts().toList();
        for (const QWebEngineScript& script : scripts) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("orvanta-farewell:[0-9a-f-]{36}")).match(script.sourceCode());
            if (m.hasMatch()) {
                return m.captured(0);
            }
        }
        return {};
    }

    static LocalSite* s_site;
    static LocalSite* s_foreign;
    std::unique_ptr<CHtmlDialog> m_dialog;
    std::vector<std::wstring> m_logs;
    int m_nSignals = 0;
    int m_nQueries = 0;
};

LocalSite* UnloadCallTest::s_site = nullptr;
LocalSite* UnloadCallTest::s_foreign = nullptr;

TEST_F(UnloadCallTest, CallsWhileLeavingReachTheirHandlersOnce)
{
    struct Case
    {
        const char* event;
        bool bPageLink;  // the page follows a link to another site, else the window navigates
    };
    // Each event is covered by both ways of leaving: a navigation started by the window, and a
    // link followed from page script to another site.
    const Case cases[] = {
        {"pagehide", false}, {"unload", false}, {"beforeunload", false},
        {"pagehide", true},  {"unload", true},  {"beforeunload", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + (c.bPageLink ? " link" : " navigate"));
        // The fixture lives across the loop, so the records are reset for each case.
        m_logs.clear();
        m_nSignals = 0;
        m_nQueries = 0;
        // The on query parameter picks the event the page listens for, e.g. ?on=unload registers
        // an unload listener.
        ASSERT_TRUE(LoadAndWait(*m_dialog, s_site->Url(std::string("/page/leaving.html?on=") + c.event)));
        // Loading alone must not call anything; only leaving does.
        ASSERT_TRUE(m_logs.empty());
        if (c.bPageLink) {
            // "localhost" is another site: the next document lives in another renderer.
            const std::string next = "http://localhost:" + std::to_string(s_foreign->Port()) + "/page/next.html";
            // The spy is made before the script runs, so a DocumentComplete emitted early is still
            // counted.
            QSignalSpy complete(m_dialog.get(), &CHtmlDialog::DocumentComplete);
            RunScript(*m_dialog, QStringLiteral("window.location.href = %1").arg(JsLiteral(QString::fromStdString(next))));
            ASSERT_TRUE(WaitUntil([&] { return complete.count() > 0; }));
        } else {
            ASSERT_TRUE(LoadAndWait(*m_dialog, s_site->Url("/page/next.html")));
        }
        // Waits up to 10 seconds until each of the three methods has been called at least once.
        ASSERT_TRUE(WaitUntil([&] { return !m_logs.empty() && m_nSignals > 0 && m_nQueries > 0; }, 10000));
        // Nothing arrives twice, however late.
        WaitUntil([] { return false; }, 500);
        // For the unload case the single expected entry is "leaving on unload".
        EXPECT_EQ(m_logs, std::vector<std::wstring>{ToWide(QStringLiteral("leaving on %1").arg(QLatin1String(c.event)))});
        EXPECT_EQ(m_nSignals, 1);
        EXPECT_EQ(m_nQueries, 1);
    }
}

TEST_F(UnloadCallTest, ForeignDocumentLeavingReachesNothing)
{
    // The window is sent to its own site; the page links to another, whose own page would call
    // on leaving. It has no methods and no token, so nothing arrives.
    ASSERT_TRUE(LoadAndWait(*m_dialog, s_site->Url("/page/next.html")));
    const std::string foreign = s_foreign->Origin() + "/page/leaving.html?on=pagehide";
    QSignalSpy complete(m_dialog.get(), &CHtmlDialog::DocumentComplete);
    RunScript(*m_dialog, QStringLiteral("window.location.href = %1").arg(JsLiteral(QString::fromStdString(foreign))));
    // Once the foreign document is complete, loading the window's own site makes that document
    // leave and fire its pagehide listener.
    ASSERT_TRUE(WaitUntil([&] { return complete.count() > 0; }));
    ASSERT_TRUE(LoadAndWait(*m_dialog, s_site->Url("/page/next.html")));
    WaitUntil([] { return false; }, 500);
    EXPECT_TRUE(m_logs.empty());
    EXPECT_EQ(m_nSignals, 0);
}

TEST_F(UnloadCallTest, ConsoleCallsWithoutTheTokenAreIgnored)
{
    ASSERT_TRUE(LoadAndWait(*m_dialog, s_site->Url("/page/next.html")));
    const QString token = FarewellToken();
    ASSERT_FALSE(token.isEmpty());
    // The payload is a JSON array of method name, kind, argument and the page's origin, the same
    // shape the Valid case below uses.
    const QString call = QStringLiteral("JSON.stringify(['FE_Log', 'notice', 'forged', location.origin])");
    // Shapes a page could write without knowing the token, in every console level.
    const QString forged[] = {
        call,
        QStringLiteral("'orvanta-farewell:' + %1").arg(call),
        QStringLiteral("'orvanta-farewell:00000000-0000-4000-8000-000000000000' + %1").arg(call),
        QStringLiteral("%1 + %2").arg(JsLiteral(token.left(token.size() - 1))).arg(call),
        QStringLiteral("' ' + %1 + %2").arg(JsLiteral(token)).arg(call),
        QStringLiteral("'orvanta-bridge:' + %1").arg(call),
    };
    // Six shapes (no token, the prefix alone, a made-up id, the token one character short, the
    // token after a space, another prefix) times five console levels give thirty messages, none of
    // which may reach FE_Log.
    for (const QString& text : forged) {
        for (const char* level : {"log", "debug", "info", "warn", "error"}) {
            RunScript(*m_dialog, QStringLiteral("console.%1(%2)").arg(QLatin1String(level), text));
        }
    }
    // Then the real token, so that the wait below ends on something that did arrive.
    RunScript(*m_dialog, QStringLiteral("console.debug(%1 + %2)").arg(JsLiteral(token), call));
    ASSERT_TRUE(WaitUntil([&] { return !m_logs.empty(); }, 10000));
    WaitUntil([] { return false; }, 300);
    // A single entry shows all thirty forged messages were ignored and only the real one arrived.
    EXPECT_EQ(m_logs, std::vector<std::wstring>{L"forged"});
}

TEST_F(UnloadCallTest, HostileTextAfterTheTokenIsRefused)
{
    ASSERT_TRUE(LoadAndWait(*m_dialog, s_site->Url("/page/next.html")));
    const QString token = FarewellToken();
    ASSERT_FALSE(token.isEmpty());
    struct Case
    {
        const char* name;
        const char* payload;  // script text after the token
        bool bArrives;
    };
    // Only Valid may reach FE_Log; each other case breaks one thing: the origin, the method name,
    // the JSON form, the nesting depth, the element type or the length.
    const Case cases[] = {
        {"Valid", "JSON.stringify(['FE_Log', 'notice', 'ok', location.origin])", true},
        {"OtherOrigin", "JSON.stringify(['FE_Log', 'notice', 'x', 'http://elsewhere.example'])", false},
        {"NoOrigin", "JSON.stringify(['FE_Log', 'notice', 'x'])", false},
        {"UnknownMethod", "JSON.stringify(['FE_Other', 'notice', 'x', location.origin])", false},
        {"NotJson", "'[\"FE_Log\", '", false},
        {"Object", "JSON.stringify({0: 'FE_Log', 3: location.origin})", false},
        {"DeepNesting", "'['.repeat(100000)", false},
        {"NameNotText", "JSON.stringify([['FE_Log'], 'notice', 'x', location.origin])", false},
        {"TooLong", "JSON.stringify(['FE_Log', 'notice', 'x'.repeat(2 * 1024 * 1024), location.origin])", false},
    };
    // Counted relative to the log's current content, so output from earlier tests does not matter.
    const size_t nDroppedBefore = CountOccurrences(LogText(), "page call while leaving dropped");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_logs.clear();
        // JsLiteral quotes the token as a script string, while the payload is appended as a raw
        // expression; e.g. NotJson sends the token followed by an unfinished array.
        RunScript(*m_dialog, QStringLiteral("console.debug(%1 + %2)").arg(JsLiteral(token), QLatin1String(c.payload)));
        // A valid call behind it shows the hostile one was handled (in order) before.
        RunScript(*m_dialog, QStringLiteral("console.debug(%1 + JSON.stringify(['FE_Log', 'notice', 'after', location.origin]))")
                                 .arg(JsLiteral(token)));
        // Calls are handled in order, so seeing "after" last means the case's own call was already
        // handled.
        ASSERT_TRUE(WaitUntil([&] { return !m_logs.empty() && m_logs.back() == L"after"; }, 10000));
        std::vector<std::wstring> expected;
        // Valid expects {"ok", "after"}; every other case expects only {"after"}.
        if (c.bArrives) {
            expected.push_back(L"ok");
        }
        expected.push_back(L"after");
        EXPECT_EQ(m_logs, expected);
    }
    // Across the nine cases the drop message is logged exactly once more, not once per refused
    // call.
    EXPECT_EQ(CountOccurrences(LogText(), "page call while leaving dropped"), nDroppedBefore + 1);
}

}  // namespace
