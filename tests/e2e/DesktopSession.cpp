/*
 * Helpers for tests in the desktop session, built on outside tools rather than direct X calls:
 * xprop and xdotool are run as child processes and their printed output is parsed, and /proc is
 * read for the process tree. Work-area checks compare what the window manager published with the
 * screen size minus the two panel heights taken from the environment. Tray and menu lookups tell
 * the client's windows apart only by their size, polling until one fits. RendererProcesses is
 * separate from the X helpers and only walks /proc.
 */
#include "DesktopSession.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <map>

namespace {

// Waits at most 5 s, then returns whatever standard output has arrived; standard error is not
// read, and a program that fails to start yields an empty string.
QString Output(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// qEnvironmentVariableIntValue gives 0 for an unset or non-numeric variable, so callers treat 0 as
// "no such panel".
int EnvInt(const char* name)
{
    return qEnvironmentVariableIntValue(name);
}

}  // namespace

// Both heights must be positive; a session with only one panel is not counted.
bool InDesktopSession()
{
    return EnvInt("ORVANTA_E2E_PANEL_TOP") > 0 && EnvInt("ORVANTA_E2E_PANEL_BOTTOM") > 0;
}

QRect RootWorkArea()
{
    // "_NET_WORKAREA(CARDINAL) = 0, 28, 1920, 1012, …"
    const QString text = Output(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
    // Everything after the first '=' is split on commas; for the example above this gives " 0", "
    // 28", " 1920", " 1012", and only those first four values are used, giving QRect(0, 28, 1920,
    // 1012).
    const QStringList values = text.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Fewer than four values (property missing, or xprop not installed) gives a null QRect.
    if (values.size() < 4) {
        return {};
    }
    return QRect(values[0].trimmed().toInt(), values[1].trimmed().toInt(), values[2].trimmed().toInt(),
                 values[3].trimmed().toInt());
}

QRect ExpectedWorkArea()
{
    // getdisplaygeometry prints "WIDTH HEIGHT" and a newline, so the height carries the newline
    // until it is trimmed below.
    const QStringList size = Output(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")})
                                 .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (size.size() != 2) {
        return {};
    }
    const int nTop = EnvInt("ORVANTA_E2E_PANEL_TOP");
    const int nBottom = EnvInt("ORVANTA_E2E_PANEL_BOTTOM");
    // For a 1920x1080 screen with panels of 28 and 40 this is QRect(0, 28, 1920, 1012).
    return QRect(0, nTop, size[0].trimmed().toInt(), size[1].trimmed().toInt() - nTop - nBottom);
}

bool Xdotool(const QStringList& args)
{
    // QProcess::execute returns the exit code, or a negative value when xdotool cannot start or
    // crashes, so only a clean zero counts as success.
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

QSize WindowSize(const QString& windowId)
{
    const QString text = Output(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), windowId});
    // Reads the WIDTH= and HEIGHT= lines of the --shell output; a missing line gives 0 for that
    // side.
    return {text.section(QStringLiteral("WIDTH="), 1).section(QLatin1Char('\n'), 0, 0).toInt(),
            text.section(QStringLiteral("HEIGHT="), 1).section(QLatin1Char('\n'), 0, 0).toInt()};
}

QStringList ClientWindows()
{
    return Output(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--class"), QStringLiteral("Orvanta_Vexa")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString FindTrayIcon(int timeoutMs)
{
    QString icon;
    WaitUntil([&] {
        for (const QString& id : ClientWindows()) {
            const QSize size = WindowSize(id);
            // Both sides must lie within 8..64 pixels, which leaves out the frame and menus; the
            // first fitting window in xdotool's order wins.
            if (size.width() >= 8 && size.width() <= 64 && size.height() >= 8 && size.height() <= 64) {
                icon = id;
                return true;
            }
        }
        return false;
    }, timeoutMs, 300);
    return icon;
}

// The pauses are a hand's hover before the press; callers wait for the click's effect.
void ClickAt(QPoint at, const QString& button)
{
    Xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    QThread::msleep(150);
    Xdotool({QStringLiteral("click"), button});
}

void ClickWindow(const QString& windowId, const QString& button, int repeat)
{
    // The pointer goes 8 pixels right and down from the window's top-left corner, inside even a
    // small tray icon.
    Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), windowId, QStringLiteral("8"), QStringLiteral("8")});
    QThread::msleep(200);
    // Repeated clicks are spaced 80 ms apart, so a repeat of 2 can be read as a double click.
    Xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat), QStringLiteral("--delay"),
             QStringLiteral("80"), button});
}

