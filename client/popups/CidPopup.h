#pragma once
#include "logic/CidDecision.h"
#include "logic/CidPlacement.h"
#include "popups/CidWindow.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

// Where a popup is in its life. Queued: waits for a free load (no window yet); Loading: its
// page loads; Shown: its page reported ready and the window shows; Closing: on its way out.
enum class CidLifecycle
{
    Queued,
    Loading,
    Shown,
    Closing,
};

// One caller-ID popup as the manager keeps it: the popup's model, which only the manager
// writes, and its window, which exists from the start of its page's load.
struct CidPopup
{
    CidSerial m_nSerial = 0;
    CidLifecycle lifecycle = CidLifecycle::Queued;
    QWidget* pOwner = nullptr; // the main frame the window relays to; null: the start popup

    int m_nCtc = 1;
    int m_nMsgSend = 1;
    int m_nCallProcessType = 0; // 1 = ARS notification
    int m_nCloseTimer = 0;      // kCidCloseTimerId while the close timer runs (or is due), else 0
    std::wstring m_strCidAlarmUrl;
    int64_t m_llLogNo = 0;
    std::wstring m_strCallerPhone;
    std::wstring m_strCalleePhone;
    std::wstring m_strPostData;
    std::wstring m_strMsg;
    std::wstring m_strMsgType;
    std::wstring m_strTime;
    int m_nCloseType = 1;     // auto-close mode recorded by the manager
    int m_nCloseDelayMs = 20; // 0 = no close timer
    int m_nCallResult = -1;
    int m_nCidOverlap = 0;
    int m_nPopupType = 0;
    int m_nPosCode = 1;
    int m_nOverlapMark = 0;
    int m_nCallCnt = 0;
    int m_nRecResult = -1;
    bool bSchedulePage = false; // loaded as a schedule page
    int nRenderer = 0;          // the renderer its page runs in, chosen when its load starts

    // The placement the manager gave it last (kept while it has no window).
    bool bPlaced = false;
    CidRect rcPlaced;

    std::unique_ptr<ICidWindow> pWnd; // null while queued

    bool IsShown() const { return lifecycle == CidLifecycle::Shown; }
};

// What the decisions read of a popup.
inline CidPopupState CidStateOf(const CidPopup& p)
{
    return {p.m_strCallerPhone, p.m_strCalleePhone, p.m_nCallResult, p.m_llLogNo,
            p.m_nPopupType,     p.m_nCallProcessType, p.m_nCallCnt};
}

// The popup manager's popups, oldest first.
using CidPopupList = std::list<std::unique_ptr<CidPopup>>;
