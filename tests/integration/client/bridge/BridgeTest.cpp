/*
 * Tests a CHtmlDialog, a window hosting a web page, against pages served by two local sites that
 * serve the same paths under different origins. Each test gets a fresh dialog whose external table
 * is built from recording handlers, loads a page, runs script in it, and checks what the handlers
 * got and what the page saw. Calls go both ways: the page calls window.external methods of four
 * forms, and the client calls page functions with CallPageFunction and CallPageQuery, whose
 * callbacks come later and are awaited with WaitUntil. Log lines are counted before and after each
 * step so that earlier tests' lines do not matter.
 */
#include "bridge/HtmlDialog.h"
#include "logic/JsonText.h"
#include "PageHostSupport.h"
#include "text/TextConv.h"

#include <QSignalSpy>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A page that notes, in its first script, what the bridge had already published.
const char* const kBridgePage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><script>
window.seenAtStart = {
  notice: typeof (window.external && window.external.FE_Notice),
  query: typeof (window.external && window.external.FE_Query),
  other: typeof (window.external && window.external.FE_Other)
};
window.received = [];
window.WI_Echo = function (text) { window.received.push(text); return 'ignored'; };
window.WI_Throws = function () { throw new Error('page failure'); };
window.WI_Text = function () { return 'page text 한글 "q"\n2'; };
window.WI_Number = function () { return 42; };
window.notAFunction = 5;
</script></head><body><iframe id="own" src="/page/frame.html"></iframe></body></html>
)HTML";

// Reports to its parent whether it sees the window's methods.
const char* const kFramePage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><script>
parent.postMessage({ origin: location.origin, notice: typeof (window.external && window.external.FE_Notice) }, '*');
</script></head><body>frame</body></html>
)HTML";

// Functions the client calls, each noting that it ran.
const char* const kWiPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><script>
window.ran = [];
window.WI_Set_ProgramData = function (text) { window.ran.push('set:' + text); };
window.WI_Get_ProgramData = function () { window.ran.push('get'); return 'stored'; };
</script></head><body>wi</body></html>
)HTML";

// Records what reached each handler.
struct Recorder
{
    // Each argument a Notice handler received, in call order.
    std::vector<std::wstring> notices;
    std::vector<std::wstring> tests;
    int nSignals = 0;
    // FE_Query returns this text and FE_Test compares against it; tests set it to the case text so
    // both work with the same string.
    std::wstring strQueryAnswer = L"answer";
    // Counts FE_BadJson reads that got past JsonGetInt, so it stays 0 whenever that conversion
    // throws.
    int nThrown = 0;
};

// The handlers hold rec by reference, so rec must outlive the table. In the fixture, m_rec is
// declared before m_dialog and so is destroyed after it, and assigning a new Recorder to m_rec
// keeps the same object the handlers write to.
CExternalTable MakeTable(Recorder& rec)
{
    return CExternalTable{
        ExternalMethod::Notice(L"FE_Notice", [&rec](const std::wstring& a) { rec.notices.push_back(a); }),
        ExternalMethod::Signal(L"FE_Signal", [&rec] { ++rec.nSignals; }),
        ExternalMethod::Query(L"FE_Query", [&rec] { return rec.strQueryAnswer; }),
        ExternalMethod::Query(L"FE_SignalCount", [&rec] { return std::to_wstring(rec.nSignals); }),
        ExternalMethod::Test(L"FE_Test", [&rec](const std::wstring& a) {
            // FE_Test keeps every argument and answers true only on an exact match. After
            // strQueryAnswer = c.text, FE_Test(text) gives true and FE_Test(text + 'x') gives
            // false.
            rec.tests.push_back(a);
            return a == rec.strQueryAnswer;
        }),
        ExternalMethod::Notice(L"FE_BadJson", [&rec](const std::wstring& a) {
            Json::Value root;
            // Text that does not parse as JSON does nothing: no throw, no count and no stop line
            // in the log.
            if (ParseJsonText(a, root)) {
                JsonGetInt(root, "count", 0);  // an object here cannot be read as a number
                ++rec.nThrown;                 // reached only when the read succeeded
            }
        }),
    };
}

