#pragma once
#include "logic/ClientConfig.h"
#include "bridge/PageProfile.h"
#include "popups/CidWindow.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>

class CCidDlg;

// The real popups for the manager, their pages spread over the popup profiles' renderers
// (CPageProfile::ForPopups). It keeps one spare per renderer: a hidden popup whose widgets, view
// and native window already exist, so a call's popup only has to load its page. A request takes
// the spare of its renderer; new ones are made once no request has come for kSpareDelayMs.
//
// A spare holds an empty document of the service's origin, so it lives in the renderer its
// profile keeps for the service and keeps that renderer up between calls: a call that meets an
// idle client does not wait for a renderer to start. A document of no site (about:blank) would
// instead start a renderer of its own that its popup then keeps; where the service's address
// is no http(s) address a spare holds no document.
class CCidDlgFactory : public ICidWindowFactory
{
public:
    static constexpr int kSpareDelayMs = 1000;

    CCidDlgFactory(QWidget* pMainFrame, ClientConfig config);
    ~CCidDlgFactory() override;
    std::unique_ptr<ICidWindow> NewCidWindow(QWidget* pOwner, int nRenderer) override;
    int RendererCount() const override;

    // The spare the next request for that renderer would take; null while none is ready (its
    // document still loading counts as not ready).
    const CCidDlg* Spare(int nRenderer = 0) const;
    // The origin of the spares' documents; empty when they hold none.
    const QUrl& ServiceOrigin() const { return m_serviceOrigin; }

private:
    void MakeSpare();

    QPointer<QWidget> m_pMainFrame;
    ClientConfig m_config;
    QUrl m_serviceOrigin;
    std::unique_ptr<CCidDlg> m_spares[CPageProfile::kPopupRenderers];
    bool m_bSpareReady[CPageProfile::kPopupRenderers] = {};
    QTimer m_spareTimer;
};
