/*
 * Runs the service in-process to check its bench options and routes. It covers how the popup-delay
 * milliseconds are parsed at start, and how a held-back popup page ties up one request thread
 * while pushes and heartbeats still answer. It also covers changing the delay at run time through
 * /bench/cid-delay, the blocking script a popup page carries when asked, and heartbeat marks.
 * BenchService builds each service from a list of command-line arguments. Each test then talks to
 * it over HTTP through the service's own client and times replies with MsSince on a steady clock.
 */
#include "InProcessService.h"
#include "ServiceOptions.h"

#include <httplib.h>
#include <json/json.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds since start, truncated; the steady clock keeps wall-clock changes out of the
// timings.
long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Only the argument list is set; the rest of Setup keeps its defaults.
std::unique_ptr<InProcessService> BenchService(std::vector<std::string> args)
{
    InProcessService::Setup setup;
    setup.options.args = std::move(args);
    return std::make_unique<InProcessService>(std::move(setup));
}

TEST(ServiceBenchOptions, PopupDelayTakesMillisecondsAndRefusesAnythingElse)
{
    struct Case
    {
        const char* name;
        const char* value;
        std::optional<int> parsed;  // ParseServiceMs with the option's cap
    };
    // Values above the cap clamp to it rather than fail, even past any integer width. Anything not
    // made of digits alone is refused, including an empty string, a sign, an exponent or a leading
    // blank.
    const Case cases[] = {
        {"Zero", "0", 0},
        {"Given", "300", 300},
        {"LeadingZeros", "000250", 250},
        {"AtTheCap", "60000", 60000},
        {"AboveTheCap", "60001", 60000},
        {"FarAbove", "99999999999999999999999999", 60000},
        {"Empty", "", std::nullopt},
        {"Negative", "-5", std::nullopt},
        {"Letters", "abc", std::nullopt},
        {"Exponent", "1e3", std::nullopt},
        {"Spaced", " 300", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseServiceMs(c.value, kMaxCidPageDelayMs), c.parsed);
        std::string message;
        // The same value goes through the full argument check: accepted values let the service
        // run, and refused ones give an error whose message names the option.
        const ServiceCommand command = CheckServiceArguments({"--port", "1", "--cid-page-delay-ms", c.value}, &message);
        if (c.parsed) {
            EXPECT_EQ(command, ServiceCommand::Run) << message;
        } else {
            EXPECT_EQ(command, ServiceCommand::Error);
            EXPECT_NE(message.find("--cid-page-delay-ms"), std::string::npos) << message;
        }
    }
}

// A held-back popup page holds a thread of the service, not the service: while 40 pages wait,
// pushes and the heartbeat are answered at once.
TEST(ServiceBenchRoutes, HeldBackPopupPagesLeaveTheOtherRequestsAlone)
{
    constexpr int kDelayMs = 2000;
    // Bench marks are on and every popup page is held back 2000 ms.
    auto service = BenchService({"--bench-marks", "on", "--cid-page-delay-ms", std::to_string(kDelayMs)});
    std::vector<std::thread> pages;
    // Each slot stays -1 until its thread fills it. Success stores the finish time since start. An
    // HTTP error stores -1000 minus the status, and a failed request stores its negated error
    // code, so every failure is below kDelayMs and fails the last check.
    std::vector<long long> pageMs(40, -1);
    const auto start = Clock::now();
    for (size_t i = 0; i < pageMs.size(); ++i) {
        // A few milliseconds apart: the service's listen queue is short, and a browser opens
        // its connections one by one too.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The vector is sized before any thread starts and each thread writes only pageMs[i], so
        // the threads share no slot.
        pages.emplace_back([&, i] {
            httplib::Client client = service->Client();
            // A 10 s read timeout, well past the 2 s hold, so a held page is not cut off.
            client.set_read_timeout(10, 0);
            const auto page = client.Post("/cid", "{\"callInfo\":{\"callLogNo\":" + std::to_string(i) + "}}",
                                          "application/json");
            pageMs[i] = page && page->status == 200 ? MsSince(start) : (page ? -1000 - page->status : -static_cast<int>(page.error()));
        });
    }
    // Every page request has reached the service before the push goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The starts alone take 40 × 10 ms plus 300 ms, at least 700 ms. Past 1000 ms the pages might
    // already be close to their answer and the timing checks would prove little.
    ASSERT_LT(MsSince(start), kDelayMs / 2);
    httplib::Client client = service->Client();
    const auto pushStart = Clock::now();
    const auto push = client.Post("/demo/push", R"({"method":"FE_MAIN_Log","arg":"x"})", "application/json");
    const long long llPushMs = MsSince(pushStart);
    const auto beat = client.Get("/session/heartbeat?seq=1&state=visible");
    const long long llBeatDoneMs = MsSince(start);
    for (auto& t : pages) {
        t.join();
    }
    ASSERT_TRUE(push);
    EXPECT_EQ(push->status, 200);
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->status, 204);
    // Both answered while every page was still held back.
    EXPECT_LT(llBeatDoneMs, kDelayMs);
    // The push alone must take under 1000 ms, half the hold.
    EXPECT_LT(llPushMs, kDelayMs / 2);
    for (long long llMs : pageMs) {
        // Every page must arrive no earlier than the hold; failures, stored as negatives, fail
        // here too.
        EXPECT_GE(llMs, kDelayMs);
    }
}