class BridgeTest : public ::testing::Test
{
protected:
    // Both sites serve the same three pages so the cross-origin tests differ only in origin. Only
    // s_site has the XML page, served as application/xml for the not_html status.
    static void SetUpTestSuite()
    {
        // The sites are raw pointers created once for the whole suite and shared by every test;
        // frames.html is later added to s_site as well.
        s_site = new LocalSite();
        s_site->AddPage("/page/bridge.html", kBridgePage);
        s_site->AddPage("/page/frame.html", kFramePage);
        s_site->AddPage("/page/wi.html", kWiPage);
        s_site->AddPage("/page/doc.xml", "<?xml version=\"1.0\"?><root><item/></root>", "application/xml");
        s_site->Start();
        s_foreign = new LocalSite();
        s_foreign->AddPage("/page/bridge.html", kBridgePage);
        s_foreign->AddPage("/page/frame.html", kFramePage);
        s_foreign->AddPage("/page/wi.html", kWiPage);
        s_foreign->Start();
    }
    static void TearDownTestSuite()
    {
        delete s_site;
        delete s_foreign;
    }

    // The table is installed before any navigation, so the first page load already publishes its
    // methods.
    void SetUp() override
    {
        m_dialog = std::make_unique<CHtmlDialog>();
        m_dialog->resize(600, 400);
        m_dialog->SetSilent(true);
        m_dialog->SetExternalTable(MakeTable(m_rec));
        m_dialog->show();
    }

    // True once the bridge page has loaded in the fixture's dialog.
    bool LoadBridgePage() { return LoadAndWait(*m_dialog, s_site->Url("/page/bridge.html")); }

    // Runs script in the fixture's page and returns its value; tests read it with toString, toBool
    // or toInt.
    QVariant Js(const QString& script) { return RunScript(*m_dialog, script); }

    static LocalSite* s_site;
    static LocalSite* s_foreign;
    Recorder m_rec;
    std::unique_ptr<CHtmlDialog> m_dialog;
};

LocalSite* BridgeTest::s_site = nullptr;
LocalSite* BridgeTest::s_foreign = nullptr;

struct TextCase
{
    const char* name;
    std::wstring text;
};

// Texts that must cross the bridge unchanged: empty, Korean, quotes and backslashes, each
// line-break style, characters outside the basic plane, and a large block.
std::vector<TextCase> TextCases()
{
    std::wstring big;
    // Repeats the line until big holds at least 100 * 1024 wide characters.
    while (big.size() < 100 * 1024) {
        big += L"통화 기록 \"call\" 0123456789 \\ 'x'\n";
    }
    return {
        {"empty", L""},
        {"korean", L"홍길동 님, 전화 왔습니다"},
        {"quotes_and_backslashes", L"{\"msg\":\"그가 \\\"안녕\\\"이라고 했다\"} 'single' \\n"},
        {"line_breaks", L"첫 줄\r\n둘째 줄\n셋째 줄\r"},
        {"beyond_basic_plane", L"전화 📞 기호 𝄞"},
        {"hundred_kilobytes", big},
    };
}

// seenAtStart is filled in by the page's first script, so "function" shows the methods existed
// before any page script ran. FE_Other is not in the table and must read as "undefined".
TEST_F(BridgeTest, MethodsArePublishedBeforeThePageScriptsRun)
{
    ASSERT_TRUE(LoadBridgePage());
    EXPECT_EQ(Js("window.seenAtStart.notice").toString(), "function");
    EXPECT_EQ(Js("window.seenAtStart.query").toString(), "function");
    EXPECT_EQ(Js("window.seenAtStart.other").toString(), "undefined");
}

