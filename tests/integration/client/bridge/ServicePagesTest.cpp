/*
 * Loads the in-process service's main page and popup pages into CHtmlDialog and checks the
 * contract between page and client in both directions. RecordingTable builds the external-method
 * table the page calls into and stores each call's argument in m_calls; tests then check what was
 * called and read its latest JSON argument. Calls the other way go through CallPageFunction and
 * CallPageQuery, with each test waiting until the callback changes a marker value. One service
 * serves the suite, except for the heartbeat test, which starts its own with a short period, and
 * push tests repeat posts until the page's event stream is open.
 */
#include "bridge/HtmlDialog.h"
#include "InProcessService.h"
#include "logic/JsonText.h"
#include "PageHostSupport.h"
#include "text/TextConv.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// The stand-in service's own pages in the real browser, driven the way the client drives them.
class ServicePagesTest : public ::testing::Test
{
protected:
    // Created before the first test and torn down after the last; tests reach it through Url and
    // s_service->Client.
    static void SetUpTestSuite() { s_service = std::make_unique<InProcessService>(); }
    static void TearDownTestSuite() { s_service.reset(); }

    static std::wstring Url(const std::string& path) { return s_service->Url(path); }

    // Every method a page may call, recording its argument; queries and tests answer fixed values.
    CExternalTable RecordingTable(const std::vector<std::wstring>& names)
    {
        CExternalTable table;
        for (const std::wstring& name : names) {
            if (name == L"FE_CID_Get_ClientVersion") {
                // The version query returns a fixed value to the page, and the call is still
                // recorded with an empty argument so Called can see it.
                table.Add(ExternalMethod::Query(name, [this, name] {
                    m_calls.insert({name, L""});
                    return std::wstring(L"001002003");
                }));
            } else if (name == L"FE_MAIN_Foreground") {
                // FE_MAIN_Foreground answers true; every other name becomes a Notice that only
                // records its argument.
                table.Add(ExternalMethod::Test(name, [this, name](const std::wstring& a) {
                    m_calls.insert({name, a});
                    return true;
                }));
            } else {
                table.Add(ExternalMethod::Notice(name, [this, name](const std::wstring& a) { m_calls.insert({name, a}); }));
            }
        }
        return table;
    }

    // m_calls keeps every call to a name, so a method called many times has many entries.
    bool Called(const std::wstring& name) { return m_calls.count(name) > 0; }
    Json::Value LastJson(const std::wstring& name)
    {
        Json::Value value;
        auto range = m_calls.equal_range(name);
        // equal_range gives the calls to name in insertion order, so the entry before range.second
        // is the latest; with no call, or text that does not parse, the result stays null.
        if (range.first != range.second) {
            ParseJsonText(std::prev(range.second)->second, value);
        }
        return value;
    }

    static std::unique_ptr<InProcessService> s_service;
    std::multimap<std::wstring, std::wstring> m_calls;
};

std::unique_ptr<InProcessService> ServicePagesTest::s_service;

// The final check of MainPageKeepsItsContract expects every name here to have been called, so each
// added name needs a page path that calls it.
const std::vector<std::wstring> kMainMethods = {
    L"FE_MAIN_Login", L"FE_MAIN_Logout", L"FE_MAIN_LoginSession_ConnectState", L"FE_MAIN_UserAlert",
    L"FE_MAIN_CidOpt_Change", L"FE_MAIN_Call_Send_Noti", L"FE_MAIN_Call_Recv_Noti", L"FE_MAIN_Msg_Recv_Noti",
    L"FE_MAIN_Call_Record_Noti", L"FE_MAIN_Log", L"FE_MAIN_Document_Ready", L"FE_MAIN_UserPhone_List_Noti",
    L"FE_MAIN_Foreground", L"FE_CID_Get_ClientVersion", L"FE_MAIN_SchR_Recv_Noti", L"FE_MAIN_SchC_Recv_Noti",
};

