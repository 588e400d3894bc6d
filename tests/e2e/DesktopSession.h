#pragma once
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

// Helpers for tests that run inside desktop-session.sh: a window manager, a panel reserving a
// strip at the top and one at the bottom, and a tray host on the bottom strip.

// Whether the test runs inside that session (the script exports the panels' heights).
bool InDesktopSession();
// The work area the window manager published on the root window (_NET_WORKAREA, first
// desktop); empty when there is none.
QRect RootWorkArea();
// The screen less the session's two panel strips: what the work area must be.
QRect ExpectedWorkArea();

bool Xdotool(const QStringList& args);
QSize WindowSize(const QString& windowId);
// The visible windows of the client program (frame, popups, icon, menus, boxes), by id.
QStringList ClientWindows();
// The client's icon inside the tray host: a small visible window of the program. The client
// adds the icon anew on every state change, so look it up again before each use.
QString FindTrayIcon(int timeoutMs);
// Moves the pointer to `at` (a hand's hover) and clicks `button` there.
void ClickAt(QPoint at, const QString& button = QStringLiteral("1"));
// Clicks `button` `repeat` times inside the window, after a hand's hover.
void ClickWindow(const QString& windowId, const QString& button, int repeat = 1);
// Opens the tray icon's menu with a right click; false when no menu window appeared.
bool OpenTrayMenu(int timeoutMs);

// The process ids of the page renderers below `pid` (children of any depth whose command
// line holds --type=renderer).
QList<qint64> RendererProcesses(qint64 pid);