TEST(ServiceBenchRoutes, PopupDelayChangesWhileRunning)
{
    auto service = BenchService({"--bench-marks", "on"});
    httplib::Client client = service->Client();
    // Reads the delay the service reports in cidPageDelayMs.
    auto delay = [&client] {
        Json::Value reply;
        Json::Reader().parse(client.Get("/bench/cid-delay")->body, reply);
        return reply["cidPageDelayMs"].asInt();
    };
    // Times one GET and also expects a 200 reply.
    auto timedPage = [&client](const char* path) {
        const auto start = Clock::now();
        const auto page = client.Get(path);
        EXPECT_TRUE(page && page->status == 200) << path;
        return MsSince(start);
    };
    EXPECT_EQ(delay(), 0);
    // The body is a plain number; the trailing newline is accepted.
    ASSERT_EQ(client.Post("/bench/cid-delay", "300\n", "text/plain")->status, 200);
    EXPECT_EQ(delay(), 300);
    EXPECT_GE(timedPage("/cid"), 300);
    EXPECT_GE(timedPage("/sch"), 300);
    // A bad number is refused and changes nothing; the query form sets it too.
    for (const char* body : {"", "-1", "soon", "3 00"}) {
        SCOPED_TRACE(body);
        // Each refused body leaves the 300 ms delay in place.
        EXPECT_EQ(client.Post("/bench/cid-delay", body, "text/plain")->status, 400);
        EXPECT_EQ(delay(), 300);
    }
    // The ms query parameter sets the delay with an empty body.
    ASSERT_EQ(client.Post("/bench/cid-delay?ms=0", "", "text/plain")->status, 200);
    EXPECT_EQ(delay(), 0);
    // With the delay back at 0, the page comes in under 300 ms.
    EXPECT_LT(timedPage("/cid"), 300);

    // Without bench marks the delay is fixed at start and there is nothing to change it with.
    auto plain = BenchService({"--cid-page-delay-ms", "200"});
    httplib::Client plainClient = plain->Client();
    // Without bench marks the route does not exist.
    EXPECT_EQ(plainClient.Post("/bench/cid-delay", "0", "text/plain")->status, 404);
    const auto start = Clock::now();
    ASSERT_TRUE(plainClient.Post("/cid", "{}", "application/json"));
    // The 200 ms from the start arguments still holds the page back.
    EXPECT_GE(MsSince(start), 200);
}

