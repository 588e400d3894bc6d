/*
 * Places caller-ID popups on the screen: it bounds the sizes pages ask for, starts a stack at a
 * corner of the work area, moves it on column by column, shifts it for opened forms and slides a
 * single popup into place. A stack shares one CidPlacementState. CidResetAtCorner sets the state
 * up, then for each popup CidStackNext chooses ptCidCurrent and CidRecordPlaced makes that popup
 * the last one. CidMakeRoomForOpened and CidOverlapOnto only adjust ptCidLast or sizeCidLast.
 * Coordinate sums run in 64 bits and come back to int by saturating. Each popup keeps its own
 * CidSlide for the slide functions.
 */
#include "logic/CidPlacement.h"

#include <algorithm>
#include <limits>

namespace {

// Keeps a side between 1 and the limit, where the limit is capped at kCidMaxSide and becomes
// kCidMaxSide when it is zero or negative; e.g. 0 with limit 1920 gives 1, 5000 with limit 1920
// gives 1920, and 30000 with limit 0 gives 16384.
int ClampSide(int n, long long llLimit)
{
    const long long llMax = llLimit > 0 ? std::min<long long>(llLimit, kCidMaxSide) : kCidMaxSide;
    return static_cast<int>(std::clamp<long long>(n, 1, llMax));
}

// Sums of coordinates in 64 bits: the points come from sizes a page chose.
long long Sum(long long a, long long b, long long c = 0)
{
    return a + b + c;
}

// Saturates instead of wrapping, so a sum past INT_MAX becomes INT_MAX.
int ToInt(long long ll)
{
    return static_cast<int>(std::clamp<long long>(ll, std::numeric_limits<int>::min(),
                                                 std::numeric_limits<int>::max()));
}

} // namespace

CidSize CidClampSize(CidSize size, const CidRect& rcWork)
{
    // The difference is taken in 64 bits so that a rectangle spanning most of the int range cannot
    // overflow it.
    const long long llWidth = static_cast<long long>(rcWork.right) - rcWork.left;
    const long long llHeight = static_cast<long long>(rcWork.bottom) - rcWork.top;
    return {ClampSide(size.cx, llWidth), ClampSide(size.cy, llHeight)};
}

void CidResetAtCorner(CidPlacementState& state, const CidRect& rcWork, int nStartPos,
                      CidSize size)
{
    state.rcWork = rcWork;
    state.sizeDesktop = {rcWork.right - rcWork.left, rcWork.bottom - rcWork.top};
    // This puts the popup's edge on the exclusive right edge: right 1920 and width 300 give x
    // 1620.
    const int nRight = ToInt(Sum(rcWork.right, -static_cast<long long>(size.cx)));
    const int nBottom = ToInt(Sum(rcWork.bottom, -static_cast<long long>(size.cy)));
    switch (nStartPos) {
    case kCidPosRightBottom:
        state.ptCidStart = {nRight, nBottom};
        break;
    case kCidPosRightTop:
        state.ptCidStart = {nRight, rcWork.top};
        break;
    case kCidPosLeftBottom:
        state.ptCidStart = {rcWork.left, nBottom};
        break;
    case kCidPosLeftTop:
        state.ptCidStart = {rcWork.left, rcWork.top};
        break;
    // An unknown corner leaves ptCidStart as it was, and ptCidCurrent copies it.
    default:
        break;
    }
    state.ptCidCurrent = state.ptCidStart;
}

void CidStackNext(CidPlacementState& state, int nStartPos, CidSize size)
{
    const CidRect& rc = state.rcWork;
    const CidPoint last = state.ptCidLast;
    const long long llLastHeight = state.sizeCidLast.cy;
    const long long cx = size.cx;
    const long long cy = size.cy;
    CidPoint& start = state.ptCidStart;
    long long x = state.ptCidCurrent.x;
    long long y = state.ptCidCurrent.y;

    switch (nStartPos) {
    case kCidPosRightBottom:
        // At a bottom corner the popup goes directly above the last one; e.g. last.y 780 and cy
        // 200 give 580. If last.y were 150, y would be -50, above the top, which opens a new
        // column one width to the left.
        y = Sum(last.y, -cy);
        if (y < rc.top) {
            // start.y is recomputed for this popup's height, so the new column's bottom edge sits
            // on the work area's bottom. The stored value also serves later wraps.
            start.y = ToInt(Sum(rc.bottom, -cy));
            y = start.y;
            x = Sum(last.x, -cx);
            if (x < rc.left) {
                x = start.x;
                y = start.y;
            }
        }
        break;
    case kCidPosRightTop:
        y = Sum(last.y, llLastHeight);
        // Bottom is exclusive, so a popup ending exactly at rc.bottom still fits.
        if (Sum(y, cy) > rc.bottom) {
            x = Sum(last.x, -cx);
            y = start.y;
            if (x < rc.left) {
                x = start.x;
                y = start.y;
            }
        }
        break;
    case kCidPosLeftBottom:
        y = Sum(last.y, -cy);
        if (y < rc.top) {
            start.y = ToInt(Sum(rc.bottom, -cy));
            x = Sum(last.x, cx);
            y = start.y;
            // The new column is at last.x + cx, and the test checks that column's own right edge
            // (last.x + 2·cx): with last.x 0, cx 300 and right 1920, 600 fits.
            if (Sum(last.x, cx, cx) > rc.right) {
                x = start.x;
                y = start.y;
            }
        }
        break;
    case kCidPosLeftTop:
        y = Sum(last.y, llLastHeight);
        if (Sum(y, cy) > rc.bottom) {
            x = Sum(last.x, cx);
            y = start.y;
            if (Sum(last.x, cx, cx) > rc.right) {
                x = start.x;
                y = start.y;
            }
        }
        break;
    default:
        break;
    }
    state.ptCidCurrent = {ToInt(x), ToInt(y)};
}

