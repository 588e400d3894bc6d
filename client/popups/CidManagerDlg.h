#pragma once
#include "logic/ClientConfig.h"
#include "logic/CidDecision.h"
#include "logic/CidOption.h"
#include "logic/CidPageText.h"
#include "logic/CidPlacement.h"
#include "logic/CidRequest.h"
#include "popups/CidLayout.h"
#include "popups/CidPopup.h"
#include "popups/CidWindow.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

class QWidget;

// Permissions per user line; a lookup of an unknown line adds it with 0 to both.
struct CidLinePermissions
{
    std::map<std::wstring, int> ctc;
    std::map<std::wstring, int> msgSend;
};

// At most this many popup pages load at once; the rest wait, newest first. Pages of one
// renderer load together and all finish late: a burst of calls would show nothing until most of
// its pages had loaded. Two, one per popup renderer: with one, a page that blocks its renderer
// holds up every popup after it; with three or four, the first popup of a burst shows later
// (bench/README.md).
inline constexpr int kCidMaxLoadingPopups = 2;

// The invisible popup manager: carries out what each call, message and schedule notification
// does to the popups (CidDecide), owns them, and has them placed (CCidLayout). It holds every
// popup's model and is the only one that writes it; a popup's window only does what it is told
// and reports its page's and its timers' events as notices. A plain QObject: it only receives
// posted events on the user-interface thread and never needs a window of its own.
//
// New popups wait in a queue until one of kCidMaxLoadingPopups loads is free; the newest waits
// least. Re-layouts asked for while handling posted events are done once, after them, in the
// same turn of the event loop; a direct call lays out at once.
//
// Events (CidEvents.h): kCidOpenEvent -> OnCidOpen, kCidCloseEvent -> OnCidClose,
// kCidTypeChangeEvent -> OnCidTypeChange, kCidRequestEvent -> OnRecvCid,
// kCidRecordEvent -> OnRecvRecord, kCidScheduleEvent -> OnRecvSch, kCidReadyEvent ->
// OnCidReady, kCidTimerEvent -> OnCidTimer, kCidAutoCloseEvent -> OnCidAutoClose,
// kCidLoadedEvent -> OnCidLoaded, kCidRendererGoneEvent -> OnCidClose.
class CCidManagerDlg : public QObject, private ICidLayoutTarget
{
    Q_OBJECT
public:
    CCidManagerDlg(ICidWindowFactory& factory, ClientConfig config, QObject* pParent = nullptr);
    ~CCidManagerDlg() override;

    // Fills the type-size table; the main frame calls it right after construction, before the
    // main page can send anything.
    bool Create();
    void OnInitDialog();

    // The main frame the listed popups belong to and relay the page's requests to.
    void SetMainFrame(QWidget* pMainFrm) { m_pMainFrm = pMainFrm; }
    QWidget* MainFrame() const { return m_pMainFrm; }

    // Display options of an option message: also re-lays out, re-types and re-times the popups.
    void SetCidOption(const CidOption& option);
    // Takes the options as they are: nothing is re-laid out and no size row changes.
    void SetDisplayOptions(const CidDisplayOptions& options) { m_options = options; }
    const CidDisplayOptions& Options() const { return m_options; }
    int CidType() const { return m_options.nCidType; }
    // Main page window entry points: JSON in, options applied. False when the text does not
    // parse or a member has a type that cannot be converted (one log line); nothing changes then.
    bool ApplyCidOptChange(const std::wstring& strJson);
    // Login: only when the parsed login object's "cidOpt" is an object.
    bool ApplyLoginCidOption(const Json::Value& login);
    // Page ready: the rows 10, 21, 22, 23, 24 it carries; nothing is re-laid out.
    bool ApplyDocumentReadyTypeSizes(const Json::Value& root);

