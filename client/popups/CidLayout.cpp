/*
 * Computes where the popup manager's popups go and tells an ICidLayoutTarget to put them there. It
 * reads the popup list, display options and per-type size map by reference, and keeps its own
 * stacking state (m_place) from call to call. A popup is laid onto a matching popup when
 * overlapping applies, set at the start corner when it is the first, or stacked after the last one
 * placed. RepositionCidWindowAll and PlaceOpened walk the list in order and give only the first
 * popup they position a corner start, so list order is stacking order. Searches wrap
 * CidSearchPopups over a snapshot of the popups' states and map the found index back into the
 * list.
 */
#include "popups/CidLayout.h"

#include "diag/DbgLog.h"
#include "text/TextConv.h"

#include <QGuiApplication>
#include <QScreen>

#include <iterator>

// The layout was split out of the popup manager: its lines keep the manager's function and file
// labels, which support staff search for.
#define LAYOUT_LOG_W(func, fmt, ...)                                                          \
    DBG_LOG_AS_W(L"CCidManagerDlg::" func, L"CidManagerDlg", fmt __VA_OPT__(, ) __VA_ARGS__)
// Formats nothing unless logging is configured, so the ANSI conversions in its arguments only run
// when the line is written.
#define LAYOUT_LOG_A(func, fmt, ...)                                                          \
    do {                                                                                      \
        if (g_DbgLog.IsConfigured())                                                          \
            g_DbgLog.GD_DebugPrintA(__LINE__, L"CCidManagerDlg::" func, L"CidManagerDlg",     \
                                    fmt __VA_OPT__(, ) __VA_ARGS__);                          \
    } while (0)

// One state per popup, in list order, so index i of the result is the i-th popup of the list.
std::vector<CidPopupState> CidPopupStates(const CidPopupList& popups)
{
    std::vector<CidPopupState> states;
    states.reserve(popups.size());
    for (const auto& p : popups) {
        states.push_back(CidStateOf(*p));
    }
    return states;
}

// Keeps references only; the list, options, sizes and target must outlive the layout.
CCidLayout::CCidLayout(const CidPopupList& popups, const CidDisplayOptions& options,
                       CidTypeSizeMap& sizes, ICidLayoutTarget& target)
    : m_popups(popups), m_options(options), m_sizes(sizes), m_target(target)
{
}

// A null screen means the primary one. Without any screen the info stays default-constructed.
CidScreenInfo CidScreenInfoOf(const QScreen* pScreen)
{
    if (pScreen == nullptr) {
        pScreen = QGuiApplication::primaryScreen();
    }
    CidScreenInfo info;
    if (pScreen != nullptr) {
        const QRect rc = pScreen->availableGeometry();
        // Right and bottom are exclusive: x 0, width 1920 gives left 0 and right 1920.
        info.rcWork = {rc.x(), rc.y(), rc.x() + rc.width(), rc.y() + rc.height()};
        info.nDpiY = static_cast<int>(pScreen->logicalDotsPerInchY());
    }
    return info;
}

