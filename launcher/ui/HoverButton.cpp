/*
 * Draws a button from one image strip that holds four equal frames, and picks the frame from the
 * enabled, pressed and mouse-over state. LoadBitmap makes magenta transparent, records the frame
 * size in strip pixels and in device-independent pixels, and sizes the widget to one frame.
 * paintEvent then copies the chosen quarter of the strip onto the widget. The enter, leave, press
 * and release handlers keep m_bOver and m_bPressed current and ask for a repaint. Until a strip
 * loads, nothing is drawn.
 */
#include "ui/HoverButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

CHoverButton::CHoverButton(QWidget* parent) : QAbstractButton(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

// Disabled wins over pressed, and pressed wins over mouse over. For example, disabled and pressed
// gives 3, and enabled, pressed and over gives 2.
int CHoverButton::FrameIndex(bool bEnabled, bool bPressed, bool bOver)
{
    if (!bEnabled) {
        return 3;
    }
    if (bPressed) {
        return 2;
    }
    return bOver ? 1 : 0;
}

QImage CHoverButton::KeyOutMagenta(const QImage& strip)
{
    // ARGB32 gives each pixel one 32-bit QRgb with an alpha channel, so a scan line can be walked
    // as QRgb and the value 0 means fully transparent.
    QImage keyed = strip.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* pLine = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            // The mask drops the alpha byte, so a magenta pixel becomes 0 whatever its alpha was;
            // every other colour keeps its value.
            if ((pLine[x] & 0x00FFFFFFU) == 0x00FF00FFU) {
                pLine[x] = 0;
            }
        }
    }
    return keyed;
}

bool CHoverButton::LoadBitmap(const QImage& strip)
{
    // A strip narrower than 4 pixels cannot hold four frames. On failure the earlier strip, size
    // and cursor stay as they were.
    if (strip.isNull() || strip.width() < 4) {
        return false;
    }
    m_strip = KeyOutMagenta(strip);
    // The keyed copy gets the source's ratio, so drawing maps its device pixels onto the logical
    // frame size.
    m_strip.setDevicePixelRatio(strip.devicePixelRatio());
    // For example, a 464 by 42 strip at ratio 2 gives frames of 116 strip pixels and a 58 by 21
    // button.
    m_nFramePixels = strip.width() / 4;
    m_nFrameWidth = qRound(m_nFramePixels / strip.devicePixelRatio());
    m_nFrameHeight = qRound(strip.height() / strip.devicePixelRatio());
    resize(m_nFrameWidth, m_nFrameHeight);
    setCursor(Qt::PointingHandCursor);
    update();
    return true;
}

void CHoverButton::paintEvent(QPaintEvent*)
{
    if (m_strip.isNull()) {
        return;
    }
    const int nFrame = FrameIndex(isEnabled(), m_bPressed, m_bOver);
    QPainter painter(this);
    // The source rectangle is in strip pixels: with 116-pixel frames, frame 2 starts at x = 232.
    // The target rectangle is in logical pixels, so the painter scales the frame down.
    painter.drawImage(QRectF(0, 0, m_nFrameWidth, m_nFrameHeight), m_strip,
                      QRectF(nFrame * m_nFramePixels, 0, m_nFramePixels, m_strip.height()));
}

void CHoverButton::enterEvent(QEnterEvent* event)
{
    m_bOver = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CHoverButton::leaveEvent(QEvent* event)
{
    m_bOver = false;
    // Pressed is cleared too, so a button released outside its box does not stay drawn pressed.
    m_bPressed = false;
    // Our transparent corners show the parent: repaint it under us as well.
    if (parentWidget() != nullptr) {
        parentWidget()->update(geometry());
    }
    update();
    QAbstractButton::leaveEvent(event);
}

void CHoverButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_bPressed = true;
    }
    QAbstractButton::mousePressEvent(event);
    // The repaint comes after the base handling, so it shows the state the press left behind.
    update();
}

void CHoverButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_bPressed = false;
    }
    QAbstractButton::mouseReleaseEvent(event);
    update();
}