// The next CidStackNext measures from this point and size, so this call has to follow each
// placement, including the first one after a reset.
void CidRecordPlaced(CidPlacementState& state, CidSize size)
{
    state.ptCidLast = state.ptCidCurrent;
    state.sizeCidLast = size;
}

void CidMakeRoomForOpened(CidPlacementState& state, CidTypeSizeMap& sizes, int nType)
{
    // operator[] adds a missing code as 0 x 0. With sizes[21].cy 120 and sizes[22].cy 300,
    // ptCidLast.y moves up by 180.
    state.ptCidLast.y -= sizes[nType + 1].cy - sizes[nType].cy;
}

CidPoint CidOverlapOnto(CidPlacementState& state, CidTypeSizeMap& sizes,
                        const CidRect& rcBelow, int nTypeBelow, int nMarkBelow, int nType,
                        int nStartPos)
{
    int nTop = rcBelow.top;
    const bool bBottom = IsBottomCorner(nStartPos);
    // For an opened form at a bottom corner, nDelta (base height minus opened height) is negative.
    // With heights 120 and 300, B's top of 600 becomes 420, so both popups share a bottom edge.
    if (nType == 22 || nType == 24) {
        if (bBottom) {
            const int nDelta = sizes[nType - 1].cy - sizes[nType].cy;
            nTop += nDelta;
            if (nMarkBelow == 0) {
                state.ptCidLast.y += nDelta;
            }
        } else if (nMarkBelow == 0) {
            // At a top corner only the last size grows, so the next popup goes below the opened
            // form.
            state.sizeCidLast = sizes[nType];
        }
    }
    // A base form laid on its opened form moves down by the height difference: 420 + 180 = 600,
    // which brings the bottoms level again.
    if (((nType == 21 && nTypeBelow == 22) || (nType == 23 && nTypeBelow == 24)) && bBottom) {
        nTop += sizes[nType + 1].cy - sizes[nType].cy;
    }
    return {rcBelow.left, nTop};
}

bool IsCidDragBand(int y, int nPopupType)
{
    // Client row 0 is excluded. The band is y 1–9 for type 10 and y 1–24 otherwise.
    return y >= 1 && y < (nPopupType == 10 ? 10 : 25);
}

bool CidSlideStep(CidSlide& slide, int nStartPos, int y, int cy)
{
    const bool bBottom = IsBottomCorner(nStartPos);
    if (!bBottom && nStartPos != kCidPosRightTop && nStartPos != kCidPosLeftTop) {
        // No direction to come from: a timer that never ends is worse than no slide.
        slide = {true, static_cast<double>(y)};
        return true;
    }
    // In double: a place near the ends of int plus a height does not wrap.
    const double dPlace = y;
    if (!slide.bBegun) {
        // The slide starts one height away from the place. With y 800 and cy 200 at a bottom
        // corner it starts at 1000 and, at one pixel a step, lands on the 200th call.
        slide = {true, bBottom ? dPlace + cy : dPlace - cy};
    }
    slide.dY += bBottom ? -1.0 : 1.0;
    // If a continued slide already stands past a new place, this holds on the first step and the
    // popup lands at once.
    if (bBottom ? slide.dY <= dPlace : slide.dY >= dPlace) {
        slide.dY = dPlace;
        return true;
    }
    return false;
}

int CidSlideY(const CidSlide& slide)
{
    // The clamp comes before the cast because converting an out-of-range double to int is
    // undefined. The cast truncates toward zero.
    return static_cast<int>(std::clamp(slide.dY, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}