CidScreenInfo CCidLayout::ReadScreen() const
{
    // A screen function, when set, replaces the real screen reading.
    return m_fnScreen ? m_fnScreen() : CidScreenInfoOf(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Searches

CidPopup* CCidLayout::FindCidWindow(int nCidDisplayMode, const std::wstring& strCaller,
                                      const std::wstring& strCallee, int nCallResult,
                                      int64_t llLogNo, const CidPopup* pStop, int nCidType,
                                      int nCallProcessType)
{
    const CidSearch search{nCidDisplayMode, strCaller, strCallee, nCallResult,
                           llLogNo,         nCidType,  nCallProcessType};
    // pStop's position becomes the stop index; a pStop that is null or not in the list passes
    // none.
    std::optional<size_t> nStop;
    size_t i = 0;
    for (const auto& p : m_popups) {
        if (p.get() == pStop) {
            nStop = i;
            break;
        }
        ++i;
    }
    const CidSearchResult result =
        CidSearchPopups(CidPopupStates(m_popups), search, nStop, m_options.nCidType);
    LogSearch(search, result);
    if (!result.nMatch) {
        return nullptr;
    }
    // Valid because the states were built in the same order as m_popups.
    return std::next(m_popups.begin(), static_cast<long>(*result.nMatch))->get();
}

void CCidLayout::LogSearch(const CidSearch& search, const CidSearchResult& result) const
{
    // The first label prints the callee and the second the caller.
    LAYOUT_LOG_A("FindCidWindow",
                 "CCidManagerDlg::FindCidWindow() start. nCidDisplayMode=%d, nCallResult=%d, "
                 "_strCallerPhone=%s, strCallerPhone=%s, nCallProcessType=%d",
                 search.nMode, search.nCallResult, WideToAnsi(search.strCallee).c_str(),
                 WideToAnsi(search.strCaller).c_str(), search.nCallProcessType);
    const CidPopup* pLast = nullptr;
    size_t nLogged = 0;
    for (const auto& pItem : m_popups) {
        // Logs just the popups the search examined, in list order; when the search ended on the
        // last of them, that one is logged a second time.
        if (nLogged == result.nExamined) {
            break;
        }
        ++nLogged;
        pLast = pItem.get();
        LAYOUT_LOG_A("FindCidWindow",
                     "CCidManagerDlg::FindCidWindow() m_nCallResult=%d, m_nCallProcessType=%d",
                     pLast->m_nCallResult, pLast->m_nCallProcessType);
    }
    if (result.bEnded && pLast != nullptr) {
        LAYOUT_LOG_A("FindCidWindow",
                     "CCidManagerDlg::FindCidWindow() m_nCallResult=%d, m_nCallProcessType=%d",
                     pLast->m_nCallResult, pLast->m_nCallProcessType);
    }
}

// ---------------------------------------------------------------------------------------------
// Placement

void CCidLayout::PositionCidWindow(CidPopup* pCidDlg, int bInitPosition, int nType)
{
    CidPopup& p = *pCidDlg;
    // The type whose size the popup takes; an overlap search looks for popups of that form.
    int nSizeType = m_options.nCidType;
    // Process type 1 keeps its own form; otherwise an explicit type wins over the option's type.
    if (p.m_nCallProcessType == 1) {
        nSizeType = p.m_nPopupType;
    } else if (nType >= 0) {
        nSizeType = nType;
    }
    CidSize size;
    // A new request (nType < 0) for a popup already shown and placed keeps its current size.
    if (nType < 0 && p.IsShown() && p.bPlaced) {
        size = {p.rcPlaced.Width(), p.rcPlaced.Height()};
    } else {
        size = m_sizes[nSizeType];
    }
    const CidScreenInfo screen = ReadScreen();
    // Clamped to the work area so an oversized form still fits on screen.
    size = CidClampSize(size, screen.rcWork);
    if (m_popups.size() == 1) {
        // A lone popup always starts from the corner, whatever the caller passed.
        bInitPosition = 1;
    }

    bool bOverlap = false;
    if (m_options.nOverlap == 1) {
        bOverlap = true;
    } else if (m_options.nCidType == 10) {
        // Example: with option type 10, the first popup of a pass (bInitPosition 1) goes to the
        // corner and every later one tries to overlap.
        bOverlap = bInitPosition == 0;
    }
    if (bOverlap && PlaceOverlapped(pCidDlg, nSizeType, size)) {
        // An overlapped placement leaves m_place untouched, so the next stacked popup follows the
        // last stacked one.
        return;
    }

    const int nStartPos = m_options.nCidStartPos;
    if (bInitPosition != 0) {
        const CidRect& rc = screen.rcWork;
        LAYOUT_LOG_A("PositionCidWindow",
                     "CCIDDlgManager::PositionCidWindow() bInitPosition ==> rcDesktop -> left=%d, "
                     "top=%d, right=%d, bottom=%d, width()=%d, height()=%d, nDpiY=%d",
                     rc.left, rc.top, rc.right, rc.bottom, rc.Width(), rc.Height(), screen.nDpiY);
        // Resets the stack at the start corner; CidStackNext instead advances from the last
        // recorded point.
        CidResetAtCorner(m_place, rc, nStartPos, size);
    } else {
        LAYOUT_LOG_W("PositionCidWindow",
                     L"old Position => m_ptCidLast=(%d, %d), m_ptCidCurrent=(%d, %d), "
                     L"m_sizeCidLast=(%d, %d), m_sizeDesktop=(%d, %d)",
                     m_place.ptCidLast.x, m_place.ptCidLast.y, m_place.ptCidCurrent.x,
                     m_place.ptCidCurrent.y, m_place.sizeCidLast.cx, m_place.sizeCidLast.cy,
                     m_place.sizeDesktop.cx, m_place.sizeDesktop.cy);
        CidStackNext(m_place, nStartPos, size);
    }

    LAYOUT_LOG_W("PositionCidWindow",
                 L"신규 Position => m_nCidStartPos=%d, m_ptCidStart=(%d, %d), "
                 L"m_ptCidCurrent=(%d, %d), m_sizeCid=(%d, %d)",
                 nStartPos, m_place.ptCidStart.x, m_place.ptCidStart.y, m_place.ptCidCurrent.x,
                 m_place.ptCidCurrent.y, size.cx, size.cy);
    m_target.PlaceCid(p, m_place.ptCidCurrent.x, m_place.ptCidCurrent.y, size.cx, size.cy);
    // Recorded after placing, so the next stacked popup starts from this one.
    CidRecordPlaced(m_place, size);
    // The opened popup that will lie on this one reaches above it by the difference of the
    // two forms' heights; moving the stack's last point up by that much keeps the next popup
    // clear of it.
    if (m_options.nOverlap == 1 && p.m_nOverlapMark != 0 && IsBottomCorner(nStartPos) &&
        (nType == 21 || nType == 23)) {
        CidMakeRoomForOpened(m_place, m_sizes, nType);
    }
}

bool CCidLayout::PlaceOverlapped(CidPopup* pCidDlg, int nSizeType, CidSize size)
{
    CidPopup& p = *pCidDlg;
    // With option type 0 this step is skipped and only the type-0 search below runs.
    if (m_options.nCidType != 0) {
        // A popup of the same form: lay this one exactly on it.
        CidPopup* pSame = FindCidWindow(1, p.m_strCallerPhone, p.m_strCalleePhone,
                                          p.m_nCallResult, p.m_llLogNo, pCidDlg, nSizeType,
                                          p.m_nCallProcessType);
        if (pSame != nullptr) {
            const CidRect rc = pSame->rcPlaced;
            // Same top-left as the matching popup, at this popup's size.
            m_target.PlaceCid(p, rc.left, rc.top, size.cx, size.cy);
            return true;
        }
    }
    CidPopup* pBelow = FindCidWindow(1, p.m_strCallerPhone, p.m_strCalleePhone, p.m_nCallResult,
                                       p.m_llLogNo, pCidDlg, 0, p.m_nCallProcessType);
    if (pBelow == nullptr) {
        // No popup to lie on: the caller stacks this one normally.
        return false;
    }
    // A new popup (nType -1) is aligned as the form it takes, like the search above.
    const CidPoint pt = CidOverlapOnto(m_place, m_sizes, pBelow->rcPlaced,
                                       pBelow->m_nPopupType, pBelow->m_nOverlapMark, nSizeType,
                                       m_options.nCidStartPos);
    m_target.PlaceCid(p, pt.x, pt.y, size.cx, size.cy);
    return true;
}

void CCidLayout::RepositionCidWindowAll(int nFlags)
{
    // Only shown popups count; the first of them starts at the corner and the rest stack after it.
    int bInitPosition = 1;
    for (const auto& pItem : m_popups) {
        CidPopup& p = *pItem;
        if (!p.IsShown()) {
            continue;
        }
        p.m_nCidOverlap = m_options.nOverlap;
        p.m_nPosCode = m_options.nCidStartPos;
        int nType = m_options.nCidType;
        // Schedule popups take their form from CidScheduleTypeFor.
        if (IsCidSchedulePopup(CidStateOf(p))) {
            nType = CidScheduleTypeFor(m_options.nCidType);
        }
        // With kCidReplace every popup except process type 1 takes the new type.
        if ((nFlags & kCidReplace) != 0 && p.m_nCallProcessType != 1) {
            p.m_nPopupType = nType;
            PositionCidWindow(&p, bInitPosition, nType);
        } else {
            if (p.m_nCallProcessType == 1) {
                // A process-type-1 popup becomes 10 under type 10, otherwise 33 for a large type
                // and 31 for any other.
                p.m_nPopupType = nType == 10 ? 10 : (IsCidLargeType(nType) ? 33 : 31);
            }
            PositionCidWindow(&p, bInitPosition, p.m_nPopupType);
        }
        m_target.SendSizeChange(p, nType);
        m_target.InvalidateCid(p);

        if ((nFlags & kCidRetime) != 0) {
            const int nAutoCloseType = m_options.nAutoCloseType;
            int nDelaySec = nAutoCloseType == 2 ? m_options.nAutoCloseTime : 0;
            // Results 200 and 291 get no auto-close delay. Example: close type 2, time 10 s and
            // result 200 give 0, so no restart.
            if (p.m_nCallResult != 1 && (p.m_nCallResult == 200 || p.m_nCallResult == 291)) {
                nDelaySec = 0;
            }
            // Only popups that had no delay of their own get the new one; running timers stay.
            if (p.m_nCloseType == 1 && nDelaySec > 0 && nAutoCloseType == 2) {
                LAYOUT_LOG_W("RepositionCidWindowAll", L"change close time : %d", nDelaySec);
                m_target.RestartCloseTimer(p, CidCloseDelayMs(nDelaySec));
            }
            // Updated for every shown popup, whether or not its timer was restarted.
            p.m_nCloseType = nAutoCloseType;
        }
        bInitPosition = 0;
    }
}

// Walks every popup, shown or not. The opened popup becomes type 22 under option type 21 and 24
// under 23; under any other type it is left where it is.
void CCidLayout::PlaceOpened(const CidPopup* pOpened, bool bKnown)
{
    int bInitPosition = 1;
    int bPaired = 0;
    const int nCidType = m_options.nCidType;
    for (const auto& pItem : m_popups) {
        CidPopup& p = *pItem;
        if (&p == pOpened) {
            const int nOpenedType = nCidType == 21 ? 22 : (nCidType == 23 ? 24 : 0);
            if (nOpenedType != 0) {
                p.m_nPopupType = nOpenedType;
                // Only the first pair gets a mark. If the popup under the opened one comes earlier
                // in the list, it takes the mark and the opened one gets none.
                if (bPaired == 0 && m_options.nOverlap == 1) {
                    p.m_nOverlapMark = 1;
                    bPaired = 1;
                }
                PositionCidWindow(&p, bInitPosition, nOpenedType);
            }
        } else {
            // bKnown lets an earlier popup be marked as the one the opened popup lies on, found by
            // the same type-0 search from the opened popup.
            if (bKnown && bPaired == 0 && m_options.nOverlap == 1 &&
                FindCidWindow(1, pOpened->m_strCallerPhone, pOpened->m_strCalleePhone,
                              pOpened->m_nCallResult, pOpened->m_llLogNo, pOpened, 0, 0) == &p) {
                p.m_nOverlapMark = 1;
                bPaired = 1;
            }
            PositionCidWindow(&p, bInitPosition, p.m_nPopupType);
        }
        // Cleared after the opened popup too, even when it was not repositioned.
        bInitPosition = 0;
    }
}

void CCidLayout::ReleasePairMark(CidPopup& closing)
{
    // Only the types 22 and 24 carry a pair, and only with overlapping on.
    if (m_options.nOverlap != 1 || (closing.m_nPopupType != 22 && closing.m_nPopupType != 24)) {
        return;
    }
    CidPopup* pBelow = FindCidWindow(1, closing.m_strCallerPhone, closing.m_strCalleePhone,
                                       closing.m_nCallResult, closing.m_llLogNo, &closing,
                                       closing.m_nPopupType, 0);
    // When a popup of the closing one's form is still found, no mark is cleared. Otherwise the
    // type-0 popup under it loses its mark, so it is placed as unpaired again.
    if (pBelow == nullptr) {
        pBelow = FindCidWindow(1, closing.m_strCallerPhone, closing.m_strCalleePhone,
                               closing.m_nCallResult, closing.m_llLogNo, &closing, 0, 0);
        if (pBelow != nullptr) {
            pBelow->m_nOverlapMark = 0;
        }
    }
}
