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
// While no popup of its renderer is open, a spare holds an empty document of the service's
// origin: it starts that renderer ahead of the next call and keeps it up, so a call that meets
// an idle client does not wait for a renderer to start. Such a document is of no site to the
// engine's one-renderer-per-site rule, so next to open popups it would start a renderer of its
// own: there a spare holds no document and its page joins the popups' renderer when it loads.
// Where the service's address is no http(s) address a spare never holds a document.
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
    // Gives the spare its document when its renderer has no popup open.
    void WarmSpare(int nRenderer);
    void DropSpare(int nRenderer);

    QPointer<QWidget> m_pMainFrame;
    ClientConfig m_config;
    QUrl m_serviceOrigin;
    std::unique_ptr<CCidDlg> m_spares[CPageProfile::kPopupRenderers];
    bool m_bSpareReady[CPageProfile::kPopupRenderers] = {};
    bool m_bSpareWarm[CPageProfile::kPopupRenderers] = {};  // holds its document or loads it
    int m_nOpen[CPageProfile::kPopupRenderers] = {};        // windows handed out and not yet gone
    QTimer m_spareTimer;
    // Last, so it goes first: no notice of a window's end reaches a factory being destroyed.
    QObject m_watch;
};