TEST(ServiceBenchRoutes, PopupPageBlocksOnlyWhenBenchMarksAreOnAndItIsAsked)
{
    struct Case
    {
        const char* name;
        bool bMarks;
        const char* path;
        const char* body;
        const char* expected;  // the blocking request, or null for none
    };
    // Nested past the JSON reader's depth limit: served, without a block.
    const std::string deep = std::string(5000, '[') + "\"benchBlockMs\"";
    // Each expected string is the block as it appears in the page. Requested times above 10000 ms,
    // by query or body, are capped at 10000. A value that is not a non-negative number adds no
    // block.
    const Case cases[] = {
        {"PostedCall", true, "/cid", R"({"callInfo":{"callLogNo":7,"benchBlockMs":3000}})", "/bench/slow?ms=3000&"},
        {"PostedSchedule", true, "/sch", R"({"schNo":3,"benchBlockMs":250})", "/bench/slow?ms=250&"},
        {"QueryCapped", true, "/cid?block=99999", "", "/bench/slow?ms=10000&"},
        {"QueryNotANumber", true, "/cid?block=3s", "", nullptr},
        {"PostedNotANumber", true, "/cid", R"({"callInfo":{"benchBlockMs":"3000"}})", nullptr},
        {"PostedNegative", true, "/cid", R"({"callInfo":{"benchBlockMs":-5}})", nullptr},
        {"PostedHuge", true, "/cid", R"({"callInfo":{"benchBlockMs":18446744073709551615}})", "/bench/slow?ms=10000&"},
        {"PostedDeep", true, "/cid", deep.c_str(), nullptr},
        {"NotAsked", true, "/cid", R"({"callInfo":{"callLogNo":7}})", nullptr},
        {"MarksOff", false, "/cid?block=3000", R"({"callInfo":{"benchBlockMs":3000}})", nullptr},
    };
    auto marksOn = BenchService({"--bench-marks", "on"});
    auto marksOff = BenchService({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case picks the service with or without marks.
        httplib::Client client = (c.bMarks ? marksOn : marksOff)->Client();
        const auto page = client.Post(c.path, c.body, "application/json");
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 200);
        // The position of the first mention of the blocking route, compared below with the page's
        // own script.
        const size_t at = page->body.find("/bench/slow?ms=");
        if (c.expected == nullptr) {
            EXPECT_EQ(at, std::string::npos);
        } else {
            EXPECT_NE(page->body.find(c.expected), std::string::npos) << page->body.substr(0, 400);
            // Before the page's own scripts, so the page's renderer is held from the start.
            EXPECT_LT(at, page->body.find("/js/bridge.js"));
        }
        // The page reports its showing to the bench only with marks on.
        EXPECT_EQ(page->body.find("cid-' + state") != std::string::npos, c.bMarks);
    }

    httplib::Client client = marksOn->Client();
    const auto start = Clock::now();
    // The blocking route itself waits the requested 200 ms before it answers.
    const auto slow = client.Get("/bench/slow?ms=200");
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->status, 200);
    EXPECT_GE(MsSince(start), 200);
    // A non-number is refused, and without marks the route is absent.
    EXPECT_EQ(client.Get("/bench/slow?ms=x")->status, 400);
    EXPECT_EQ(marksOff->Client().Get("/bench/slow?ms=1")->status, 404);
}

TEST(ServiceBenchRoutes, HeartbeatIsMarkedWithBenchMarks)
{
    auto service = BenchService({"--bench-marks", "on"});
    httplib::Client client = service->Client();
    // Counts the entries in the bench's mark list whose what field is heartbeat.
    auto beats = [&client] {
        Json::Value marks;
        Json::Reader().parse(client.Get("/bench/marks")->body, marks);
        int n = 0;
        for (const auto& mark : marks) {
            n += mark["what"].asString() == "heartbeat" ? 1 : 0;
        }
        return n;
    };
    // Counted first, so only the two beats below are measured, whatever marks are already
    // recorded.
    const int nBefore = beats();
    ASSERT_TRUE(client.Get("/session/heartbeat?seq=1&state=visible"));
    ASSERT_TRUE(client.Get("/session/heartbeat?seq=2&state=visible"));
    EXPECT_EQ(beats(), nBefore + 2);
}

}  // namespace
