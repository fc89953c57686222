#pragma once
// One instance of the program at a time. The first start holds a lock file in
// the user's runtime folder (a lock left by a crashed run is taken over) and
// listens on a local socket open only to the same user; a later start hands
// its command line over and ends.
//
// The hand-over is one frame: dwData (uint32, 0), cbData (uint32: the text's
// length plus its terminating zero, or 0 when only activating), then the
// text. The parameters are the non-empty ones joined with CR LF, and are sent
// only when there are two or more; the first instance answers one byte, 1.
// Frames larger than kMaxHandOverBytes and peers of another user are refused.
#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class QLocalServer;

inline constexpr int kMaxHandOverBytes = 64 * 1024;

// "APPLICATION-" + the program's file name without its folder, "\" as "_",
// upper-cased: copies under other names do not exclude each other.
QString MakeInstanceMutexName(const QString& programFile);
// The hand-over text of the parameters (program name excluded); empty when
// fewer than two.
QByteArray HandOverText(const QStringList& params);

class TInstanceGuard : public QObject {
    Q_OBJECT
public:
    explicit TInstanceGuard(const QString& name, QObject* parent = nullptr);
    ~TInstanceGuard() override;

    // True when this is the first instance; the lock is then held.
    bool Acquire();
    // Starts listening for hand-overs (first instance only).
    bool Listen();
    // Closes the server and releases the lock.
    void Release();
    bool Held() const { return FHeld; }

    // A received hand-over: the text (without its zero; empty when only
    // activating). Hand-overs that arrive before a handler is set are kept
    // and delivered when it is.
    void SetHandler(std::function<void(const QByteArray& text)> handler);

    // Second instance: sends the parameters to the first one, retrying the
    // connection while the first one is still starting. False when no first
    // instance answered within `timeoutMs`.
    static bool HandOver(const QString& name, const QStringList& params, int timeoutMs = 15000);

    // The lock file and the server name used for `name`.
    static QString LockPath(const QString& name);
    static QString ServerName(const QString& name);

private:
    void OnConnection();
    void Deliver(const QByteArray& text);

    QString FName;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer* FServer = nullptr;
    bool FHeld = false;
    std::function<void(const QByteArray&)> FHandler;
    QList<QByteArray> FPending;
};

// After the message loop: releases the instance (so the new process can be
// the first) and starts `program` with `args`, detached. False when it could
// not be started.
bool RestartProgram(TInstanceGuard& guard, const QString& program, const QStringList& args = {});
