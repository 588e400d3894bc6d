/*
 * Drives the in-process service over HTTP with httplib and no browser: the page routes that embed
 * posted JSON, the request recorder under /demo/requests, the push endpoint with its event stream,
 * and the heartbeat period taken from the service arguments. Each fixture test gets its own
 * InProcessService and clears the shared ServiceRequests recorder first, so the listed requests
 * are only its own. Stream tests read /demo/events on a separate client, wait until the service
 * reports a subscriber before pushing, and end the read by returning false from the content
 * callback.
 */
#include "InProcessService.h"
#include "RequestRecorder.h"
#include "WaitUntil.h"

#include <httplib.h>
#include <json/json.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// The stand-in service's page routes and recorder on an ephemeral port, without a browser.
class ServiceDemoTest : public ::testing::Test
{
protected:
    // The recorder is shared rather than kept per service, so it is cleared before each test;
    // otherwise checks such as exactly one recorded request would count earlier tests.
    void SetUp() override { ServiceRequests().Clear(); }
    httplib::Client Client() { return m_service.Client(); }

    // Parse errors are ignored and leave a null value, which callers' empty() and index checks
    // treat as no data.
    static Json::Value Parse(const std::string& text)
    {
        Json::Value value;
        Json::Reader().parse(text, value);
        return value;
    }

    InProcessService m_service;
};

TEST_F(ServiceDemoTest, RequestsListsWhatTheServiceReceived)
{
    auto client = Client();
    // The body holds Hangul, an escaped newline and a literal '</script>', the text most likely to
    // end an inline script early.
    const std::string body = "{\"callInfo\":{\"peerPhone\":\"0212345678\",\"msg\":\"안녕\\n</script>\"},\"cidKind\":\"MSG\"}";
    httplib::Headers headers{{"X-Orvanta-Client", "WI"}};
    auto page = client.Post("/cid", headers, body, "application/json");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The posted JSON is in the page, and no text of it closes the script block early.
    const std::string head = "window.ORVANTA_POSTED = ";
    const size_t at = page->body.find(head);
    ASSERT_NE(at, std::string::npos);
    const size_t end = page->body.find(";</script>", at);
    ASSERT_NE(end, std::string::npos);
    // Cuts out the JavaScript literal between the assignment and ';</script>'; finding no '<' in
    // it means every angle bracket was escaped.
    const std::string literal = page->body.substr(at + head.size(), end - at - head.size());
    EXPECT_EQ(literal.find('<'), std::string::npos) << literal;
    // Wrapped in brackets the literal is a JSON array, so its first element must decode back to
    // the exact posted text, showing the body is embedded as a string literal.
    EXPECT_EQ(Parse("[" + literal + "]")[0].asString(), body);

    auto list = client.Get("/demo/requests?path=/cid");
    ASSERT_TRUE(list);
    const Json::Value requests = Parse(list->body);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"].asString(), "POST");
    EXPECT_EQ(requests[0]["path"].asString(), "/cid");
    EXPECT_EQ(requests[0]["body"].asString(), body);
    EXPECT_EQ(requests[0]["headers"]["Content-Type"].asString(), "application/json");
    EXPECT_EQ(requests[0]["headers"]["X-Orvanta-Client"].asString(), "WI");
    // Server-side fields such as REMOTE_ADDR must be kept out of the recorded headers.
    EXPECT_FALSE(requests[0]["headers"].isMember("REMOTE_ADDR"));

    // The demo routes themselves are not listed; clearing empties the list.
    EXPECT_TRUE(Parse(client.Get("/demo/requests?path=/demo")->body).empty());
    // Clearing is a DELETE on the same route, after which even the unfiltered list is empty.
    ASSERT_TRUE(client.Delete("/demo/requests"));
    EXPECT_TRUE(Parse(client.Get("/demo/requests")->body).empty());
}

TEST_F(ServiceDemoTest, MainPageIsServedUnderBothAddresses)
{
    auto client = Client();
    // The same main page answers on /service and on the root path, each with its own query, and
    // both must reference /js/main.js.
    for (const char* path : {"/service?clientType=WI&autoRunOpt=1", "/?clientType=WI&displayMode=MB"}) {
        SCOPED_TRACE(path);
        auto page = client.Get(path);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_NE(page->body.find("/js/main.js"), std::string::npos);
    }
}