TEST_F(BridgeTest, EveryFormCarriesItsTextBothWays)
{
    ASSERT_TRUE(LoadBridgePage());
    for (const TextCase& c : TextCases()) {
        SCOPED_TRACE(c.name);
        // The same literal is used in each call and in the comparison on the page side, so any
        // change in transit fails the check.
        const QString literal = JsLiteral(ToQString(c.text));
        // Resetting clears the earlier case's notices and tests, and the next line makes the query
        // and test handlers use this case's text.
        m_rec = Recorder{};
        m_rec.strQueryAnswer = c.text;

        // notice: the handler gets the text exactly
        Js(QStringLiteral("window.external.FE_Notice(%1)").arg(literal));
        ASSERT_EQ(m_rec.notices.size(), 1u);
        EXPECT_TRUE(m_rec.notices[0] == c.text);

        // query: the page gets the handler's text exactly, as a string
        EXPECT_EQ(Js(QStringLiteral("(function(){ var r = window.external.FE_Query();"
                                    " return typeof r === 'string' && r === %1; })()").arg(literal)).toBool(),
                  true);

        // test: the handler gets the text and its boolean reaches the page
        EXPECT_EQ(Js(QStringLiteral("window.external.FE_Test(%1)").arg(literal)).toBool(), true);
        // Three FE_Test calls: the exact text, the text plus 'x', and the empty string. For the
        // empty case the third also matches, so only its type is checked here.
        EXPECT_EQ(Js(QStringLiteral("window.external.FE_Test(%1 + 'x')").arg(literal)).toBool(), false);
        EXPECT_EQ(Js("typeof window.external.FE_Test('')").toString(), "boolean");
        ASSERT_EQ(m_rec.tests.size(), 3u);
        // Only the first recorded argument is compared, because the other two were changed on
        // purpose.
        EXPECT_TRUE(m_rec.tests[0] == c.text);
    }
}

// A missing argument and null both arrive as empty text; a number and a boolean arrive as their
// script text, "5" and "true".
TEST_F(BridgeTest, AbsentOrNonTextArgumentsArriveAsText)
{
    ASSERT_TRUE(LoadBridgePage());
    Js("window.external.FE_Notice(); window.external.FE_Notice(null); window.external.FE_Notice(5);"
       " window.external.FE_Notice(true);");
    ASSERT_EQ(m_rec.notices.size(), 4u);
    EXPECT_EQ(m_rec.notices[0], L"");
    EXPECT_EQ(m_rec.notices[1], L"");
    EXPECT_EQ(m_rec.notices[2], L"5");
    EXPECT_EQ(m_rec.notices[3], L"true");
}

// Each FE_Signal call must finish before the script goes on, so reading FE_SignalCount right after
// it gives 1, then 2, then 3.
TEST_F(BridgeTest, HandlerRunsToItsEndBeforeThePageContinues)
{
    ASSERT_TRUE(LoadBridgePage());
    // The count read right after each signal already includes it.
    EXPECT_EQ(Js("(function(){ var seen = [];"
                 " for (var i = 0; i < 3; ++i) { window.external.FE_Signal(); seen.push(window.external.FE_SignalCount()); }"
                 " return seen.join(','); })()").toString(),
              "1,2,3");
    EXPECT_EQ(m_rec.nSignals, 3);
}

// An object under "count" makes JsonGetInt throw. The table catches this and logs "FE_BadJson
// stopped" once, and the page's script still returns its final value.
TEST_F(BridgeTest, UnconvertibleJsonFieldStopsOnlyThatHandler)
{
    ASSERT_TRUE(LoadBridgePage());
    const size_t nBefore = CountOccurrences(LogText(), "FE_BadJson stopped");
    EXPECT_EQ(Js("window.external.FE_BadJson('{\"count\": {\"nested\": 1}}'); 'page goes on'").toString(),
              "page goes on");
    EXPECT_EQ(m_rec.nThrown, 0);
    EXPECT_EQ(CountOccurrences(LogText(), "FE_BadJson stopped"), nBefore + 1);
    // The window keeps answering, and a convertible field passes.
    Js("window.external.FE_BadJson('{\"count\": 3}')");
    EXPECT_EQ(m_rec.nThrown, 1);
}

