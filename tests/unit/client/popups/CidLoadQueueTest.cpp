// Popup pages load a few at a time, newest first; re-layouts asked for in one turn run once.
#include "FakeCidWindow.h"
#include "popups/CidEvents.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

class LoadQueueTest : public ManagerFixture
{
protected:
    // A call nobody else has, left loading (its page does not report ready).
    void Ring(int n, int nCallResult = 102)
    {
        Req r;
        r.caller = L"010" + std::to_wstring(5000 + n);
        r.logNo = 500 + n;
        r.state = nCallResult;
        manager.OnRecvCid(MakeRequest(r));
    }
    // The log numbers of the listed popups in each lifecycle state.
    std::vector<int64_t> LogNos(CidLifecycle state) const
    {
        std::vector<int64_t> v;
        for (const auto& p : manager.Popups()) {
            if (p->lifecycle == state) {
                v.push_back(p->m_llLogNo);
            }
        }
        return v;
    }
    FakeCidWindow* WindowOf(int64_t llLogNo) const
    {
        for (const auto& p : manager.Popups()) {
            if (p->m_llLogNo == llLogNo) {
                return static_cast<FakeCidWindow*>(p->pWnd.get());
            }
        }
        return nullptr;
    }
};

static_assert(kCidMaxLoadingPopups == 2, "the cases below count two loads at once");

TEST_F(LoadQueueTest, BurstLoadsAFewAtOnceAndThenTheNewestFirst)
{
    for (int n = 0; n < 10; ++n) {
        Ring(n);
    }
    ASSERT_EQ(manager.Popups().size(), 10u);
    // The first calls found free loads; the rest wait without a window.
    EXPECT_EQ(factory.made.size(), static_cast<size_t>(kCidMaxLoadingPopups));
    EXPECT_EQ(manager.LoadingCount(), kCidMaxLoadingPopups);
    EXPECT_EQ(LogNos(CidLifecycle::Loading), (std::vector<int64_t>{500, 501}));
    for (const auto& p : manager.Popups()) {
        EXPECT_EQ(p->pWnd != nullptr, p->lifecycle == CidLifecycle::Loading) << p->m_llLogNo;
        // Every popup has its place in the stack from its request on.
        EXPECT_TRUE(p->bPlaced) << p->m_llLogNo;
    }

    // Each page that becomes ready frees a load for the newest waiting call.
    WindowOf(501)->MarkReady();
    EXPECT_EQ(LogNos(CidLifecycle::Loading), (std::vector<int64_t>{500, 509}));
    WindowOf(500)->MarkReady();
    EXPECT_EQ(LogNos(CidLifecycle::Loading), (std::vector<int64_t>{508, 509}));
    // A call arriving now goes ahead of the older ones still waiting.
    Ring(10);
    WindowOf(509)->MarkReady();
    EXPECT_EQ(LogNos(CidLifecycle::Loading), (std::vector<int64_t>{508, 510}));

    // A window made for a waiting popup takes the place the popup was given and loads its data.
    FakeCidWindow* late = WindowOf(510);
    ASSERT_NE(late, nullptr);
    ASSERT_EQ(late->navigations.size(), 1u);
    EXPECT_EQ(late->navigations[0].second, L"{\"n\":510}");
    const CidRect& rc = M(late).rcPlaced;
    EXPECT_EQ(late->Last(), (Placement{rc.left, rc.top, rc.Width(), rc.Height()}));
    EXPECT_EQ(LogNos(CidLifecycle::Shown), (std::vector<int64_t>{500, 501, 509}));
}

TEST_F(LoadQueueTest, ClosingALoadingPopupStartsTheNextLoad)
{
    for (int n = 0; n < 5; ++n) {
        Ring(n);
    }
    FakeCidWindow* p = WindowOf(501);
    manager.OnCidTimer(p->Serial(), kCidReadyTimerId); // never became ready
    EXPECT_EQ(WindowOf(501), nullptr);
    EXPECT_EQ(LogNos(CidLifecycle::Loading), (std::vector<int64_t>{500, 504}));
}

// A call result of 0 from the page once meant "destroy the window, stay listed": a page that
// never became ready would have kept its load and stalled every call behind it.
TEST_F(LoadQueueTest, LoadingPopupOfCallResultZeroThatNeverBecomesReadyIsClosedToo)
{
    Ring(0);
    Ring(1, 0);
    Ring(2);
    FakeCidWindow* p = WindowOf(501);
    ASSERT_NE(p, nullptr);
    manager.OnCidTimer(p->Serial(), kCidReadyTimerId);
    EXPECT_EQ(WindowOf(501), nullptr);
    EXPECT_EQ(LogNos(CidLifecycle::Loading), (std::vector<int64_t>{500, 502}));
}

