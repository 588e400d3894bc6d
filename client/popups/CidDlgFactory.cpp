#include "popups/CidDlgFactory.h"

#include "bridge/PageProfile.h"
#include "popups/CidDlg.h"

#include <algorithm>

CCidDlgFactory::CCidDlgFactory(QWidget* pMainFrame, ClientConfig config)
    : m_pMainFrame(pMainFrame), m_config(std::move(config))
{
    // The first spare waits as well, so it does not compete with the main page's start.
    m_spareTimer.setSingleShot(true);
    m_spareTimer.setInterval(kSpareDelayMs);
    m_spareTimer.callOnTimeout([this] { MakeSpare(); });
    m_spareTimer.start();
}

CCidDlgFactory::~CCidDlgFactory() = default;

int CCidDlgFactory::RendererCount() const
{
    return CPageProfile::kPopupRenderers;
}

std::unique_ptr<ICidWindow> CCidDlgFactory::NewCidWindow(QWidget* pOwner, int nRenderer)
{
    nRenderer = std::clamp(nRenderer, 0, CPageProfile::kPopupRenderers - 1);
    // A popup without an owner (the outgoing-call popup) still relays to the main frame.
    QWidget* pFrame = pOwner != nullptr ? pOwner : m_pMainFrame.data();
    // Restarted by every request: a burst of calls is not slowed by making spares in between.
    m_spareTimer.start();
    std::unique_ptr<CCidDlg>& spare = m_spares[nRenderer];
    if (spare == nullptr || spare->MainFrame() != pFrame) {
        return std::make_unique<CCidDlg>(pFrame, m_config, CPageProfile::ForPopups(nRenderer));
    }
    return std::move(spare);
}

void CCidDlgFactory::MakeSpare()
{
    if (m_pMainFrame == nullptr) {
        return;
    }
    for (int i = 0; i < CPageProfile::kPopupRenderers; ++i) {
        if (m_spares[i] == nullptr) {
            m_spares[i] = std::make_unique<CCidDlg>(m_pMainFrame.data(), m_config,
                                                    CPageProfile::ForPopups(i));
            m_spares[i]->winId();
        }
    }
}
