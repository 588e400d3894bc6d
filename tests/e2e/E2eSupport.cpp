/*
 * Test support for running the client programs from a scratch folder: ProgramFolder copies the
 * built binaries in, gives each run its own config, data and temp folders, and sends their output
 * to a file. StandInService starts the local service on a free port and talks to it with a minimal
 * blocking HTTP exchange. The window helpers poll xdotool, and the log helpers re-read the
 * program's UTF-16 log file until a line shows up. A gtest listener registered at load time saves
 * a screenshot of each failed test.
 */
#include "E2eSupport.h"
#include "platform/InstanceNames.h"
#include "WaitUntil.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>

// Copies both programs from ORVANTA_BIN_DIR and gives each copy the permissions of its source, so
// it stays executable; failures of these copies are not checked.
ProgramFolder::ProgramFolder()
{
    QDir().mkpath(Path());
    QDir().mkpath(ConfigHome());
    QDir().mkpath(TempFolder());
    const QString bin = qEnvironmentVariable("ORVANTA_BIN_DIR");
    for (const QString& name : {QStringLiteral("Orvanta_Vexa"), QStringLiteral("OrvantaStart_Vexa")}) {
        QFile::copy(bin + QLatin1Char('/') + name, Path() + name);
        QFile::setPermissions(Path() + name, QFile::permissions(bin + QLatin1Char('/') + name));
    }
}

// The old file is removed first because QFile::copy does not overwrite; returns false if the copy
// or the permission change fails.
bool ProgramFolder::UseLauncher(const QString& strPath) const
{
    const QString target = Path() + QStringLiteral("OrvantaStart_Vexa");
    QFile::remove(target);
    return QFile::copy(strPath, target) && QFile::setPermissions(target, QFile::permissions(strPath));
}

QProcessEnvironment ProgramFolder::Environment() const
{
    // Starts from the test's own environment; only the config, data and temp locations and the
    // instance folder are redirected, the last two to the same folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), ConfigHome());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("TMPDIR"), TempFolder());
    env.insert(QString::fromLatin1(kInstanceFolderVariable), TempFolder());
    // The xcb platform is forced only when there is a display; otherwise Qt chooses its own.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    return env;
}

void ProgramFolder::Start(QProcess& process, const QString& program, const QStringList& args) const
{
    process.setProcessEnvironment(Environment());
    process.setWorkingDirectory(Path());
    // Into a file nobody has to drain: a full pipe would stop the program mid-write.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Appending means several runs of the same program in one folder add to one output file.
    process.setStandardOutputFile(OutputFile(program), QIODevice::Append);
    process.start(Path() + program, args);
    // The start result is not returned; callers look at the process state themselves.
    process.waitForStarted(10000);
}

bool ProgramFolder::Run(const QString& program, const QStringList& args, int timeoutMs,
                        int* exitCode, QString* output) const
{
    QProcess process;
    Start(process, program, args);
    // On timeout the process is killed and false returned, with `exitCode` and `output` left
    // untouched.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    if (exitCode != nullptr) {
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    if (output != nullptr) {
        QFile file(OutputFile(program));
        *output = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    return true;
}

QString WaitForWindowByTitle(const QString& title, int timeoutMs)
{
    // Anchored and escaped, so the title must equal the whole window name, not just contain it.
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    QString found;
    WaitUntil([&] {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern});
        xdotool.waitForFinished(5000);
        const QString ids = QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
        // When several windows match, the first id printed is taken.
        found = ids.isEmpty() ? QString() : ids.split(QLatin1Char('\n')).first();
        return !found.isEmpty();
    }, timeoutMs, 200);
    return found;
}

bool WaitForFocus(const QString& windowId, int timeoutMs)
{
    return WaitUntil([&] {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
        xdotool.waitForFinished(5000);
        // A plain string comparison, so `windowId` must be in the decimal form xdotool prints.
        return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed() == windowId;
    }, timeoutMs, 50);
}

bool SendKey(const QString& windowId, const QString& key)
{
    // Real key events through XTEST after focusing: Qt ignores synthetic events sent to a window.
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), windowId});
    // The focus wait result is ignored; the key is sent after at most 2 s either way.
    WaitForFocus(windowId, 2000);
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), key}) == 0;
}

bool HaveDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

QString Today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

#include <QTcpServer>
#include <QTcpSocket>

StandInService::StandInService() = default;

StandInService::~StandInService()
{
    // The service gets 5 s to end after terminate before it is killed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

bool StandInService::Start(const QStringList& extraArgs)
{
    // Listening on port 0 makes the system pick a free port, which is freed again for the service
    // to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    m_port = probe.serverPort();
    probe.close();
    // The service's error output goes to the test's stderr; its standard output stays in the
    // QProcess buffer.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(qEnvironmentVariable("ORVANTA_BIN_DIR") + QStringLiteral("/orvanta_service"),
                    QStringList{QStringLiteral("--port"), QString::number(m_port)} + extraArgs);
    if (!m_process.waitForStarted(5000)) {
        return false;
    }
    // True only once the port accepts a connection within 10 s.
    return WaitForLocalPort(m_port, 10000);
}