TEST_F(ServicePagesTest, MainPageKeepsItsContract)
{
    CHtmlDialog dialog;
    dialog.SetSilent(true);
    dialog.resize(1100, 801);
    dialog.SetExternalTable(RecordingTable(kMainMethods));
    ASSERT_TRUE(LoadAndWait(dialog, Url("/service?clientType=WI&autoRunOpt=1")));

    // Readiness with the frame look and the popup sizes.
    ASSERT_TRUE(WaitUntil([&] { return Called(L"FE_MAIN_Document_Ready"); }, 10000));
    // Document_Ready must carry a border object, a positive minimum width and a positive height
    // for each popup size key.
    const Json::Value ready = LastJson(L"FE_MAIN_Document_Ready");
    EXPECT_TRUE(ready["border"].isObject());
    EXPECT_GT(ready["minSize"]["width"].asInt(), 0);
    for (const char* key : {"cid_typeSize_10", "cid_typeSize_21", "cid_typeSize_22", "cid_typeSize_23", "cid_typeSize_24"}) {
        EXPECT_GT(ready[key]["height"].asInt(), 0) << key;
    }

    // Program data comes back as it was handed over, survives a reload, and resetLS clears it.
    Json::Value rect;
    rect["lastX"] = 10;
    rect["lastY"] = 20;
    rect["lastWidth"] = 1100;
    rect["lastHeight"] = 801;
    // Read-back is compared as exact text, so the page must hand back the indented string
    // unchanged.
    const std::wstring stored = StyledJsonText(rect);
    // 1 marks a call not yet answered; any other value means the callback ran, and it must be
    // kPageCallOk.
    int nStatus = 1;
    dialog.CallPageFunction(L"WI_Set_ProgramData", stored, [&](int s) { nStatus = s; });
    ASSERT_TRUE(WaitUntil([&] { return nStatus != 1; }));
    EXPECT_EQ(nStatus, kPageCallOk);
    // Queries the page and waits until the callback replaces the 'unset' marker; it is run again
    // after each load.
    auto readBack = [&] {
        std::wstring text = L"unset";
        dialog.CallPageQuery(L"WI_Get_ProgramData", [&](const std::wstring& t) { text = t; });
        WaitUntil([&] { return text != L"unset"; });
        return text;
    };
    EXPECT_TRUE(readBack() == stored);
    // A plain reload keeps the stored data, while resetLS=1 clears it so it reads back as empty
    // text.
    ASSERT_TRUE(LoadAndWait(dialog, Url("/service?clientType=WI&autoRunOpt=1")));
    EXPECT_TRUE(readBack() == stored);
    ASSERT_TRUE(LoadAndWait(dialog, Url("/service?clientType=WI&resetLS=1&autoRunOpt=1")));
    EXPECT_TRUE(readBack().empty());

    // Login from the form, then the client's logout request makes the page log out.
    RunScript(dialog, "document.querySelector('#loginForm button[type=submit]').click()");
    // Checked without waiting, so the login must already be recorded when RunScript returns.
    ASSERT_TRUE(Called(L"FE_MAIN_Login"));
    const Json::Value login = LastJson(L"FE_MAIN_Login");
    EXPECT_FALSE(login["loginSession"].asString().empty());
    EXPECT_TRUE(login["cidOpt"].isObject());
    EXPECT_TRUE(Called(L"FE_MAIN_UserPhone_List_Noti"));
    nStatus = 1;
    // The client asks the page to log out, and the page must answer through FE_MAIN_Logout.
    dialog.CallPageFunction(L"WI_MAIN_Logout", L"{\n   \"loginSession\" : \"x\"\n}\n", [&](int s) { nStatus = s; });
    ASSERT_TRUE(WaitUntil([&] { return nStatus != 1; }));
    EXPECT_EQ(nStatus, kPageCallOk);
    EXPECT_TRUE(Called(L"FE_MAIN_Logout"));

    // The six relays exist and show what they got.
    for (const wchar_t* name : {L"WI_MAIN_Profile_Show", L"WI_MAIN_Device_Show", L"WI_MAIN_Call_Send_Start",
                                L"WI_MAIN_USER_MSG", L"WI_MAIN_Schedule_Show", L"WI_MAIN_Schedule_Add"}) {
        nStatus = 1;
        // Each relay gets the same small JSON; the last one must also show in the page's log
        // element.
        dialog.CallPageFunction(name, L"{\"peerPhone\":\"0212345678\"}", [&](int s) { nStatus = s; });
        ASSERT_TRUE(WaitUntil([&] { return nStatus != 1; }));
        EXPECT_EQ(nStatus, kPageCallOk) << WideToUtf8(name);
    }
    EXPECT_TRUE(RunScript(dialog, "document.getElementById('log').textContent.indexOf('WI_MAIN_Schedule_Add') >= 0").toBool());

    // Every event button reaches its method.
    RunScript(dialog, "Array.prototype.forEach.call(document.querySelectorAll('.content button, #btnOptApply'), function (b) { b.click(); })");
    for (const std::wstring& name : kMainMethods) {
        EXPECT_TRUE(Called(name)) << WideToUtf8(name);
    }
    const Json::Value recv = LastJson(L"FE_MAIN_Call_Recv_Noti");
    // A callLogNo above 2^32 shows a 64-bit call number survives as an integer.
    EXPECT_GT(recv["callLogNo"].asInt64(), int64_t{1} << 32);
}

