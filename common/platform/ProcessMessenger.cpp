/*
 * Carries one-line messages from other processes of the same user to the running client over a
 * local socket in the abstract namespace. Serve listens under the name, drops peers of another
 * effective user, reads one newline-ended frame per connection, decodes it and passes message and
 * sender to the stored handler. Send and IsServed both connect through ConnectToOurs, which
 * applies the same user check from the client's side. EncodeFrame and DecodeFrame must keep the
 * same tab-and-newline layout, since one writes what the other parses.
 */
#include "platform/ProcessMessenger.h"

#include "diag/DbgLog.h"
#include "platform/InstanceNames.h"
#include "platform/ProgramNames.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace {
// The name lives in the abstract namespace: no socket file to go stale or be taken, but any
// local user may bind or connect to it, so each side checks who is at the other end.
bool PeerIsThisUser(const QLocalSocket& socket)
{
    // The peer's credentials come from the kernel; an invalid descriptor, a failed call or a short
    // answer all count as some other user.
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    const auto fd = static_cast<int>(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
           len == sizeof(cred) && cred.uid == ::geteuid();
}

bool ConnectToOurs(QLocalSocket& socket, const QString& name, int timeoutMs)
{
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    // A server of another user under this name is aborted and treated as no server, so Send and
    // IsServed both report false for it.
    if (!PeerIsThisUser(socket)) {
        socket.abort();
        return false;
    }
    return true;
}
}  // namespace

LocalSocketMessenger::LocalSocketMessenger(QString serverName, QObject* parent)
    : QObject(parent), m_serverName(std::move(serverName))
{
}

LocalSocketMessenger::~LocalSocketMessenger() = default;

QString LocalSocketMessenger::DefaultServerName()
{
    // Not named after the temporary folder: a shell with its own TMPDIR must reach the client.
    return QString::fromStdWString(InstanceServerName(kInstanceMutexName));
}

QByteArray LocalSocketMessenger::EncodeFrame(const QString& message, const QString& sender)
{
    // Only the sender is stripped of tabs and newlines, so it cannot end the frame early; message
    // "m" with sender "a\tb" becomes "m\tab\n".
    QString clean = sender;
    clean.remove(QLatin1Char('\t')).remove(QLatin1Char('\n'));
    return (message + QLatin1Char('\t') + clean + QLatin1Char('\n')).toUtf8();
}

bool LocalSocketMessenger::DecodeFrame(const QByteArray& bytes, QString* message, QString* sender)
{
    // Exactly one newline, and it is last: "m\ts\n" passes, while "m\ts" or "m\n\ts\n" fail.
    if (!bytes.endsWith('\n') || bytes.count('\n') != 1) {
        return false;
    }
    const QString text = QString::fromUtf8(bytes.left(bytes.size() - 1));
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    // A result of -1 (no tab) or 0 (empty message) is refused; the sender may be empty.
    if (tab <= 0) {
        return false;
    }
    *message = text.left(tab);
    *sender = text.mid(tab + 1);
    return true;
}

bool LocalSocketMessenger::Serve(Handler handler)
{
    m_handler = std::move(handler);
    // A fresh server each call, so a failed listen leaves m_server null and nothing connected.
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!m_server->listen(m_serverName)) {
        // Another process has the name: this client cannot be reached by a second start.
        DBG_LOG_W(L"listen %ls failed: %ls", m_serverName.toStdWString().c_str(),
                  m_server->errorString().toStdWString().c_str());
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            // Every accepted socket, kept or refused, deletes itself once it disconnects,
            // including after abort.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!PeerIsThisUser(*socket)) {
                socket->abort();  // another user's process: not ours to obey
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // An unfinished line waits for more data, unless the buffer already passed the
                // 4096-byte read limit with no newline.
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 4096) {
                        socket->abort();  // not one of ours
                    }
                    return;
                }
                QString message;
                QString sender;
                if (DecodeFrame(socket->readLine(4096), &message, &sender) && m_handler) {
                    m_handler(message, sender);
                }
                // One frame per connection: the server closes after the first line whether it
                // decoded or not.
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool LocalSocketMessenger::Send(const QString& message, const QString& sender)
{
    QLocalSocket socket;
    if (!ConnectToOurs(socket, m_serverName, 1000)) {
        return false;
    }
    socket.write(EncodeFrame(message, sender));
    // True means the bytes left this process, not that the handler ran.
    const bool written = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(1000);
    }
    return written;
}

bool LocalSocketMessenger::IsServed(const QString& serverName, int timeoutMs)
{
    QLocalSocket socket;
    const bool bOurs = ConnectToOurs(socket, serverName, timeoutMs);
    // The probe only connects, so no frame ever reaches the handler.
    socket.abort();
    return bOurs;
}
