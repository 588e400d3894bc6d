#pragma once
#include "popups/CidTimers.h"
#include "popups/CidWindow.h"
#include "bridge/HtmlDialog.h"
#include "logic/ClientConfig.h"

#include <QEvent>
#include <QPointer>
#include <json/value.h>

#include <memory>
#include <string>

// A saved placement: top-left and size in pixels.
struct CidPlaceRect
{
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

// The caller-ID popup window: a frameless, always-on-top window with its own taskbar entry that
// hosts one popup page of the service. It keeps no popup state: the popup manager holds the
// popup's model and tells the window what to do; the window reports its page's calls and its
// timers to the manager as notices. It never becomes visible before the manager shows it (once
// its page has reported ready), and it is never activated by being shown or placed.
//
// It never deletes itself. Requests of its page for the main page go to the main frame as
// posted TextMessageEvents.
class CCidDlg : public CHtmlDialog, public ICidWindow
{
    Q_OBJECT
public:
    // pOwner: the main frame the page's requests go to; pProfile: its page's web profile (null:
    // the shared one).
    CCidDlg(QWidget* pOwner, ClientConfig config, QWebEngineProfile* pProfile = nullptr);
    ~CCidDlg() override;

    // ICidWindow
    bool CreateCidWindow() override;
    void DestroyCidWindow() override;
    void NavigateCid(const std::wstring& strUrl, const std::wstring& strPostData) override;
    void SetCidForm(int nPopupType, int nPosCode) override;
    void SetCidWindowPos(CidZOrder insertAfter, int x, int y, int cx, int cy,
                         unsigned nFlags) override;
    void ShowCidWindow() override;
    void CallCidPage(const wchar_t* pszFunction, const std::wstring& strArg,
                     CidPageDone done = {}) override;
    bool IsCidWindowVisible() const override;
    int SetCidTimer(int nIdEvent, int nElapseMs) override;
    void KillCidTimer(int nIdEvent) override;
    void SetCidForeground() override;
    void CenterCidWindow() override;
    void InvalidateCidWindow() override;

    // Page methods.
    void FE_CID_Open();
    void FE_CID_Close();
    void FE_Schedule_Close();
    void FE_CID_Profile_Show(const std::wstring& strArg);
    void FE_CID_Device_Show(const std::wstring& strArg);
    void FE_CID_Call_Send_Start(const std::wstring& strArg);
    void FE_CID_UserMsg(const std::wstring& strArg);
    void FE_Schedule_Schedule_Show(const std::wstring& strArg);
    void FE_CID_Schedule_Show(const std::wstring& strArg);
    void FE_CID_Schedule_Add(const std::wstring& strArg);
    void FE_MAIN_Log(const std::wstring& strArg);
    void FE_CID_Document_Ready();
    void FE_Schedule_Document_Ready();
    void FE_CID_Change_Type(const std::wstring& strArg);
    void FE_CID_Set_Auto_Close_Timeout(const std::wstring& strArg);
    std::wstring FE_CID_Get_ClientVersion();

    // Cancel (Esc, a close command): ask the manager to close the popup.
    void OnCancel();

    // Whether a slide of the single-popup form is under way or has ended (-1).
    int SlideState() const { return m_nSlideTimer; }
    bool IsWindowDestroyed() const { return m_bDestroyed; }
    // The main frame the page's requests go to.
    QWidget* MainFrame() const;

protected:
    void OnDocumentComplete(const std::wstring& strUrl, bool bOk) override;
    void OnRendererTerminated() override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

public:
    // Refuses to show the window before the manager has shown it or after it was destroyed.
    void setVisible(bool bVisible) override;

private:
    void Notify(QEvent::Type type, int nValue = 0, std::wstring strText = {});
    // pszMethod: the page method's "Class::Method", which the log line names.
    void Forward(const wchar_t* pszMethod, int nMessage, const std::wstring& strArg,
                 bool bForeground);
    void CloseRequest(const wchar_t* pszMethod);
    void PageReady(const wchar_t* pszMethod, bool bSchedule);
    void OnSlideTimer();
    void OnTimerFired(int nIdEvent);
    // Moves, sizes and shows the window as a placement with these flags asks; whether it may
    // become visible is the manager's word (ShowCidWindow).
    void ApplyWindowPos(int x, int y, int cx, int cy, unsigned nFlags);
    void SetNoActivate(bool bOn);
    bool HasNoActivate() const { return m_bNoActivate; }
    void UpdateShape();

    QPointer<QWidget> m_pOwner;
    ClientConfig m_config;
    CCidTimers m_timers{this};
    // Window state only: the form it is drawn and moved in, its saved placement, its slide.
    int m_nFormType = 0;
    int m_nFormCorner = 1;
    int m_nSlideTimer = 0; // -1 once a slide has ended
    int m_nShowState = 0;  // 0 not shown yet, 1 shown by the manager (next placement shows), -1 shown
    CidSlide m_slide;
    CidZOrder m_pWndInsertAfter = CidZOrder::None;
    CidPlaceRect m_rcPos;
    unsigned m_nPosFlags = 0;
    bool m_bNoActivate = true;
    bool m_bDestroyed = false;
};
