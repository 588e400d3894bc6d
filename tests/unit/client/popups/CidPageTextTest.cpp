#include "logic/CidDecision.h"
#include "logic/CidPageText.h"
#include "logic/JsonText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

Json::Value Parse(const std::string& text)
{
    Json::Value root;
    EXPECT_TRUE(ParseJsonTextA(text, root)) << text;
    return root;
}

TEST(CidPageText, TypeChangeKeepsScheduleFormsAndLeavesMissingSidesToTheManager)
{
    struct Case
    {
        const char* json;
        int current;
        int requested;
        int newType;
        std::optional<int> width;
        std::optional<int> height;
    };
    const Case cases[] = {
        {R"({"cidType":23,"width":452,"height":232})", 22, 23, 23, 452, 232},
        {R"({"cidType":24})", 41, 24, 43, std::nullopt, std::nullopt},
        {R"({"cidType":21,"height":300})", 43, 21, 41, std::nullopt, 300},
        {R"({"cidType":-1,"width":10})", 22, 22, 22, 10, std::nullopt},
        {R"({})", 21, 21, 21, std::nullopt, std::nullopt},
        {R"({"cidType":22,"width":null})", 21, 22, 22, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The rows' popups of a schedule form are schedule popups.
        const CidTypeChange change =
            CidTypeChangeFromPage(Parse(c.json), c.current, IsCidScheduleType(c.current));
        EXPECT_EQ(change.nRequested, c.requested);
        EXPECT_EQ(change.nNewType, c.newType);
        EXPECT_EQ(change.nWidth, c.width);
        EXPECT_EQ(change.nHeight, c.height);
    }
    EXPECT_THROW(CidTypeChangeFromPage(Parse(R"({"cidType":21,"height":[1]})"), 21, false),
                 Json::LogicError);
}

// The schedule form is kept for schedule popups, not for a call popup that has such a form.
TEST(CidPageText, TypeChangeKeepsTheScheduleFormOnlyForSchedulePopups)
{
    const struct
    {
        const char* json;
        int current;
        bool schedule;
        int newType;
    } cases[] = {
        {R"({"cidType":22})", 41, false, 22},
        {R"({"cidType":21})", 43, false, 21},
        {R"({"cidType":43})", 41, false, 43},
        {R"({"cidType":24})", 41, true, 43},
        {R"({"cidType":21})", 43, true, 41},
        {R"({"cidType":22})", 41, true, 41},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CidTypeChangeFromPage(Parse(c.json), c.current, c.schedule).nNewType, c.newType)
            << c.json << " from " << c.current << (c.schedule ? " (schedule)" : " (call)");
    }
}

TEST(CidPageText, AutoCloseDefaultsToTheRunningTimerAndTheCurrentDelay)
{
    CidAutoClose a = CidAutoCloseFromPage(Parse(R"({})"), true, 7000);
    EXPECT_TRUE(a.bAutoClose);
    EXPECT_EQ(a.nSeconds, 7);
    EXPECT_EQ(a.nDelayMs, 7000);

    a = CidAutoCloseFromPage(Parse(R"({"isAutoClose":true,"autoCloseTime":5})"), false, 7000);
    EXPECT_TRUE(a.bAutoClose);
    EXPECT_EQ(a.nSeconds, 5);
    EXPECT_EQ(a.nDelayMs, 5000);

    a = CidAutoCloseFromPage(Parse(R"({"isAutoClose":false})"), true, 7000);
    EXPECT_FALSE(a.bAutoClose);
    EXPECT_EQ(a.nDelayMs, 7000);
}

// Times from the page in 64 bits and bounded: a huge one never wraps into an immediate close.
TEST(CidPageText, AutoCloseTimeIsBounded)
{
    const struct
    {
        const char* json;
        int seconds;
        int delayMs;
    } cases[] = {
        {R"({"autoCloseTime":86400})", 86400, 86400000},
        {R"({"autoCloseTime":86401})", 86401, 86400000},
        {R"({"autoCloseTime":2147484})", 2147484, 86400000},
        {R"({"autoCloseTime":2147483647})", 2147483647, 86400000},
        // Negative: no time at all, the current delay stays.
        {R"({"autoCloseTime":-1})", -1, 7000},
        {R"({"autoCloseTime":-2147483648})", -2147483647 - 1, 7000},
    };
    for (const auto& c : cases) {
        const CidAutoClose a = CidAutoCloseFromPage(Parse(c.json), true, 7000);
        EXPECT_EQ(a.nSeconds, c.seconds) << c.json;
        EXPECT_EQ(a.nDelayMs, c.delayMs) << c.json;
    }
}

