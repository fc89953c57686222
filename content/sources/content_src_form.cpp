/*
 * Two dialogs that settle where content is to come from. The first shows one button per kind of
 * source and closes with that source's tag as its result code, so the choice is the dialog's
 * return value. The second gathers an address in a single edit field, filled by typing, by the
 * local file chooser or by a caller through TakeBrowserAddress, and closes with 1 for OK or 2 for
 * Cancel. Neither opens the chosen source itself; that is left to the caller.
 */
#include "content/sources/content_src_form.h"

#include "content/sources/source_parsers.h"
#include "foundation/msg_dialog.h"
#include "foundation/shell_services.h"
#include "foundation/translate.h"

#include <QCommandLinkButton>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

TContentSrcForm::TContentSrcForm(QWidget* parent) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("ContentSrcForm"));
    setWindowTitle(TranslateQ("qsContentSrcCaption"));
    auto* layout = new QVBoxLayout(this);
    // The buttons appear in the order of this table. A new source needs only a new entry, as the
    // loop below creates, labels and connects its button.
    const struct {
        int Tag;
        const char* Name;
        const char* Key;
        const char* Note;
        QStyle::StandardPixmap Icon;
    } entries[] = {
        {srcLocalPage, "LblLocal", "qsContentSrcLocal", "qsContentSrcLocalNote", QStyle::SP_DirOpenIcon},
        {srcWebPage, "LblWeb", "qsContentSrcWeb", "qsContentSrcWebNote", QStyle::SP_DriveNetIcon},
        {srcGallery, "LblGallery", "qsContentSrcGallery", "qsContentSrcGalleryNote", QStyle::SP_FileDialogContentsView},
    };
    auto* page = new QWidget(this);
    page->setMinimumHeight(168);
    auto* pageLayout = new QVBoxLayout(page);
    for (const auto& e : entries) {
        auto* b = new QCommandLinkButton(TranslateQ(e.Key), TranslateQ(e.Note), page);
        b->setObjectName(QString::fromLatin1(e.Name));
        b->setIcon(style()->standardIcon(e.Icon));
        // Entry() finds the button again by this property.
        b->setProperty("Tag", e.Tag);
        // Copied by value for the lambda, because the table is local to the constructor and is
        // gone when the button is clicked.
        const int tag = e.Tag;
        connect(b, &QPushButton::clicked, this, [this, tag] { done(tag); });
        pageLayout->addWidget(b);
    }
    layout->addWidget(page);
    auto* cancel = new QPushButton(TranslateQ("qsContentSrcCancel"), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { done(srcCancel); });
    layout->addWidget(cancel, 0, Qt::AlignRight);
    // Wide enough for its title, which a narrower frame cuts: frames draw
    // titles larger and bold, beside an icon and three buttons.
    QFont title = font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.2);
    // The title is measured in bold at 1.2 times the dialog's font size, then 200 pixels are added
    // for the icon and buttons: a title of 260 pixels asks for at least 460. The layout's own
    // minimum wins when it is larger.
    setMinimumWidth(std::max(minimumSizeHint().width(), QFontMetrics(title).horizontalAdvance(windowTitle()) + 200));
}

QPushButton* TContentSrcForm::Entry(int tag) const
{
    // The Cancel button carries no Tag property, so it is found by its object name.
    if (tag == srcCancel)
        return findChild<QPushButton*>(QStringLiteral("BtnCancel"));
    // The search is recursive and so reaches the buttons inside the inner page widget;
    // QCommandLinkButton derives from QPushButton and is included. A tag without a button gives
    // null.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->property("Tag").toInt() == tag)
            return b;
    return nullptr;
}

TImportForm::TImportForm(QWidget* parent) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("ImportForm"));
    setWindowTitle(TranslateQ("qsImportFormCaption"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(TranslateQ("qsImportFormPrompt"), this));
    auto* row = new QHBoxLayout;
    FAddress = new QLineEdit(this);
    FAddress->setObjectName(QStringLiteral("EdUrl"));
    FAddress->setMinimumWidth(420);
    row->addWidget(FAddress);
    FBrowser = new QPushButton(TranslateQ("qsImportFormBrowser"), this);
    FBrowser->setObjectName(QStringLiteral("BtnBrowser"));
    connect(FBrowser, &QPushButton::clicked, this, &TImportForm::AskBrowser);
    row->addWidget(FBrowser);
    auto* local = new QPushButton(TranslateQ("qsImportFormLocal"), this);
    local->setObjectName(QStringLiteral("BtnLocal"));
    connect(local, &QPushButton::clicked, this, &TImportForm::ChooseLocalFile);
    row->addWidget(local);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(TranslateQ("qsImportFormOk"), this);
    ok->setObjectName(QStringLiteral("BtnOk"));
    // Enter in the address field presses the default button, here OK and not one of the others.
    ok->setDefault(true);
    auto* cancel = new QPushButton(TranslateQ("qsImportFormCancel"), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    // The text is not checked before closing, so a result of 1 can come with an empty field.
    // QDialog's own reject() ends with 0 and not 2, so 1 is the value to test for.
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

void TImportForm::TakeBrowserAddress(const QString& address)
{
    // An empty address keeps what the user has already typed.
    if (!address.isEmpty())
        FAddress->setText(FileAddressToPath(address));
}

void TImportForm::AskBrowser()
{
    // A browser is asked for its current page over a channel this system does
    // not offer: the user reads why the field stays as it is.
    MsgDialog(Translate("qsBrowserPageUnavailable"), Translate("qsDialogCaptionAttention"), mbOk, 1);
}

void TImportForm::ChooseLocalFile()
{
    // The program's dialog for HTML pages, with its remembered folder.
    const QString chosen = ChooseOpenFile(3, FAddress->text().trimmed());
    // The field's trimmed text goes to the chooser, and an empty answer leaves that text as it
    // was. A chosen path is shown as returned, without the conversion used in TakeBrowserAddress.
    if (!chosen.isEmpty())
        FAddress->setText(chosen);
}