// Each argument goes to three handlers in separate try blocks, so a raise in one does not hide the
// others.
TEST_F(BridgeTest, HostileArgumentsReachHandlersAsTextAndThePageGoesOn)
{
    ASSERT_TRUE(LoadBridgePage());
    struct Case
    {
        const char* name;
        const char* script;  // the argument, as the page writes it
        bool bArrives;       // a value that cannot become text raises in the page instead
        int nLength;         // characters that arrive, -1: not checked
        bool bStops;         // parses as a value that is not an object: the read stops
    };
    // Lengths follow from the script: '{"a":' is 5 characters times 100000 = 500000; the nested
    // array becomes "1,2,x" (5); the object becomes "[object Object]" (15); the Symbol becomes
    // "Symbol(s)" (9).
    const Case cases[] = {
        {"DeepNesting", "'['.repeat(100000)", true, 100000, false},
        {"DeepObjects", "'{\"a\":'.repeat(100000)", true, 500000, false},
        {"FourMegabytes", "'x'.repeat(4 * 1024 * 1024)", true, 4 * 1024 * 1024, false},
        {"LoneSurrogates", "'\\ud800{\\udfff\"'", true, -1, false},
        {"NulInside", "'a\\u0000b'", true, 3, false},
        {"NestedArrays", "[[[1], [2]], 'x']", true, 5, true},
        {"Object", "({ a: 1 })", true, 15, false},
        {"ThrowingToString", "({ toString: function () { throw new Error('no'); } })", false, -1, false},
        {"Symbol", "Symbol('s')", true, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_rec = Recorder{};
        const size_t nStoppedBefore = CountOccurrences(LogText(), "FE_BadJson stopped");
        const QString script = QStringLiteral(
            "(function(){ var r = [];"
            " try { window.external.FE_Notice(%1); r.push('n'); } catch (e) { r.push('raised'); }"
            " try { window.external.FE_BadJson(%1); r.push('j'); } catch (e) { r.push('raised'); }"
            " try { r.push(String(window.external.FE_Test(%1))); } catch (e) { r.push('raised'); }"
            " return r.join(','); })()").arg(QString::fromLatin1(c.script));
        // Arriving text never equals "answer", so FE_Test gives "false". Text that cannot be
        // converted raises in the page for all three calls.
        EXPECT_EQ(Js(script).toString(), c.bArrives ? "n,j,false" : "raised,raised,raised");
        ASSERT_EQ(m_rec.notices.size(), c.bArrives ? 1u : 0u);
        if (c.bArrives && c.nLength >= 0) {
            EXPECT_EQ(static_cast<int>(m_rec.notices[0].size()), c.nLength);
        }
        // Text the reader cannot take is not JSON to the handler; it neither throws nor reads.
        EXPECT_EQ(m_rec.nThrown, 0);
        // Only cases marked bStops add a stop line; here only the nested-array text does.
        EXPECT_EQ(CountOccurrences(LogText(), "FE_BadJson stopped"), nStoppedBefore + (c.bStops ? 1 : 0));
    }
    // The window still answers afterwards.
    EXPECT_EQ(Js("window.external.FE_Query()").toString(), "answer");
}

// Uses the same texts as the page-to-client test, now going from client to page through WI_Echo,
// which keeps each argument in window.received.
TEST_F(BridgeTest, PageFunctionGetsItsArgumentExactly)
{
    ASSERT_TRUE(LoadBridgePage());
    for (const TextCase& c : TextCases()) {
        SCOPED_TRACE(c.name);
        Js("window.received = []");
        // 1 marks that the callback has not run yet; the wait ends when the status changes.
        int nStatus = 1;
        m_dialog->CallPageFunction(L"WI_Echo", c.text, [&](int s) { nStatus = s; });
        ASSERT_TRUE(WaitUntil([&] { return nStatus != 1; }));
        EXPECT_EQ(nStatus, kPageCallOk);
        EXPECT_TRUE(Js(QStringLiteral("window.received.length === 1 && window.received[0] === %1")
                           .arg(JsLiteral(ToQString(c.text))))
                        .toBool());
    }
}

struct StatusCase
{
    const char* name;
    const char* path;  // nullptr: nothing navigated
    const wchar_t* function;
    int nStatus;
};

// Each case uses its own dialog, so no document carries over between cases. A page function that
// throws still counts as called (kPageCallOk), and a property that is not a function counts as
// kPageNoFunction.
TEST_F(BridgeTest, PageFunctionStatuses)
{
    const StatusCase cases[] = {
        {"found", "/page/bridge.html", L"WI_Echo", kPageCallOk},
        {"raises_while_running", "/page/bridge.html", L"WI_Throws", kPageCallOk},
        {"missing", "/page/bridge.html", L"WI_Missing", kPageNoFunction},
        {"not_a_function", "/page/bridge.html", L"notAFunction", kPageNoFunction},
        {"not_html", "/page/doc.xml", L"WI_Echo", kPageNotHtml},
        {"no_document", nullptr, L"WI_Echo", kPageNoDocument},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHtmlDialog dialog;
        dialog.SetSilent(true);
        // With no path nothing is loaded, which is what produces kPageNoDocument.
        if (c.path != nullptr) {
            ASSERT_TRUE(LoadAndWait(dialog, s_site->Url(c.path)));
        }
        int nStatus = 1;
        dialog.CallPageFunction(c.function, L"{}", [&](int s) { nStatus = s; });
        ASSERT_TRUE(WaitUntil([&] { return nStatus != 1; }));
        EXPECT_EQ(nStatus, c.nStatus);
    }
}

// The call comes right after Navigate, before the load ends, so either kPageNoDocument or
// kPageNoFunction is accepted depending on how far the load got. The test then checks that the
// load still completes.
TEST_F(BridgeTest, CallWhileTheFirstDocumentLoadsFindsNoFunction)
{
    CHtmlDialog dialog;
    dialog.SetSilent(true);
    QSignalSpy complete(&dialog, &CHtmlDialog::DocumentComplete);
    dialog.Navigate(s_site->Url("/page/bridge.html"));
    int nStatus = 1;
    dialog.CallPageFunction(L"WI_Echo", L"early", [&](int s) { nStatus = s; });
    ASSERT_TRUE(WaitUntil([&] { return nStatus != 1; }));
    EXPECT_TRUE(nStatus == kPageNoDocument || nStatus == kPageNoFunction) << nStatus;
    EXPECT_TRUE(WaitUntil([&] { return complete.count() > 0; }));
}

// Only a string result comes back as text. A number, a missing function or a throwing function all
// give empty text, as does a dialog with no document.
TEST_F(BridgeTest, QueryCallReturnsTextOnlyWhenThePageGivesText)
{
    ASSERT_TRUE(LoadBridgePage());
    struct QueryCase
    {
        const wchar_t* function;
        std::wstring expected;
    };
    const QueryCase cases[] = {
        {L"WI_Text", L"page text 한글 \"q\"\n2"},
        {L"WI_Number", L""},
        {L"WI_Missing", L""},
        {L"WI_Throws", L""},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.function));
        bool bDone = false;
        std::wstring strText = L"unset";
        m_dialog->CallPageQuery(c.function, [&](const std::wstring& t) {
            strText = t;
            bDone = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return bDone; }));
        EXPECT_TRUE(strText == c.expected);
    }
    CHtmlDialog fresh;
    bool bDone = false;
    std::wstring strText = L"unset";
    fresh.CallPageQuery(L"WI_Text", [&](const std::wstring& t) {
        strText = t;
        bDone = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return bDone; }));
    EXPECT_TRUE(strText.empty());
}

