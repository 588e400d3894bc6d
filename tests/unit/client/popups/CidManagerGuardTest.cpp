/*
 * Checks that the popup manager keeps working when its input cannot be trusted: notices posted for
 * a popup that has since been freed, more popups than kCidMaxOpenPopups, page sizes and close
 * delays at the extremes of int, notices that carry no log number, and malformed text posted as
 * events. Each test drives the manager through the ManagerFixture helpers (NewCall, Recv,
 * PostCidWindowEvent, SetOption). It then inspects the fake windows the factory made, the listed
 * popups and the log. Posted events run only when QCoreApplication::sendPostedEvents is called, so
 * tests post first, change state and then flush to see where a late notice lands.
 */
#include "popups/CidEvents.h"
#include "FakeCidWindow.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <climits>

// What the popup manager does with input and notices it cannot trust: stale notices of freed
// popups, floods of notifications, page sizes and delays of any value, notices without a log
// number.

namespace {

// Adds nothing to ManagerFixture; it gives these tests one suite name, and the parameterized
// suites below derive from it.
class GuardTest : public ManagerFixture
{
};

// ---- Notices name their popup by serial, not by address ---------------------------------------

struct StaleCase
{
    const char* name;
    int nCidType;      // 10: the new call itself deletes the old popup
    // Event type posted for the first popup while it is still alive; kCidTypeChangeEvent is posted
    // with a JSON body, the others without one.
    QEvent::Type notice;
};

// Lets gtest print a case by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const StaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class StaleNoticeTest : public GuardTest, public ::testing::WithParamInterface<StaleCase>
{
};

// The old popup posts its notice, is freed, and a new popup is made at the same address. Flushing
// the queued notice afterwards must not delete, retype, resize or unlist the new popup, which
// holds only if notices find their popup by serial rather than by pointer.
TEST_P(StaleNoticeTest, NoticeOfAFreedPopupLeavesTheNewPopupAtItsAddressAlone)
{
    const StaleCase& c = GetParam();
    SetOption(&CidDisplayOptions::nCidType, c.nCidType);
    // With sameAddress the factory puts the next window at the freed one's address, so a pointer
    // comparison alone would mistake b for a.
    factory.sameAddress = true;
    FakeCidWindow* a = NewCall(1);
    // A type change carries a new type and size, so a misrouted notice would show up in
    // m_nPopupType or in the size table checked below.
    if (c.notice == kCidTypeChangeEvent) {
        PostCidWindowEvent(a, kCidTypeChangeEvent, 0, L"{\"cidType\":24,\"width\":600,\"height\":500}");
    } else {
        PostCidWindowEvent(a, c.notice);
    }
    // In single-popup mode the next NewCall itself deletes a; in other modes a must be freed
    // explicitly first.
    if (c.nCidType != 10) {
        manager.RemoveAllCidWindow(); // logout
    }
    FakeCidWindow* b = NewCall(2);
    // Deleted takes the factory's creation index: a is 0 and b is 1.
    ASSERT_TRUE(factory.Deleted(0));
    ASSERT_EQ(b, a) << "the fixture must put the new popup at the freed one's address";
    // Snapshot taken before the flush, so the expectations below can show that the stale notice
    // changed nothing.
    const int nType = M(b).m_nPopupType;
    const CidTypeSizeMap sizes = manager.TypeSizes();

    // Only now do the notices posted for a reach the manager.
    QCoreApplication::sendPostedEvents(&manager);
    EXPECT_FALSE(factory.Deleted(1));
    EXPECT_EQ(Listed(), (std::vector<FakeCidWindow*>{b}));
    EXPECT_EQ(M(b).m_nPopupType, nType);
    EXPECT_EQ(manager.TypeSizes(), sizes);
    manager.RemoveAllCidWindow();
}

// The name generator labels each instance with StaleCase::name.
INSTANTIATE_TEST_SUITE_P(
    Notices, StaleNoticeTest,
    ::testing::Values(StaleCase{"CloseInSinglePopupMode", 10, kCidCloseEvent},
                      StaleCase{"CloseAfterLogout", 21, kCidCloseEvent},
                      StaleCase{"OpenAfterLogout", 21, kCidOpenEvent},
                      StaleCase{"TypeChangeAfterLogout", 21, kCidTypeChangeEvent}),
    [](const auto& info) { return std::string(info.param.name); });

// Two calls, one schedule and one outgoing-call start popup must get four distinct serials. No
// popup gets serial 0, and looking up 0 yields nullptr.
TEST_F(GuardTest, EveryPopupGetsASerialOfItsOwn)
{
    FakeCidWindow* a = NewCall(1);
    FakeCidWindow* b = NewCall(2);
    manager.OnRecvSch(L"{}");
    Req start;
    start.notiFlag = L"START";
    // The START flag makes the outgoing-call popup, which is held apart from Listed(), so the
    // schedule popup is Listed()[2].
    FakeCidWindow* send = Recv(start);
    const std::set<CidSerial> serials{M(a).m_nSerial, M(b).m_nSerial, M(Listed()[2]).m_nSerial,
                                      M(send).m_nSerial};
    EXPECT_EQ(serials.size(), 4u);
    EXPECT_EQ(serials.count(0), 0u);
    EXPECT_EQ(manager.FindBySerial(M(b).m_nSerial), &M(b));
    EXPECT_EQ(manager.FindBySerial(M(send).m_nSerial), &M(send));
    EXPECT_EQ(manager.FindBySerial(0), nullptr);
}

// ---- At most kCidMaxOpenPopups popups ----------------------------------------------------------

TEST_F(GuardTest, FloodKeepsTheNewestPopupsAndClosesTheOldestWithALogLine)
{
    // kCidMaxOpenPopups + 3 calls plus one schedule make nOver + 1 popups too many. Ids 0 to nOver
    // close oldest first, and id nOver + 1 becomes the front of the list.
    const int nOver = 3;
    for (int i = 0; i < static_cast<int>(kCidMaxOpenPopups) + nOver; ++i) {
        NewCall(i);
    }
    manager.OnRecvSch(L"{\"schNo\":1}"); // a schedule counts as well
    ASSERT_EQ(Listed().size(), kCidMaxOpenPopups);
    for (int i = 0; i <= nOver; ++i) {
        EXPECT_TRUE(factory.Deleted(i)) << i;
    }
    EXPECT_FALSE(factory.Deleted(nOver + 1));
    EXPECT_EQ(Listed().front(), factory.made[nOver + 1]);
    // The schedule came last, so the back of the list has no call state (-1).
    EXPECT_EQ(M(Listed().back()).m_nCallResult, -1);
    const std::wstring strLine =
        L"popup limit " + std::to_wstring(kCidMaxOpenPopups) + L" reached: the oldest popup closes";
    size_t nLines = 0;
    for (const std::wstring& line : LogMessages()) {
        nLines += line.find(strLine) != std::wstring::npos;
    }
    // Each forced close writes exactly one limit line, so there are nOver + 1 of them.
    EXPECT_EQ(nLines, static_cast<size_t>(nOver + 1));
    // The close line also names the closed popup's llLogNo.
    EXPECT_TRUE(Contains(LogMessages(), L"the oldest popup closes, llLogNo: 100"));
}

// Popup a is both the oldest and the same call as the recorded ARS request. The limit closes it
// first, so the same-call removal must not delete it again. The new popup still takes a's count
// plus one (4 to 5), and the list stays at the limit with factory.made[1] in front.
TEST_F(GuardTest, OldestPopupClosedForTheLimitIsNotRemovedAgainAsTheSameCall)
{
    FakeCidWindow* a = RecvReady(R(102, 1));
    M(a).m_nCallCnt = 4;
    // Together with a this fills the list to exactly kCidMaxOpenPopups, so one more popup triggers
    // the limit.
    for (int i = 1; i < static_cast<int>(kCidMaxOpenPopups); ++i) {
        NewCall(i);
    }
    FakeCidWindow* b = Recv(R(102, 1, kA, 1, 1)); // recorded ARS: a new popup replacing a
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(factory.Deleted(0));
    EXPECT_EQ(Listed().size(), kCidMaxOpenPopups);
    EXPECT_EQ(Listed().front(), factory.made[1]);
    EXPECT_EQ(Listed().back(), b);
    EXPECT_EQ(M(b).m_nCallCnt, 5);
}

// ---- Sizes and delays from pages ---------------------------------------------------------------

struct SizeCase
{
    const char* name;
    CidSize asked;
    CidSize kept; // on the fixture's 1920 x 1040 work area
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class PageSizeTest : public GuardTest, public ::testing::WithParamInterface<SizeCase>
{
};

// Sizes reach the type-size table by four paths: SetCidTypeSize, SetCidOption, the document-ready
// JSON and a popup's type-change notice. Each path must clamp to between 1 x 1 and the work area,
// e.g. 5000 x 3000 becomes 1920 x 1040 and -5 becomes 1.
TEST_P(PageSizeTest, EveryWriterOfTheSizeTableKeepsSizesInTheWorkArea)
{
    const SizeCase& c = GetParam();
    manager.SetCidTypeSize(23, c.asked); // "cidTypeInfo" of a call notification
    EXPECT_EQ(manager.TypeSize(23), c.kept);

    CidOption option;
    option.nType = 24;
    option.nWidth = c.asked.cx;
    option.nHeight = c.asked.cy;
    manager.SetCidOption(option);
    EXPECT_EQ(manager.TypeSize(24), c.kept);

    // Keys take the form cid_typeSize_<type>, here type 10.
    Json::Value ready(Json::objectValue);
    ready["cid_typeSize_10"]["width"] = c.asked.cx;
    ready["cid_typeSize_10"]["height"] = c.asked.cy;
    ASSERT_TRUE(manager.ApplyDocumentReadyTypeSizes(ready));
    EXPECT_EQ(manager.TypeSize(10), c.kept);

    // The type-change notice also re-places the popup, so its last placement must already carry
    // the clamped size.
    FakeCidWindow* p = NewCall(1);
    manager.OnCidTypeChange(p->Serial(), L"{\"cidType\":22,\"width\":" + std::to_wstring(c.asked.cx) +
                                             L",\"height\":" + std::to_wstring(c.asked.cy) + L"}");
    EXPECT_EQ(manager.TypeSize(22), c.kept);
    EXPECT_EQ(p->Last().cx, c.kept.cx);
    EXPECT_EQ(p->Last().cy, c.kept.cy);
}

// The INT_MAX and INT_MIN rows check clamping at the limits of int.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PageSizeTest,
    ::testing::Values(SizeCase{"Ordinary", {500, 260}, {500, 260}},
                      SizeCase{"WholeScreen", {1920, 1040}, {1920, 1040}},
                      SizeCase{"LargerThanTheScreen", {5000, 3000}, {1920, 1040}},
                      SizeCase{"IntMax", {INT_MAX, INT_MAX}, {1920, 1040}},
                      SizeCase{"Zero", {0, 0}, {1, 1}},
                      SizeCase{"Negative", {-5, INT_MIN}, {1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Type 55 has no row, so the lookup yields 0 x 0. That is clamped to 1 x 1 and placed in the
// bottom-right corner: 1920 - 1 = 1919, 1040 - 1 = 1039.
TEST_F(GuardTest, MissingRowIsPlacedOneByOnePixelInsideTheWorkArea)
{
    SetOption(&CidDisplayOptions::nCidType, 55); // no row: the lookup adds 0 x 0
    EXPECT_EQ(NewCall(1)->Last(), (Placement{1919, 1039, 1, 1}));
}

// Close times in seconds become m_nCloseDelayMs by multiplying by 1000. The result must be capped
// at kCidMaxCloseDelaySeconds seconds, and negatives must become 0; for example 2147484 x 1000 =
// 2147484000, which is past INT_MAX.
TEST_F(GuardTest, HugeCloseTimesAreBoundedNotWrapped)
{
    const struct
    {
        int seconds;
        int delayMs;
    } cases[] = {{15, 15000},
                 {kCidMaxCloseDelaySeconds, kCidMaxCloseDelaySeconds * 1000},
                 {2147484, kCidMaxCloseDelaySeconds * 1000}, // x 1000 passes INT_MAX
                 {INT_MAX, kCidMaxCloseDelaySeconds * 1000},
                 {-1, 0},
                 {INT_MIN, 0}};
    // Mode 2 gives every popup a delay, so these ringing calls are timed too.
    SetOption(&CidDisplayOptions::nAutoCloseType, 2);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        SetOption(&CidDisplayOptions::nAutoCloseTime, c.seconds);
        FakeCidWindow* p = NewCall(++n);
        EXPECT_EQ(M(p).m_nCloseDelayMs, c.delayMs);
    }

    // A re-layout that re-times popups bounds the delay the same way.
    manager.RemoveAllCidWindow();
    // The popup starts in mode 1 while ringing, so it has no delay. Switching type 21 to mode 2
    // with INT_MAX through SetCidOption re-times it, and the timer must start with the capped
    // delay.
    SetOption(&CidDisplayOptions::nAutoCloseType, 1);
    FakeCidWindow* p = NewCall(20);
    CidOption option;
    option.nType = 21;
    option.nAutoCloseType = 2;
    option.nAutoCloseTime = INT_MAX;
    manager.SetCidOption(option);
    ASSERT_FALSE(p->timerStarts.empty());
    EXPECT_EQ(p->timerStarts.back(),
              (std::pair<int, int>{kCidCloseTimerId, kCidMaxCloseDelaySeconds * 1000}));
}

// ---- Schedule popups are no call's popups ----------------------------------------------------

TEST_F(GuardTest, NoticesWithoutALogNumberLeaveSchedulePopupsAlone)
{
    manager.OnRecvSch(L"{\"schNo\":1}");
    FakeCidWindow* sch = Listed()[0];
    // Marked ready so that a missing update cannot be put down to the page still loading.
    sch->MarkReady();

    Req ended = R(291, 0); // no "callLogNo"
    manager.OnRecvCid(MakeRequest(ended));
    manager.OnRecvRecord(L"{\"recResult\":2}");
    Req answered = R(201, 0, L"0109");
    FakeCidWindow* call = Recv(answered);

    EXPECT_EQ(M(sch).m_nCallResult, -1);
    EXPECT_EQ(sch->CallUpdates(), 0u);
    EXPECT_TRUE(sch->Called(L"WI_CID_Record_Noti").empty());
    EXPECT_EQ(M(sch).m_nRecResult, -1);
    EXPECT_TRUE(sch->timerStarts.empty());
    ASSERT_NE(call, nullptr); // a popup of its own, not the schedule popup reused
    EXPECT_EQ(Listed(), (std::vector<FakeCidWindow*>{sch, call}));
}

// The request's cidType sets the new popup's first placement, so it appears at 500 x 260 in the
// bottom-right corner: 1920 - 500 = 1420, 1040 - 260 = 780.
TEST_F(GuardTest, PopupOfTheNotificationsOwnTypeIsPlacedInThatSizeAtOnce)
{
    manager.SetCidTypeSize(23, {500, 260});
    Req r = R(102, 1);
    r.cidType = 23;
    FakeCidWindow* p = Recv(r);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(M(p).m_nPopupType, 23);
    EXPECT_EQ(p->Last(), (Placement{1420, 780, 500, 260}));
}

// ---- Posted notices carry a page's text --------------------------------------------------------

TEST_F(GuardTest, HostileTextInPostedNoticesLeavesTheManagerWorking)
{
    const std::wstring deep = std::wstring(100000, L'[') + std::wstring(100000, L']');
    const std::wstring hostile[] = {
        L"",
        L"not json",
        deep,
        L"[]",
        L"true",
        L"{\"callLogNo\":\"twelve\",\"recResult\":[1]}",
        L"{\"callLogNo\":1e999,\"recResult\":-99999999999999999999}",
        L"{\"loginSession\":{\"a\":1},\"schInfo\":7}",
        std::wstring(1 << 20, L'x'),
        L"{\"msg\":\"\\ud800\"}",
    };
    NewCall(1);
    for (const std::wstring& text : hostile) {
        PostCidText(&manager, kCidRecordEvent, text);
        PostCidText(&manager, kCidScheduleEvent, text);
        QCoreApplication::sendPostedEvents(&manager);
    }
    // Still deciding: a new call opens its popup beside the old one (once the schedule pages
    // that some of the texts opened have loaded and free their loads).
    for (int nRound = 0; nRound < 100 && manager.LoadingCount() > 0; ++nRound) {
        for (FakeCidWindow* p : Listed()) {
            if (p != nullptr) {
                p->MarkReady();
            }
        }
    }
    const size_t nBefore = Listed().size();
    EXPECT_NE(NewCall(2), nullptr);
    EXPECT_EQ(Listed().size(), nBefore + 1);
}

} // namespace