TEST_F(LoadQueueTest, WaitingPopupOfAnEndedCallIsDroppedUnloaded)
{
    for (int n = 0; n < 5; ++n) {
        Ring(n);
    }
    const size_t nMade = factory.made.size();
    Req ended = R(291, 503, L"0105003");
    manager.OnRecvCid(MakeRequest(ended));
    EXPECT_EQ(manager.Popups().size(), 4u);
    EXPECT_EQ(LogNos(CidLifecycle::Queued), (std::vector<int64_t>{502, 504}));
    EXPECT_EQ(factory.made.size(), nMade);
    EXPECT_TRUE(Contains(LogMessages(), L"queued popup dropped, the call ended: llLogNo: 503"));

    // A loading popup of an ended call stays: its page gets the end and the ten seconds.
    manager.OnRecvCid(MakeRequest(R(291, 500, L"0105000")));
    ASSERT_NE(WindowOf(500), nullptr);
    EXPECT_EQ(M(WindowOf(500)).m_nCallResult, 291);
}

TEST_F(LoadQueueTest, WaitingPopupReusedByItsCallLoadsTheNewestData)
{
    for (int n = 0; n < 4; ++n) {
        Ring(n);
    }
    // The same call again, with other data: the waiting popup is reused, not loaded twice.
    manager.OnRecvCid(MakeRequest(R(102, 9503, L"0105003")));
    ASSERT_EQ(manager.Popups().size(), 4u);
    WindowOf(500)->MarkReady();
    FakeCidWindow* p = WindowOf(503);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->navigations.size(), 1u);
    EXPECT_EQ(p->navigations[0].second, L"{\"n\":9503}");
}

// In a flood the popups still waiting are newer calls than most of those shown (loads go newest
// first): the oldest popups close, so the flood's last calls stay.
TEST_F(LoadQueueTest, LimitClosesTheOldestWhetherShownOrWaiting)
{
    SetOption(&CidDisplayOptions::nAutoCloseType, 0);
    for (int n = 0; n < 10; ++n) {
        NewCall(n); // shown, logs 110 .. 119
    }
    for (int n = 0; n < static_cast<int>(kCidMaxOpenPopups) - 10; ++n) {
        Ring(100 + n); // 3 loading, the rest waiting
    }
    ASSERT_EQ(manager.Popups().size(), kCidMaxOpenPopups);
    std::vector<int64_t> before;
    for (const auto& p : manager.Popups()) {
        before.push_back(p->m_llLogNo);
    }

    for (int n = 0; n < 12; ++n) {
        Ring(1000 + n);
    }
    ASSERT_EQ(manager.Popups().size(), kCidMaxOpenPopups);
    std::vector<int64_t> after;
    for (const auto& p : manager.Popups()) {
        after.push_back(p->m_llLogNo);
    }
    // The ten shown and the two oldest waiting went; every newer call stayed, in order.
    std::vector<int64_t> expected(before.begin() + 12, before.end());
    for (int n = 0; n < 12; ++n) {
        expected.push_back(1500 + n);
    }
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(LogNos(CidLifecycle::Shown).empty());
    // Loads go on for the calls left waiting.
    EXPECT_EQ(LogNos(CidLifecycle::Loading).size(), static_cast<size_t>(kCidMaxLoadingPopups));
}

TEST_F(LoadQueueTest, ClosesHandledInOneTurnLayOutOnce)
{
    std::vector<FakeCidWindow*> popups;
    for (int n = 0; n < 6; ++n) {
        popups.push_back(NewCall(n));
    }
    FakeCidWindow* kept = popups.back();
    const size_t nPlacedBefore = kept->placements.size();
    const int nPassesBefore = manager.LayoutPasses();
    for (int n = 0; n < 5; ++n) {
        PostCidWindowEvent(popups[static_cast<size_t>(n)], kCidCloseEvent);
    }
    QCoreApplication::postEvent(&manager, new CidTextEvent(kCidScheduleEvent, L"not json"));
    QCoreApplication::sendPostedEvents(&manager);
    EXPECT_EQ(manager.LayoutPasses(), nPassesBefore); // after the notices, not in between
    QCoreApplication::sendPostedEvents(&manager);

    ASSERT_EQ(Listed(), (std::vector<FakeCidWindow*>{kept}));
    EXPECT_EQ(manager.LayoutPasses(), nPassesBefore + 1);
    // One pass: the popup that stays moved once, to the start corner.
    EXPECT_EQ(kept->placements.size(), nPlacedBefore + 1);
    EXPECT_EQ(kept->Last(), (Placement{1538, 838, 382, 202}));

    // A direct call lays out at once.
    manager.RepositionCidWindowAll(0);
    EXPECT_EQ(manager.LayoutPasses(), nPassesBefore + 2);
}

TEST_F(LoadQueueTest, NextPageGoesToTheRendererWithFewerLoadsThenFewerPopups)
{
    factory.rendererCount = 2;
    Ring(0); // its page blocks its renderer: it never reports ready
    Ring(1);
    WindowOf(501)->MarkReady();
    Ring(2); // not behind the blocked page
    WindowOf(502)->MarkReady();
    WindowOf(500)->MarkReady();
    Ring(3); // both free: the one with fewer popups
    EXPECT_EQ(factory.renderers, (std::vector<int>{0, 1, 1, 0}));
    EXPECT_EQ(M(WindowOf(502)).nRenderer, 1);
    EXPECT_EQ(M(WindowOf(503)).nRenderer, 0);
}

} // namespace
