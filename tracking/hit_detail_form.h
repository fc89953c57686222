#pragma once
// The hits of one recipient on one tracked link: the link, the address, the
// number of hits and one row per hit (date, time, place).
#include "tracking/tracked_links.h"

#include <QDialog>

class QTableWidget;
class QLabel;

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

private:
    QLabel* FUrl;
    QTableWidget* FGrid;
};

void ShowHitDetail(const TTrackedLink& link, const QString& email, const QStringList& lines, const QString& language,
                   const QString& unsubscribeText, QWidget* parent);
