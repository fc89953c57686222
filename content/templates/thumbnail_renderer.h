#pragma once
// TThumbnailRenderer: renders template pages one after the other in a hidden
// web view and makes their thumbnails. The page is loaded, measured (its
// body shrunk to its content, at most a mail reader's width, plus its margins), the view sized to
// it, its picture taken, cut, resampled, quantised and saved. A page that
// cannot be loaded or measured gives no thumbnail and the queue goes on.
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

class QWebEngineView;

class TThumbnailRenderer : public QObject {
    Q_OBJECT
public:
    struct TJob {
        QString Page, Thumbnail;
    };
    explicit TThumbnailRenderer(QObject* parent = nullptr);
    ~TThumbnailRenderer() override;

    void Start(std::vector<TJob> jobs);
    bool Busy() const { return FBusy; }
    // Before each page (its file), after each page (saved or not), at the end.
    std::function<void(const QString& page)> OnPage;
    std::function<void(const QString& page, bool saved)> OnRendered;
    std::function<void()> OnDone;
    // The measured size of the last page.
    QSize LastPageSize() const { return FLastSize; }

private:
    void Next();
    void Measured(const QVariant& size);
    void Grab();
    void Finish(bool saved);

    QWebEngineView* FView;
    std::vector<TJob> FJobs;
    TJob FCurrent;
    QTimer FWait;
    QTimer FGuard;
    QSize FLastSize;
    bool FBusy = false;
    int FGeneration = 0;
};