    // What the main page reports: a line's permissions, a display type's size.
    void SetLinePermissions(const std::wstring& strPhone, bool bCtc, bool bMsgSend);
    const CidLinePermissions& LinePermissions() const { return m_permissions; }
    // Page sizes are kept within the work area (CidClampSize).
    void SetCidTypeSize(int nCidType, CidSize size);
    // The size of a display type; like every lookup of the table, a missing type is added as
    // 0 x 0.
    CidSize TypeSize(int nCidType) { return m_mapCidTypeSize[nCidType]; }
    const CidTypeSizeMap& TypeSizes() const { return m_mapCidTypeSize; }

    // The handlers of the posted events; callable directly (tests, same thread).
    void OnRecvCid(std::unique_ptr<CidRequest> pRequest);
    void OnRecvRecord(const std::wstring& strJson);
    void OnRecvSch(const std::wstring& strJson);
    // The notices name their popup by serial; one no longer listed (or never made here) is
    // not read.
    void OnCidClose(CidSerial nSerial);
    void OnCidOpen(CidSerial nSerial);
    // The page's FE_CID_Change_Type text.
    void OnCidTypeChange(CidSerial nSerial, const std::wstring& strArg);
    void OnCidReady(CidSerial nSerial, bool bSchedule);
    void OnCidTimer(CidSerial nSerial, int nIdEvent);
    // The page's FE_CID_Set_Auto_Close_Timeout text.
    void OnCidAutoClose(CidSerial nSerial, const std::wstring& strArg);
    void OnCidLoaded(CidSerial nSerial, const std::wstring& strUrl);
    // The same for a popup window the caller holds alive.
    void OnCidClose(const ICidWindow* pWnd) { OnCidClose(SerialOf(pWnd)); }
    void OnCidOpen(const ICidWindow* pWnd) { OnCidOpen(SerialOf(pWnd)); }

    void RemoveAllCidWindow();

    // Placement. nType -1: the size of the visible window, else of the option type.
    void PositionCidWindow(CidPopup* pCidDlg, int bInitPosition, int nType)
    {
        m_layout.PositionCidWindow(pCidDlg, bInitPosition, nType);
    }
    // nFlags: kCidReplace, kCidRetime. While posted events are handled, the pass waits for the
    // end of the turn and takes the flags of every request made until then.
    void RepositionCidWindowAll(int nFlags);
    // How many re-layout passes ran (a diagnostic for tests and the bench).
    int LayoutPasses() const { return m_nLayoutPasses; }
    static constexpr int kCidReplace = CCidLayout::kCidReplace;
    static constexpr int kCidRetime = CCidLayout::kCidRetime;

    // The screen (default: the primary screen's available geometry; the shell hands it the main
    // frame's screen, CidScreenInfoOf) and, a seam for tests, the
    // process working set (default: resident set from /proc/self/statm, malloc_trim(0)).
    void SetScreenSource(std::function<CidScreenInfo()> fn) { m_layout.SetScreenSource(std::move(fn)); }
    void SetWorkingSetHooks(std::function<uint32_t()> fnRead, std::function<void()> fnTrim)
    {
        m_fnReadWorkingSet = std::move(fnRead);
        m_fnTrimWorkingSet = std::move(fnTrim);
    }