// Twelve calls of three kinds are queued without waiting: i % 3 == 0 echoes, 1 calls a missing
// function, 2 queries text. Each callback writes its tag, so the order check shows answers come
// back in call order.
TEST_F(BridgeTest, AnswersArriveInCallOrder)
{
    ASSERT_TRUE(LoadBridgePage());
    std::vector<std::wstring> order;
    for (int i = 0; i < 12; ++i) {
        const std::wstring tag = std::to_wstring(i);
        switch (i % 3) {
        case 0:
            m_dialog->CallPageFunction(L"WI_Echo", tag, [&order, tag](int s) { order.push_back(tag + L":" + std::to_wstring(s)); });
            break;
        case 1:
            m_dialog->CallPageFunction(L"WI_Missing", tag, [&order, tag](int s) { order.push_back(tag + L":" + std::to_wstring(s)); });
            break;
        default:
            m_dialog->CallPageQuery(L"WI_Text", [&order, tag](const std::wstring& t) { order.push_back(tag + L":" + std::to_wstring(t.size())); });
            break;
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return order.size() == 12; }));
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(order[i].substr(0, order[i].find(L':')), std::to_wstring(i));
    }
    // The second call, to WI_Missing, must report status -202.
    EXPECT_EQ(order[1], L"1:-202");
    // The page saw the calls in the same order.
    EXPECT_EQ(Js("window.received.join(',')").toString(), "0,3,6,9");
}

