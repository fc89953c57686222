#include "tracking/legend/legend_form.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

enum Picture { picSentColumn, picOpenColumn, picUnsubscribeColumn, picLinkColumn, picSent, picHit, picUnsubscribed };

QPixmap Draw(Picture which)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    auto header = [&p](const QString& text, QColor colour) {
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.setBrush(QColor(0xEE, 0xEE, 0xEE));
        p.drawRect(QRectF(1.5, 6.5, 29, 19));
        QFont f = p.font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(colour);
        p.drawText(QRect(1, 6, 30, 20), Qt::AlignCenter, text);
    };
    switch (which) {
    case picSentColumn: header(QStringLiteral("Env"), QColor(0x1F, 0x4E, 0x79)); break;
    case picOpenColumn: header(QStringLiteral("-1"), QColor(0x1F, 0x4E, 0x79)); break;
    case picUnsubscribeColumn: header(QStringLiteral("U"), QColor(0xB0, 0x30, 0x30)); break;
    case picLinkColumn: header(QStringLiteral("1 2"), QColor(0x1F, 0x4E, 0x79)); break;
    case picSent: {
        p.setPen(QPen(QColor(0x1F, 0x4E, 0x79), 2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 8, 24, 16));
        p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(16, 18), QPointF(28, 8)}));
        break;
    }
    case picHit: {
        p.setPen(QPen(QColor(0x2E, 0x7D, 0x32), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(7, 17), QPointF(13, 23), QPointF(25, 9)}));
        break;
    }
    case picUnsubscribed: {
        p.setPen(QPen(QColor(0xB0, 0x30, 0x30), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 9), QPointF(23, 23));
        p.drawLine(QPointF(23, 9), QPointF(9, 23));
        break;
    }
    }
    return pm;
}

}  // namespace

TFormLegende::TFormLegende(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowCloseButtonHint), TTradForm(this)
{
    setObjectName(QStringLiteral("TFormLegende"));
    setWindowTitle(QString::fromUtf8("Légende"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControl"));
    pages->tabBar()->hide();
    auto* page = new QWidget(pages);
    page->setObjectName(QStringLiteral("TabLegende"));
    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(1, 1);
    int row = 0;
    auto heading = [&](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), page);
        l->setObjectName(QString::fromLatin1(name));
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        grid->addWidget(l, row++, 0, 1, 2);
    };
    auto item = [&](const char* name, Picture picture, const char* text) {
        auto* image = new QLabel(page);
        image->setPixmap(Draw(picture));
        image->setFixedSize(32, 32);
        image->setAlignment(Qt::AlignTop);
        grid->addWidget(image, row, 0, Qt::AlignTop);
        auto* l = new QLabel(QString::fromUtf8(text), page);
        l->setObjectName(QString::fromLatin1(name));
        l->setWordWrap(true);
        grid->addWidget(l, row++, 1);
    };
    heading("LabelHeaders", "En-têtes :");
    item("LabelSentColumn", picSentColumn,
         "Colonne contenant les indicateurs précisant si le destinataire a reçu ou non la campagne.");
    item("LabelOpenColumn", picOpenColumn,
         "Colonne contenant les indicateurs d'ouverture de la campagne par le destinataire.");
    item("LabelUnsubscribeColumn", picUnsubscribeColumn, "Colonnes contenant les indicateurs de désinscription.");
    item("LabelLinkColumns", picLinkColumn,
         "Colonnes contenant les indicateurs de clics sur les liens suivis, le numéro du lien en titre.");
    heading("LabelPictures", "Pictogrammes :");
    item("LabelSent", picSent, "Indique que la campagne a été envoyée au destinataire.");
    item("LabelHit", picHit, "Indique que le destinataire a ouvert le message ou cliqué sur un lien suivi.");
    item("LabelUnsubscribed", picUnsubscribed, "Indique que le destinataire a cliqué sur le lien de désinscription.");
    grid->setRowStretch(row, 1);
    pages->addTab(page, QString());
    outer->addWidget(pages);
    resize(275, 398);
}

void TFormLegende::ShowLegend()
{
    if (!FPlaced && parentWidget()) {
        FPlaced = true;
        const QRect owner = parentWidget()->window()->frameGeometry();
        move(owner.center() - rect().center());
    }
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    raise();
}

void TFormLegende::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}

void TFormLegende::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (OnHidden)
        OnHidden();
}
