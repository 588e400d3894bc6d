/*
 * Registers the launcher's compiled-in resources exactly once, and renders a numbered vector
 * picture into an image for a given device pixel ratio. Each load makes sure the resources are
 * registered first.
 */
#include "ui/LauncherResources.h"

#include "ResourceIds.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>
#include <QtGlobal>

static void InitLauncherResources()
{
    Q_INIT_RESOURCE(launcher);
}

void EnsureLauncherResources()
{
    // A function-local static is initialised once, even when threads race, so Q_INIT_RESOURCE runs
    // only on the first call.
    static const bool once = (InitLauncherResources(), true);
    (void)once;
}

QImage LoadLauncherPicture(int nId, qreal dDevicePixelRatio)
{
    EnsureLauncherResources();
    QSvgRenderer renderer(LauncherResourcePath(nId));
    if (!renderer.isValid()) {
        return {};
    }
    // The ratio is clamped to 1 to 8. For example, a 100 by 50 picture at ratio 1.5 gives 150 by
    // 75 device pixels; qCeil rounds up so the picture is never cropped.
    const qreal dRatio = qBound<qreal>(1.0, dDevicePixelRatio, 8.0);
    const QSize size = renderer.defaultSize();
    QImage image(QSize(qCeil(size.width() * dRatio), qCeil(size.height() * dRatio)), QImage::Format_ARGB32);
    image.setDevicePixelRatio(dRatio);
    // A new QImage's pixels are not initialised, so it is cleared to transparent before anything
    // is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Into the picture's own size: the painter maps it onto the device pixels.
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}