bool WaitForLocalPort(int nPort, int nTimeoutMs)
{
    return WaitUntil([nPort] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(nPort));
        // Each try waits 200 ms for the connection, with 100 ms between tries.
        return socket.waitForConnected(200);
    }, nTimeoutMs, 100);
}

namespace {
// A small blocking HTTP exchange, enough for the stand-in's demo interface.
QByteArray Exchange(int port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(3000)) {
        return {};
    }
    // Reading stops when the server closes the connection or 3 s pass with no data; the body is
    // everything after the first blank line, with no chunked decoding, and empty when the reply
    // has no header end.
    socket.write(request);
    socket.waitForBytesWritten(3000);
    QByteArray answer;
    while (socket.waitForReadyRead(3000)) {
        answer += socket.readAll();
    }
    const qsizetype body = answer.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : answer.mid(body + 4);
}
}  // namespace

bool StandInService::Push(const QString& method, const QByteArray& jsonArg)
{
    // Neither value is escaped: `jsonArg` is inserted raw and must already be valid JSON.
    const QByteArray body = "{\"method\":\"" + method.toUtf8() + "\",\"arg\":" + jsonArg + "}";
    const QByteArray request = "POST /demo/push HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                               "Content-Type: application/json\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // Success is judged only by the reply containing a "subscribers" key.
    return Exchange(m_port, request).contains("\"subscribers\"");
}

QByteArray StandInService::Get(const QString& path)
{
    // The path is sent as given, so callers must encode any query text themselves.
    return Exchange(m_port, "GET " + path.toUtf8() +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

QStringList ReadProgramLog(const QString& programFolder, const QString& logName)
{
    QFile file(programFolder + QStringLiteral("Log/") + logName + QLatin1Char('_') + Today() +
               QStringLiteral(".txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The log is read as UTF-16 in the host's byte order; size / 2 code units are taken, so an odd
    // final byte is dropped.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(file.readAll().constData()),
                                      file.size() / 2);
    // Removes byte-order marks wherever they occur, not only at the start.
    text.remove(QChar(0xFEFF));
    // Lines end in CRLF; empty lines are dropped.
    return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

bool ProgramLogHas(const QString& programFolder, const QString& logName, const QString& text)
{
    for (const QString& line : ReadProgramLog(programFolder, logName)) {
        // A substring match, so `text` may be any part of a line.
        if (line.contains(text)) {
            return true;
        }
    }
    return false;
}

bool WaitForLogLine(const QString& programFolder, const QString& logName, const QString& text,
                    int timeoutMs)
{
    // The whole log is read again every 200 ms until the text appears or the timeout passes.
    return WaitUntil([&] { return ProgramLogHas(programFolder, logName, text); }, timeoutMs, 200);
}

QList<WindowGeometry> VisibleWindows(const QString& title)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                   QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    xdotool.waitForFinished(5000);
    QList<WindowGeometry> windows;
    for (const QString& id : QString::fromUtf8(xdotool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QProcess geometry;
        geometry.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        geometry.waitForFinished(5000);
        QRect rect;
        for (const QString& line : QString::fromUtf8(geometry.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QString value = line.section(QLatin1Char('='), 1);
            // moveLeft and moveTop keep the size and setWidth and setHeight keep the position, so
            // the lines may come in any order.
            if (line.startsWith(QStringLiteral("X="))) rect.moveLeft(value.toInt());
            if (line.startsWith(QStringLiteral("Y="))) rect.moveTop(value.toInt());
            if (line.startsWith(QStringLiteral("WIDTH="))) rect.setWidth(value.toInt());
            if (line.startsWith(QStringLiteral("HEIGHT="))) rect.setHeight(value.toInt());
        }
        windows.append({id, rect});
    }
    return windows;
}

#include <gtest/gtest.h>

namespace {
// A failed end-to-end test leaves a picture of the whole screen beside its output
// (e2e-failure-<suite>.<test>.xwd in the test's working folder).
class ScreenshotOnFailure : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        // Only failed tests get a picture, and only when there is a display to capture.
        if (!info.result()->Failed() || !HaveDisplay()) {
            return;
        }
        const QString file = QStringLiteral("e2e-failure-%1.%2.xwd")
                                 .arg(QString::fromUtf8(info.test_suite_name()), QString::fromUtf8(info.name()))
                                 .replace(QLatin1Char('/'), QLatin1Char('_'));
        QProcess::execute(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent"),
                                                  QStringLiteral("-out"), file});
    }
};

// Runs during static initialization, so the listener is in place before any test; gtest takes
// ownership of the listener passed to Append.
const bool s_screenshotListener = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScreenshotOnFailure);
    return true;
}();
}  // namespace
