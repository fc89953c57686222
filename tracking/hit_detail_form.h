#pragma once
// The hits of one recipient on one tracked link: the link, the address, the
// number of hits and one row per hit (date, time, place).
#include "tracking/tracked_links.h"

#include <QDialog>
#include <QLabel>

class TDataView;

// One line cut with an ellipsis when it does not fit; its whole text is then its hint.
class TElidedLine : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLine(const QString& text, QWidget* parent = nullptr);
    bool Elided() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class THitDetailForm : public QDialog {
    Q_OBJECT
public:
    // The hits on the tracked-links entry `link` of `links`. `lines`: the hit lines,
    // TAB-separated fields, newest first, one row of the grid each.
    // `unsubscribeText`: the caption of the unsubscribe link when the
    // campaign uses a hosted unsubscribe page, else empty. The places have
    // their column in the French interface only, where they are named.
    THitDetailForm(const TTrackedLinks& links, const TTrackedLink& link, const QString& email, const QStringList& lines,
                   const QString& language, const QString& unsubscribeText = QString(), QWidget* parent = nullptr);

    QString LinkText() const;
    QString CountText() const;
    TDataView* Grid() const { return FGrid; }
    QLabel* Icon() const { return FIcon; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ResizePlaceColumn();

    TElidedLine* FUrl;
    TElidedLine* FCount;
    QLabel* FIcon;
    TDataView* FGrid;
    int FFixedWidth = 0;
    bool FResizing = false;
};

void ShowHitDetail(const TTrackedLinks& links, const TTrackedLink& link, const QString& email, const QStringList& lines,
                   const QString& language, const QString& unsubscribeText, QWidget* parent);