// What a page sends as its close time never closes the popup at once: a negative time or one
// that is not a number counts as absent (the current delay stays, the timer restarts with it),
// a huge one is a day, and 0 is no close delay, so no timer runs.
TEST(CidPageText, AutoCloseTimeFromThePageNeverClosesAtOnce)
{
    const struct
    {
        const char* json;
        int seconds; // what the log line shows: the page's number within int, else the current
        int delayMs;
        bool timerRuns;
    } cases[] = {
        {R"({"isAutoClose":true,"autoCloseTime":-1})", -1, 7000, true},
        {R"({"isAutoClose":true,"autoCloseTime":-1000})", -1000, 7000, true},
        {R"({"isAutoClose":true,"autoCloseTime":-0.5})", 0, 7000, true},
        {R"({"isAutoClose":true,"autoCloseTime":-9223372036854775808})", -2147483647 - 1, 7000, true},
        {R"({"isAutoClose":true,"autoCloseTime":99999999999})", 2147483647, 86400000, true},
        {R"({"isAutoClose":true,"autoCloseTime":18446744073709551615})", 2147483647, 86400000, true},
        {R"({"isAutoClose":true,"autoCloseTime":1e300})", 2147483647, 86400000, true},
        {R"({"isAutoClose":true,"autoCloseTime":"5"})", 7, 7000, true},
        {R"({"isAutoClose":true,"autoCloseTime":true})", 7, 7000, true},
        {R"({"isAutoClose":true,"autoCloseTime":null})", 7, 7000, true},
        {R"({"isAutoClose":true,"autoCloseTime":[1]})", 7, 7000, true},
        {R"({"isAutoClose":true,"autoCloseTime":{"s":1}})", 7, 7000, true},
        {R"({"isAutoClose":true,"autoCloseTime":0})", 0, 0, false},
        {R"({"isAutoClose":true,"autoCloseTime":0.5})", 0, 0, false},
        {R"({"isAutoClose":true,"autoCloseTime":2.9})", 2, 2000, true},
        {R"({"isAutoClose":true,"autoCloseTime":5})", 5, 5000, true},
        {R"({"isAutoClose":false,"autoCloseTime":-1})", -1, 7000, false},
        {R"({"isAutoClose":false,"autoCloseTime":5})", 5, 5000, false},
    };
    for (const auto& c : cases) {
        const CidAutoClose a = CidAutoCloseFromPage(Parse(c.json), true, 7000);
        EXPECT_EQ(a.nSeconds, c.seconds) << c.json;
        EXPECT_EQ(a.nDelayMs, c.delayMs) << c.json;
        EXPECT_EQ(a.bTimerRuns, c.timerRuns) << c.json;
    }
    // With no delay of its own yet, a negative time leaves the popup without a timer.
    const CidAutoClose none =
        CidAutoCloseFromPage(Parse(R"({"isAutoClose":true,"autoCloseTime":-1})"), false, 0);
    EXPECT_EQ(none.nDelayMs, 0);
    EXPECT_FALSE(none.bTimerRuns);
}

TEST(CidPageText, SizeChangeGoesToTheScheduleFunctionForScheduleForms)
{
    CidPageCall call = CidSizeChangeCall(43);
    EXPECT_EQ(std::wstring(call.pszFunction), L"WI_Schedule_Size_Change");
    EXPECT_EQ(StyledJsonTextA(call.arg), "{\n   \"bigSize\" : 1\n}\n");
    call = CidSizeChangeCall(41);
    EXPECT_EQ(StyledJsonTextA(call.arg), "{\n   \"bigSize\" : 0\n}\n");
    call = CidSizeChangeCall(22);
    EXPECT_EQ(std::wstring(call.pszFunction), L"WI_CID_CallResult_Change");
    EXPECT_EQ(StyledJsonTextA(call.arg), "{\n   \"cidKind\" : \"SIZE\",\n   \"cidType\" : 22\n}\n");
}

TEST(CidPageText, CallArgumentReadsStateAndRecordingFromTheCallInfo)
{
    const Json::Value arg =
        CidCallArg(Parse(R"({"callResult":200,"recFlag":1,"peer":"x"})"), 3, L"2026-12-10 10:00:00");
    EXPECT_EQ(arg["cidKind"].asString(), "CALL");
    EXPECT_EQ(arg["callCnt"].asInt(), 3);
    EXPECT_EQ(arg["callResult"].asInt(), 200);
    EXPECT_EQ(arg["recFlag"].asInt(), 1);
    EXPECT_EQ(arg["callTime"].asString(), "2026-12-10 10:00:00");
    EXPECT_EQ(arg["callInfo"]["peer"].asString(), "x");

    // Without a call info object: the defaults.
    const Json::Value bare = CidCallArg(Json::Value(), 1, L"");
    EXPECT_EQ(bare["callResult"].asInt(), 0);
    EXPECT_EQ(bare["recFlag"].asInt(), -1);
    EXPECT_TRUE(CidCallInfoOf(Parse("[1]")).isNull());
}

} // namespace
