/*
 * Keeps the caller-ID popups of incoming calls and schedule notices, plus one separate popup for
 * the user's own outgoing call, and drives their pages through Qt events posted to this object. A
 * request goes through CidDecide, which picks a new popup, the reuse of a listed one, a call-end
 * update or nothing. Listed popups are owned by m_listCidDlg in arrival order and loaded a few at
 * a time, newest first, with windows put on the least busy renderer. Placement goes through
 * m_layout. Layout requests made while an event is dispatched are merged into one posted pass.
 * Closing a popup frees a load slot and may trim the heap.
 */
#include "popups/CidManagerDlg.h"

#include "popups/CidEvents.h"
#include "logic/CidNotify.h"
#include "diag/DbgLog.h"
#include "logic/JsonText.h"
#include "text/TextConv.h"

#include <QCoreApplication>
#include <QUrl>
#include <json/value.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <optional>

namespace {

// Turns a pointer into an integer so the %lx log lines can print popup addresses.
unsigned long AddressOf(const void* p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

} // namespace

// Resident memory of this process in bytes, taken from the second field of /proc/self/statm times
// the page size, capped at the uint32_t maximum; 0 when the file or the page size cannot be read.
// Example: 25000 resident pages of 4096 bytes give 102400000.
uint32_t CidProcessWorkingSet()
{
    FILE* pFile = std::fopen("/proc/self/statm", "r");
    if (pFile == nullptr) {
        return 0;
    }
    unsigned long ulSize = 0;
    unsigned long ulResident = 0;
    const int nRead = std::fscanf(pFile, "%lu %lu", &ulSize, &ulResident);
    std::fclose(pFile);
    const long lPage = ::sysconf(_SC_PAGESIZE);
    // Both fields must be read; a short read leaves ulResident unreliable.
    if (nRead != 2 || lPage <= 0) {
        return 0;
    }
    const unsigned long long ullBytes =
        static_cast<unsigned long long>(ulResident) * static_cast<unsigned long long>(lPage);
    return static_cast<uint32_t>(
        std::min<unsigned long long>(ullBytes, std::numeric_limits<uint32_t>::max()));
}

CCidManagerDlg::CCidManagerDlg(ICidWindowFactory& factory, ClientConfig config, QObject* pParent)
    : QObject(pParent), m_factory(factory), m_config(std::move(config))
{
}

// Stored as 1 or 0 per phone number and copied into each new popup whose callee is that number.
void CCidManagerDlg::SetLinePermissions(const std::wstring& strPhone, bool bCtc, bool bMsgSend)
{
    m_permissions.ctc[strPhone] = bCtc ? 1 : 0;
    m_permissions.msgSend[strPhone] = bMsgSend ? 1 : 0;
}

// Sizes are fitted to the work area of the screen the layout currently reads, so a stored type
// size never exceeds it.
CidSize CCidManagerDlg::ClampToWork(CidSize size) const
{
    return CidClampSize(size, m_layout.ReadScreen().rcWork);
}

void CCidManagerDlg::SetCidTypeSize(int nCidType, CidSize size)
{
    m_mapCidTypeSize[nCidType] = ClampToWork(size);
}

// Serials count up from m_nLastSerial, so the first popup gets 1 and serial 0 is never handed out;
// Find relies on that to treat 0 as none.
std::unique_ptr<CidPopup> CCidManagerDlg::NewPopup(QWidget* pOwner)
{
    auto p = std::make_unique<CidPopup>();
    p->m_nSerial = ++m_nLastSerial;
    p->pOwner = pOwner;
    return p;
}

// Returns the renderer with the fewest loading pages, ties broken by the fewest windows, then by
// the lowest index, because pairs compare in that order. Example: busy {(1,2),(0,3),(0,1)} gives
// renderer 2. Popups without a window or with a renderer index outside 0..nCount-1 are not
// counted.
int CCidManagerDlg::LeastBusyRenderer() const
{
    // A page that blocks its renderer never becomes ready, so its renderer keeps a load: the
    // next popup goes to another one.
    const int nCount = std::clamp(m_factory.RendererCount(), 1, 16);
    std::vector<std::pair<int, int>> busy(static_cast<size_t>(nCount)); // loading, listed
    for (const auto& p : m_listCidDlg) {
        if (p->pWnd && p->nRenderer >= 0 && p->nRenderer < nCount) {
            auto& [nLoading, nListed] = busy[static_cast<size_t>(p->nRenderer)];
            nLoading += p->lifecycle == CidLifecycle::Loading ? 1 : 0;
            ++nListed;
        }
    }
    return static_cast<int>(std::min_element(busy.begin(), busy.end()) - busy.begin());
}

// Creates the window only when the popup's load starts. A placement recorded earlier by PlaceCid
// is applied at once, so a popup laid out while queued appears where the layout put it.
bool CCidManagerDlg::MakeWindow(CidPopup& popup)
{
    popup.nRenderer = LeastBusyRenderer();
    popup.pWnd = m_factory.NewCidWindow(popup.pOwner, popup.nRenderer);
    if (!popup.pWnd) {
        return false;
    }
    // The serial ties the window's later notices back to this popup through Find.
    popup.pWnd->AttachCidWindow(this, popup.m_nSerial, popup.m_llLogNo);
    popup.pWnd->CreateCidWindow();
    popup.pWnd->SetCidForm(popup.m_nPopupType, popup.m_nPosCode);
    if (popup.bPlaced) {
        const CidRect& rc = popup.rcPlaced;
        popup.pWnd->SetCidWindowPos(CidZOrder::Top, rc.left, rc.top, rc.Width(), rc.Height(),
                                    kCidPosShowWindow);
    }
    return true;
}

// Removes popups from the front until the list is one below kCidMaxOpenPopups, so the caller's
// following push_back lands exactly on the limit. pKept is cleared when the popup it points to is
// the one removed, so the caller never uses a destroyed popup.
void CCidManagerDlg::MakeRoomForOne(CidPopup*& pKept)
{
    while (!m_listCidDlg.empty() && m_listCidDlg.size() >= kCidMaxOpenPopups) {
        // The oldest, shown or not: loads go newest first, so the popups still waiting are newer
        // calls than most of those on screen, and a flood would otherwise keep its first calls
        // and drop its last.
        auto it = m_listCidDlg.begin();
        CidPopup& oldest = **it;
        DBG_LOG_W(L"popup limit %d reached: the oldest popup closes, llLogNo: %lld",
                  static_cast<int>(kCidMaxOpenPopups), static_cast<long long>(oldest.m_llLogNo));
        // The pair mark is released while the popup is still listed, because that release looks at
        // the other popups.
        m_layout.ReleasePairMark(oldest);
        if (&oldest == pKept) {
            pKept = nullptr;
        }
        std::unique_ptr<CidPopup> pOwned = std::move(*it);
        m_listCidDlg.erase(it);
        DeleteCidWindow(std::move(pOwned), 1);
    }
}

// The send popup goes first, then every listed popup, without starting new loads.
CCidManagerDlg::~CCidManagerDlg()
{
    m_pSendCidDlg.reset();
    RemoveAllCidWindow();
}

bool CCidManagerDlg::Create()
{
    OnInitDialog();
    return true;
}

// Built-in width and height per display type, used until options or a document-ready reply store
// other sizes.
void CCidManagerDlg::OnInitDialog()
{
    m_mapCidTypeSize[10] = {282, 47};
    m_mapCidTypeSize[21] = {382, 202};
    m_mapCidTypeSize[22] = {382, 358};
    m_mapCidTypeSize[23] = {452, 232};
    m_mapCidTypeSize[24] = {452, 412};
    m_mapCidTypeSize[31] = {382, 122};
    m_mapCidTypeSize[33] = {452, 122};
    m_mapCidTypeSize[41] = {382, 244};
    m_mapCidTypeSize[43] = {452, 244};
}

// m_nDispatchDepth tells RepositionCidWindowAll that it is running inside a dispatch, where it
// only queues the layout. A std::exception is logged and the event still counts as handled.
bool CCidManagerDlg::event(QEvent* pEvent)
{
    // A notice carries a page's text: nothing it holds may end the client from the event loop.
    ++m_nDispatchDepth;
    bool bHandled = true;
    try {
        bHandled = Dispatch(pEvent);
    } catch (const std::exception& e) {
        DBG_LOG_A("notice %d dropped: %s", static_cast<int>(pEvent->type()), e.what());
    }
    --m_nDispatchDepth;
    return bHandled;
}

// Close and renderer-gone notices take the same path: either way the popup's window cannot be used
// any more.
bool CCidManagerDlg::Dispatch(QEvent* pEvent)
{
    switch (static_cast<int>(pEvent->type())) {
    case kCidRelayoutEvent:
        RunLayoutPass();
        return true;
    case kCidOpenEvent:
        OnCidOpen(static_cast<CidWindowEvent*>(pEvent)->Serial());
        return true;
    case kCidCloseEvent:
    case kCidRendererGoneEvent:
        OnCidClose(static_cast<CidWindowEvent*>(pEvent)->Serial());
        return true;
    case kCidTypeChangeEvent: {
        const auto* pNotice = static_cast<CidWindowEvent*>(pEvent);
        OnCidTypeChange(pNotice->Serial(), pNotice->Text());
        return true;
    }
    case kCidReadyEvent: {
        const auto* pNotice = static_cast<CidWindowEvent*>(pEvent);
        OnCidReady(pNotice->Serial(), pNotice->Value() != 0);
        return true;
    }
    case kCidTimerEvent: {
        const auto* pNotice = static_cast<CidWindowEvent*>(pEvent);
        OnCidTimer(pNotice->Serial(), pNotice->Value());
        return true;
    }
    case kCidAutoCloseEvent: {
        const auto* pNotice = static_cast<CidWindowEvent*>(pEvent);
        OnCidAutoClose(pNotice->Serial(), pNotice->Text());
        return true;
    }
    case kCidLoadedEvent: {
        const auto* pNotice = static_cast<CidWindowEvent*>(pEvent);
        OnCidLoaded(pNotice->Serial(), pNotice->Text());
        return true;
    }
    case kCidRequestEvent:
        OnRecvCid(static_cast<CidRequestEvent*>(pEvent)->TakeRequest());
        return true;
    case kCidRecordEvent:
        OnRecvRecord(static_cast<CidTextEvent*>(pEvent)->Text());
        return true;
    case kCidScheduleEvent:
        OnRecvSch(static_cast<CidTextEvent*>(pEvent)->Text());
        return true;
    default:
        return QObject::event(pEvent);
    }
}

// ---------------------------------------------------------------------------------------------
// Options

void CCidManagerDlg::SetCidOption(const CidOption& option)
{
    // The old options are kept so the changes below can be compared. The size for option.nType is
    // stored even when nothing else changes.
    const CidDisplayOptions old = m_options;
    m_options = CidApplyOption(old, option);
    m_mapCidTypeSize[option.nType] = ClampToWork({option.nWidth, option.nHeight});

    if (m_listCidDlg.empty()) {
        return;
    }
    // A new size alone waits for the next placement.
    const bool bLayoutChanged = old.nCidType != m_options.nCidType ||
                                old.nOverlap != m_options.nOverlap ||
                                old.nCidStartPos != m_options.nCidStartPos;
    // With no layout change and auto-close off both before and after, the popups stay as they are.
    if (!bLayoutChanged && old.nAutoCloseType == 0 && m_options.nAutoCloseType == 0) {
        return;
    }
    // Switching into type 10 keeps only the last-added popup.
    if (m_options.nCidType == 10 && old.nCidType != 10) {
        while (m_listCidDlg.size() > 1) {
            m_listCidDlg.pop_front();
        }
    }
    // Example: the same layout with auto-close going from 0 to 1 gives kCidRetime alone (2); a new
    // start position with auto-close off gives kCidReplace alone (1).
    int nFlags = 0;
    if (bLayoutChanged) {
        nFlags |= kCidReplace;
    }
    if (old.nAutoCloseType != 0 || m_options.nAutoCloseType != 0) {
        nFlags |= kCidRetime;
    }
    RepositionCidWindowAll(nFlags);
}

// Returns false when the text is not JSON or a value has the wrong JSON type; the options are then
// left unchanged.
bool CCidManagerDlg::ApplyCidOptChange(const std::wstring& strJson)
{
    Json::Value root;
    if (!ParseJsonText(strJson, root)) {
        return false;
    }
    CidOption option;
    try {
        option = CidOptionFromChange(root);
    } catch (const Json::LogicError& e) {
        DBG_LOG_A("json value error.[%s] %s", WideToAnsi(strJson).c_str(), e.what());
        return false;
    }
    SetCidOption(option);
    return true;
}

// Returns false when a value has the wrong type or the login reply holds no option; only then are
// the options left as they were.
bool CCidManagerDlg::ApplyLoginCidOption(const Json::Value& login)
{
    std::optional<CidOption> option;
    try {
        option = CidOptionFromLogin(login);
    } catch (const Json::LogicError& e) {
        DBG_LOG_A("json value error.[cidOpt] %s", e.what());
        return false;
    }
    if (!option) {
        return false;
    }
    SetCidOption(*option);
    return true;
}

// Each row's size is clamped before it is stored; a type error in any row stores none of them.
bool CCidManagerDlg::ApplyDocumentReadyTypeSizes(const Json::Value& root)
{
    std::vector<CidTypeSizeRow> rows;
    try {
        rows = CidTypeSizesFromDocumentReady(root);
    } catch (const Json::LogicError& e) {
        DBG_LOG_A("json value error.[cid_typeSize] %s", e.what());
        return false;
    }
    for (const CidTypeSizeRow& row : rows) {
        m_mapCidTypeSize[row.nType] = ClampToWork({row.nWidth, row.nHeight});
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Requests

CidPopup* CCidManagerDlg::PopupAt(std::optional<size_t> nIndex) const
{
    if (!nIndex || *nIndex >= m_listCidDlg.size()) {
        return nullptr;
    }
    return std::next(m_listCidDlg.begin(), static_cast<long>(*nIndex))->get();
}

// The request's fields are copied and the request freed first. From here on only the decision and
// these copies are read.
void CCidManagerDlg::OnRecvCid(std::unique_ptr<CidRequest> pRequest)
{
    if (!pRequest) {
        return;
    }
    const CidDecision decision = CidDecide(*pRequest, CidPopupStates(m_listCidDlg), m_options);
    const std::wstring strUrl = pRequest->szUrl;
    const std::wstring strPostData = pRequest->szPostData;
    const std::wstring strCallerPhone = pRequest->szCallerPhone;
    const std::wstring strTeleCode = pRequest->szTeleCode;
    const std::wstring strCalleePhone = pRequest->szCalleePhone;
    const std::wstring strTime = pRequest->szTime;
    const std::wstring strMsg = pRequest->szMsg;
    const std::wstring strMsgType = pRequest->szMsgType;
    const int64_t llLogNo = pRequest->llLogNo;
    const int nCallProcessType = pRequest->nCallProcessType;
    const int nCidType = pRequest->nCidType;
    const int nCidHeight = pRequest->nCidHeight;
    const int nCidWidth = pRequest->nCidWidth;
    pRequest.reset();

    // The outgoing-call popup bypasses the list, its limit and the stack layout entirely.
    if (decision.verdict == CidVerdict::SendPopup) {
        DBG_LOG_W(L"call send popup strUrl: %ls, strPostData: %ls, strCallerPhone: %ls, "
                  L"strTeleCode: %ls, strCalleePhone: %ls, strCallTime: %ls, llLogNo: %lld",
                  strUrl.c_str(), strPostData.c_str(), strCallerPhone.c_str(),
                  strTeleCode.c_str(), strCalleePhone.c_str(), strTime.c_str(),
                  static_cast<long long>(llLogNo));
        OpenSendPopup(decision, strUrl, strPostData);
        return;
    }

    DBG_LOG_W(L"strUrl: %ls, strPostData: %ls, strCallerPhone: %ls, strTeleCode: %ls\t\t\t  , "
              L"strCalleePhone: %ls, strTime: %ls, llLogNo: %lld, nCallProcessType:%d\t\t\t  , "
              L"CIDTYPE(%d):(%d, %d)",
              strUrl.c_str(), strPostData.c_str(), strCallerPhone.c_str(), strTeleCode.c_str(),
              strCalleePhone.c_str(), strTime.c_str(), static_cast<long long>(llLogNo),
              nCallProcessType, nCidType, nCidWidth, nCidHeight);

    switch (decision.verdict) {
    case CidVerdict::CallEnded:
        RecvCid_CallTerminate(PopupAt(decision.nPopup), decision, strPostData);
        return;
    case CidVerdict::Disabled:
        DBG_LOG_W(L"WARN. 프로그램 사용자 옵션의 '알림창 사용 설정'이 미사용 상태이므로 CID창을 "
                  L"띄우지 않습니다. cid: %d, arsCid: %d",
                  m_options.nEnable, m_options.nEnableArsNoti);
        return;
    case CidVerdict::Reuse:
    case CidVerdict::New:
        break;
    default:
        return;
    }

    // Kept as an int because it is printed with %d in two log lines.
    const int bFoundSameCid = decision.verdict == CidVerdict::Reuse ? 1 : 0;
    DBG_LOG_W(L"bFoundSameCid=%d", bFoundSameCid);

    // Both taken before the list changes: the decision counts positions in it.
    CidPopup* pCidDlg = PopupAt(decision.nPopup);
    CidPopup* pOld = PopupAt(decision.nRemove);
    if (pCidDlg == nullptr) {
        // With bRemoveAll, every listed popup goes before the new one is added.
        if (decision.bRemoveAll) {
            RemoveAllCidWindow();
        }
        // Frees a slot under the popup limit. pOld is cleared if the popup it points to was the
        // oldest one removed here.
        MakeRoomForOne(pOld);
        std::unique_ptr<CidPopup> pNew = NewPopup(m_pMainFrm);
        pNew->m_nCtc = m_permissions.ctc[strCalleePhone];
        pNew->m_nMsgSend = m_permissions.msgSend[strCalleePhone];
        pNew->m_strCidAlarmUrl = strUrl;
        pNew->m_strPostData = strPostData;
        pNew->m_nPopupType = m_options.nCidType;
        pNew->m_nPosCode = m_options.nCidStartPos;
        pNew->m_nCidOverlap = m_options.nOverlap;
        pNew->m_llLogNo = llLogNo;
        pNew->m_strCallerPhone = strCallerPhone;
        pNew->m_strCalleePhone = strCalleePhone;
        // A type sent with the notification overrides the option type for this popup.
        if (nCidType > 0) {
            pNew->m_nPopupType = nCidType;
        }
        pCidDlg = pNew.get();
        m_listCidDlg.push_back(std::move(pNew));
        DBG_LOG_W(L"m_listCidDlg.AddTail(pCidDlg=%0lx), m_listCidDlg.GetCount()=%d",
                  AddressOf(pCidDlg), static_cast<int>(m_listCidDlg.size()));
    }

    pCidDlg->m_nCallResult = decision.nCallResult;
    // Only call result 1 carries a message, which PushUpdate then sends instead of the call state.
    if (decision.nCallResult == 1) {
        pCidDlg->m_strMsg = strMsg;
        pCidDlg->m_strMsgType = strMsgType;
    }
    pCidDlg->m_nCallProcessType = decision.nCallProcessType;
    pCidDlg->m_nCloseType = m_options.nAutoCloseType;
    pCidDlg->m_nCloseDelayMs = decision.nCloseDelayMs;
    pCidDlg->m_strTime = strTime;

    // A match found by the same-call search: the search is logged, the older duplicate removed and
    // the call count carried over.
    if (decision.sameCall) {
        m_layout.LogSearch(decision.sameCallSearch, *decision.sameCall);
        if (pOld != nullptr) {
            RemoveCidWindow(pOld);
            DBG_LOG_W(L"Remove Same Cid, %d", pCidDlg->m_nCallResult);
        }
        pCidDlg->m_nCallCnt = decision.nCallCnt;
    }

    DBG_LOG_A("bFoundSameCid=%d", bFoundSameCid);

    // A reused popup gets the new post data pushed to its page. It is brought to the front without
    // a new window or load.
    if (decision.verdict == CidVerdict::Reuse) {
        pCidDlg->m_strPostData = strPostData;
        ShowCidInfo(*pCidDlg, 0);
        if (pCidDlg->pWnd) {
            pCidDlg->pWnd->SetCidForeground();
        }
        if (decision.bRelayout) {
            RepositionCidWindowAll(0);
        }
    } else {
        // The working set measured here is the baseline DeleteCidWindow later compares against to
        // decide on trimming.
        m_dwWorkingSetSize = ReadWorkingSet();
        ShowCidInfo(*pCidDlg, 1);
        // A type of the notification's own is placed in its size from the start.
        PositionCidWindow(pCidDlg, m_listCidDlg.size() == 1 ? 1 : 0,
                          nCidType > 0 ? pCidDlg->m_nPopupType : -1);
    }
    DBG_LOG_A("end");
}

// Only one send popup exists at a time: the previous one is destroyed first. Its close type is
// always 2 and it gets a fixed 382 by 202 size before being centred. It counts against neither the
// popup limit nor the load limit.
void CCidManagerDlg::OpenSendPopup(const CidDecision& decision, const std::wstring& strUrl,
                                   const std::wstring& strPostData)
{
    m_pSendCidDlg.reset();
    m_pSendCidDlg = NewPopup(nullptr);
    CidPopup& send = *m_pSendCidDlg;
    send.m_strCidAlarmUrl = strUrl;
    send.m_strPostData = strPostData;
    send.m_nCallResult = 0;
    send.m_nCloseType = 2;
    send.m_nCloseDelayMs = decision.nCloseDelayMs;
    // The user's own call: it never waits behind incoming ones.
    if (!MakeWindow(send)) {
        return;
    }
    // The position 0,0 only records the size; CenterCidWindow moves it right after.
    PlaceCid(send, 0, 0, 382, 202);
    send.pWnd->CenterCidWindow();
    // With nNew 1 and this being the send popup, ShowCidInfo loads it directly instead of queuing
    // it.
    ShowCidInfo(send, 1);
}

// Finds the listed popup of this call log number through the same state snapshot CidDecide reads;
// nullptr when none matches.
CidPopup* CCidManagerDlg::FindCallCidWindow(int64_t llLogNo) const
{
    return PopupAt(CidFindCallPopup(CidPopupStates(m_listCidDlg), llLogNo));
}

// A null popup means the ended call has no popup, so there is nothing to update.
void CCidManagerDlg::RecvCid_CallTerminate(CidPopup* pCidDlg, const CidDecision& decision,
                                           const std::wstring& strPostData)
{
    if (pCidDlg == nullptr) {
        return;
    }
    if (pCidDlg->lifecycle == CidLifecycle::Queued) {
        // Nobody has seen it and the call is over: it is not loaded at all.
        DBG_LOG_W(L"queued popup dropped, the call ended: llLogNo: %lld",
                  static_cast<long long>(pCidDlg->m_llLogNo));
        RemoveCidWindow(pCidDlg);
        // The layout closes the gap the dropped popup leaves.
        RepositionCidWindowAll(0);
        return;
    }
    pCidDlg->m_strPostData = strPostData;
    pCidDlg->m_nCallResult = decision.nCallResult;
    // The update's own timer handling would only be replaced at once by the ten seconds.
    PushUpdate(*pCidDlg);
    StopCloseTimer(*pCidDlg);
    StartCloseTimer(*pCidDlg, decision.nCloseDelayMs);
    DBG_LOG_W(L"백설 %d", pCidDlg->m_nCloseTimer);
}

// Fields missing from the JSON read as 0. Log number 0 then goes to FindCallCidWindow like any
// other.
void CCidManagerDlg::OnRecvRecord(const std::wstring& strJson)
{
    Json::Value root;
    if (!ParseJsonText(strJson, root)) {
        return;
    }
    int64_t llLogNo = 0;
    int nRecResult = 0;
    try {
        llLogNo = JsonGetInt64(root, "callLogNo", 0);
        nRecResult = JsonGetInt(root, "recResult", 0);
    } catch (const Json::LogicError& e) {
        DBG_LOG_A("json value error.[%s] %s", WideToAnsi(strJson).c_str(), e.what());
        return;
    }
    CidPopup* pCidDlg = FindCallCidWindow(llLogNo);
    // A popup whose call result is 291 ignores recording notices.
    if (pCidDlg != nullptr && pCidDlg->m_nCallResult != 291) {
        StopCloseTimer(*pCidDlg);
        SetRecCid(*pCidDlg, nRecResult);
    }
}

void CCidManagerDlg::OnRecvSch(const std::wstring& strJson)
{
    DBG_LOG_W(L"%ls", strJson.c_str());
    Json::Value root;
    if (!ParseJsonText(strJson, root)) {
        return;
    }
    // The schedule page is always built from the configured server URL and port, never from a URL
    // in the notice.
    const std::wstring strUrl = CidPopupUrl(m_config.strServerUrl, m_config.nServerPort, L"sch");

    CidPopup* pNone = nullptr;
    MakeRoomForOne(pNone);
    std::unique_ptr<CidPopup> pNew = NewPopup(m_pMainFrm);
    pNew->m_strCidAlarmUrl = strUrl;
    pNew->m_strPostData = strJson;
    // A schedule popup takes a type derived from the current option type and is placed in that
    // type's size from the start.
    pNew->m_nPopupType = CidScheduleTypeFor(m_options.nCidType);
    pNew->bSchedulePage = true;
    CidPopup* pCidDlg = pNew.get();
    m_listCidDlg.push_back(std::move(pNew));
    ShowSchInfo(*pCidDlg);
    PositionCidWindow(pCidDlg, m_listCidDlg.size() == 1 ? 1 : 0, pCidDlg->m_nPopupType);
}

// ---------------------------------------------------------------------------------------------
// Loading

int CCidManagerDlg::LoadingCount() const
{
    return static_cast<int>(std::count_if(m_listCidDlg.begin(), m_listCidDlg.end(), [](const auto& p) {
        return p->lifecycle == CidLifecycle::Loading;
    }));
}

// Walks the list from its back, i.e. newest first, and starts queued popups until
// kCidMaxLoadingPopups loads run. Example: limit 2, one popup loading, three queued: only the
// newest queued one starts.
void CCidManagerDlg::StartLoads()
{
    int nLoading = LoadingCount();
    // The newest call is the one the user is most likely still on.
    for (auto it = m_listCidDlg.rbegin(); it != m_listCidDlg.rend() && nLoading < kCidMaxLoadingPopups;
         ++it) {
        if ((*it)->lifecycle == CidLifecycle::Queued) {
            StartLoad(**it);
            ++nLoading;
        }
    }
}

// A popup that already has a window, such as the send popup, reuses it.
void CCidManagerDlg::StartLoad(CidPopup& popup)
{
    if (!popup.pWnd && !MakeWindow(popup)) {
        // No window to load into: it goes the way of a page that never became ready.
        popup.lifecycle = CidLifecycle::Closing;
        // The close is posted, not done here. StartLoads is walking m_listCidDlg while this runs,
        // and erasing the popup now would break that walk.
        QCoreApplication::postEvent(this, new CidWindowEvent(kCidCloseEvent, popup.m_nSerial));
        return;
    }
    popup.lifecycle = CidLifecycle::Loading;
    popup.pWnd->NavigateCid(popup.m_strCidAlarmUrl, popup.m_strPostData);
    DBG_LOG_W(L"Navigate() m_strCidAlarmUrl=%ls %ls", popup.m_strCidAlarmUrl.c_str(),
              popup.m_strPostData.c_str());
    // A close delay asked for while the popup waited counts from its load, like its readiness.
    if (popup.m_nCloseTimer != 0) {
        popup.m_nCloseTimer = popup.pWnd->SetCidTimer(kCidCloseTimerId, popup.m_nCloseDelayMs);
    }
}

// nNew 1 starts loading (the send popup on its own, listed popups through the queue), any other
// value pushes the current call state to a shown page. Then the close timer is set from
// m_nCloseDelayMs. 0 stops a running timer only for updates. A positive delay restarts it. A
// negative one leaves the timer as it is.
void CCidManagerDlg::ShowCidInfo(CidPopup& popup, int nNew)
{
    if (nNew == 1) {
        if (&popup == m_pSendCidDlg.get()) {
            StartLoad(popup);
        } else {
            StartLoads();
        }
    } else {
        PushUpdate(popup);
    }

    if (popup.m_nCloseDelayMs == 0) {
        if (nNew != 1) {
            StopCloseTimer(popup);
        }
    } else if (popup.m_nCloseDelayMs > 0) {
        StopCloseTimer(popup);
        // A recorded, connected call stays until the user closes it.
        if (!(popup.m_nRecResult > 0 && popup.m_nCallResult == 200)) {
            StartCloseTimer(popup, popup.m_nCloseDelayMs);
        }
    }
}

// Pages not yet shown get nothing here; OnCidReady sends them the state then.
void CCidManagerDlg::PushUpdate(CidPopup& popup)
{
    if (popup.IsShown()) {
        // A page still loading is sent the newest post data when it reports ready.
        if (popup.m_nCallResult == 1) {
            CallPage(popup, L"WI_CID_CallResult_Change",
                     StyledJsonText(CidMessageArg(popup.m_strMsg, popup.m_strTime)));
        } else {
            const int nCallResult = popup.m_nCallResult;
            SendCallState(popup, [nCallResult](int nRet) {
                g_DbgLog.GD_DebugPrintA(__LINE__, L"CCidDlg::ShowCidInfo", L"CidDlg",
                                        "CCidDlg::ShowCidInfo() CallResultChange(%d) nRet=%d",
                                        nCallResult, nRet);
            });
        }
    }
}

// Post data that is not JSON sends nothing at all, not even the recording notice. Call result 200
// also resends the stored recording result.
void CCidManagerDlg::SendCallState(CidPopup& popup, CidPageDone done)
{
    Json::Value root;
    if (!ParseJsonText(popup.m_strPostData, root)) {
        return;
    }
    CallResultChange(popup, CidCallInfoOf(root), std::move(done));
    if (popup.m_nCallResult == 200) {
        SetRecCid(popup, popup.m_nRecResult);
    }
}

// A schedule popup only joins the load queue; the page itself is filled from its post data.
void CCidManagerDlg::ShowSchInfo(CidPopup& popup)
{
    (void)popup;
    StartLoads();
}

// Without a window the timer id is stored as a marker. StartLoad turns it into a real timer once
// the window exists, so the delay counts from the load.
void CCidManagerDlg::StartCloseTimer(CidPopup& popup, int nDelayMs)
{
    if (popup.pWnd) {
        popup.m_nCloseTimer = popup.pWnd->SetCidTimer(kCidCloseTimerId, nDelayMs);
    } else {
        popup.m_nCloseTimer = kCidCloseTimerId; // started with its load
    }
}

// Always clears the marker, so a queued popup's pending close is dropped too.
void CCidManagerDlg::StopCloseTimer(CidPopup& popup)
{
    if (popup.m_nCloseTimer != 0 && popup.pWnd) {
        popup.pWnd->KillCidTimer(kCidCloseTimerId);
    }
    popup.m_nCloseTimer = 0;
}

// A non-positive result leaves the stored one unchanged. The notice is sent only when the call
// result is 200, a recording exists and the page is shown; otherwise it goes out later through
// SendCallState.
void CCidManagerDlg::SetRecCid(CidPopup& popup, int nRecResult)
{
    DBG_LOG_W(L"SetRecCid %d, %d", nRecResult, popup.IsShown() ? 1 : 0);
    if (nRecResult > 0) {
        popup.m_nRecResult = nRecResult;
    }
    if (popup.m_nCallResult == 200 && popup.m_nRecResult > 0 && popup.IsShown()) {
        CallPage(popup, L"WI_CID_Record_Noti", StyledJsonText(CidRecordArg(popup.m_nRecResult)));
        // A recorded, connected call stays until the user closes it.
        StopCloseTimer(popup);
    }
}

// The call is always logged. It reaches the page only when the popup has a window; with no window
// it is dropped silently.
void CCidManagerDlg::CallPage(CidPopup& popup, const wchar_t* pszFunction,
                              const std::wstring& strArg, CidPageDone done)
{
    g_DbgLog.GD_DebugPrintW(__LINE__, L"CCidDlg::FunctionCallW2E", L"CidDlg", L"%ls, %ls[%lld]",
                            pszFunction, strArg.c_str(), static_cast<long long>(popup.m_llLogNo));
    if (popup.pWnd) {
        popup.pWnd->CallCidPage(pszFunction, strArg, std::move(done));
    }
}

// A value of the wrong type in the call info drops the update for this popup only, and the
// callback is then never run.
void CCidManagerDlg::CallResultChange(CidPopup& popup, const Json::Value& callInfo,
                                      CidPageDone done)
{
    Json::Value call;
    try {
        call = CidCallArg(callInfo, popup.m_nCallCnt, popup.m_strTime);
    } catch (const Json::Exception& e) {
        DBG_LOG_A("json value error. %s[%lld]", e.what(), static_cast<long long>(popup.m_llLogNo));
        return;
    }
    CallPage(popup, L"WI_CID_CallResult_Change", StyledJsonText(call), std::move(done));
}

// CidSizeChangeCall picks both the page function and its argument for the type.
void CCidManagerDlg::SendSizeChange(CidPopup& popup, int nType)
{
    const CidPageCall call = CidSizeChangeCall(nType);
    CallPage(popup, call.pszFunction, StyledJsonText(call.arg));
}

// ---------------------------------------------------------------------------------------------
// Layout

void CCidManagerDlg::PlaceCid(CidPopup& popup, int x, int y, int cx, int cy)
{
    popup.bPlaced = true;
    popup.rcPlaced = {x, y, x + cx, y + cy};
    if (popup.pWnd) {
        popup.pWnd->SetCidForm(popup.m_nPopupType, popup.m_nPosCode);
        popup.pWnd->SetCidWindowPos(CidZOrder::Top, x, y, cx, cy, kCidPosShowWindow);
    }
}

void CCidManagerDlg::InvalidateCid(CidPopup& popup)
{
    if (popup.pWnd) {
        popup.pWnd->InvalidateCidWindow();
    }
}

// Stopping first means a timer already running does not keep its old delay.
void CCidManagerDlg::RestartCloseTimer(CidPopup& popup, int nDelayMs)
{
    StopCloseTimer(popup);
    StartCloseTimer(popup, nDelayMs);
}

// Outside event dispatch the layout runs at once. Inside it, flags are merged and one relayout
// event is posted. Example: a close asking 0 and an option change asking kCidReplace in one turn
// give a single pass with flags 1.
void CCidManagerDlg::RepositionCidWindowAll(int nFlags)
{
    if (m_nDispatchDepth == 0) {
        LayOutAll(nFlags);
        return;
    }
    // Several closes in one turn (a burst ending, a logout's notices) lay out once.
    m_nPendingLayoutFlags |= nFlags;
    if (!m_bLayoutPending) {
        m_bLayoutPending = true;
        QCoreApplication::postEvent(this, new QEvent(kCidRelayoutEvent));
    }
}

// A relayout event with nothing pending does nothing. The pending state is cleared before the
// pass, so requests made during it queue a fresh event.
void CCidManagerDlg::RunLayoutPass()
{
    if (!m_bLayoutPending) {
        return;
    }
    const int nFlags = m_nPendingLayoutFlags;
    m_bLayoutPending = false;
    m_nPendingLayoutFlags = 0;
    LayOutAll(nFlags);
}

// m_nLayoutPasses counts the passes actually run, merged or immediate.
void CCidManagerDlg::LayOutAll(int nFlags)
{
    ++m_nLayoutPasses;
    m_layout.RepositionCidWindowAll(nFlags);
}

// ---------------------------------------------------------------------------------------------
// Closing

bool CCidManagerDlg::IsListed(const CidPopup* pCidDlg) const
{
    return std::any_of(m_listCidDlg.begin(), m_listCidDlg.end(),
                       [pCidDlg](const auto& p) { return p.get() == pCidDlg; });
}

// The send popup is checked first; it is not in the list. Serial 0 never matches.
CidPopup* CCidManagerDlg::Find(CidSerial nSerial) const
{
    if (nSerial == 0) {
        return nullptr;
    }
    if (m_pSendCidDlg && m_pSendCidDlg->m_nSerial == nSerial) {
        return m_pSendCidDlg.get();
    }
    auto it = std::find_if(m_listCidDlg.begin(), m_listCidDlg.end(),
                           [nSerial](const auto& p) { return p->m_nSerial == nSerial; });
    return it != m_listCidDlg.end() ? it->get() : nullptr;
}

// Read-only access to Find for callers holding a serial.
const CidPopup* CCidManagerDlg::FindBySerial(CidSerial nSerial) const
{
    return Find(nSerial);
}

// The send popup only loses its window and is marked closing; the object stays until the next send
// popup or the destructor. An unknown serial still triggers a layout so a gap left elsewhere is
// closed.
void CCidManagerDlg::OnCidClose(CidSerial nSerial)
{
    CidPopup* pCidDlg = Find(nSerial);
    if (pCidDlg != nullptr && pCidDlg == m_pSendCidDlg.get()) {
        if (m_pSendCidDlg->pWnd) {
            m_pSendCidDlg->pWnd->DestroyCidWindow();
        }
        m_pSendCidDlg->lifecycle = CidLifecycle::Closing;
        return;
    }
    auto it = std::find_if(m_listCidDlg.begin(), m_listCidDlg.end(),
                           [pCidDlg](const auto& p) { return p.get() == pCidDlg; });
    if (pCidDlg == nullptr || it == m_listCidDlg.end()) {
        RepositionCidWindowAll(0);
        return;
    }
    pCidDlg->lifecycle = CidLifecycle::Closing;
    // The pair mark is released while the popup is still listed, since the release reads the other
    // popups.
    m_layout.ReleasePairMark(*pCidDlg);
    std::unique_ptr<CidPopup> pOwned = std::move(*it);
    m_listCidDlg.erase(it);
    DeleteCidWindow(std::move(pOwned), 1);
    RepositionCidWindowAll(0);
}

// Destroying the popup may free a load slot, so the queue moves on first. Trimming happens only
// with nTrim 1 and popups still listed, when the working set exceeds the baseline by over 10
// percent. Example: baseline 200000000, now 230000000 is above 220000000, so the heap is trimmed.
void CCidManagerDlg::DeleteCidWindow(std::unique_ptr<CidPopup> pCidDlg, int nTrim)
{
    pCidDlg.reset();
    // It may have held a load.
    StartLoads();
    if (m_listCidDlg.empty() || nTrim != 1) {
        return;
    }
    // Closed pages give their memory back only lazily.
    const uint32_t dwNow = ReadWorkingSet();
    if (static_cast<double>(dwNow) > static_cast<double>(m_dwWorkingSetSize) * 1.1) {
        DBG_LOG_W(L"CCidManagerDlg::DeleteCidWindow Working size init .%u < %u",
                  m_dwWorkingSetSize, dwNow);
        if (m_fnTrimWorkingSet) {
            m_fnTrimWorkingSet();
        } else {
            ::malloc_trim(0);
        }
    }
}

// Unlike OnCidClose, this neither releases a pair mark, trims nor lays out; callers relayout
// themselves where needed. A popup not in the list is ignored.
void CCidManagerDlg::RemoveCidWindow(CidPopup* pCidDlg)
{
    auto it = std::find_if(m_listCidDlg.begin(), m_listCidDlg.end(),
                           [pCidDlg](const auto& p) { return p.get() == pCidDlg; });
    if (it != m_listCidDlg.end()) {
        std::unique_ptr<CidPopup> pOwned = std::move(*it);
        m_listCidDlg.erase(it);
        DeleteCidWindow(std::move(pOwned), 0);
    }
}

// Destroys every listed popup without starting loads or releasing pair marks.
void CCidManagerDlg::RemoveAllCidWindow()
{
    for (auto& p : m_listCidDlg) {
        p.reset();
    }
    m_listCidDlg.clear();
}

// An injected reader replaces the /proc reading.
uint32_t CCidManagerDlg::ReadWorkingSet() const
{
    return m_fnReadWorkingSet ? m_fnReadWorkingSet() : CidProcessWorkingSet();
}

// ---------------------------------------------------------------------------------------------
// Notices of the popups

void CCidManagerDlg::OnCidOpen(CidSerial nSerial)
{
    const CidPopup* pCidDlg = Find(nSerial);
    m_layout.PlaceOpened(pCidDlg, pCidDlg != nullptr);
}

// Missing width or height in the page's request default to the stored size of the requested type.
// The result is clamped and stored under the new type before the popup is placed in it. A stale
// notice for a closed popup is ignored.
void CCidManagerDlg::OnCidTypeChange(CidSerial nSerial, const std::wstring& strArg)
{
    CidPopup* pCidDlg = Find(nSerial);
    if (pCidDlg == nullptr) {
        return; // closed before its notice arrived
    }
    Json::Value root;
    if (!ParseJsonText(strArg, root)) {
        DBG_LOG_W(L"json parsing failed.[%ls]", strArg.c_str());
        return;
    }
    const CidTypeChange change =
        CidTypeChangeFromPage(root, pCidDlg->m_nPopupType, IsCidSchedulePopup(CidStateOf(*pCidDlg)));
    pCidDlg->m_nPopupType = change.nNewType;
    const CidSize row = m_mapCidTypeSize[change.nRequested];
    const int nHeight = change.nHeight.value_or(row.cy);
    const int nWidth = change.nWidth.value_or(row.cx);
    g_DbgLog.GD_DebugPrintNoLocA("[%d][%d][%d]", change.nRequested, nHeight, nWidth);
    m_mapCidTypeSize[change.nNewType] = ClampToWork({nWidth, nHeight});
    PositionCidWindow(pCidDlg, 0, change.nNewType);
}

// Notices for popups without a window or already closing are ignored. Only a popup that was
// loading frees a load slot; the send popup never held one.
void CCidManagerDlg::OnCidReady(CidSerial nSerial, bool bSchedule)
{
    CidPopup* pCidDlg = Find(nSerial);
    if (pCidDlg == nullptr || !pCidDlg->pWnd || pCidDlg->lifecycle == CidLifecycle::Closing) {
        return;
    }
    CidPopup& popup = *pCidDlg;
    const bool bWasLoading = popup.lifecycle == CidLifecycle::Loading;
    popup.lifecycle = CidLifecycle::Shown;
    popup.pWnd->ShowCidWindow();
    // Schedule pages get neither call state nor permissions. Call result 201 skips the call state
    // but still gets the permissions.
    if (!bSchedule) {
        if (popup.m_nCallResult != 201) {
            const std::string strPostData = WideToAnsi(popup.m_strPostData);
            SendCallState(popup, [strPostData](int nRet) {
                g_DbgLog.GD_DebugPrintA(__LINE__, L"CCidDlg::FE_CID_Document_Ready", L"CidDlg",
                                        "CCidDlg::ShowCidInfo() CallResultChange(%s) nRet=%d",
                                        strPostData.c_str(), nRet);
            });
        }
        CallPage(popup, L"WI_CID_Set_Auth", StyledJsonText(CidAuthArg(popup.m_nCtc, popup.m_nMsgSend)));
    }
    if (bWasLoading && &popup != m_pSendCidDlg.get()) {
        StartLoads();
    }
}

// The close timer clears its marker, then closes the popup unless its type is 10. The ready timer
// closes only a popup not yet shown, i.e. a page that never reported ready. Example: it fires
// while the popup is still Loading, the popup closes and its load slot goes to the next queued
// one. Other timer ids are ignored.
void CCidManagerDlg::OnCidTimer(CidSerial nSerial, int nIdEvent)
{
    CidPopup* pCidDlg = Find(nSerial);
    if (pCidDlg == nullptr) {
        return;
    }
    if (nIdEvent == kCidCloseTimerId) {
        pCidDlg->m_nCloseTimer = 0;
        if (pCidDlg->m_nPopupType == 10) {
            return; // a single popup stays until replaced or closed by the user
        }
    } else if (nIdEvent != kCidReadyTimerId || pCidDlg->IsShown()) {
        return;
    }
    // The start popup only loses its window there; a listed one closes.
    OnCidClose(nSerial);
}

void CCidManagerDlg::OnCidAutoClose(CidSerial nSerial, const std::wstring& strArg)
{
    CidPopup* pCidDlg = Find(nSerial);
    if (pCidDlg == nullptr) {
        return;
    }
    Json::Value root;
    if (!ParseJsonText(strArg, root)) {
        DBG_LOG_W(L"json parsing failed.[%ls]", strArg.c_str());
        return;
    }
    CidPopup& popup = *pCidDlg;
    // CidAutoCloseFromPage is told whether a close timer runs now and the current delay. The
    // returned delay is stored even when no timer is started, so later updates in ShowCidInfo use
    // it.
    const CidAutoClose autoClose =
        CidAutoCloseFromPage(root, popup.m_nCloseTimer != 0, popup.m_nCloseDelayMs);
    g_DbgLog.GD_DebugPrintNoLocA("[%d][%d]", autoClose.bAutoClose ? 1 : 0, autoClose.nSeconds);
    StopCloseTimer(popup);
    if (autoClose.bTimerRuns) {
        StartCloseTimer(popup, autoClose.nDelayMs);
    }
    popup.m_nCloseDelayMs = autoClose.nDelayMs;
}

// The loaded URL counts as the alarm URL when it matches it case-insensitively as given or as QUrl
// normalizes it. Only then, and only when a call result is set or the process type is 1, is the
// page told its display type.
void CCidManagerDlg::OnCidLoaded(CidSerial nSerial, const std::wstring& strUrl)
{
    CidPopup* pCidDlg = Find(nSerial);
    if (pCidDlg == nullptr) {
        return;
    }
    const QString strLoaded = QString::fromStdWString(strUrl);
    const QString strAlarm = QString::fromStdWString(pCidDlg->m_strCidAlarmUrl);
    const bool bSame = strLoaded.compare(strAlarm, Qt::CaseInsensitive) == 0 ||
                       strLoaded.compare(QUrl(strAlarm).toString(), Qt::CaseInsensitive) == 0;
    if (bSame && (pCidDlg->m_nCallResult != 0 || pCidDlg->m_nCallProcessType == 1)) {
        SendSizeChange(*pCidDlg, pCidDlg->m_nPopupType);
    }
}
