#include "popups/CidDlgFactory.h"

#include "bridge/PageProfile.h"
#include "popups/CidDlg.h"
#include "logic/CidNotify.h"
#include "text/TextConv.h"

#include <QWebEnginePage>

#include <algorithm>

namespace {
QUrl OriginOf(const ClientConfig& config)
{
    const QUrl url(ToQString(CidPopupUrl(config.strServerUrl, config.nServerPort, L"")));
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        return {};
    }
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                        QUrl::RemoveUserInfo);
}
}  // namespace

CCidDlgFactory::CCidDlgFactory(QWidget* pMainFrame, ClientConfig config)
    : m_pMainFrame(pMainFrame), m_config(std::move(config)), m_serviceOrigin(OriginOf(m_config))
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
    if (Spare(nRenderer) == nullptr || spare->MainFrame() != pFrame) {
        return std::make_unique<CCidDlg>(pFrame, m_config, CPageProfile::ForPopups(nRenderer));
    }
    m_bSpareReady[nRenderer] = false;
    return std::move(spare);
}

const CCidDlg* CCidDlgFactory::Spare(int nRenderer) const
{
    return m_bSpareReady[nRenderer] ? m_spares[nRenderer].get() : nullptr;
}

void CCidDlgFactory::MakeSpare()
{
    if (m_pMainFrame == nullptr) {
        return;
    }
    for (int i = 0; i < CPageProfile::kPopupRenderers; ++i) {
        if (m_spares[i] != nullptr) {
            continue;
        }
        m_spares[i] = std::make_unique<CCidDlg>(m_pMainFrame.data(), m_config, CPageProfile::ForPopups(i));
        m_spares[i]->winId();
        if (m_serviceOrigin.isEmpty()) {
            m_bSpareReady[i] = true;
            continue;
        }
        // Taken only once its document has ended, so no notice of that load reaches a manager.
        CCidDlg* pSpare = m_spares[i].get();
        QObject::connect(pSpare, &CHtmlDialog::DocumentComplete, pSpare, [this, i, pSpare] {
            m_bSpareReady[i] = m_bSpareReady[i] || m_spares[i].get() == pSpare;
        });
        // A spare whose renderer died keeps none up: a new one starts it again.
        QObject::connect(pSpare->Page(), &QWebEnginePage::renderProcessTerminated, pSpare, [this, i, pSpare] {
            if (m_spares[i].get() == pSpare) {
                m_bSpareReady[i] = false;
                m_spares[i].release()->deleteLater();
                m_spareTimer.start();
            }
        });
        pSpare->Page()->setHtml(QString(), m_serviceOrigin);
    }
}
