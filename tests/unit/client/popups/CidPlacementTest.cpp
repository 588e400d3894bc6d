/*
 * Tests popup placement at three levels. The first is the pure stacking arithmetic on a
 * CidPlacementState, including the size clamp. The second is the per-popup vertical slide. The
 * third is the manager driving fake windows through the ManagerFixture. The arithmetic is called
 * in a fixed order: reset at the corner for the first popup, then for each later popup a step to
 * the next place, and after each placement a record of the placed size. Unless a test sets
 * otherwise, expected points follow from a 1920 x 1040 work area and 382 x 202 popups. Qt's
 * primary screen is read only by the last test.
 */
#include "logic/CidPlacement.h"
#include "FakeCidWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <utility>

namespace {

// ---- The arithmetic alone, on any screen -------------------------------------------------------

struct CornerCase
{
    // The case's suffix in test names.
    const char* name;
    // Corner codes 1 to 4, in the order given by the instantiation: right-bottom, right-top,
    // left-bottom, left-top.
    int nStartPos;
    std::vector<int> columns; // x of each column, in filling order
    std::vector<int> rows;    // y of each popup in a column, in filling order
};

// Prints only the corner's name in failure messages.
void PrintTo(const CornerCase& c, std::ostream* os)
{
    *os << c.name;
}

class CornerSequenceTest : public ::testing::TestWithParam<CornerCase>
{
};

// The 26 top-left corners placed on a 1920 x 1040 work area at (left, top).
std::vector<CidPoint> Sequence(int nStartPos, int left, int top)
{
    // A fresh state for each run, so sequences for different corners and offsets do not share
    // points.
    CidPlacementState state;
    const CidSize size{382, 202};
    std::vector<CidPoint> placed;
    // Popup 0 resets at the corner. Each later popup steps first, and every popup then records its
    // size.
    for (int i = 0; i < 26; ++i) {
        if (i == 0) {
            CidResetAtCorner(state, {left, top, left + 1920, top + 1040}, nStartPos, size);
        } else {
            CidStackNext(state, nStartPos, size);
        }
        // The popup's place is the current point after the reset or step, taken before
        // CidRecordPlaced is called.
        placed.push_back(state.ptCidCurrent);
        CidRecordPlaced(state, size);
    }
    return placed;
}

// 1920 x 1040 work area, 382 x 202 popups: five columns of five, the 26th back at the start.
TEST_P(CornerSequenceTest, FillsColumnsThenWrapsToTheStart)
{
    const CornerCase& c = GetParam();
    const std::vector<CidPoint> placed = Sequence(c.nStartPos, 0, 0);
    // Popup i sits in column i / 5 and row i % 5. At the right-bottom corner, popup 7 (i = 6) is
    // in column 1, row 1: x 1156, y 636.
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(placed[i], (CidPoint{c.columns[i / 5], c.rows[i % 5]})) << "popup " << i + 1;
    }
    // Five columns of five fill 25 places. The 26th step finds no room and goes back to the start.
    EXPECT_EQ(placed[25], placed[0]);
}

// A work area beside a panel on the left or on top, or on a second screen: the same stack,
// moved with the work area, every column starting at the first one's edge.
TEST_P(CornerSequenceTest, WorkAreaAwayFromTheOriginMovesTheWholeStack)
{
    const CornerCase& c = GetParam();
    // Negative offsets put the work area left of or above the origin, so coordinates below zero
    // must shift like the rest.
    const CidPoint offsets[] = {{60, 0}, {0, 30}, {60, 30}, {-1920, 0}, {1920, 1080}, {0, -200}};
    for (const CidPoint& offset : offsets) {
        SCOPED_TRACE(testing::Message() << "work area at (" << offset.x << ", " << offset.y << ")");
        const std::vector<CidPoint> placed = Sequence(c.nStartPos, offset.x, offset.y);
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(placed[i], (CidPoint{c.columns[i / 5] + offset.x, c.rows[i % 5] + offset.y}))
                << "popup " << i + 1;
        }
        EXPECT_EQ(placed[25], placed[0]);
    }
}

