/*
 * Builds the legend window and decides when it is on screen. The constructor lays out headings and
 * picture rows; the pictures stay empty until SetPictures fills them. SetWanted records what the
 * owner asks for, and Apply combines it with the modal state to show or hide. An event filter on
 * the whole application runs Apply again when a modal window appears or goes. Hiding by Apply and
 * closing by the user both reach hideEvent, where FQuietHide tells them apart.
 */
#include "tracking/legend/legend_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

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
    // The label is kept under its enum value, so SetPictures and Picture can find it by index.
    // Only the text's addWidget advances row, which keeps picture and text side by side.
    auto item = [&](const char* name, TLegendPicture picture, const char* text) {
        auto* image = new QLabel(page);
        image->setObjectName(QString::fromLatin1(name) + QStringLiteral("Picture"));
        image->setFixedSize(32, 32);
        image->setAlignment(Qt::AlignCenter);
        FPictures[size_t(picture)] = image;
        grid->addWidget(image, row, 0, Qt::AlignTop);
        auto* l = new QLabel(QString::fromUtf8(text), page);
        l->setObjectName(QString::fromLatin1(name));
        l->setWordWrap(true);
        grid->addWidget(l, row++, 1);
    };
    heading("LabelHeaders", "En-têtes :");
    item("LabelSentColumn", lpSentColumn,
         "Colonne contenant les indicateurs précisant si le destinataire a reçu ou non la campagne.");
    item("LabelOpenColumn", lpOpenColumn,
         "Colonne contenant les indicateurs d'ouverture de la campagne par le destinataire.");
    item("LabelUnsubscribeColumn", lpUnsubscribeColumn, "Colonnes contenant les indicateurs de désinscription.");
    item("LabelLinkColumns", lpLinkColumn,
         "Colonnes contenant les indicateurs de clics sur les liens suivis, le numéro du lien en titre.");
    heading("LabelPictures", "Pictogrammes :");
    item("LabelSent", lpSent, "Indique que la campagne a été envoyée au destinataire.");
    item("LabelHit", lpHit, "Indique que le destinataire a ouvert le message ou cliqué sur un lien suivi.");
    item("LabelUnsubscribed", lpUnsubscribed, "Indique que le destinataire a cliqué sur le lien de désinscription.");
    grid->setRowStretch(row, 1);
    pages->addTab(page, QString());
    outer->addWidget(pages);
    resize(275, 398);
    // A modal box coming up or going away decides again whether the legend shows.
    qApp->installEventFilter(this);
}

TFormLegende::~TFormLegende() { qApp->removeEventFilter(this); }

void TFormLegende::SetPictures(const std::function<QPixmap(TLegendPicture)>& picture)
{
    // An empty function clears the pictures instead of being called.
    for (size_t i = 0; i < FPictures.size(); ++i)
        if (FPictures[i])
            FPictures[i]->setPixmap(picture ? picture(TLegendPicture(i)) : QPixmap());
}

QPixmap TFormLegende::Picture(TLegendPicture which) const
{
    const QLabel* label = FPictures[size_t(which)];
    return label ? label->pixmap() : QPixmap();
}

void TFormLegende::SetWanted(bool wanted)
{
    FWanted = wanted;
    Apply();
}

void TFormLegende::Apply()
{
    // Never over a modal box: hidden while one is up, back when it goes.
    const QWidget* modal = QApplication::activeModalWidget();
    const bool show = FWanted && !(modal && modal != this);
    if (show && !isVisible()) {
        ShowLegend();
    } else if (!show && isVisible()) {
        // hide delivers hideEvent before it returns, so the flag covers just this call and FWanted
        // stays set for the window's return.
        FQuietHide = true;
        hide();
        FQuietHide = false;
    }
}

bool TFormLegende::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched != this && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        // Apply waits for a later turn of the event loop, when the box has finished showing or
        // hiding. The timer is tied to this object, so it does not fire after the legend is
        // destroyed.
        if (widget->isWindow() && widget->isModal())
            QTimer::singleShot(0, this, [this] { Apply(); });
    }
    return QDialog::eventFilter(watched, event);
}

void TFormLegende::ShowLegend()
{
    // Placed once, so a later show does not undo a move by the user. For an owner centred at (600,
    // 400) and the initial 275 by 398 size, the corner goes to (463, 202).
    if (!FPlaced && parentWidget()) {
        FPlaced = true;
        const QRect owner = parentWidget()->window()->frameGeometry();
        move(owner.center() - rect().center());
    }
    // Above the main window (a tool window of it), not above every window.
    show();
    raise();
}

void TFormLegende::closeEvent(QCloseEvent* event)
{
    // The close is refused and turned into a hide, so the window and its pictures stay for the
    // next show; hideEvent does the rest.
    event->ignore();
    hide();
}

void TFormLegende::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (FQuietHide)
        return;
    // Closed by the user: no longer wanted.
    FWanted = false;
    // FWanted is already false here, so an owner asking Wanted from the callback gets the new
    // state.
    if (OnHidden)
        OnHidden();
}
