/*
 * Keeps one running instance per name through a lock file and passes later command lines to it
 * over a local socket. The first instance calls Acquire, then Listen; OnConnection collects each
 * frame and Deliver gives its text to the handler or queues it. A later instance uses the static
 * HandOver, which builds the frame that OnConnection reads. Both sides derive the socket path from
 * the same name, so they must pass the same one.
 */
#include "app/shell/core/instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace {
// Two 32-bit little-endian numbers; the text's length is the one at offset 4.
constexpr int kHeader = 8;

// Compares the user id the kernel recorded for the other end with ours. A failed query counts as
// another user.
bool SameUserPeer(QLocalSocket* socket)
{
    struct ucred cred{};
    socklen_t len = sizeof(cred);
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}
}  // namespace

QString MakeInstanceMutexName(const QString& programFile)
{
    // Backslashes become slashes first, so a Windows-style path is cut too: "C:\Apps\Tool.exe"
    // gives "APPLICATION-TOOL.EXE".
    QString name = QFileInfo(QString(programFile).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QStringLiteral("APPLICATION-") + name.toUpper();
}

QByteArray HandOverText(const QStringList& params)
{
    if (params.size() < 2)
        return {};
    // The test for two parameters counts empty ones, so "-U" with an empty parameter still yields
    // "-U".
    QStringList kept;
    for (const QString& p : params)
        if (!p.isEmpty())
            kept << p;
    return kept.join(QStringLiteral("\r\n")).toUtf8();
}

namespace {
// The user's private runtime folder (mode 0700), else the temporary folder.
QString RuntimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}
}  // namespace

QString TInstanceGuard::LockPath(const QString& name)
{
    return QDir(RuntimeFolder()).filePath(name + QStringLiteral(".lock"));
}

QString TInstanceGuard::ServerName(const QString& name)
{
    // A full path in the private runtime folder, so no other user can take the
    // name first; hashed to keep socket paths short.
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QDir(RuntimeFolder()).filePath(QStringLiteral("kestrap-%1-%2.sock").arg(getuid()).arg(QString::fromLatin1(hash)));
}

TInstanceGuard::TInstanceGuard(const QString& name, QObject* parent) : QObject(parent), FName(name) {}

TInstanceGuard::~TInstanceGuard()
{
    Release();
}

bool TInstanceGuard::Acquire()
{
    if (FHeld)
        return true;
    const QString path = LockPath(FName);
    QDir().mkpath(QFileInfo(path).absolutePath());
    FLock = std::make_unique<QLockFile>(path);
    // A lock whose process no longer runs is stale and is taken over at once.
    FLock->setStaleLockTime(0);
    FHeld = FLock->tryLock(0);
    // Without the lock the object is dropped, so FLock is set only while the lock is held.
    if (!FHeld)
        FLock.reset();
    return FHeld;
}

bool TInstanceGuard::Listen()
{
    // Without the lock, removeServer below could take the socket away from a running first
    // instance.
    if (!FHeld)
        return false;
    if (FServer)
        return true;
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    const QString server = ServerName(FName);
    // We hold the lock, so a socket of that name was left by a crashed run.
    QLocalServer::removeServer(server);
    if (!FServer->listen(server)) {
        delete FServer;
        FServer = nullptr;
        return false;
    }
    connect(FServer, &QLocalServer::newConnection, this, &TInstanceGuard::OnConnection);
    return true;
}

void TInstanceGuard::Release()
{
    // The server goes before the lock. The other way round, a new instance could take the lock and
    // listen under the same path while we still close ours.
    if (FServer) {
        FServer->close();
        delete FServer;
        FServer = nullptr;
    }
    if (FLock) {
        FLock->unlock();
        FLock.reset();
    }
    FHeld = false;
}

void TInstanceGuard::SetHandler(std::function<void(const QByteArray&)> handler)
{
    FHandler = std::move(handler);
    if (!FHandler)
        return;
    // The queue is emptied before the calls, so a handler that sets another handler does not get
    // the same texts twice.
    const QList<QByteArray> pending = std::exchange(FPending, {});
    for (const QByteArray& text : pending)
        FHandler(text);
}

void TInstanceGuard::Deliver(const QByteArray& text)
{
    if (FHandler)
        FHandler(text);
    else
        FPending << text;
}

void TInstanceGuard::OnConnection()
{
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!SameUserPeer(socket)) {
            socket->abort();
            continue;
        }
        // Shared with the lambda, so a frame arriving in pieces builds up across readyRead signals
        // for as long as the connection lives.
        auto buffer = std::make_shared<QByteArray>();
        auto read = [this, socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() < kHeader)
                return;
            const quint32 length = qFromLittleEndian<quint32>(buffer->constData() + 4);
            // Tested before waiting for the body, so an oversized length is refused from the
            // header alone.
            if (length > quint32(kMaxHandOverBytes)) {
                socket->abort();
                return;
            }
            if (buffer->size() < kHeader + qsizetype(length))
                return;
            QByteArray text = buffer->mid(kHeader, length);
            buffer->clear();
            if (text.endsWith('\0'))
                text.chop(1);
            // The answer goes out before Deliver, so the sender does not wait for the handler's
            // work.
            const char answer = 1;
            socket->write(&answer, 1);
            socket->flush();
            socket->disconnectFromServer();
            Deliver(text);
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // The frame may have come with the connection itself.
        if (socket->bytesAvailable() > 0)
            read();
    }
}

bool TInstanceGuard::HandOver(const QString& name, const QStringList& params, int timeoutMs)
{
    QByteArray text = HandOverText(params);
    QByteArray frame(kHeader, '\0');
    // The length counts the terminating zero: "-TW" CR LF "a" is 6 bytes, so the length is 7 and
    // the frame 15 bytes.
    const quint32 length = text.isEmpty() ? 0 : quint32(text.size() + 1);
    qToLittleEndian<quint32>(0, frame.data());
    qToLittleEndian<quint32>(length, frame.data() + 4);
    if (length)
        frame += text + QByteArray(1, '\0');

    QDeadlineTimer deadline(timeoutMs);
    // At least one attempt is made, even with a timeout of 0.
    do {
        QLocalSocket socket;
        socket.connectToServer(ServerName(name));
        if (socket.waitForConnected(1000)) {
            socket.write(frame);
            socket.flush();
            // Once connected there is no second attempt: a missing or different answer is final.
            // The wait lasts at least a second even when the deadline is nearly spent.
            if (socket.waitForReadyRead(int(std::max<qint64>(1000, deadline.remainingTime())))) {
                return socket.read(1) == QByteArray(1, 1);
            }
            return false;
        }
        // The first instance holds its lock but is not listening yet.
        QThread::msleep(200);
    } while (!deadline.hasExpired());
    return false;
}

bool RestartProgram(TInstanceGuard& guard, const QString& program, const QStringList& args)
{
    // Released before the start, or the new process could find the lock still taken. It stays
    // released when the start fails.
    guard.Release();
    // The new process outlives this one: it keeps none of our channels, which
    // may be pipes that close when we end.
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}