TEST_F(ServiceDemoTest, PushRejectsARequestWithoutMethod)
{
    auto client = Client();
    // Empty text, non-JSON, an object without method, an empty method and an array that is no
    // object must each get 400.
    for (const char* body : {"", "not json", "{\"arg\": 1}", "{\"method\": \"\"}", "[1]"}) {
        SCOPED_TRACE(body);
        auto res = client.Post("/demo/push", body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
    }
}

TEST_F(ServiceDemoTest, PushedEventsReachAnOpenStream)
{
    std::mutex cs;
    std::string stream;
    std::atomic<bool> bStop{false};
    // The reader thread holds the stream open on its own client; the callback appends under cs and
    // stops the download only when a later chunk finds bStop set.
    std::thread reader([&] {
        httplib::Client client = m_service.Client();
        client.Get("/demo/events?page=test", [&](const char* data, size_t n) {
            std::lock_guard<std::mutex> lock(cs);
            stream.append(data, n);
            return !bStop.load();
        });
    });
    auto text = [&] {
        std::lock_guard<std::mutex> lock(cs);
        return stream;
    };
    auto client = Client();
    // The stream is open once the service counts the page.
    Json::Value reply;
    // The probe is pushed every 50 ms for up to 5 s until the reply counts a subscriber and the
    // stream has shown its 'retry:' line, so later pushes are not sent before the reader is
    // connected.
    WaitUntil([&] {
        reply = Parse(client.Post("/demo/push", "{\"method\":\"FE_MAIN_Log\",\"arg\":\"probe\"}", "application/json")->body);
        return reply["subscribers"].asUInt() >= 1 && text().find("retry:") != std::string::npos;
    }, 5000, 50);
    ASSERT_GE(reply["subscribers"].asUInt(), 1u);

    struct PushCase
    {
        const char* name;
        const char* request;
        const char* expectedData;
    };
    // Each push must come back as one event: an object arg becomes JSON text with its keys sorted,
    // a string arg passes unchanged, a missing arg becomes null, and arg comes before method in
    // the data.
    const PushCase cases[] = {
        {"object_as_json_text", R"({"method":"FE_MAIN_Call_Recv_Noti","arg":{"peerPhone":"0212345678","callResult":101}})",
         R"({"arg":"{\"callResult\":101,\"peerPhone\":\"0212345678\"}","method":"FE_MAIN_Call_Recv_Noti"})"},
        {"string_as_is", R"({"method":"FE_MAIN_Log","arg":"그대로 \"전달\""})",
         R"({"arg":"그대로 \"전달\"","method":"FE_MAIN_Log"})"},
        {"no_argument", R"({"method":"FE_CID_Get_ClientVersion"})",
         R"({"arg":null,"method":"FE_CID_Get_ClientVersion"})"},
    };
    for (const PushCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = client.Post("/demo/push", c.request, "application/json");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        // The id comes from the push reply, so the whole frame 'id: <id>', 'data: <json>' and a
        // blank line is matched at once.
        const std::string expected = "id: " + Parse(res->body)["id"].asString() + "\ndata: " + c.expectedData + "\n\n";
        WaitUntil([&] { return text().find(expected) != std::string::npos; }, 20000);
        EXPECT_NE(text().find(expected), std::string::npos) << text();
    }
    bStop = true;
    // The reader sees the stop with the next data it gets.
    client.Post("/demo/push", R"({"method":"FE_MAIN_Log","arg":"end"})", "application/json");
    reader.join();
}

TEST_F(ServiceDemoTest, ReconnectingStreamGetsTheEventsItMissed)
{
    auto client = Client();
    // Two events are pushed before any stream is open; reconnecting with Last-Event-ID set to the
    // first id must replay only the second.
    const Json::Value first = Parse(client.Post("/demo/push", R"({"method":"FE_A","arg":"1"})", "application/json")->body);
    client.Post("/demo/push", R"({"method":"FE_B","arg":"2"})", "application/json");
    std::string stream;
    httplib::Client reader = m_service.Client();
    httplib::Headers headers{{"Last-Event-ID", first["id"].asString()}};
    reader.Get("/demo/events?page=late", headers, [&](const char* data, size_t n) {
        stream.append(data, n);
        // The read ends as soon as FE_B has arrived in the collected text.
        return stream.find("FE_B") == std::string::npos;
    });
    EXPECT_EQ(stream.find("FE_A"), std::string::npos) << stream;
    EXPECT_NE(stream.find(R"("method":"FE_B")"), std::string::npos) << stream;
}

TEST(ServiceHeartbeat, MainPageGetsTheClampedPeriodAndTheBeatIsRecorded)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        const char* expected;
    };
    // No option gives 10000, 250 is kept, values below 100 or above 600000 are clamped to those
    // bounds, and a negative, non-integer or out-of-range number falls back to 10000.
    const Case cases[] = {
        {"Default", {}, "10000"},
        {"Given", {"--heartbeat-ms", "250"}, "250"},
        {"TooShort", {"--heartbeat-ms", "5"}, "100"},
        {"TooLong", {"--heartbeat-ms", "99999999"}, "600000"},
        {"Negative", {"--heartbeat-ms", "-5"}, "10000"},
        {"NotANumber", {"--heartbeat-ms", "1e3"}, "10000"},
        {"Huge", {"--heartbeat-ms", "999999999999999999999999"}, "10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InProcessService::Setup setup;
        setup.options.args = c.args;
        InProcessService service(std::move(setup));
        httplib::Client client = service.Client();
        // The period must appear on the main page and on an arbitrary other path, as the heartbeat
        // global assignment followed by a semicolon.
        for (const char* path : {"/service", "/wrong-ready/array/"}) {
            const auto page = client.Get(path);
            ASSERT_TRUE(page);
            EXPECT_NE(page->body.find(std::string("window.ORVANTA_HEARTBEAT_MS = ") + c.expected + ";"),
                      std::string::npos) << path;
        }
    }
    // Clearing drops the page requests made by the services in the loop, so exactly one heartbeat
    // entry is expected below.
    ServiceRequests().Clear();
    InProcessService service;
    httplib::Client client = service.Client();
    const auto beat = client.Get("/session/heartbeat?seq=1&state=hidden");
    ASSERT_TRUE(beat);
    // A beat is answered with 204 and recorded with its full target, query string included.
    EXPECT_EQ(beat->status, 204);
    const auto list = client.Get("/demo/requests?path=/session/heartbeat");
    ASSERT_TRUE(list);
    Json::Value requests;
    Json::Reader().parse(list->body, requests);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["target"].asString(), "/session/heartbeat?seq=1&state=hidden");
}

}  // namespace
