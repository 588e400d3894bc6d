#pragma once
#include "logic/ClientConfig.h"
#include "bridge/PageProfile.h"
#include "popups/CidWindow.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class CCidDlg;

// The real popups for the manager, their pages spread over the popup profiles' renderers
// (CPageProfile::ForPopups). It keeps one spare per renderer: a hidden popup whose widgets, view
// and native window already exist, so a call's popup only has to load its page. A request takes
// the spare of its renderer; new ones are made once no request has come for kSpareDelayMs. A
// spare holds no document: one of its own would start a renderer that its popup then keeps,
// instead of sharing its profile's.
class CCidDlgFactory : public ICidWindowFactory
{
public:
    static constexpr int kSpareDelayMs = 1000;

    CCidDlgFactory(QWidget* pMainFrame, ClientConfig config);
    ~CCidDlgFactory() override;
    std::unique_ptr<ICidWindow> NewCidWindow(QWidget* pOwner, int nRenderer) override;
    int RendererCount() const override;

    // The spare the next request for that renderer would take; null while none is ready.
    const CCidDlg* Spare(int nRenderer = 0) const { return m_spares[nRenderer].get(); }

private:
    void MakeSpare();

    QPointer<QWidget> m_pMainFrame;
    ClientConfig m_config;
    std::unique_ptr<CCidDlg> m_spares[CPageProfile::kPopupRenderers];
    QTimer m_spareTimer;
};