TEST_F(BridgeTest, HandlerMayCallIntoThePageItself)
{
    // A readiness handler that reads the page's stored data, the way the main page window does.
    std::wstring strRead = L"unset";
    // Starts from the recorder table and adds an FE_Notice handler that calls back into the page.
    // strRead changes only through this added handler, so the wait proves it is the one the page
    // reached.
    CExternalTable table = MakeTable(m_rec);
    table.Add(ExternalMethod::Notice(L"FE_Notice", [&](const std::wstring&) {
        m_dialog->CallPageQuery(L"WI_Text", [&](const std::wstring& t) { strRead = t; });
    }));
    // Installed before loading, so the page's first script sees this table.
    m_dialog->SetExternalTable(table);
    ASSERT_TRUE(LoadBridgePage());
    Js("window.external.FE_Notice('ready')");
    ASSERT_TRUE(WaitUntil([&] { return strRead != L"unset"; }));
    EXPECT_TRUE(strRead == L"page text 한글 \"q\"\n2");
}

TEST_F(BridgeTest, WindowsReachOnlyTheirOwnMethods)
{
    // Both windows publish a method of the same name; each page reaches its own window's.
    Recorder recA, recB;
    CHtmlDialog a, b;
    a.SetSilent(true);
    b.SetSilent(true);
    // Both tables publish FE_MAIN_Log, and each also has one method the other lacks, so a page
    // reaching the wrong window would show up.
    a.SetExternalTable({ExternalMethod::Notice(L"FE_MAIN_Log", [&](const std::wstring& t) { recA.notices.push_back(t); }),
                        ExternalMethod::Signal(L"FE_OnlyA", [&] { ++recA.nSignals; })});
    b.SetExternalTable({ExternalMethod::Notice(L"FE_MAIN_Log", [&](const std::wstring& t) { recB.notices.push_back(t); }),
                        ExternalMethod::Signal(L"FE_OnlyB", [&] { ++recB.nSignals; })});
    ASSERT_TRUE(LoadAndWait(a, s_site->Url("/page/bridge.html")));
    ASSERT_TRUE(LoadAndWait(b, s_site->Url("/page/bridge.html")));

    RunScript(a, "window.external.FE_MAIN_Log('from a')");
    RunScript(b, "window.external.FE_MAIN_Log('from b')");
    EXPECT_EQ(recA.notices, std::vector<std::wstring>{L"from a"});
    EXPECT_EQ(recB.notices, std::vector<std::wstring>{L"from b"});

    EXPECT_EQ(RunScript(a, "typeof window.external.FE_OnlyB").toString(), "undefined");
    EXPECT_EQ(RunScript(b, "typeof window.external.FE_OnlyA").toString(), "undefined");
    // Calling the other window's method raises in the page, and that window's handler does not
    // run.
    EXPECT_EQ(RunScript(a, "try { window.external.FE_OnlyB(); 'called' } catch (e) { 'refused' }").toString(),
              "refused");
    EXPECT_EQ(recB.nSignals, 0);
}

// After the page follows a link to the other origin, the new document sees no methods, not even in
// its first script. The withheld line must be logged exactly once.
TEST_F(BridgeTest, ForeignDocumentGetsNoMethodsAndIsLoggedOnce)
{
    ASSERT_TRUE(LoadBridgePage());
    const std::string foreignUrl = s_foreign->Origin() + "/page/bridge.html";
    const std::string line = "window.external withheld from " + foreignUrl;
    const size_t nBefore = CountOccurrences(LogText(), line);

    // A link followed from the client's page to another origin.
    QSignalSpy complete(m_dialog.get(), &CHtmlDialog::DocumentComplete);
    Js(QStringLiteral("window.location.href = %1").arg(JsLiteral(QString::fromStdString(foreignUrl))));
    ASSERT_TRUE(WaitUntil([&] { return complete.count() > 0; }));
    EXPECT_EQ(Js("window.location.origin").toString().toStdString(), s_foreign->Origin());
    EXPECT_EQ(Js("window.seenAtStart.notice").toString(), "undefined");
    EXPECT_EQ(Js("typeof (window.external && window.external.FE_Notice)").toString(), "undefined");

    // The log line may be written after the load ends, so the test waits for it before checking
    // the count.
    ASSERT_TRUE(WaitUntil([&] { return CountOccurrences(LogText(), line) > nBefore; }, 5000));
    EXPECT_EQ(CountOccurrences(LogText(), line), nBefore + 1);
}