TEST_F(ServicePagesTest, MainPageBeatsWhileHiddenAndSaysWhenItIsLeft)
{
    InProcessService::Setup setup;
    setup.options.args = {"--heartbeat-ms", "200"};
    // A service of its own with a 200 ms heartbeat, so the hidden-page count is reached in
    // seconds.
    InProcessService service(std::move(setup));
    CHtmlDialog dialog;
    dialog.SetSilent(true);
    dialog.resize(1100, 801);
    dialog.SetExternalTable(RecordingTable(kMainMethods));
    // Shown first, since hiding it is what makes the page hidden.
    dialog.show();
    ASSERT_TRUE(LoadAndWait(dialog, service.Url("/service?clientType=WI")));
    ASSERT_TRUE(WaitUntil([&] { return Called(L"FE_MAIN_Document_Ready"); }, 10000));

    // Hidden to the tray, the page keeps its pace (200 ms: ten beats in two seconds).
    dialog.hide();
    ASSERT_TRUE(WaitUntil([&] { return RunScript(dialog, "document.visibilityState").toString() == "hidden"; },
                          10000));
    WaitUntil([] { return false; }, 500);
    httplib::Client client = service.Client();
    // Counts recorded beats marked state=hidden; a failed request counts as zero.
    auto hiddenBeats = [&] {
        const auto reply = client.Get("/demo/requests?path=/session/heartbeat");
        return reply ? CountOccurrences(reply->body, "state=hidden") : size_t{0};
    };
    const size_t nBefore = hiddenBeats();
    WaitUntil([] { return false; }, 2000);
    // At 200 ms a steady page sends ten beats in two seconds; at least six still fails if the
    // hidden page is throttled hard.
    EXPECT_GE(hiddenBeats() - nBefore, 6u);

    // Leaving the page tells the client once, although the browser refuses prompts by then.
    ASSERT_TRUE(LoadAndWait(dialog, service.Url("/alert.html?msg=1")));
    auto leaving = [&] {
        int n = 0;
        auto range = m_calls.equal_range(L"FE_MAIN_Log");
        for (auto it = range.first; it != range.second; ++it) {
            Json::Value value;
            // Counts FE_MAIN_Log calls whose argument parses and has kind LEAVE.
            n += ParseJsonText(it->second, value) && value["kind"].asString() == "LEAVE" ? 1 : 0;
        }
        return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return leaving() > 0; }, 10000));
    // The extra 300 ms gives a second notice time to arrive before the count must be exactly one.
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(leaving(), 1);
}

TEST_F(ServicePagesTest, PushedEventReachesTheMainPageMethod)
{
    CHtmlDialog dialog;
    dialog.SetSilent(true);
    dialog.SetExternalTable(RecordingTable(kMainMethods));
    ASSERT_TRUE(LoadAndWait(dialog, Url("/service?clientType=WI")));

    httplib::Client client = s_service->Client();
    const std::string push =
        R"({"method":"FE_MAIN_Call_Recv_Noti","arg":{"callLogNo":90210000123999,"peerPhone":"0212345678","peerName":"김민준","callResult":101}})";
    // Pushed until the page's stream is open; from then on every push reaches the page.
    bool bArrived = false;
    // Up to 30 tries with a 1 s wait each; the loop stops at the first try on which the method is
    // seen.
    for (int i = 0; i < 30 && !bArrived; ++i) {
        ASSERT_TRUE(client.Post("/demo/push", push, "application/json"));
        bArrived = WaitUntil([&] { return Called(L"FE_MAIN_Call_Recv_Noti"); }, 1000);
    }
    ASSERT_TRUE(bArrived);
    const Json::Value call = LastJson(L"FE_MAIN_Call_Recv_Noti");
    // The number is above 2^32 and must come back exactly, along with the non-ASCII name.
    EXPECT_EQ(call["callLogNo"].asInt64(), 90210000123999LL);
    EXPECT_EQ(call["peerName"].asString(), "김민준");
}