bool OpenTrayMenu(int timeoutMs)
{
    const QString icon = FindTrayIcon(timeoutMs);
    if (icon.isEmpty()) {
        return false;
    }
    // Taken before the click so that only windows appearing afterwards can count as the menu.
    const QStringList before = ClientWindows();
    ClickWindow(icon, QStringLiteral("3"));
    // The menu: a new window of the program, larger than an icon or a tip.
    return WaitUntil([&] {
        for (const QString& id : ClientWindows()) {
            const QSize size = WindowSize(id);
            // Returns as soon as any such new window shows; its id is not passed back to the
            // caller.
            if (!before.contains(id) && size.width() > 64 && size.height() > 32) {
                return true;
            }
        }
        return false;
    }, timeoutMs, 100);
}

QList<qint64> RendererProcesses(qint64 pid)
{
    // Parent and command line of every process, then the renderers among the descendants of
    // `pid`. A renderer forked by the browser's zygote keeps the zygote's command line, so a
    // child of a zygote counts as a renderer as well as one that names itself.
    std::multimap<qint64, qint64> children;
    std::map<qint64, QList<QByteArray>> cmdlines;
    // Each numeric directory under /proc is a process; names such as "self" fail the number check
    // below.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool bNumber = false;
        const qint64 child = entry.toLongLong(&bNumber);
        if (!bNumber) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        // A process that exits during the scan cannot be opened and is skipped.
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (comm) state ppid …": the name may hold blanks and brackets; read after the last ')'.
        const QByteArray text = stat.read(4096);
        const qsizetype close = text.lastIndexOf(')');
        // Skipping ") " leaves the state as fields[0] and the parent id as fields[1]; for "12 (a)
        // b) S 7 …" the last ')' is the one before " S", so the parent is read as 7.
        const QList<QByteArray> fields = close < 0 ? QList<QByteArray>() : text.mid(close + 2).split(' ');
        if (fields.size() > 1) {
            children.emplace(fields[1].toLongLong(), child);
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(child));
            if (cmdline.open(QIODevice::ReadOnly)) {
                // Arguments are NUL-separated, so each list element is one whole argument; at most
                // 64 KiB is read.
                cmdlines[child] = cmdline.read(65536).split('\0');
            }
        }
    }
    // operator[] inserts an empty list for a process whose command line could not be read, so such
    // a process is never a zygote.
    const auto isZygote = [&](qint64 process) { return cmdlines[process].contains("--type=zygote"); };
    QList<qint64> renderers;
    // A breadth-first walk from `pid`; every child is queued whether it matched or not, so a
    // renderer's own children are checked too, while `pid` itself is never in the result.
    QList<qint64> pending{pid};
    while (!pending.isEmpty()) {
        const qint64 parent = pending.takeFirst();
        for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
            const qint64 child = it->second;
            pending.append(child);
            // contains() compares whole arguments, so an argument must be exactly
            // "--type=renderer"; a zygote's zygote child counts because it is a renderer that kept
            // the zygote's command line.
            if (cmdlines[child].contains("--type=renderer") || (isZygote(child) && isZygote(parent))) {
                renderers.append(child);
            }
        }
    }
    return renderers;
}
