#include "bridge/PageProfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <algorithm>

namespace {
QString XdgFolder(const char* pszVariable, const QString& strFallback)
{
    const QString value = qEnvironmentVariable(pszVariable);
    // A relative value is invalid under the XDG rules and is ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        return value;
    }
    return QDir::homePath() + strFallback;
}
}  // namespace

QString CPageProfile::StoragePath()
{
    return XdgFolder("XDG_DATA_HOME", QStringLiteral("/.local/share")) +
           QStringLiteral("/ORVANTA_VEXA/WebEngine");
}

QString CPageProfile::CachePath()
{
    return XdgFolder("XDG_CACHE_HOME", QStringLiteral("/.cache")) +
           QStringLiteral("/ORVANTA_VEXA/WebEngine");
}

namespace {
// Cookies reach a popup profile as the shared profile reports them, so each popup profile is
// made with the shared one, before any page can set a cookie or the stored ones are loaded.
QWebEngineProfile* MakePopupProfile(QWebEngineProfile* pShared)
{
    // No storage name: off the record, nothing of it reaches the disk.
    auto* pProfile = new QWebEngineProfile(QCoreApplication::instance());
    QWebEngineCookieStore* pFrom = pShared->cookieStore();
    QWebEngineCookieStore* pTo = pProfile->cookieStore();
    QObject::connect(pFrom, &QWebEngineCookieStore::cookieAdded, pProfile,
                     [pTo](const QNetworkCookie& cookie) { pTo->setCookie(cookie); });
    QObject::connect(pFrom, &QWebEngineCookieStore::cookieRemoved, pProfile,
                     [pTo](const QNetworkCookie& cookie) { pTo->deleteCookie(cookie); });
    return pProfile;
}

QPointer<QWebEngineProfile> g_popupProfiles[CPageProfile::kPopupRenderers];
}  // namespace

QWebEngineProfile* CPageProfile::Shared()
{
    static QPointer<QWebEngineProfile> s_profile;
    if (s_profile.isNull()) {
        auto* pProfile = new QWebEngineProfile(QStringLiteral("OrvantaVexa"),
                                               QCoreApplication::instance());
        QDir().mkpath(StoragePath());
        QDir().mkpath(CachePath());
        pProfile->setPersistentStoragePath(StoragePath());
        pProfile->setCachePath(CachePath());
        pProfile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        s_profile = pProfile;
        for (QPointer<QWebEngineProfile>& popups : g_popupProfiles) {
            popups = MakePopupProfile(pProfile);
        }
        // The stored session: every cookie on disk is reported, and so reaches the popups.
        pProfile->cookieStore()->loadAllCookies();
    }
    return s_profile.data();
}

QWebEngineProfile* CPageProfile::ForPopups(int nIndex)
{
    Shared();
    return g_popupProfiles[std::clamp(nIndex, 0, kPopupRenderers - 1)].data();
}