TEST_F(ServicePagesTest, PopupPagesShowThePostedCallAndReportReady)
{
    const std::vector<std::wstring> popupMethods = {
        L"FE_CID_Open", L"FE_CID_Close", L"FE_CID_Profile_Show", L"FE_CID_Device_Show", L"FE_CID_UserMsg",
        L"FE_CID_Call_Send_Start", L"FE_MAIN_Log", L"FE_CID_Document_Ready", L"FE_CID_Change_Type",
        L"FE_CID_Get_ClientVersion", L"FE_CID_Set_Auto_Close_Timeout", L"FE_Schedule_Document_Ready",
        L"FE_Schedule_Schedule_Show", L"FE_CID_Schedule_Add", L"FE_CID_Schedule_Show", L"FE_Schedule_Close",
    };
    struct PopupCase
    {
        const char* path;
        const char* body;
        const wchar_t* ready;
        const char* shown;
    };
    // Each popup is posted its JSON body and must report its own ready method and show the given
    // text in the element with id number.
    const PopupCase cases[] = {
        {"/cid", "{\n   \"callInfo\" : {\n      \"callResult\" : 101,\n      \"peerPhone\" : \"0212345678\",\n      \"peerName\" : \"김민준\"\n   },\n   \"cidKind\" : \"CALL\",\n   \"loginSession\" : \"LS-1\"\n}\n",
         L"FE_CID_Document_Ready", "0212345678"},
        {"/sch", "{\n   \"title\" : \"거래처 미팅\",\n   \"loginSession\" : \"LS-1\"\n}\n", L"FE_Schedule_Document_Ready", "거래처 미팅"},
    };
    for (const PopupCase& c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared so each case's checks see only its own calls.
        m_calls.clear();
        // A frameless popup with no parent, built anew for each case.
        CHtmlDialog popup(nullptr, Qt::FramelessWindowHint);
        popup.SetSilent(true);
        popup.resize(382, 202);
        popup.SetExternalTable(RecordingTable(popupMethods));
        QSignalSpy complete(&popup, &CHtmlDialog::DocumentComplete);
        popup.NavigatePost(Url(c.path), c.body);
        ASSERT_TRUE(WaitUntil([&] { return complete.count() > 0 && Called(c.ready); }, 10000));
        // JsLiteral quotes the expected text so it can be compared inside the script.
        EXPECT_TRUE(RunScript(popup, QStringLiteral("document.getElementById('number').textContent === %1")
                                         .arg(JsLiteral(QString::fromUtf8(c.shown))))
                        .toBool());
        for (const wchar_t* fn : {L"WI_CID_CallResult_Change", L"WI_Schedule_Size_Change", L"WI_CID_Set_Auth", L"WI_CID_Record_Noti"}) {
            int nStatus = 1;
            // All four client functions get the same size-change argument and must each answer
            // kPageCallOk in both popups.
            popup.CallPageFunction(fn, L"{\n   \"cidKind\" : \"SIZE\",\n   \"cidType\" : 22\n}\n", [&](int s) { nStatus = s; });
            ASSERT_TRUE(WaitUntil([&] { return nStatus != 1; }));
            EXPECT_EQ(nStatus, kPageCallOk) << WideToUtf8(fn);
        }
        // Every button reaches a method of the popup's table.
        RunScript(popup, "Array.prototype.forEach.call(document.querySelectorAll('button'), function (b) { b.click(); })");
        // Clicking every button includes the close button, so the case's close method must be
        // recorded.
        EXPECT_TRUE(Called(std::string(c.path) == "/cid" ? L"FE_CID_Close" : L"FE_Schedule_Close"));
    }
}

}  // namespace
