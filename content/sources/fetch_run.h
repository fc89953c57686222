#pragma once
// The downloads and the link check of the fetch window, without the window,
// over the program's HTTP layer (foundation/internet.h).
//
// TFetchRun downloads a queue of addresses one after the other into byte
// buffers, or one address on its own (FetchUrl). Each step is a queued call on
// the owner's thread, so the window stays alive between requests. An address
// is asked only while the machine is connected (no connection: status -1).
// Redirects are followed (never from https down to http); an answer outside
// 100-399 stops the request at its headers, keeps its buffer empty and ends
// the rest of the queue. Certificate errors are never ignored: they fail the
// request. A failed request leaves its status at -1 and the error text
// "[code] text": the system's Internet code and the program's own text of it.
// Without the skip-cache switch a copy kept in the program's download cache
// serves.
//
// TLinkCheck asks every address of a list in turn, 250 ms apart, and reports
// each answer: the status, "-1" for an address that is not checked (not
// http, https or ftp, the unsubscribe placeholder, no connection) or the
// error text.
#include "foundation/internet.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QNetworkDiskCache;

// Below 100 and from 400 up: an error (so are 0 and -1).
bool IsErrorStatus(int status);
// "[code] text" of a failed request, without line breaks; empty without a code.
QString RequestErrorText(const TInternetHttpError& error);

struct TFetchQueueItem {
    QString Url;
    QByteArray* Stream = nullptr;  // owned by the caller; receives the body
    int Status = 0;
};

class TFetchRun : public QObject {
    Q_OBJECT
public:
    explicit TFetchRun(QObject* parent = nullptr);
    ~TFetchRun() override;

    int TimeoutMs = 15000;
    bool SkipCache = false;
    // Folder of the download cache; empty: no cache.
    void SetCacheFolder(const QString& folder);

    // Starts the queue. 3 when a run is busy, 0 for an empty queue, else 1
    // (started); OnRunEnd tells the end with 1 (normal) or 3 (cancelled, or
    // the last status is an error).
    int Start(std::vector<TFetchQueueItem> queue);
    // One address into `target` (cleared first); false while busy.
    bool FetchUrl(const QString& url, QByteArray* target);
    void Cancel();
    bool Busy() const { return FBusy; }
    bool Cancelled() const { return FCancelled; }
    int Status() const { return FStatus; }
    // Why the item asked last failed: "[code] text" of a failed request, or
    // the missing connection; empty when it did not fail.
    QString ErrorText() const { return FError; }
    const std::vector<TFetchQueueItem>& Queue() const { return FQueue; }
    int Index() const { return FIndex; }

    std::function<void(const QString& url)> OnItemStart;
    std::function<void(qint64 received, qint64 total)> OnProgress;
    std::function<void(int result)> OnRunEnd;
    // Called at the end of every run, after OnRunEnd.
    std::function<void()> OnComplete;

private:
    void Begin();
    void Step();
    void Next();
    void OnState(int state, bool& abort);
    bool FromCache(const QString& url);
    void ToCache(const QString& url, const QByteArray& body);
    void EndRun();

    TInternetSession FSession;
    TInternetHttpRequest FRequest;
    std::unique_ptr<QNetworkDiskCache> FCache;
    std::vector<TFetchQueueItem> FQueue;
    QByteArray* FTarget = nullptr;
    QByteArray FBody;
    QString FUrl;
    QString FSingleUrl;
    int FIndex = -1;
    int FStatus = 0;
    QString FError;
    bool FBusy = false, FCancelled = false, FSingle = false;
};

class TLinkCheck : public QObject {
    Q_OBJECT
public:
    explicit TLinkCheck(QObject* parent = nullptr);
    ~TLinkCheck() override;

    int TimeoutMs = 5000;
    int PauseMs = 250;

    // False when a check runs already.
    bool Start(const QStringList& addresses);
    void Stop();
    bool Running() const { return FRunning; }

    // Before each address is asked (or passed over).
    std::function<void(int index)> OnItemStart;
    // Each answer as the links grid shows it.
    std::function<void(int index, const QString& answer)> OnReport;
    std::function<void()> OnDone;

    // Whether the address is checked at all.
    static bool IsCheckable(const QString& address);

private:
    void Step();
    void OnState(int state, bool& abort);
    void Report(int status, const QString& error);
    void CheckFtp(const QUrl& url);

    TInternetSession FSession;
    TInternetHttpRequest FRequest;
    QPointer<QTcpSocket> FSocket;  // an "ftp://" link's server being asked
    QStringList FAddresses;
    QTimer FPause;
    int FIndex = -1;
    int FStatus = 0;
    bool FRunning = false;
};
