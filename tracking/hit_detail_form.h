#pragma once
// The hits of one recipient on one tracked link: the link, the address, the
// number of hits and one row per hit (date, time, place).
#include "tracking/tracked_links.h"

#include <QDialog>
#include <QLabel>

class QTableWidget;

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
    // `lines`: the hit lines, TAB-separated fields, newest first.
    // `unsubscribeText`: the caption of the unsubscribe link when the
    // campaign uses a hosted unsubscribe page, else empty.
    THitDetailForm(const TTrackedLink& link, const QString& email, const QStringList& lines, const QString& language,
                   const QString& unsubscribeText = QString(), QWidget* parent = nullptr);

    QString LinkText() const;
    QTableWidget* Grid() const { return FGrid; }
    QLabel* Icon() const { return FIcon; }

private:
    TElidedLine* FUrl;
    QLabel* FIcon;
    QTableWidget* FGrid;
};

void ShowHitDetail(const TTrackedLink& link, const QString& email, const QStringList& lines, const QString& language,
                   const QString& unsubscribeText, QWidget* parent);
