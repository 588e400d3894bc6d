/*
 * Shows one alert page inside its frame. Initialization binds the page's close call and then
 * navigates. A finished load shows the dialog and emits PageLoaded. Both a close from the page and
 * a renderer death post an AlertFrameEvent for this frame to the owner.
 */
#include "mainpage/NotiDlg.h"

#include "diag/DbgLog.h"
#include "logic/FrameMessages.h"

#include <QCoreApplication>

CNotiDlg::CNotiDlg(QWidget* pFrame, QObject* pAlertOwner, std::wstring strUrl)
    : CHtmlDialog(pFrame), m_pFrame(pFrame), m_pAlertOwner(pAlertOwner), m_strUrl(std::move(strUrl))
{
}

void CNotiDlg::OnInitDialog()
{
    SetExternalTable(CExternalTable{
        ExternalMethod::Notice(L"FE_ALERT_Close", this, &CNotiDlg::FE_ALERT_Close),
    });
    Navigate(m_strUrl);
}

void CNotiDlg::FE_ALERT_Close(const std::wstring& strArg)
{
    DBG_LOG_W(L"start... %ls", strArg.c_str());
    if (m_pAlertOwner != nullptr) {
        // The close is posted, not called, so the owner handles it from its event loop rather than
        // inside this page callback.
        QCoreApplication::postEvent(m_pAlertOwner, new AlertFrameEvent(m_pFrame));
    }
}

void CNotiDlg::OnRendererTerminated()
{
    // Its close button was in the page; nothing else would ever close it.
    if (m_pAlertOwner != nullptr) {
        QCoreApplication::postEvent(m_pAlertOwner, new AlertFrameEvent(m_pFrame));
    }
}

void CNotiDlg::OnDocumentComplete(const std::wstring&, bool)
{
    show();
    emit PageLoaded();
}
