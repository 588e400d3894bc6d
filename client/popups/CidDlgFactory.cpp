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
    std::unique_ptr<CCidDlg> window;
    if (Spare(nRenderer) != nullptr && m_spares[nRenderer]->MainFrame() == pFrame) {
        window = std::move(m_spares[nRenderer]);
        m_bSpareReady[nRenderer] = false;
        m_bSpareWarm[nRenderer] = false;
    } else {
        window = std::make_unique<CCidDlg>(pFrame, m_config, CPageProfile::ForPopups(nRenderer));
    }
    ++m_nOpen[nRenderer];
    QObject::connect(window.get(), &QObject::destroyed, &m_watch, [this, nRenderer] {
        if (--m_nOpen[nRenderer] == 0) {
            WarmSpare(nRenderer);
        }
    });
    return window;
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
        CCidDlg* pSpare = m_spares[i].get();
        // Taken only once its document has ended, so no notice of that load reaches a manager.
        QObject::connect(pSpare, &CHtmlDialog::DocumentComplete, &m_watch, [this, i, pSpare] {
            m_bSpareReady[i] = m_bSpareReady[i] || m_spares[i].get() == pSpare;
        });
        // A spare whose renderer died keeps none up: a new one starts it again.
        QObject::connect(pSpare->Page(), &QWebEnginePage::renderProcessTerminated, &m_watch, [this, i, pSpare] {
            if (m_spares[i].get() == pSpare) {
                DropSpare(i);
            }
        });
        m_bSpareReady[i] = true;
        WarmSpare(i);
    }
}

void CCidDlgFactory::WarmSpare(int nRenderer)
{
    CCidDlg* pSpare = m_spares[nRenderer].get();
    if (pSpare == nullptr || m_serviceOrigin.isEmpty() || m_nOpen[nRenderer] > 0 || m_bSpareWarm[nRenderer]) {
        return;
    }
    m_bSpareWarm[nRenderer] = true;
    m_bSpareReady[nRenderer] = false;
    pSpare->Page()->setHtml(QString(), m_serviceOrigin);
}

void CCidDlgFactory::DropSpare(int nRenderer)
{
    m_bSpareReady[nRenderer] = false;
    m_bSpareWarm[nRenderer] = false;
    m_spares[nRenderer].release()->deleteLater();
    m_spareTimer.start();
}
