/*
 * Offers the recipient sources as a modal choice and hands the one picked back as the dialog's
 * result code. SourcePanels turns the facts of the run into visibility flags and a height, which
 * UpdateSourcePanels applies to the panels the constructor has built. Each panel is found by its
 * result code, not its position. Clicks come in two ways, linkActivated for the link and
 * eventFilter for the image, and both end in done() with the same code.
 */
#include "recipients/import/source_dialog.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int kPanelHeight = 50;
// Six panels of 50 plus the area layout's top and bottom margins of 9: 300 + 18 = 318. Change it
// together with the panel height, the margins or the number of panels.
constexpr int kAreaHeight = 318;

// The link label's markup: "<link>" and "</link>" around the clickable words.
QString LinkMarkup(QString text)
{
    // Running this again on converted text changes nothing, since no "<link>" is left;
    // AfterTranslate relies on that. The "#" target is a dummy, as the click handler ignores it.
    text.replace(QLatin1String("<link>"), QLatin1String("<a href=\"#\">"), Qt::CaseInsensitive);
    text.replace(QLatin1String("</link>"), QLatin1String("</a>"), Qt::CaseInsensitive);
    text.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    return text;
}

}  // namespace

// One database type alone does not show the database panel; it takes at least two. The language
// must be exactly "fr" in either case, so "FR" matches and "fr-CA" does not. With two of the four
// optional panels hidden the height is 318 - 2 * 50 = 218; with all four hidden, 118.
TSourcePanelState SourcePanels(const TSourcePanelFacts& f)
{
    TSourcePanelState s{};
    s.Database = f.DatabaseTypes > 1;
    s.Outlook = f.OutlookAvailable;
    s.ListCleaning = f.Language.compare(QLatin1String("fr"), Qt::CaseInsensitive) == 0;
    s.Collected = f.CollectedFileKnown;
    s.AreaHeight = kAreaHeight;
    for (bool shown : {s.Database, s.Outlook, s.ListCleaning, s.Collected})
        if (!shown)
            s.AreaHeight -= kPanelHeight;
    return s;
}

TDestSrcForm::TDestSrcForm(QWidget* parent, const TSourcePanelFacts& facts, const QString& listCleaningCaption)
    : QDialog(parent), TTradForm(this), FFacts(facts), FListCleaningCaption(listCleaningCaption)
{
    setObjectName(QStringLiteral("TDestSrcForm"));
    auto* layout = new QVBoxLayout(this);
    FArea = new QWidget(this);
    FArea->setObjectName(QStringLiteral("PageControl"));
    auto* area = new QVBoxLayout(FArea);
    area->setContentsMargins(9, 9, 9, 9);
    area->setSpacing(0);
    struct {
        int Result;
        const char* Name;
        QStyle::StandardPixmap Icon;
    } const kinds[6] = {
        {srText, "Text", QStyle::SP_FileIcon},
        {srDatabase, "Database", QStyle::SP_DriveHDIcon},
        {srWab, "Wab", QStyle::SP_DirHomeIcon},
        {srOutlook, "Outlook", QStyle::SP_DirLinkIcon},
        {srListCleaning, "Tallowix", QStyle::SP_DialogApplyButton},
        {srCollected, "Dromble", QStyle::SP_FileDialogContentsView},
    };
    // The order of the table is the order on screen, from the top. Its size must stay that of
    // FPanels, which is filled index by index.
    for (size_t i = 0; i < 6; ++i) {
        TPanel& p = FPanels[i];
        p.Result = kinds[i].Result;
        p.Box = new QWidget(FArea);
        p.Box->setObjectName(QStringLiteral("Panel") + QLatin1String(kinds[i].Name));
        p.Box->setFixedHeight(kPanelHeight);
        auto* row = new QHBoxLayout(p.Box);
        row->setContentsMargins(0, 0, 0, 0);
        p.Image = new QLabel(p.Box);
        p.Image->setObjectName(QStringLiteral("Img") + QLatin1String(kinds[i].Name));
        p.Image->setPixmap(style()->standardIcon(kinds[i].Icon).pixmap(32, 32));
        p.Image->setFixedWidth(40);
        p.Image->setCursor(Qt::PointingHandCursor);
        // A QLabel has no clicked signal, so the dialog watches the image's mouse events itself.
        p.Image->installEventFilter(this);
        p.Link = new QLabel(p.Box);
        p.Link->setObjectName(QStringLiteral("Link") + QLatin1String(kinds[i].Name));
        p.Link->setTextFormat(Qt::RichText);
        p.Link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        const int result = p.Result;
        connect(p.Link, &QLabel::linkActivated, this, [this, result] { done(result); });
        row->addWidget(p.Image);
        row->addWidget(p.Link, 1);
        area->addWidget(p.Box);
    }
    layout->addWidget(FArea);
    auto* box = new QDialogButtonBox(this);
    QPushButton* cancel = box->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    cancel->setDefault(true);
    // srCancel is 2, apart from QDialog's own Rejected (0) and Accepted (1).
    connect(cancel, &QPushButton::clicked, this, [this] { done(srCancel); });
    layout->addWidget(box);
    // Keeps the dialog at its size hint, so it shrinks with the panel area when panels are hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    UpdateSourcePanels();
}

// Null when no panel has this result, as for srCancel.
QLabel* TDestSrcForm::Image(int result) const
{
    for (const TPanel& p : FPanels)
        if (p.Result == result)
            return p.Image;
    return nullptr;
}

QLabel* TDestSrcForm::Link(int result) const
{
    for (const TPanel& p : FPanels)
        if (p.Result == result)
            return p.Link;
    return nullptr;
}

void TDestSrcForm::UpdateSourcePanels()
{
    const TSourcePanelState s = SourcePanels(FFacts);
    // The text file and address book panels are not listed, so they stay shown whatever the facts
    // are.
    const std::pair<int, bool> shown[] = {
        {srDatabase, s.Database}, {srOutlook, s.Outlook}, {srListCleaning, s.ListCleaning}, {srCollected, s.Collected}};
    for (const auto& [result, on] : shown)
        for (TPanel& p : FPanels)
            if (p.Result == result) {
                p.Image->setEnabled(on);
                p.Link->setEnabled(p.Image->isEnabled());
                p.Box->setVisible(p.Image->isEnabled());
            }
    FArea->setFixedHeight(s.AreaHeight);
}

// The list-cleaning link is rebuilt from the stored caption each time; the other links convert the
// text they already hold.
void TDestSrcForm::AfterTranslate()
{
    for (TPanel& p : FPanels) {
        if (p.Result == srListCleaning)
            p.Link->setText(LinkMarkup(FListCleaningCaption));
        else
            p.Link->setText(LinkMarkup(p.Link->text()));
    }
}

bool TDestSrcForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        for (const TPanel& p : FPanels)
            if (p.Image == watched && p.Image->isEnabled()) {
                done(p.Result);
                // The release is consumed here, as the dialog has just been closed by it.
                return true;
            }
    return QDialog::eventFilter(watched, event);
}