TEST_F(BridgeTest, ForeignFrameGetsNoMethodsOwnFrameDoes)
{
    // The page has one same-origin and one foreign-origin frame; each frame posts its origin and
    // what it sees.
    const std::string page = std::string(R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><script>
window.frames_seen = [];
window.addEventListener('message', function (e) { window.frames_seen.push(e.data.origin + '=' + e.data.notice); });
</script></head><body>
<iframe src="/page/frame.html"></iframe>
<iframe src=")HTML") + s_foreign->Origin() + R"HTML(/page/frame.html"></iframe>
</body></html>)HTML";
    // Added to the shared site, so this page stays for later tests.
    s_site->AddPage("/page/frames.html", page);
    ASSERT_TRUE(LoadAndWait(*m_dialog, s_site->Url("/page/frames.html")));
    ASSERT_TRUE(WaitUntil([&] { return Js("window.frames_seen.length").toInt() == 2; }));
    // Sorted because the two frames may report in any order.
    const QString seen = Js("window.frames_seen.sort().join(' ')").toString();
    EXPECT_TRUE(seen.contains(QString::fromStdString(s_site->Origin() + "=function"))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QString::fromStdString(s_foreign->Origin() + "=undefined"))) << seen.toStdString();
}

// A page function runs only in a document of the window's own origin. This holds whether the
// client sent the window there or the page followed a link within the origin, and fails after a
// link to another origin.
TEST_F(BridgeTest, PageFunctionsRunOnlyInADocumentOfTheWindowsOrigin)
{
    struct Case
    {
        const char* name;
        bool bForeign;  // the page followed a link to another origin
        bool bRuns;
    };
    const Case cases[] = {
        {"SentThere", false, true},
        {"LinkWithinTheOrigin", false, true},
        {"LinkToAnotherOrigin", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SentThere loads wi.html directly; the other cases start on the bridge page and reach
        // wi.html by changing location from script.
        ASSERT_TRUE(LoadAndWait(*m_dialog, s_site->Url(std::string(c.name) == "SentThere" ? "/page/wi.html" : "/page/bridge.html")));
        if (std::string(c.name) != "SentThere") {
            // The window only learns of the new document as it loads.
            const std::string target = (c.bForeign ? s_foreign->Origin() : s_site->Origin()) + "/page/wi.html";
            QSignalSpy complete(m_dialog.get(), &CHtmlDialog::DocumentComplete);
            Js(QStringLiteral("window.location.href = %1").arg(JsLiteral(QString::fromStdString(target))));
            ASSERT_TRUE(WaitUntil([&] { return complete.count() > 0; }));
            ASSERT_EQ(Js("window.location.pathname").toString(), "/page/wi.html");
        }
        // Counts are taken after the navigation, so only lines written by the two calls below are
        // counted.
        const std::string text = LogText();
        const size_t nSetBefore = CountOccurrences(text, "page function WI_Set_ProgramData not called");
        const size_t nGetBefore = CountOccurrences(text, "page function WI_Get_ProgramData not called");

        int nStatus = 1;
        m_dialog->CallPageFunction(L"WI_Set_ProgramData", L"{\"lastX\":1}", [&](int s) { nStatus = s; });
        std::wstring strRead = L"unset";
        m_dialog->CallPageQuery(L"WI_Get_ProgramData", [&](const std::wstring& t) { strRead = t; });
        ASSERT_TRUE(WaitUntil([&] { return nStatus != 1 && strRead != L"unset"; }));

        // In the foreign document neither call runs: the status is kPageNoDocument, the query
        // gives empty text, window.ran stays empty, and each function gets one "not called" log
        // line.
        EXPECT_EQ(nStatus, c.bRuns ? kPageCallOk : kPageNoDocument);
        EXPECT_EQ(strRead, c.bRuns ? L"stored" : L"");
        EXPECT_EQ(Js("window.ran.join(',')").toString(), c.bRuns ? "set:{\"lastX\":1},get" : "");
        const std::string after = LogText();
        EXPECT_EQ(CountOccurrences(after, "page function WI_Set_ProgramData not called"), nSetBefore + (c.bRuns ? 0 : 1));
        EXPECT_EQ(CountOccurrences(after, "page function WI_Get_ProgramData not called"), nGetBefore + (c.bRuns ? 0 : 1));
    }
}

}  // namespace
