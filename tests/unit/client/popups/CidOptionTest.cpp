/*
 * Tests how CCidManagerDlg takes its display options from three JSON inputs: a change message
 * given as wide text, the login object with a nested "cidOpt", and the document-ready size rows.
 * Each test works on the ManagerFixture's manager. It sets a starting option with SetOption,
 * applies one input, and compares an OptionView snapshot or per-type sizes with expected values.
 * The last tests first open fake popups with NewCall or RecvReady, then check what an option
 * change does to their placements, size changes and timer starts.
 */
#include "logic/CidOption.h"
#include "FakeCidWindow.h"
#include "logic/JsonText.h"

#include <gtest/gtest.h>

namespace {

// Parses the JSON text for the login and document-ready inputs. A parse failure is reported as a
// non-fatal failure that names the text, and root is still returned.
Json::Value Parse(const std::string& text)
{
    Json::Value root;
    EXPECT_TRUE(ParseJsonTextA(text, root)) << text;
    return root;
}

// A flat copy of the options that a test compares in one EXPECT_EQ. The defaulted operator==
// compares every field. typeSize is the size row stored for the current type, not an option of its
// own.
struct OptionView
{
    int nEnable;
    int nEnableArsNoti;
    int nType;
    int nAutoCloseType;
    int nAutoCloseTime;
    int nOverlap;
    int nStartPos;
    CidSize typeSize;
    bool operator==(const OptionView&) const = default;
};

// Lets gtest print an OptionView that fails to match on one line, field by field.
std::ostream& operator<<(std::ostream& os, const OptionView& v)
{
    return os << "enable=" << v.nEnable << " ars=" << v.nEnableArsNoti << " type=" << v.nType
              << " closeType=" << v.nAutoCloseType << " closeTime=" << v.nAutoCloseTime
              << " overlap=" << v.nOverlap << " pos=" << v.nStartPos << " size=" << v.typeSize.cx
              << "x" << v.typeSize.cy;
}

// The size comes from TypeSize for the current type code. As the first test shows, that call adds
// a 0 x 0 row when the code has none.
OptionView View(CCidManagerDlg& m)
{
    const CidDisplayOptions& o = m.Options();
    return {o.nEnable,        o.nEnableArsNoti, o.nCidType,     o.nAutoCloseType,
            o.nAutoCloseTime, o.nOverlap,       o.nCidStartPos, m.TypeSize(o.nCidType)};
}

class CidOptionTest : public ManagerFixture
{
};

TEST_F(CidOptionTest, ManagerStartsWithItsInitialOptionsAndNineSizeRows)
{
    // Starting values: enabled, ARS notice on, type 21, close mode 1 with 20 seconds, no overlap,
    // start position 1, and type 21's row of 382 x 202.
    EXPECT_EQ(View(manager), (OptionView{1, 1, 21, 1, 20, 0, 1, {382, 202}}));
    const CidTypeSizeMap expected{{10, {282, 47}},  {21, {382, 202}}, {22, {382, 358}},
                                  {23, {452, 232}}, {24, {452, 412}}, {31, {382, 122}},
                                  {33, {452, 122}}, {41, {382, 244}}, {43, {452, 244}}};
    EXPECT_EQ(manager.TypeSizes(), expected);
    // A lookup of a missing code adds it as 0 x 0.
    EXPECT_EQ(manager.TypeSize(55), (CidSize{0, 0}));
    // A count of 1 shows that TypeSize is not a read-only lookup: the failed lookup above left a
    // row behind.
    EXPECT_EQ(manager.TypeSizes().count(55), 1u);
}

// One parameterized change: the message and the snapshot expected after it. The name becomes the
// case's suffix through the lambda in INSTANTIATE_TEST_SUITE_P.
struct ChangeCase
{
    const char* name;
    std::string json;
    OptionView expected; // starting from position 3 (LB)
};

// Prints only the name, so a failing case is not shown as its JSON and struct.
void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class OptionChangeTest : public CidOptionTest, public ::testing::WithParamInterface<ChangeCase>
{
};

TEST_P(OptionChangeTest, AppliesWithTheChangeDefaults)
{
    // Start position 3 is set first. A case whose position is absent, lower case or unknown
    // therefore still shows 3, while "RT", "LT" and "RB" show 2, 4 and 1.
    SetOption(&CidDisplayOptions::nCidStartPos, 3);
    ASSERT_TRUE(manager.ApplyCidOptChange(AnsiToWide(GetParam().json)));
    EXPECT_EQ(View(manager), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OptionChangeTest,
    ::testing::Values(
        ChangeCase{"OnlyEnableZero", R"({"enable":0})", {0, 1, 0, 0, 0, 0, 3, {382, 202}}},
        ChangeCase{"Full",
                   R"({"enable":1,"enableArsNoti":0,"type":23,"typeSize":{"width":500,"height":260},
                       "autoCloseType":2,"autoCloseTime":7,"overlap":1,"position":"RT"})",
                   {1, 0, 23, 2, 7, 1, 2, {500, 260}}},
        ChangeCase{"LowerCasePositionIgnored", R"({"type":21,"position":"rb"})",
                   {1, 1, 21, 0, 0, 0, 3, {382, 202}}},
        ChangeCase{"PositionLT", R"({"type":21,"position":"LT"})", {1, 1, 21, 0, 0, 0, 4, {382, 202}}},
        ChangeCase{"PositionRB", R"({"type":21,"position":"RB"})", {1, 1, 21, 0, 0, 0, 1, {382, 202}}},
        ChangeCase{"TypeSizeNotObject", R"({"type":23,"typeSize":5})", {1, 1, 23, 0, 0, 0, 3, {382, 202}}},
        // A missing side reads 0 and is kept at 1 pixel.
        ChangeCase{"TypeSizeOnlyWidth", R"({"type":23,"typeSize":{"width":470}})",
                   {1, 1, 23, 0, 0, 0, 3, {470, 1}}},
        // Page sizes stay within the fixture's 1920 x 1040 work area.
        ChangeCase{"TypeSizeLargerThanTheScreen",
                   R"({"type":23,"typeSize":{"width":2147483647,"height":99999}})",
                   {1, 1, 23, 0, 0, 0, 3, {1920, 1040}}},
        ChangeCase{"TypeSizeNegative",
                   R"({"type":23,"typeSize":{"width":-2147483648,"height":-1}})",
                   {1, 1, 23, 0, 0, 0, 3, {1, 1}}},
        ChangeCase{"RealsTruncateBoolsCount", R"({"type":21.9,"enable":true,"overlap":false})",
                   {1, 1, 21, 0, 0, 0, 3, {382, 202}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A change is applied whole or not at all. Broken text, empty text, and a value that cannot
// convert all return false and leave the snapshot taken at start position 2 as it was.
TEST_F(CidOptionTest, UnparsableOrUnconvertibleChangeLeavesEveryOption)
{
    SetOption(&CidDisplayOptions::nCidStartPos, 2);
    const OptionView before = View(manager);
    EXPECT_FALSE(manager.ApplyCidOptChange(L"{\"enable\":0,"));
    EXPECT_FALSE(manager.ApplyCidOptChange(L""));
    // "enable" converts, "type" does not: nothing is applied, not even "enable".
    EXPECT_FALSE(manager.ApplyCidOptChange(L"{\"enable\":0,\"type\":[1]}"));
    EXPECT_EQ(View(manager), before);
    // Each of these failures is logged as "json value error.".
    EXPECT_TRUE(Contains(LogMessages(), L"json value error."));
}

// Login reads enableArsNoti only at the top level and the other keys from "cidOpt". When "cidOpt"
// has no close time, login sets it to 20.
TEST_F(CidOptionTest, LoginReadsArsSwitchFromTopLevelAndDefaultsCloseTimeTo20)
{
    struct Case
    {
        const char* name;
        std::string json;
        int nEnableArsNoti;
        int nAutoCloseTime;
    };
    const Case cases[] = {
        {"ArsZeroAtTopLevel", R"({"enableArsNoti":0,"cidOpt":{"type":21}})", 0, 20},
        {"ArsZeroOnlyInsideCidOpt", R"({"cidOpt":{"type":21,"enableArsNoti":0}})", 1, 20},
        {"CloseTimeGiven", R"({"cidOpt":{"type":21,"autoCloseTime":9}})", 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both fields are set to 5 before each case, so every expected value proves that the login
        // wrote it.
        SetOption(&CidDisplayOptions::nEnableArsNoti, 5);
        SetOption(&CidDisplayOptions::nAutoCloseTime, 5);
        EXPECT_TRUE(manager.ApplyLoginCidOption(Parse(c.json)));
        EXPECT_EQ(manager.Options().nEnableArsNoti, c.nEnableArsNoti);
        EXPECT_EQ(manager.Options().nAutoCloseTime, c.nAutoCloseTime);
    }
    // The change message has no such default.
    ASSERT_TRUE(manager.ApplyCidOptChange(L"{\"type\":21}"));
    // The result is 0 and not 20, because the change message reads an absent close time as zero.
    EXPECT_EQ(manager.Options().nAutoCloseTime, 0);
}

// A "cidOpt" that is missing, a string or an array makes login return false. Even the top-level
// enableArsNoti 0 is then not applied, and start position 4 shows that nothing was reset.
TEST_F(CidOptionTest, LoginWithoutCidOptObjectTouchesNothing)
{
    SetOption(&CidDisplayOptions::nCidStartPos, 4);
    const OptionView before = View(manager);
    for (const char* json : {R"({"enableArsNoti":0})", R"({"enableArsNoti":0,"cidOpt":"x"})",
                             R"({"cidOpt":[{"enable":0}]})"}) {
        EXPECT_FALSE(manager.ApplyLoginCidOption(Parse(json))) << json;
    }
    EXPECT_EQ(View(manager), before);
}

TEST_F(CidOptionTest, LoginOptionsRoundTrip)
{
    ASSERT_TRUE(manager.ApplyLoginCidOption(Parse(
        R"({"enableArsNoti":0,"cidOpt":{"enable":0,"type":10,"typeSize":{"width":300,"height":50},
            "autoCloseType":2,"overlap":1,"position":"LB"}})")));
    // Close time 20 comes from the login default, ARS notice 0 from the top level, and "LB" maps
    // to position 3.
    EXPECT_EQ(View(manager), (OptionView{0, 0, 10, 2, 20, 1, 3, {300, 50}}));
}

// Rows are keyed "cid_typeSize_" plus the type code, and only object values are stored. The number
// for 21 and the null for 23 leave those rows as they were, and the missing height of 22 becomes
// 1.
TEST_F(CidOptionTest, DocumentReadyStoresObjectRowsOnly)
{
    const Json::Value root = Parse(R"({"cid_typeSize_10":{"width":290,"height":50},
        "cid_typeSize_21":5, "cid_typeSize_22":{"width":400}, "cid_typeSize_23":null,
        "cid_typeSize_31":{"width":1,"height":1}})");
    ASSERT_TRUE(manager.ApplyDocumentReadyTypeSizes(root));
    EXPECT_EQ(manager.TypeSize(10), (CidSize{290, 50}));
    EXPECT_EQ(manager.TypeSize(21), (CidSize{382, 202}));
    EXPECT_EQ(manager.TypeSize(22), (CidSize{400, 1})); // a missing side: at least 1 pixel
    EXPECT_EQ(manager.TypeSize(23), (CidSize{452, 232}));
    EXPECT_EQ(manager.TypeSize(31), (CidSize{382, 122})); // not a configurable row
}

// SetCidOption with popups open: what is re-laid out, re-typed and re-timed.
class OptionRelayoutTest : public CidOptionTest
{
protected:
    // Counts the placements a fake popup has recorded, to show whether an option change re-placed
    // it.
    size_t Placements(FakeCidWindow* p) const { return p->placements.size(); }
};

TEST_F(OptionRelayoutTest, SizeOnlyChangeWithCloseModeZeroReLaysOutNothing)
{
    // With close mode 0 and an empty position, a size-only change stores 400 x 210, and each open
    // popup keeps its single first placement.
    SetOption(&CidDisplayOptions::nAutoCloseType, 0);
    FakeCidWindow* a = NewCall(1);
    FakeCidWindow* b = NewCall(2);
    ASSERT_TRUE(manager.ApplyCidOptChange(
        L"{\"type\":21,\"typeSize\":{\"width\":400,\"height\":210},\"position\":\"\"}"));
    EXPECT_EQ(Placements(a), 1u);
    EXPECT_EQ(Placements(b), 1u);
    // The next placement uses the new size.
    FakeCidWindow* c = NewCall(3);
    // The stack goes on from b at y 636: 636 - 210 = 426. x stays at 1538, the column set when the
    // first popup was placed, although the width is now 400.
    EXPECT_EQ(c->Last(), (Placement{1538, 426, 400, 210}));
}

TEST_F(OptionRelayoutTest, UnchangedLayoutWithCloseModeOneStillPlacesAgainInCurrentTypes)
{
    FakeCidWindow* a = NewCall(1);
    FakeCidWindow* b = NewCall(2);
    M(b).m_nPopupType = 22; // opened; without the re-place flag it keeps its form
    ASSERT_TRUE(manager.ApplyCidOptChange(L"{\"type\":21,\"autoCloseType\":1,\"autoCloseTime\":20}"));
    // Close mode 1 to 1 still re-places a at the corner in type 21: 1040 - 202 = 838.
    EXPECT_EQ(a->Last(), (Placement{1538, 838, 382, 202}));
    // b keeps type 22's 382 x 358 and sits above a: 838 - 358 = 480.
    EXPECT_EQ(b->Last(), (Placement{1538, 480, 382, 358}));
    EXPECT_EQ(M(b).m_nPopupType, 22);
    // The only size change b's window got carries the option type 21, while its recorded type
    // stays 22.
    EXPECT_EQ(b->SizeChanges(), (std::vector<int>{21}));
    EXPECT_TRUE(a->timerStarts.empty()); // mode 1 -> 1: no timer touched
}

TEST_F(OptionRelayoutTest, ModeTwoRestartsOnlyPopupsOfModeOneThatHaveADelay)
{
    FakeCidWindow* ringing = NewCall(1, 102);      // mode 1, no delay
    FakeCidWindow* connected = NewCall(2, 200);    // 200: never re-timed
    Req msg;
    msg.state = 1;
    msg.caller = L"0109";
    msg.logNo = 9;
    FakeCidWindow* message = RecvReady(msg);        // message, mode 1: no delay
    // Mode 2 is set before the fourth popup, so that popup records mode 2 when it is made, and the
    // three before it record mode 1.
    SetOption(&CidDisplayOptions::nAutoCloseType, 2);
    FakeCidWindow* underTwo = NewCall(4, 102);     // recorded mode 2 already
    // Timer starts made while the popups were created are cleared, so only those caused by the
    // change remain.
    for (FakeCidWindow* p : {ringing, connected, message, underTwo}) {
        p->timerStarts.clear();
    }

    ASSERT_TRUE(manager.ApplyCidOptChange(L"{\"type\":21,\"autoCloseType\":2,\"autoCloseTime\":30}"));
    // The second value of each recorded start is the delay in milliseconds: 30 seconds becomes
    // 30000.
    const std::vector<std::pair<int, int>> restarted{{2, 30000}};
    EXPECT_EQ(ringing->timerStarts, restarted);
    EXPECT_EQ(message->timerStarts, restarted);
    EXPECT_TRUE(connected->timerStarts.empty());
    EXPECT_TRUE(underTwo->timerStarts.empty());
    EXPECT_EQ(M(ringing).m_nCloseTimer, kCidCloseTimerId);
    for (FakeCidWindow* p : {ringing, connected, message, underTwo}) {
        // Every popup records mode 2, including those whose timer was not restarted.
        EXPECT_EQ(M(p).m_nCloseType, 2);
    }
    EXPECT_TRUE(Contains(LogMessages(), L"change close time : 30"));

    // Back to mode 1: running timers are left running.
    for (FakeCidWindow* p : {ringing, connected, message, underTwo}) {
        p->timerKills.clear();
    }
    // Going back to mode 1 kills no timer but records mode 1 on every popup.
    ASSERT_TRUE(manager.ApplyCidOptChange(L"{\"type\":21,\"autoCloseType\":1,\"autoCloseTime\":30}"));
    for (FakeCidWindow* p : {ringing, connected, message, underTwo}) {
        EXPECT_TRUE(p->timerKills.empty());
        EXPECT_EQ(M(p).m_nCloseType, 1);
    }
}

} // namespace
