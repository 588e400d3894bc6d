#pragma once
#include "logic/CidPageText.h"
#include "logic/CidRequest.h"
#include "popups/CidWindow.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>
#include <string>
#include <utility>

// Notices and requests posted to the popup manager. Each event owns its payload, so the
// payload goes with the event on every path, also when the manager is gone before the event
// is delivered.
inline constexpr QEvent::Type kCidOpenEvent = static_cast<QEvent::Type>(QEvent::User + 4);
inline constexpr QEvent::Type kCidCloseEvent = static_cast<QEvent::Type>(QEvent::User + 5);
inline constexpr QEvent::Type kCidRequestEvent = static_cast<QEvent::Type>(QEvent::User + 6);
inline constexpr QEvent::Type kCidRecordEvent = static_cast<QEvent::Type>(QEvent::User + 8);
inline constexpr QEvent::Type kCidScheduleEvent = static_cast<QEvent::Type>(QEvent::User + 9);
inline constexpr QEvent::Type kCidTypeChangeEvent = static_cast<QEvent::Type>(QEvent::User + 10);
// The page reported ready (nValue 1: a schedule page).
inline constexpr QEvent::Type kCidReadyEvent = static_cast<QEvent::Type>(QEvent::User + 11);
// A window timer fired (nValue: its id, kCidReadyTimerId or kCidCloseTimerId).
inline constexpr QEvent::Type kCidTimerEvent = static_cast<QEvent::Type>(QEvent::User + 12);
// FE_CID_Set_Auto_Close_Timeout with the page's text.
inline constexpr QEvent::Type kCidAutoCloseEvent = static_cast<QEvent::Type>(QEvent::User + 13);
// The page finished loading (text: its address).
inline constexpr QEvent::Type kCidLoadedEvent = static_cast<QEvent::Type>(QEvent::User + 14);
// The page's renderer is gone; the window cannot be closed by its user any more.
inline constexpr QEvent::Type kCidRendererGoneEvent = static_cast<QEvent::Type>(QEvent::User + 15);
// The manager's own: the re-layouts asked for in one turn of the event loop, done once.
inline constexpr QEvent::Type kCidRelayoutEvent = static_cast<QEvent::Type>(QEvent::User + 16);

// A window's notice about itself. The popup is named by its serial, never by its address: it
// may be gone by the time the notice arrives, and a newer popup may sit at the same address,
// so the receiver looks the serial up. The page's text, when there is one, is only carried.
class CidWindowEvent : public QEvent
{
public:
    CidWindowEvent(QEvent::Type type, CidSerial nSerial, int nValue = 0, std::wstring strText = {})
        : QEvent(type), m_nSerial(nSerial), m_nValue(nValue), m_strText(std::move(strText))
    {
    }
    CidSerial Serial() const { return m_nSerial; }
    int Value() const { return m_nValue; }
    const std::wstring& Text() const { return m_strText; }

private:
    CidSerial m_nSerial;
    int m_nValue;
    std::wstring m_strText;
};

class CidRequestEvent : public QEvent
{
public:
    explicit CidRequestEvent(std::unique_ptr<CidRequest> pRequest)
        : QEvent(kCidRequestEvent), m_pRequest(std::move(pRequest))
    {
    }
    std::unique_ptr<CidRequest> TakeRequest() { return std::move(m_pRequest); }

private:
    std::unique_ptr<CidRequest> m_pRequest;
};

// Recording result (kCidRecordEvent) or schedule (kCidScheduleEvent) JSON text.
class CidTextEvent : public QEvent
{
public:
    CidTextEvent(QEvent::Type type, std::wstring strText)
        : QEvent(type), m_strText(std::move(strText))
    {
    }
    const std::wstring& Text() const { return m_strText; }

private:
    std::wstring m_strText;
};

// The window is read here, while it is certainly alive; only its serial travels.
inline void PostCidWindowEvent(const ICidWindow* pWindow, QEvent::Type type, int nValue = 0,
                               std::wstring strText = {})
{
    if (pWindow->Manager() != nullptr) {
        QCoreApplication::postEvent(pWindow->Manager(),
                                    new CidWindowEvent(type, pWindow->Serial(), nValue,
                                                       std::move(strText)));
    }
}

inline void PostCidRequest(QObject* pManager, std::unique_ptr<CidRequest> pRequest)
{
    QCoreApplication::postEvent(pManager, new CidRequestEvent(std::move(pRequest)));
}

inline void PostCidText(QObject* pManager, QEvent::Type type, std::wstring strText)
{
    QCoreApplication::postEvent(pManager, new CidTextEvent(type, std::move(strText)));
}
