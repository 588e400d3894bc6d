#pragma once
#include <QImage>

// Registers the launcher's compiled-in pictures; safe to call more than once.
void EnsureLauncherResources();
// A numbered picture at its own size in device-independent pixels, drawn for a screen of
// dDevicePixelRatio (QT_SCALE_FACTOR=2, a HiDPI screen) so it is as sharp as the text beside
// it; null when it is missing.
QImage LoadLauncherPicture(int nId, qreal dDevicePixelRatio = 1.0);