    // Read-only views.
    bool IsListed(const CidPopup* pCidDlg) const;
    // The listed popup or the start popup with that serial; null for none.
    const CidPopup* FindBySerial(CidSerial nSerial) const;
    // The popup whose window this is; null for none.
    const CidPopup* ModelOf(const ICidWindow* pWnd) const { return FindBySerial(SerialOf(pWnd)); }
    const CidPopupList& Popups() const { return m_listCidDlg; } // oldest first
    const CidPopup* SendPopup() const { return m_pSendCidDlg.get(); }
    int LoadingCount() const;
    // A test's way to put a popup into a state no request leads to directly.
    CidPopup* ModelForTest(const ICidWindow* pWnd) { return Find(SerialOf(pWnd)); }
    uint32_t WorkingSetSize() const { return m_dwWorkingSetSize; }
    const CidPlacementState& PlacementState() const { return m_layout.State(); }

protected:
    bool event(QEvent* pEvent) override;

private:
    bool Dispatch(QEvent* pEvent);
    void OpenSendPopup(const CidDecision& decision, const std::wstring& strUrl,
                       const std::wstring& strPostData);
    void RecvCid_CallTerminate(CidPopup* pCidDlg, const CidDecision& decision,
                               const std::wstring& strPostData);
    static CidSerial SerialOf(const ICidWindow* p) { return p != nullptr ? p->Serial() : 0; }
    CidPopup* Find(CidSerial nSerial) const;
    std::unique_ptr<CidPopup> NewPopup(QWidget* pOwner);
    // Closes the oldest popups until one more fits under kCidMaxOpenPopups; pKept is cleared
    // when it was one of them.
    void MakeRoomForOne(CidPopup*& pKept);
    CidSize ClampToWork(CidSize size) const;
    CidPopup* PopupAt(std::optional<size_t> nIndex) const;
    CidPopup* FindCallCidWindow(int64_t llLogNo) const;
    void DeleteCidWindow(std::unique_ptr<CidPopup> pCidDlg, int nTrim);
    void RemoveCidWindow(CidPopup* pCidDlg);
    uint32_t ReadWorkingSet() const;

    // What the popup's page and window are told.
    // nNew 1: load the page (or queue it); 0: push the update to a shown page. Then the close
    // timer from m_nCloseDelayMs.
    void ShowCidInfo(CidPopup& popup, int nNew);
    // A shown page gets the popup's newest data; a page still loading gets it once ready.
    void PushUpdate(CidPopup& popup);
    void ShowSchInfo(CidPopup& popup);
    void SetRecCid(CidPopup& popup, int nRecResult);
    void CallResultChange(CidPopup& popup, const Json::Value& callInfo, CidPageDone done);
    // The call's state from its post data, and its recording for a connected call.
    void SendCallState(CidPopup& popup, CidPageDone done);
    void CallPage(CidPopup& popup, const wchar_t* pszFunction, const std::wstring& strArg,
                  CidPageDone done = {});
    void StartCloseTimer(CidPopup& popup, int nDelayMs);
    void StopCloseTimer(CidPopup& popup);
    // Starts queued loads, newest first, while fewer than kCidMaxLoadingPopups load.
    void StartLoads();
    void StartLoad(CidPopup& popup);
    // Makes, attaches and creates the popup's window.
    bool MakeWindow(CidPopup& popup);
    // The renderer with the fewest loads under way, then the fewest popups.
    int LeastBusyRenderer() const;
    // The pass asked for in the turn that ends now, if one was.
    void RunLayoutPass();
    void LayOutAll(int nFlags);

    // ICidLayoutTarget
    void PlaceCid(CidPopup& popup, int x, int y, int cx, int cy) override;
    void SendSizeChange(CidPopup& popup, int nType) override;
    void InvalidateCid(CidPopup& popup) override;
    void RestartCloseTimer(CidPopup& popup, int nDelayMs) override;

    ICidWindowFactory& m_factory;
    ClientConfig m_config;
    QWidget* m_pMainFrm = nullptr;
    CidSerial m_nLastSerial = 0;
    CidPopupList m_listCidDlg;                 // oldest first
    std::unique_ptr<CidPopup> m_pSendCidDlg; // outgoing-call start popup, never listed
    uint32_t m_dwWorkingSetSize = 0;
    CidDisplayOptions m_options;
    CidTypeSizeMap m_mapCidTypeSize;
    CidLinePermissions m_permissions;
    CCidLayout m_layout{m_listCidDlg, m_options, m_mapCidTypeSize, *this};
    int m_nDispatchDepth = 0;
    int m_nPendingLayoutFlags = 0;
    bool m_bLayoutPending = false;
    int m_nLayoutPasses = 0;
    std::function<uint32_t()> m_fnReadWorkingSet;
    std::function<void()> m_fnTrimWorkingSet;
};

// Resident set size of this process in bytes (0 when it cannot be read), capped to 32 bits.
uint32_t CidProcessWorkingSet();