// Right corners start at 1920 - 382 = 1538 and move 382 left per column, the fifth at 10. Bottom
// corners start at 1040 - 202 = 838 and move 202 up, the fifth at 30. Left and top corners start
// at 0 and add the size: 808 + 202 = 1010 still fits in 1040, but a sixth row would not.
INSTANTIATE_TEST_SUITE_P(
    Corners, CornerSequenceTest,
    ::testing::Values(
        CornerCase{"RightBottom", 1, {1538, 1156, 774, 392, 10}, {838, 636, 434, 232, 30}},
        CornerCase{"RightTop", 2, {1538, 1156, 774, 392, 10}, {0, 202, 404, 606, 808}},
        CornerCase{"LeftBottom", 3, {0, 382, 764, 1146, 1528}, {838, 636, 434, 232, 30}},
        CornerCase{"LeftTop", 4, {0, 382, 764, 1146, 1528}, {0, 202, 404, 606, 808}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CidPlacementArithmetic, WorkAreaForOnePopupKeepsEveryPopupAtTheStart)
{
    for (int nPos = 1; nPos <= 4; ++nPos) {
        CidPlacementState state;
        // A 500 x 300 area holds one 382 x 202 popup, so for each of the four corners every step
        // wraps back to the start.
        CidResetAtCorner(state, {0, 0, 500, 300}, nPos, {382, 202});
        const CidPoint start = state.ptCidCurrent;
        CidRecordPlaced(state, {382, 202});
        for (int i = 0; i < 3; ++i) {
            CidStackNext(state, nPos, {382, 202});
            EXPECT_EQ(state.ptCidCurrent, start) << "corner " << nPos;
            CidRecordPlaced(state, {382, 202});
        }
    }
}

TEST(CidPlacementArithmetic, ResetStartsAtTheWorkAreasCorner)
{
    // A work area beside a panel on the left and on top: every corner is the work area's.
    const CidRect work{60, 30, 1920, 1080};
    const struct
    {
        int nPos;
        CidPoint start;
    } cases[] = {{1, {1538, 878}}, {2, {1538, 30}}, {3, {60, 878}}, {4, {60, 30}}};
    for (const auto& c : cases) {
        CidPlacementState state;
        CidResetAtCorner(state, work, c.nPos, {382, 202});
        EXPECT_EQ(state.ptCidStart, c.start) << c.nPos;
        EXPECT_EQ(state.ptCidCurrent, c.start);
        // sizeDesktop is right - left by bottom - top: 1920 - 60 = 1860 and 1080 - 30 = 1050.
        EXPECT_EQ(state.sizeDesktop, (CidSize{1860, 1050}));
    }
}

TEST(CidPlacementArithmetic, UnknownCornerKeepsThePoints)
{
    CidPlacementState state;
    state.ptCidStart = {5, 6};
    state.ptCidCurrent = {7, 8};
    // Code 9 names no corner. The reset leaves ptCidStart as it was set, and the step below puts
    // the current point back at that start, (5, 6) and not (7, 8).
    CidResetAtCorner(state, {0, 0, 1920, 1040}, 9, {382, 202});
    EXPECT_EQ(state.ptCidStart, (CidPoint{5, 6}));
    CidStackNext(state, 9, {382, 202});
    EXPECT_EQ(state.ptCidCurrent, (CidPoint{5, 6}));
}

TEST(CidPlacementArithmetic, PageSizesAreClampedToTheWorkArea)
{
    const CidRect work{60, 30, 1920, 1080};
    const struct
    {
        CidSize asked;
        CidRect work;
        // Each side is kept between 1 and the work area's side. With an empty work area only
        // kCidMaxSide bounds it. An area spanning INT_MIN to INT_MAX gives 300 x 300 back as
        // asked.
        CidSize kept;
    } cases[] = {{{382, 202}, work, {382, 202}},
                 {{1860, 1050}, work, {1860, 1050}},
                 {{1861, 5000}, work, {1860, 1050}},
                 {{INT_MAX, INT_MAX}, work, {1860, 1050}},
                 {{0, -1}, work, {1, 1}},
                 {{INT_MIN, 7}, work, {1, 7}},
                 // No work area known: only the overflow bound.
                 {{INT_MAX, 500}, {}, {kCidMaxSide, 500}},
                 {{0, 0}, {}, {1, 1}},
                 {{300, 300}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {300, 300}}};
    for (const auto& c : cases) {
        EXPECT_EQ(CidClampSize(c.asked, c.work), c.kept) << c.asked.cx << " x " << c.asked.cy;
    }
}

TEST(CidPlacementArithmetic, StackNearTheLimitsOfIntDoesNotWrap)
{
    // Far edges: the sums of the next placement go past INT_MAX in 32 bits. Two columns of
    // two fit; the fifth popup is back at the start.
    const CidRect work{INT_MAX - 1000, INT_MAX - 1000, INT_MAX, INT_MAX};
    for (int nPos = 1; nPos <= 4; ++nPos) {
        CidPlacementState state;
        CidResetAtCorner(state, work, nPos, {400, 400});
        const CidPoint start = state.ptCidCurrent;
        std::set<std::pair<int, int>> seen;
        for (int i = 0; i < 4; ++i) {
            if (i > 0) {
                CidStackNext(state, nPos, {400, 400});
            }
            const CidPoint pt = state.ptCidCurrent;
            EXPECT_GE(pt.x, work.left) << nPos;
            EXPECT_GE(pt.y, work.top) << nPos;
            EXPECT_LE(pt.x, work.right - 400) << nPos;
            EXPECT_LE(pt.y, work.bottom - 400) << nPos;
            seen.insert({pt.x, pt.y});
            CidRecordPlaced(state, {400, 400});
        }
        EXPECT_EQ(seen.size(), 4u) << nPos;
        // The fifth step wraps to the start instead of running past INT_MAX.
        CidStackNext(state, nPos, {400, 400});
        EXPECT_EQ(state.ptCidCurrent, start) << nPos;
    }
}

// ---- The single popup's slide ----------------------------------------------------------------

// Slides a fresh popup of height cy to y at the corner and checks that it starts one height
// away, moves one pixel toward the place each step, never passes it, and stands on it after
// exactly cy steps.
::testing::AssertionResult SlidesToItsPlace(int nPos, int y, int cy)
{
    // Bottom corners slide up (step -1), starting cy below the place. Top corners slide down,
    // starting cy above it.
    const bool bBottom = IsBottomCorner(nPos);
    const int nStep = bBottom ? -1 : 1;
    // Computed in 64 bits, so y + cy or y - cy near INT_MAX or INT_MIN does not overflow in the
    // check itself.
    const long long llFrom = bBottom ? static_cast<long long>(y) + cy : static_cast<long long>(y) - cy;
    const long long llLow = std::min<long long>(llFrom, y);
    const long long llHigh = std::max<long long>(llFrom, y);
    CidSlide slide;
    long long llPrev = llFrom;
    // The loop allows one step beyond cy, so a slide that fails to stop is reported instead of
    // running on.
    for (int nSteps = 1; nSteps <= cy + 1; ++nSteps) {
        const bool bDone = CidSlideStep(slide, nPos, y, cy);
        const int nNow = CidSlideY(slide);
        if (nNow < llLow || nNow > llHigh) {
            return ::testing::AssertionFailure() << "step " << nSteps << " at y " << nNow
                                                 << ", outside " << llLow << ".." << llHigh;
        }
        // Every step must move exactly one pixel in the slide's direction, counting from llFrom.
        if (nNow - llPrev != nStep) {
            return ::testing::AssertionFailure() << "step " << nSteps << " from " << llPrev
                                                 << " to " << nNow;
        }
        llPrev = nNow;
        if (bDone) {
            // The slide must end exactly at y and on step cy: a height of 47 takes 47 one-pixel
            // steps.
            if (nNow != y || nSteps != cy) {
                return ::testing::AssertionFailure() << "ended after " << nSteps << " steps at "
                                                     << nNow;
            }
            return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "still sliding after " << cy + 1 << " steps, at "
                                         << llPrev;
}

// A work area beside a top panel puts the top corners' place below the screen's 0, so the slide
// passes y 0 on its way; no place, however odd, may keep the slide going.
TEST(CidSlide, EndsExactlyAtItsPlaceForEveryCornerAndWorkArea)
{
    const CidRect works[] = {
        {0, 0, 1920, 1080},  // no panel
        {0, 24, 1920, 1080}, // top panels of 24 and 32 pixels
        {0, 32, 1920, 1080},
        {0, 0, 1920, 1048},  // bottom panel
        {0, 28, 1920, 1048}, // both
    };
    for (const CidRect& work : works) {
        for (const int nPos : {kCidPosRightBottom, kCidPosRightTop, kCidPosLeftBottom, kCidPosLeftTop}) {
            for (const int cy : {47, 24, 1}) {
                CidPlacementState state;
                CidResetAtCorner(state, work, nPos, {282, cy});
                const int nHeight = work.Height();
                // Besides the reset's own start, the places tried sit on and around 0, the work
                // area's top, its height and its bottom, each for heights 47, 24 and 1.
                for (const int y : {state.ptCidStart.y, -cy - 3, -cy, -1, 0, 1, work.top - 1,
                                    work.top + 1, nHeight - 1, nHeight, work.bottom - cy,
                                    work.bottom}) {
                    EXPECT_TRUE(SlidesToItsPlace(nPos, y, cy))
                        << "corner " << nPos << ", work top " << work.top << " bottom "
                        << work.bottom << ", y " << y << ", cy " << cy;
                }
            }
        }
    }
    // Places at the ends of int.
    EXPECT_TRUE(SlidesToItsPlace(kCidPosRightBottom, INT_MAX - 47, 47));
    // Each end of int is reached from inside the range. A bottom slide to INT_MIN starts at
    // INT_MIN + 47, and a top slide to INT_MAX starts at INT_MAX - 47.
    EXPECT_TRUE(SlidesToItsPlace(kCidPosRightBottom, INT_MIN, 47));
    EXPECT_TRUE(SlidesToItsPlace(kCidPosRightTop, INT_MIN + 47, 47));
    EXPECT_TRUE(SlidesToItsPlace(kCidPosRightTop, INT_MAX, 47));
}

// A later placement of the same popup goes on from where it stands: toward the slide's
// direction it slides, against it (or to the same place) it lands at once.
TEST(CidSlide, LaterPlacementGoesOnFromWhereThePopupStands)
{
    for (const int nPos : {kCidPosRightBottom, kCidPosRightTop}) {
        SCOPED_TRACE(nPos);
        const int nStep = IsBottomCorner(nPos) ? -1 : 1;
        const int y = 24;
        CidSlide slide;
        int nSteps = 0;
        // Runs the first slide to its end, capped at 100 calls so that a slide that never ends
        // fails the ASSERT.
        while (!CidSlideStep(slide, nPos, y, 47) && nSteps < 100) {
            ++nSteps;
        }
        ASSERT_EQ(CidSlideY(slide), y);

        // Placing again at the same y ends at once.
        EXPECT_TRUE(CidSlideStep(slide, nPos, y, 47));
        EXPECT_EQ(CidSlideY(slide), y);

        // 10 pixels against the direction. At the bottom corner the step is -1, so the target is
        // 24 + 10 = 34, and the popup jumps there.
        const int nAgainst = y - 10 * nStep;
        EXPECT_TRUE(CidSlideStep(slide, nPos, nAgainst, 47));
        EXPECT_EQ(CidSlideY(slide), nAgainst);

        // 30 pixels toward the direction from there (34 - 30 = 4 at the bottom corner). The first
        // 29 calls move one pixel each and return false, and the 30th lands.
        const int nToward = nAgainst + 30 * nStep;
        for (int i = 1; i < 30; ++i) {
            ASSERT_FALSE(CidSlideStep(slide, nPos, nToward, 47)) << i;
            EXPECT_EQ(CidSlideY(slide), nAgainst + i * nStep);
        }
        EXPECT_TRUE(CidSlideStep(slide, nPos, nToward, 47));
        EXPECT_EQ(CidSlideY(slide), nToward);
    }
}

// A code that names no corner gives the slide no direction: the popup lands at once.
TEST(CidSlide, UnknownCornerLandsAtOnce)
{
    // 0, 5 and -1 lie outside the corner codes 1 to 4.
    for (const int nPos : {0, 5, -1}) {
        CidSlide slide;
        EXPECT_TRUE(CidSlideStep(slide, nPos, 24, 47)) << nPos;
        EXPECT_EQ(CidSlideY(slide), 24) << nPos;
    }
}

// ---- Through the manager, with fake popups ----------------------------------------------------

class PlacementTest : public ManagerFixture
{
};

TEST_F(PlacementTest, RightBottomSequenceOfNewPopups)
{
    // The manager's own stack on the fixture's 1920 x 1040 area matches the right-bottom sequence.
    // Popup 26 is back at (1538, 838).
    std::vector<Placement> placed;
    for (int i = 0; i < 26; ++i) {
        placed.push_back(NewCall(i)->Last());
    }
    EXPECT_EQ(placed[0], (Placement{1538, 838, 382, 202}));
    EXPECT_EQ(placed[1], (Placement{1538, 636, 382, 202}));
    EXPECT_EQ(placed[4], (Placement{1538, 30, 382, 202}));
    EXPECT_EQ(placed[5], (Placement{1156, 838, 382, 202}));
    EXPECT_EQ(placed[24], (Placement{10, 30, 382, 202}));
    EXPECT_EQ(placed[25], (Placement{1538, 838, 382, 202}));

    // The log shows the work area on reset, then the state before and after a placement.
    const auto lines = LogMessages();
    EXPECT_TRUE(Contains(lines, L"CCIDDlgManager::PositionCidWindow() bInitPosition ==> rcDesktop -> "
                                L"left=0, top=0, right=1920, bottom=1040, width()=1920, "
                                L"height()=1040, nDpiY=96"));
    EXPECT_TRUE(Contains(lines, L"old Position => m_ptCidLast=(1538, 838), m_ptCidCurrent=(1538, "
                                L"838), m_sizeCidLast=(382, 202), m_sizeDesktop=(1920, 1040)"));
    EXPECT_TRUE(Contains(lines, L"신규 Position => m_nCidStartPos=1, m_ptCidStart=(1538, 838), "
                                L"m_ptCidCurrent=(1156, 838), m_sizeCid=(382, 202)"));
}

TEST_F(PlacementTest, EveryCornerOfAWorkAreaBesideAPanelTakesItsEdges)
{
    // Right x = 1980 - 382 = 1598 and bottom y = 1070 - 202 = 868. The sixth popup starts the
    // second column 382 to the side: 1216 on the right, 442 on the left.
    work = {60, 30, 1980, 1070}; // panels on the left and on top
    const struct
    {
        int nPos;
        Placement first;
        Placement sixth; // the first of the second column
    } cases[] = {{kCidPosRightBottom, {1598, 868, 382, 202}, {1216, 868, 382, 202}},
                 {kCidPosRightTop, {1598, 30, 382, 202}, {1216, 30, 382, 202}},
                 {kCidPosLeftBottom, {60, 868, 382, 202}, {442, 868, 382, 202}},
                 {kCidPosLeftTop, {60, 30, 382, 202}, {442, 30, 382, 202}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nPos);
        // Removing every popup makes the next call the first one, so it resets at the new corner.
        manager.RemoveAllCidWindow();
        SetOption(&CidDisplayOptions::nCidStartPos, c.nPos);
        std::vector<Placement> placed;
        for (int i = 0; i < 6; ++i) {
            placed.push_back(NewCall(i)->Last());
        }
        EXPECT_EQ(placed[0], c.first);
        EXPECT_EQ(placed[5], c.sixth);
    }
}

TEST_F(PlacementTest, LeftTopRowsAndColumnsOfNewPopups)
{
    SetOption(&CidDisplayOptions::nCidStartPos, kCidPosLeftTop);
    std::vector<Placement> placed;
    for (int i = 0; i < 26; ++i) {
        placed.push_back(NewCall(i)->Last());
    }
    // The fifth popup ends the column at y 4 x 202 = 808, and the sixth starts column two at x
    // 382. Popup 21 starts the fifth column at 1528, and popup 26 wraps to (0, 0).
    EXPECT_EQ(placed[4], (Placement{0, 808, 382, 202}));
    EXPECT_EQ(placed[5], (Placement{382, 0, 382, 202}));
    EXPECT_EQ(placed[20], (Placement{1528, 0, 382, 202}));
    EXPECT_EQ(placed[25], (Placement{0, 0, 382, 202}));
}

TEST_F(PlacementTest, OverlapLaysSameStateOnTheOlderPopupAndStacksOthers)
{
    // With overlap on, b has the same second value as a and takes a's place, and d takes c's. c is
    // different, so it goes to the next place in the stack.
    SetOption(&CidDisplayOptions::nOverlap, 1);
    FakeCidWindow* a = NewCall(1, 102);
    FakeCidWindow* b = NewCall(2, 102);
    FakeCidWindow* c = NewCall(3, 109);
    FakeCidWindow* d = NewCall(4, 109);
    EXPECT_EQ(a->Last(), (Placement{1538, 838, 382, 202}));
    EXPECT_EQ(b->Last(), a->Last());
    EXPECT_EQ(c->Last(), (Placement{1538, 636, 382, 202}));
    EXPECT_EQ(d->Last(), c->Last());
    // Overlap placements leave the stack where it was.
    EXPECT_EQ(manager.PlacementState().ptCidLast, (CidPoint{1538, 636}));
}

TEST_F(PlacementTest, ClosingTheMiddleOfThreeReplacesTheOthersFromTheCorner)
{
    FakeCidWindow* a = NewCall(1);
    FakeCidWindow* b = NewCall(2);
    FakeCidWindow* c = NewCall(3);
    ASSERT_EQ(c->Last(), (Placement{1538, 434, 382, 202}));
    // Closing b deletes it and re-places the rest from the corner in list order: c moves from 434
    // down to 636.
    manager.OnCidClose(b);
    EXPECT_TRUE(factory.Deleted(b));
    EXPECT_EQ(Listed(), (std::vector<FakeCidWindow*>{a, c}));
    EXPECT_EQ(a->Last(), (Placement{1538, 838, 382, 202}));
    EXPECT_EQ(c->Last(), (Placement{1538, 636, 382, 202}));
    // a's size-change history holds one call with type 21, and c is invalidated once.
    EXPECT_EQ(a->SizeChanges(), (std::vector<int>{21}));
    EXPECT_EQ(c->invalidates, 1);
}

TEST_F(PlacementTest, HiddenPopupIsSkippedAndTheFirstVisibleStillResets)
{
    Req first;
    first.caller = L"0100";
    // The popup from Recv, never made ready, is the hidden one.
    FakeCidWindow* hidden = Recv(first);
    FakeCidWindow* b = NewCall(2);
    FakeCidWindow* c = NewCall(3);
    FakeCidWindow* d = NewCall(4);
    const size_t nHiddenPlacements = hidden->placements.size();
    // Closing d re-places b and c from the corner. The hidden popup gets no placement and no size
    // change, and b still starts at the reset point.
    manager.OnCidClose(d);
    EXPECT_EQ(hidden->placements.size(), nHiddenPlacements);
    EXPECT_TRUE(hidden->SizeChanges().empty());
    EXPECT_EQ(b->Last(), (Placement{1538, 838, 382, 202}));
    EXPECT_EQ(c->Last(), (Placement{1538, 636, 382, 202}));
}

TEST_F(PlacementTest, TypeChangeToLargeRetypesStandardScheduleAndArsPopups)
{
    FakeCidWindow* standard = NewCall(1);
    manager.OnRecvSch(L"{\"schNo\":1}");
    FakeCidWindow* schedule = factory.made.back();
    schedule->MarkReady();
    Req ars;
    ars.caller = L"0105";
    ars.logNo = 5;
    ars.procType = 1;
    ars.cidType = 31;
    FakeCidWindow* arsPopup = RecvReady(ars);
    ASSERT_EQ(M(schedule).m_nPopupType, 41);
    ASSERT_EQ(M(arsPopup).m_nPopupType, 31);
    ASSERT_EQ(arsPopup->Last(), (Placement{1538, 472, 382, 122})); // 838-244-122

    // Type 23 moves each popup to its large form: standard 21 to 23, schedule 41 to 43, ARS 31 to
    // 33. The stack is laid out again at x 1920 - 452 = 1468.
    ASSERT_TRUE(manager.ApplyCidOptChange(L"{\"type\":23,\"typeSize\":{\"width\":452,\"height\":232}}"));
    EXPECT_EQ(M(standard).m_nPopupType, 23);
    EXPECT_EQ(M(schedule).m_nPopupType, 43);
    EXPECT_EQ(M(arsPopup).m_nPopupType, 33);
    // Standard at 1040 - 232 = 808, schedule at 808 - 244 = 564, ARS at 564 - 122 = 442.
    EXPECT_EQ(standard->Last(), (Placement{1468, 808, 452, 232}));
    EXPECT_EQ(schedule->Last(), (Placement{1468, 564, 452, 244}));
    EXPECT_EQ(arsPopup->Last(), (Placement{1468, 442, 452, 122}));
    EXPECT_EQ(standard->SizeChanges().back(), 23);
    EXPECT_EQ(schedule->SizeChanges().back(), 43);
    // The ARS window is told type 23, while its recorded type is 33.
    EXPECT_EQ(arsPopup->SizeChanges().back(), 23);
}

// A re-layout keeps the schedule form only for schedule popups: a call popup that its notice
// gave a schedule form takes the option type like every other call popup.
TEST_F(PlacementTest, CallPopupOfAScheduleFormIsRetypedLikeACallPopup)
{
    Req call = R(102, 7);
    call.cidType = 43;
    FakeCidWindow* callPopup = RecvReady(call);
    ASSERT_EQ(M(callPopup).m_nPopupType, 43);
    manager.OnRecvSch(L"{\"schNo\":1}");
    FakeCidWindow* schedule = factory.made.back();
    schedule->MarkReady();

    ASSERT_TRUE(manager.ApplyCidOptChange(L"{\"type\":23,\"typeSize\":{\"width\":452,\"height\":232}}"));
    EXPECT_EQ(M(callPopup).m_nPopupType, 23);
    EXPECT_EQ(callPopup->SizeChanges().back(), 23);
    // Retyped to 23 and placed first at the corner: 1040 - 232 = 808.
    EXPECT_EQ(callPopup->Last(), (Placement{1468, 808, 452, 232}));
    EXPECT_EQ(M(schedule).m_nPopupType, 43);
    EXPECT_EQ(schedule->SizeChanges().back(), 43);
}

TEST_F(PlacementTest, TypeTenLeavesOnlyTheNewestAtTheCorner)
{
    FakeCidWindow* a = NewCall(1);
    FakeCidWindow* b = NewCall(2);
    FakeCidWindow* c = NewCall(3);
    // Type 10 deletes a and b and keeps only the newest popup c, placed at 1920 - 282 = 1638 and
    // 1040 - 47 = 993.
    ASSERT_TRUE(manager.ApplyCidOptChange(L"{\"type\":10,\"typeSize\":{\"width\":282,\"height\":47}}"));
    EXPECT_TRUE(factory.Deleted(a));
    EXPECT_TRUE(factory.Deleted(b));
    EXPECT_EQ(Listed(), (std::vector<FakeCidWindow*>{c}));
    EXPECT_EQ(c->Last(), (Placement{1638, 993, 282, 47}));
    EXPECT_EQ(M(c).m_nPopupType, 10);
}

TEST_F(PlacementTest, OpenedFormsStackWithTheirTallerSize)
{
    struct Case
    {
        const char* name;
        int nStartPos;
        int nType;
        Placement a, b, c;
    };
    // Opening b gives it the option type plus one and that type's taller row. RightBottom21: b at
    // 838 - 358 = 480 and c at 480 - 202 = 278. LeftTop21: b at 202 and c at 202 + 358 = 560.
    const Case cases[] = {
        {"RightBottom21", 1, 21, {1538, 838, 382, 202}, {1538, 480, 382, 358}, {1538, 278, 382, 202}},
        {"RightBottom23", 1, 23, {1468, 808, 452, 232}, {1468, 396, 452, 412}, {1468, 164, 452, 232}},
        {"LeftTop21", 4, 21, {0, 0, 382, 202}, {0, 202, 382, 358}, {0, 560, 382, 202}},
        {"RightTop23", 2, 23, {1468, 0, 452, 232}, {1468, 232, 452, 412}, {1468, 644, 452, 232}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        manager.RemoveAllCidWindow();
        SetOption(&CidDisplayOptions::nCidStartPos, k.nStartPos);
        SetOption(&CidDisplayOptions::nCidType, k.nType);
        FakeCidWindow* a = NewCall(1);
        FakeCidWindow* b = NewCall(2);
        FakeCidWindow* c = NewCall(3);
        manager.OnCidOpen(b);
        EXPECT_EQ(M(b).m_nPopupType, k.nType + 1);
        EXPECT_EQ(a->Last(), k.a);
        EXPECT_EQ(b->Last(), k.b);
        EXPECT_EQ(c->Last(), k.c);
        // Without overlap, no popup carries an overlap mark.
        EXPECT_EQ(M(a).m_nOverlapMark + M(b).m_nOverlapMark + M(c).m_nOverlapMark, 0);
    }
}

// Overlap at a bottom corner: the opened popup lies on the older popup of its state with the
// bottom edges aligned, and the stack makes room above it.
TEST_F(PlacementTest, OpenedPopupInOverlapModeAtABottomCorner)
{
    SetOption(&CidDisplayOptions::nOverlap, 1);
    FakeCidWindow* a = NewCall(1, 102);
    FakeCidWindow* b = NewCall(2, 102);
    FakeCidWindow* c = NewCall(3, 109);
    ASSERT_EQ(b->Last(), a->Last());
    manager.OnCidOpen(b);
    // The older popup a carries the mark, and the opened b does not.
    EXPECT_EQ(M(a).m_nOverlapMark, 1);
    EXPECT_EQ(M(b).m_nOverlapMark, 0);
    EXPECT_EQ(M(b).m_nPopupType, 22);
    EXPECT_EQ(a->Last(), (Placement{1538, 838, 382, 202}));
    // Bottom edges aligned: 838 + 202 - 358 = 682.
    EXPECT_EQ(b->Last(), (Placement{1538, 682, 382, 358})); // ends where a ends
    // c is placed above b's top edge: 682 - 202 = 480.
    EXPECT_EQ(c->Last(), (Placement{1538, 480, 382, 202})); // clear of b

    // A later base-form popup of that state lies on a, under the opened one.
    FakeCidWindow* d = NewCall(4, 102);
    EXPECT_EQ(d->Last(), (Placement{1538, 838, 382, 202}));

    // The opened popup closes: a gives up its mark, and the stack closes up.
    manager.OnCidClose(b);
    EXPECT_EQ(M(a).m_nOverlapMark, 0);
    EXPECT_EQ(a->Last(), (Placement{1538, 838, 382, 202}));
    EXPECT_EQ(c->Last(), (Placement{1538, 636, 382, 202}));
}

TEST_F(PlacementTest, BaseFormOnAnOpenedPopupKeepsBottomEdgesAligned)
{
    SetOption(&CidDisplayOptions::nOverlap, 1);
    SetOption(&CidDisplayOptions::nCidType, 23);
    FakeCidWindow* a = NewCall(1, 102);
    manager.OnCidOpen(a); // lies on nothing: carries the mark itself
    EXPECT_EQ(M(a).m_nOverlapMark, 1);
    // Type 24's 452 x 412 at the corner: 1040 - 412 = 628.
    EXPECT_EQ(a->Last(), (Placement{1468, 628, 452, 412}));
    FakeCidWindow* b = NewCall(2, 102);
    // Bottom-aligned with a: 628 + 412 - 232 = 808, which is also the plain corner place for type
    // 23.
    EXPECT_EQ(b->Last(), (Placement{1468, 808, 452, 232}));
}

TEST_F(PlacementTest, OpenedPopupInOverlapModeAtATopCorner)
{
    SetOption(&CidDisplayOptions::nOverlap, 1);
    SetOption(&CidDisplayOptions::nCidStartPos, kCidPosRightTop);
    FakeCidWindow* a = NewCall(1, 102);
    FakeCidWindow* b = NewCall(2, 102);
    manager.OnCidOpen(b);
    EXPECT_EQ(M(a).m_nOverlapMark, 1);
    EXPECT_EQ(a->Last(), (Placement{1538, 0, 382, 202}));
    // At a top corner the top edges align, so b stays at y 0 with the taller height of 358.
    EXPECT_EQ(b->Last(), (Placement{1538, 0, 382, 358}));
}

TEST_F(PlacementTest, OpenForAPopupThatIsGonePlacesTheListedOnesWithoutPairing)
{
    SetOption(&CidDisplayOptions::nOverlap, 1);
    FakeCidWindow* a = NewCall(1, 102);
    FakeCidWindow* b = NewCall(2, 102);
    FakeCidFactory other;
    // A window from another factory is not in the manager's list.
    auto stranger = other.NewCidWindow(nullptr, 0);
    const size_t nBefore = a->placements.size();
    manager.OnCidOpen(stranger.get());
    // OnCidOpen still places each listed popup once more, but it pairs none of them and sets no
    // mark.
    EXPECT_EQ(a->placements.size(), nBefore + 1);
    EXPECT_EQ(M(a).m_nOverlapMark + M(b).m_nOverlapMark, 0);
}

TEST_F(PlacementTest, VisiblePopupPlacedWithoutTypeKeepsItsWindowSize)
{
    FakeCidWindow* a = NewCall(1);
    M(a).rcPlaced = {100, 100, 500, 400};
    // With type -1, the window's own rect sets the size, 400 x 300, giving 1920 - 400 = 1520 and
    // 1040 - 300 = 740.
    manager.PositionCidWindow(&M(a), 1, -1);
    EXPECT_EQ(a->Last(), (Placement{1520, 740, 400, 300}));
}

TEST_F(PlacementTest, DefaultScreenIsThePrimaryScreensWorkArea)
{
    FakeCidFactory other;
    // Built without the fixture's work area, so placement falls back to the available geometry of
    // Qt's primary screen, and the expected corner is computed from it at run time.
    CCidManagerDlg plain(other, ClientConfig{});
    plain.Create();
    plain.SetWorkingSetHooks([] { return 0u; }, [] {});
    Req r;
    plain.OnRecvCid(MakeRequest(r));
    ASSERT_EQ(other.made.size(), 1u);
    const QRect rc = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(other.made[0]->Last(),
              (Placement{rc.x() + rc.width() - 382, rc.y() + rc.height() - 202, 382, 202}));
}

} // namespace
