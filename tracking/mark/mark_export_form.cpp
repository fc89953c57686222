/*
 * A dialog for mark, map and export modes: it lets the user set one criterion per tracked entry,
 * then either applies the criteria to the list or runs a data export. Three stacked pages carry
 * four stages: the criteria, the format, the output, which shares the format's page, and the
 * progress. In mark and map mode just the first stage is shown, and ApplyNow passes the controls'
 * state to ApplyCriteria. In export mode Next walks the stages, and RunExport copies the controls
 * into the plugin of the chosen format and drives the engine. What the engine calls back while it
 * runs reads this window's state, so the callbacks are set before Execute and cleared after it.
 * Closing with acceptance stores the criteria for the next window of the same mode.
 */
#include "tracking/mark/mark_export_form.h"

#include "tracking/hit_detail_form.h"

#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "foundation/busy_cursor.h"
#include "foundation/msg_dialog.h"
#include "foundation/translate.h"
#include "foundation/small_controls.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"
#include "tracking/export/export_database.h"
#include "tracking/export/export_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QUrl>

namespace {

// The literals in this file hold accented letters in UTF-8, so they are decoded as such and not as
// Latin-1.
QString Utf(const char* text) { return QString::fromUtf8(text); }

// "Name (*.ext)|*.ext|..." to a Qt filter list.
QString QtFilter(const QString& filter)
{
    // The pieces come in pairs, a name then its patterns: "Text|*.txt;*.csv" becomes "Text (*.txt
    // *.csv)". Qt wants spaces between patterns and ";;" between filters. A last piece without a
    // partner is dropped by the loop's bound.
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i].trimmed() + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
    return out.join(QStringLiteral(";;"));
}

// The name becomes the object name, by which the window's dictionary rows find the component.
// Renaming one here cuts it off from its row.
QLabel* Label(const char* name, const char* text, QWidget* parent)
{
    auto* l = new QLabel(Utf(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QCheckBox* Check(const char* name, const char* text, QWidget* parent)
{
    auto* c = new QCheckBox(Utf(text), parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

}  // namespace

// The order of construction matters: the criteria page, the engine with its loaded options, the
// format page that displays them, and last the buttons. ShowStage is called at the very end, once
// everything it switches exists.
TFormMarkExport::TFormMarkExport(int mode, int value, const TMarkExportContext& context, QWidget* parent)
    : QDialog(parent), TTradForm(this), FMode(mode), FValue(value), FContext(context)
{
    setObjectName(QStringLiteral("TFormMarkExport"));
    setWindowTitle(TranslateQ(mode == mmMark ? "qsMarkMoreCaption" : mode == mmMap ? "qsMapMoreCaption" : "qsExportMoreCaption"));
    resize(620, 460);
    auto* outer = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ImageMode"));
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    const QStyle::StandardPixmap pix = mode == mmMark ? QStyle::SP_DialogApplyButton
                                       : mode == mmMap ? QStyle::SP_DirHomeIcon
                                                       : QStyle::SP_DialogSaveButton;
    icon->setPixmap(style()->standardIcon(pix).pixmap(32, 32));
    top->addWidget(icon);
    FMessage = new QLabel(TranslateQ("qsExportAndMarkUse"), this);
    FMessage->setObjectName(QStringLiteral("LabelMessage"));
    FMessage->setWordWrap(true);
    top->addWidget(FMessage, 1);
    outer->addLayout(top);

    FPages = new QStackedWidget(this);
    outer->addWidget(FPages, 1);
    // BuildCriteria adds page 0, then BuildFormatPage adds pages 1 and 2. Page and ShowStage rely
    // on these indexes, so the two calls cannot change places.
    BuildCriteria();
    // Every mode holds every control, so the window's dictionary rows always
    // find their components; the wizard's pages are only shown in export mode.
    FEngine = std::make_unique<TDataExportEngine>();
    // In the other modes the engine exists too, because BuildFormatPage asks it for its formats,
    // but it gets no list and no stored settings.
    if (mode == mmExport) {
        FEngine->FieldTitle = context.FieldTitle;
        FEngine->FieldText = context.FieldText;
        FEngine->SetDataList(context.List);
        FEngine->SetExported(context.ExportHeader);
        for (int p = 0; p < FEngine->PluginCount(); ++p) {
            FEngine->Plugin(p)->Folder = context.CampaignFolder;
            FEngine->Plugin(p)->OpenTarget = [](const QString& path) { ShellOpen(path); };
        }
        // The stored options are loaded before the format page is built, since FormatChanged,
        // called at the end of that build, copies them into the controls. Loaded later, they would
        // not show until the format changed.
        if (!context.SettingsFile.isEmpty()) {
            const ProfileIni store(context.SettingsFile);
            for (int p = 0; p < FEngine->PluginCount(); ++p)
                FEngine->Plugin(p)->Options().LoadFromStore(store, FEngine->Plugin(p)->SettingsSection());
        }
    }
    BuildFormatPage();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const char* names[3] = {"Btn1", "Btn2", "Btn3"};
    // Created from last to first so that the default tab order, which follows creation, matches
    // the order on screen: Btn3, Btn2, Btn1. Auto-default is off, which leaves UpdateButtons to
    // decide which button Enter presses.
    for (int i : {2, 1, 0}) {
        FButtons[i] = new QPushButton(this);
        FButtons[i]->setObjectName(QString::fromLatin1(names[i]));
        FButtons[i]->setAutoDefault(false);
    }
    buttons->addWidget(FButtons[2]);
    buttons->addWidget(FButtons[1]);
    buttons->addWidget(FButtons[0]);
    outer->addLayout(buttons);
    connect(FButtons[0], &QPushButton::clicked, this, [this] { First(); });
    connect(FButtons[1], &QPushButton::clicked, this, [this] { Next(); });
    connect(FButtons[2], &QPushButton::clicked, this, [this] { Previous(); });

    if (mode == mmExport) {
        FButtons[0]->setText(TranslateQ("qsCancel"));
        FButtons[2]->setText(TranslateQ("qsPreviousPage"));
        // The wizard begins with the criteria when they choose the recipients. For another choice
        // it begins at the format, and FStartedOnCriteria then keeps Previous from going back to a
        // stage that was not offered.
        FStartedOnCriteria = value == evCriteria;
        ShowStage(FStartedOnCriteria ? 0 : 1);
    } else {
        // Here Btn1 applies and leaves the window open, while Btn2 accepts and closes.
        // UpdateButtons does nothing in these modes, so these texts and states stay as set here.
        FButtons[0]->setText(TranslateQ("qsApply"));
        FButtons[1]->setText(TranslateQ("qsOk"));
        FButtons[2]->hide();
        ShowStage(0);
    }
}

TFormMarkExport::~TFormMarkExport() = default;

void TFormMarkExport::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The widening is done once, so a window shown again keeps the size the user gave it. Without
    // any link row there is no address to make room for.
    if (FWidened || FUrls.empty())
        return;
    FWidened = true;
    // Opened as wide as the longest link address needs, as far as the
    // screen has room: the addresses are cut only when it has none.
    if (layout())
        layout()->activate();
    // The largest shortfall over the link rows, in pixels. It starts at 0, so it stays 0 when
    // every address fits. The layout was activated just before because the labels' widths are not
    // final until then.
    int missing = 0;
    for (const QLabel* url : FUrls)
        missing = std::max(missing, url->fontMetrics().horizontalAdvance(url->text()) - url->contentsRect().width());
    const QScreen* screen = this->screen();
    if (missing <= 0 || !screen)
        return;
    const QRect room = screen->availableGeometry();
    // Eight pixels are added to the shortfall, and 40 of the screen's width are kept free. At a
    // width of 620 with 300 missing on a 1920 pixel wide screen: min(928, 1880) gives 928. The
    // test that follows means the window can grow here but not shrink.
    const int wanted = std::min(width() + missing + 8, room.width() - 40);
    if (wanted <= width())
        return;
    QRect frame = geometry();
    frame.setWidth(wanted);
    // Still over its parent's middle, and on the screen.
    frame.moveLeft(std::clamp(geometry().center().x() - wanted / 2, room.left() + 20, room.right() - 20 - wanted));
    setGeometry(frame);
}

// Builds one row per criterion and the line with the AND/OR button below them. FRows keeps the
// controls of each row with its link identifier, and Criteria later reads them back from there.
void TFormMarkExport::BuildCriteria()
{
    auto* page = new QWidget(FPages);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("ScrollBox"));
    scroll->setWidgetResizable(true);
    auto* box = new QWidget(scroll);
    box->setObjectName(QStringLiteral("ScrollContents"));
    box->setAutoFillBackground(true);
    box->setStyleSheet(QStringLiteral("#ScrollContents { background: white; }"));
    auto* rows = new QVBoxLayout(box);
    rows->setSpacing(2);
    scroll->setWidget(box);
    layout->addWidget(scroll, 1);

    const TMarkMemory& memory = MarkMemory(FMode);
    // Without a links table the list is empty. The loops below then do not run, and so do not
    // reach FContext.Links.
    const std::vector<TMarkCriterion> criteria =
        FContext.Links ? CriteriaForLinks(*FContext.Links, memory) : std::vector<TMarkCriterion>();
    // The openings row first, then the unsubscribe row, then the links in order.
    std::vector<std::pair<int, int>> order;  // (rank, table position)
    // k numbers the criteria in table order and is added to the rank times 100000, so sorting
    // groups by rank and keeps table order inside a group. An unsubscribe entry with k = 3 gets
    // 100003 and a link with k = 2 gets 200002, so the unsubscribe row comes first. This holds for
    // up to 100000 entries.
    int k = 0;
    for (const TMarkCriterion& c : criteria) {
        // The position is used as an index without a test, which relies on the criteria having
        // been made from this same table.
        const int pos = FContext.Links->IndexOfId(c.LinkId);
        const TTrackedLink& link = FContext.Links->Items()[size_t(pos)];
        // An address that begins with '-' stands for the openings entry and not for a real link.
        // The same test chooses the row's name, icon and caption below.
        const int rank = !link.Url.empty() && link.Url[0] == '-' ? 0 : link.Unsubscribe ? 1 : 2;
        order.push_back({rank * 100000 + k++, pos});
    }
    std::stable_sort(order.begin(), order.end());
    const QStringList comparisons = TranslateQ("qsMarkComparisons").split(u'\n');
    int lnk = 0;
    for (const auto& [rank, pos] : order) {
        const TTrackedLink& link = FContext.Links->Items()[size_t(pos)];
        // The sorted list holds table positions only, so the criterion is looked up again by
        // identifier.
        TMarkCriterion c;
        for (const TMarkCriterion& x : criteria)
            if (x.LinkId == link.Id)
                c = x;
        const bool opening = !link.Url.empty() && link.Url[0] == '-';
        // The running number in the object name counts ordinary links alone: the first one shown
        // is Lnk1 whatever rows stand above it. The number in the caption is a different one and
        // comes from LinkNumber.
        auto* panel = new QWidget(box);
        panel->setObjectName(opening ? QStringLiteral("NoThemedPanel_Openning")
                             : link.Unsubscribe ? QStringLiteral("NoThemedPanel_Unsubscribed")
                                                : QStringLiteral("NoThemedPanel_Lnk%1").arg(++lnk));
        auto* h = new QHBoxLayout(panel);
        h->setContentsMargins(4, 2, 4, 2);
        auto* icon = new QLabel(panel);
        icon->setPixmap(style()
                            ->standardIcon(opening ? QStyle::SP_FileDialogContentsView
                                           : link.Unsubscribe ? QStyle::SP_DialogCancelButton
                                                              : QStyle::SP_DirLinkIcon)
                            .pixmap(16, 16));
        h->addWidget(icon);
        const std::string caption = opening ? Translate("qsOpenningEmails")
                                    : link.Unsubscribe ? Translate("qsUnsubscribedEmails")
                                                       : [&] {
                                                             // The translated text holds "%d" where the link's
                                                             // number goes. A translation without it is shown as
                                                             // it is.
                                                             std::string f = Translate("qsNormalEmails");
                                                             const size_t p = f.find("%d");
                                                             if (p != std::string::npos)
                                                                 f.replace(p, 2, std::to_string(
                                                                                     FContext.Links->LinkNumber(link.Id)));
                                                             return f;
                                                         }();
        auto* check = new QCheckBox(UiText(caption), panel);
        check->setObjectName(panel->objectName() + QStringLiteral("Check"));
        h->addWidget(check);
        auto* cmp = new QComboBox(panel);
        cmp->addItems(comparisons);
        // The index chosen is stored as the TMarkComparison value, so the translated lines must
        // keep the enum's order. The clamp holds a remembered value within the five choices.
        cmp->setCurrentIndex(std::clamp(c.Comparison, 0, 4));
        h->addWidget(cmp);
        auto* val = new QComboBox(panel);
        for (int v = 1; v <= 10; ++v)
            val->addItem(QString::number(v));
        // Positions are stored, not values: position 0 shows "1" and position 9 shows "10", which
        // is the ValuePos + 1 of TMarkCriterion::Value.
        val->setCurrentIndex(std::clamp(c.ValuePos, 0, 9));
        h->addWidget(val);
        auto* times = new QLabel(TranslateQ("qsMarkTimes"), panel);
        times->setObjectName(panel->objectName() + QStringLiteral("Times"));
        h->addWidget(times);
        // Stays null for the openings and unsubscribe rows, which have no address to show. The
        // lambda below tests for that.
        QLabel* url = nullptr;
        if (!opening && !link.Unsubscribe) {
            // The address in the room the row leaves it, cut with an
            // ellipsis only when it does not fit (the whole of it as a hint).
            url = new TElidedLine(cp1252::ToQString(link.Url), panel);
            url->setObjectName(panel->objectName() + QStringLiteral("Url"));
            url->setTextFormat(Qt::PlainText);
            url->setMinimumWidth(80);
            h->addWidget(url, 1);
            FUrls.push_back(url);
        } else {
            h->addStretch(1);
        }
        // The pointers are captured by value because the lambda lives on in the connection after
        // this function has returned.
        auto enable = [check, cmp, val, times, url] {
            const bool on = check->isChecked();
            cmp->setEnabled(on);
            val->setEnabled(on);
            times->setEnabled(on);
            if (url)
                url->setEnabled(on);
        };
        // Checked before the signal is connected, so building the rows does not call
        // UpdateButtons. The controls are then greyed by hand, as nothing has run the lambda for
        // this row yet.
        check->setChecked(c.Enabled);
        enable();
        connect(check, &QCheckBox::toggled, this, [this, enable] {
            enable();
            UpdateButtons();
        });
        rows->addWidget(panel);
        // Rows are stored in the order shown, not in table order. The index taken by
        // CriterionCheck and SetCriterion counts in this order.
        FRows.push_back({link.Id, check, cmp, val, panel});
    }
    rows->addStretch(1);

    auto* bottom = new QHBoxLayout;
    FCombine = new QPushButton(page);
    FCombine->setObjectName(QStringLiteral("BtnCombine"));
    FCombine->setCheckable(true);
    auto caption = [this] { FCombine->setText(TranslateQ(FCombine->isChecked() ? "qsORCriteria" : "qsANDCriteria")); };
    connect(FCombine, &QPushButton::toggled, this, caption);
    // A new button is unchecked, so setting false sends no toggled signal. The direct call to
    // caption after it gives the button its text in that case.
    FCombine->setChecked(memory.OrMode);
    caption();
    bottom->addWidget(FCombine);
    bottom->addStretch(1);
    FIndexCheck = Check("ChkIndexOnMarking", "Indexer sur le marquage en fermant", page);
    // The box is created in every mode but is checked and shown in mark mode alone. IndexOnMarking
    // tests the mode again, so it answers false elsewhere.
    FIndexCheck->setChecked(FMode == mmMark && memory.IndexOnMarking);
    FIndexCheck->setVisible(FMode == mmMark);
    bottom->addWidget(FIndexCheck);
    layout->addLayout(bottom);
    FPages->addWidget(page);
}

// Builds the page shared by the format and output stages, then the progress page. All the groups
// are created at once, and ShowStage shows those that suit the stage and the kind of format.
void TFormMarkExport::BuildFormatPage()
{
    auto* page = new QWidget(FPages);
    auto* v = new QVBoxLayout(page);
    auto* fh = new QHBoxLayout;
    fh->addWidget(Label("LabelFormat", "Format d'exportation :", page));
    FFormat = new QComboBox(page);
    FFormat->setObjectName(QStringLiteral("CbFormat"));
    for (const TExportFormat& f : FEngine->Formats())
        FFormat->addItem(f.Name);
    fh->addWidget(FFormat, 1);
    v->addLayout(fh);

    // Text options.
    FTextOptions = new QGroupBox(Utf("Options du fichier texte"), page);
    FTextOptions->setObjectName(QStringLiteral("GbTextOptions"));
    auto* tg = new QGridLayout(FTextOptions);
    // The combo and edit are passed as references to member pointers, so the lambda fills FColSep,
    // FColCustom and their row counterparts. The last entry, kSeparatorCount - 1, is the free one,
    // and it alone enables the edit beside it.
    auto sepRow = [this, tg](int row, const char* name, const char* text, QComboBox*& combo, QLineEdit*& custom) {
        tg->addWidget(Label(name, text, FTextOptions), row, 0);
        combo = new QComboBox(FTextOptions);
        for (int i = 0; i < kSeparatorCount; ++i)
            combo->addItem(TranslateQ(SeparatorKey(i)));
        tg->addWidget(combo, row, 1);
        tg->addWidget(Label((std::string(name) + "Other").c_str(), "Autre :", FTextOptions), row, 2);
        custom = new QLineEdit(FTextOptions);
        tg->addWidget(custom, row, 3);
        // Connected after the items were added, so the change from no entry to the first one is
        // not seen here. FormatChanged sets the edit's first state itself.
        connect(combo, &QComboBox::currentIndexChanged, custom,
                [combo, custom] { custom->setEnabled(combo->currentIndex() == kSeparatorCount - 1); });
    };
    sepRow(0, "LabelColSep", "Séparateur de colonnes :", FColSep, FColCustom);
    sepRow(1, "LabelRowSep", "Séparateur de lignes :", FRowSep, FRowCustom);
    tg->addWidget(Label("LabelQuote", "Délimiteur de texte :", FTextOptions), 2, 0);
    // The index in this combo is what gets stored as the plugin's Quote, so the order of the keys
    // must not change.
    FQuote = new QComboBox(FTextOptions);
    for (const char* key : {"qsXportQuotesNameNone", "qsXportQuotesNameQuotationMark", "qsXportQuotesNameDoubleQuotationMark",
                            "qsXportQuotesNameHooks"})
        FQuote->addItem(TranslateQ(key));
    tg->addWidget(FQuote, 2, 1);
    FUpper = Check("ChkUpper", "Convertir en majuscules", FTextOptions);
    FHeader = Check("ChkHeader", "En-tête de colonne", FTextOptions);
    FDos = Check("ChkDos", "é,è,ê,à,ç,... pour DOS", FTextOptions);
    tg->addWidget(FUpper, 3, 0, 1, 2);
    tg->addWidget(FHeader, 3, 2, 1, 2);
    tg->addWidget(FDos, 4, 0, 1, 2);
    v->addWidget(FTextOptions);

    // Database connection.
    FDbConnection = new QGroupBox(Utf("Base de données"), page);
    FDbConnection->setObjectName(QStringLiteral("GbDbConnection"));
    auto* dc = new QGridLayout(FDbConnection);
    dc->addWidget(Label("LabelBase", "Chemin de la base :", FDbConnection), 0, 0);
    FBase = new QLineEdit(FDbConnection);
    FBase->setObjectName(QStringLiteral("EdBase"));
    dc->addWidget(FBase, 0, 1);
    auto* browseBase = new QPushButton(QStringLiteral("..."), FDbConnection);
    browseBase->setObjectName(QStringLiteral("BtnBrowseBase"));
    dc->addWidget(browseBase, 0, 2);
    FOpenBase = Check("ChkOpenBase", "Ouvrir la base en fin d'exportation", FDbConnection);
    dc->addWidget(FOpenBase, 1, 0, 1, 3);
    v->addWidget(FDbConnection);
    connect(browseBase, &QPushButton::clicked, this, [this] { BrowseBase(); });
    // textEdited is sent for typing and not for setText, so a table name restored by FormatChanged
    // is not overwritten by the base's name. Typing "data/list.db" sets the table to "list".
    connect(FBase, &QLineEdit::textEdited, this, [this](const QString& text) {
        FTable->setText(QFileInfo(text).completeBaseName());
        UpdateButtons();
    });
    // textChanged follows setText as well, so a base set by FormatChanged or BrowseBase also
    // updates the buttons.
    connect(FBase, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });

    // Output file.
    FOutput = new QGroupBox(Utf("Fichier de sortie"), page);
    FOutput->setObjectName(QStringLiteral("GbOutput"));
    auto* og = new QGridLayout(FOutput);
    og->addWidget(Label("LabelFile", "Nom du fichier :", FOutput), 0, 0);
    FFile = new QLineEdit(FOutput);
    FFile->setObjectName(QStringLiteral("EdFile"));
    og->addWidget(FFile, 0, 1);
    auto* browse = new QPushButton(QStringLiteral("..."), FOutput);
    browse->setObjectName(QStringLiteral("BtnBrowseFile"));
    og->addWidget(browse, 0, 2);
    FErase = Check("ChkErase", "Vider le contenu du fichier", FOutput);
    FOpenFile = Check("ChkOpenFile", "Ouvrir le fichier en fin d'exportation", FOutput);
    og->addWidget(FErase, 1, 0, 1, 3);
    og->addWidget(FOpenFile, 2, 0, 1, 3);
    v->addWidget(FOutput);
    connect(browse, &QPushButton::clicked, this, [this] { BrowseFile(); });
    // A relative name is looked for in the campaign folder when there is one. Emptying is offered
    // only for a file that exists, and its check is taken away when the name no longer points to
    // one. An empty name is tested apart, since it would resolve to the folder itself.
    connect(FFile, &QLineEdit::textChanged, this, [this] {
        QString path = FFile->text();
        if (QFileInfo(path).isRelative() && !FContext.CampaignFolder.isEmpty())
            path = QDir(FContext.CampaignFolder).filePath(path);
        const bool exists = !FFile->text().isEmpty() && QFileInfo(path).isFile();
        FErase->setEnabled(exists);
        if (!exists)
            FErase->setChecked(false);
        UpdateButtons();
    });

    // Database options.
    FDbOptions = new QGroupBox(Utf("Options de la base"), page);
    FDbOptions->setObjectName(QStringLiteral("GbDbOptions"));
    auto* dg = new QGridLayout(FDbOptions);
    dg->addWidget(Label("LabelLength", "Longueur maximale des textes :", FDbOptions), 0, 0);
    FLength = new QSpinBox(FDbOptions);
    FLength->setRange(1, kMaxTextLength);
    dg->addWidget(FLength, 0, 1);
    FDbUpper = Check("ChkDbUpper", "Conversion en majuscules", FDbOptions);
    FDbDos = Check("ChkDbDos", "é,è,ê,à,ç,... pour DOS", FDbOptions);
    dg->addWidget(FDbUpper, 1, 0);
    dg->addWidget(FDbDos, 1, 1);
    dg->addWidget(Label("LabelTable", "Nom de la table :", FDbOptions), 2, 0);
    FTable = new QLineEdit(FDbOptions);
    FTable->setObjectName(QStringLiteral("EdTable"));
    dg->addWidget(FTable, 2, 1);
    FEmptyTable = Check("ChkEmptyTable", "Vider le contenu", FDbOptions);
    dg->addWidget(FEmptyTable, 3, 0, 1, 2);
    v->addWidget(FDbOptions);
    v->addStretch(1);
    FPages->addWidget(page);

    // Progress page.
    auto* progress = new QWidget(FPages);
    auto* pv = new QVBoxLayout(progress);
    pv->addStretch(1);
    pv->addWidget(Label("LabelProgress", "Exportation en cours...", progress));
    FProgress = new QProgressBar(progress);
    FProgress->setRange(0, 100);
    pv->addWidget(FProgress);
    pv->addStretch(1);
    FPages->addWidget(progress);

    // The default is held within the list, with 0 as the bound for an empty one. The signal is
    // connected afterwards and FormatChanged called directly, so it runs once even when the index
    // was already 0 and would have sent nothing.
    FFormat->setCurrentIndex(std::clamp(FEngine->DefaultFormat, 0, std::max(0, FFormat->count() - 1)));
    connect(FFormat, &QComboBox::currentIndexChanged, this, [this] { FormatChanged(); });
    FormatChanged();
}

bool TFormMarkExport::IsDatabaseFormat() const
{
    TDataExportPlugin* p = FEngine ? FEngine->PluginOfFormat(FFormat->currentIndex()) : nullptr;
    return p && p->IsDatabase();
}

// Shows the options of the newly chosen format's plugin in the controls. The opposite direction is
// ControlsToOptions, which runs when the export starts; the flags and indexes handled in the two
// must stay in step.
void TFormMarkExport::FormatChanged()
{
    const int format = FFormat->currentIndex();
    TDataExportPlugin* plugin = FEngine->PluginOfFormat(format);
    if (!plugin)
        return;
    // The combo lists the formats of all plugins together, while a plugin counts its own. The
    // global index is therefore turned into the plugin's before it is stored.
    plugin->CurrentFormat = FEngine->FormatIndexInPlugin(format);
    plugin->Folder = FContext.CampaignFolder;
    if (auto* text = dynamic_cast<TPluginText*>(plugin)) {
        const TPluginTextOptions& o = text->TextOptions();
        FColSep->setCurrentIndex(o.ColSeparator);
        FRowSep->setCurrentIndex(o.RowSeparator);
        FColCustom->setText(cp1252::ToQString(o.ColCustomSeparator));
        FRowCustom->setText(cp1252::ToQString(o.RowCustomSeparator));
        FColCustom->setEnabled(o.ColSeparator == kSeparatorCount - 1);
        FRowCustom->setEnabled(o.RowSeparator == kSeparatorCount - 1);
        FQuote->setCurrentIndex(o.Quote);
        FUpper->setChecked(o.Flags & TPluginTextOptions::tfUpperCase);
        FHeader->setChecked(o.Flags & TPluginTextOptions::tfHeader);
        FDos->setChecked(o.Flags & TPluginTextOptions::tfDos);
        FOpenFile->setChecked(o.Flags & TPluginTextOptions::tfOpenAfter);
        // A fixed layout greys all five controls. Otherwise the three combos are enabled again,
        // and the two custom edits are left as set above, since their state depends on the
        // separator chosen.
        for (QWidget* w : std::initializer_list<QWidget*>{FColSep, FRowSep, FQuote, FColCustom, FRowCustom})
            if (o.FixedLayout)
                w->setEnabled(false);
            else if (w == FColSep || w == FRowSep || w == FQuote)
                w->setEnabled(true);
        for (QLabel* l : FTextOptions->findChildren<QLabel*>())
            l->setEnabled(!o.FixedLayout);
        QString name = o.FileName;
        if (name.isEmpty())
            name = QStringLiteral("Export") + plugin->FormatExtension(plugin->CurrentFormat);
        // The name is set before the check box: its textChanged handler decides from the file's
        // existence whether FErase is enabled, and the next line reads that.
        FFile->setText(name);
        FErase->setChecked(text->Erase && FErase->isEnabled());
    } else if (auto* db = dynamic_cast<TADOExportPlugin*>(plugin)) {
        const TADOExportPluginOptions& o = db->DbOptions();
        FLength->setValue(o.MaxStringLength);
        FLength->setMaximum(kMaxTextLength);
        FEmptyTable->setChecked(o.Flags & TADOExportPluginOptions::dfEmptyTable);
        FOpenBase->setChecked(o.Flags & TADOExportPluginOptions::dfOpenAfter);
        FDbUpper->setChecked(o.Flags & TADOExportPluginOptions::dfUpperCase);
        FDbDos->setChecked(o.Flags & TADOExportPluginOptions::dfDos);
        FTable->setText(o.Table);
        // The stored base takes on the new format's extension: "data/list.db" with ".sqlite"
        // becomes "data/list.sqlite". An empty base, an empty extension or one that already
        // matches in any case leaves it alone.
        QString base = o.Base;
        const QString ext = plugin->FormatExtension(plugin->CurrentFormat);
        if (!base.isEmpty() && !ext.isEmpty() && !base.endsWith(ext, Qt::CaseInsensitive))
            base = QFileInfo(base).path() + u'/' + QFileInfo(base).completeBaseName() + ext;
        FBase->setText(base);
    }
    // Keeps the stage but switches the groups, as the new format may be of the other kind, text or
    // database.
    ShowStage(Page());
}

// Nothing stores the stage: it is read from the controls. Stages 1 and 2 both lie on page 1 and
// differ in whether the format combo is enabled, so disabling that combo, or a widget around it,
// for another reason would make stage 1 look like stage 2.
int TFormMarkExport::Page() const
{
    if (FPages->currentIndex() == 0)
        return 0;
    if (FPages->currentIndex() == 2)
        return 3;
    return FFormat && FFormat->isEnabled() ? 1 : 2;
}

void TFormMarkExport::ShowStage(int page)
{
    if (page == 0) {
        FPages->setCurrentIndex(0);
    } else if (page == 3) {
        FPages->setCurrentIndex(2);
    } else {
        FPages->setCurrentIndex(1);
        const bool db = IsDatabaseFormat();
        // This is the state Page reads to tell stage 1 from stage 2, so it must be set before
        // UpdateButtons is called.
        FFormat->setEnabled(page == 1);
        FTextOptions->setVisible(page == 1 && !db);
        FDbConnection->setVisible(page == 1 && db);
        FOutput->setVisible(page == 2 && !db);
        FDbOptions->setVisible(page == 2 && db);
    }
    UpdateButtons();
}

void TFormMarkExport::UpdateButtons()
{
    // The second test is for the constructor: building the format page already brings calls here,
    // before the buttons have been made.
    if (FMode != mmExport || !FButtons[1])
        return;
    const int page = Page();
    auto baseFolderExists = [this] {
        const QString base = FBase->text().trimmed();
        if (base.isEmpty())
            return false;
        // An ODBC data source is a name or a connection string, not a file.
        auto* db = dynamic_cast<TADOExportPlugin*>(FEngine->PluginOfFormat(FFormat->currentIndex()));
        // With a driver other than QSQLITE, any text that is not blank is accepted. For SQLite the
        // folder must exist but the file need not: "out.db" with the campaign folder "D:/c" passes
        // when "D:/c" is a folder.
        if (db && db->DriverOf(db->CurrentFormat) != QLatin1String("QSQLITE"))
            return true;
        QString path = base;
        if (QFileInfo(path).isRelative() && !FContext.CampaignFolder.isEmpty())
            path = QDir(FContext.CampaignFolder).filePath(path);
        return QFileInfo(QFileInfo(path).absolutePath()).isDir();
    };
    // Enter starts the export on the output stage and presses no default button on the others.
    FButtons[1]->setDefault(page == 2);
    switch (page) {
    case 0:
        FButtons[1]->setText(TranslateQ("qsNextPage"));
        // At least one criterion must be enabled, because the test lets no recipient through
        // without one.
        FButtons[1]->setEnabled(std::any_of(FRows.begin(), FRows.end(), [](const Row& r) { return r.Check->isChecked(); }));
        FButtons[2]->setEnabled(false);
        break;
    case 1:
        FButtons[1]->setText(TranslateQ("qsNextPage"));
        FButtons[1]->setEnabled(!IsDatabaseFormat() || baseFolderExists());
        FButtons[2]->setEnabled(FStartedOnCriteria);
        break;
    case 2:
        FButtons[1]->setText(TranslateQ("qsStart"));
        FButtons[1]->setEnabled(IsDatabaseFormat() ? baseFolderExists() : !FFile->text().trimmed().isEmpty());
        FButtons[2]->setEnabled(true);
        break;
    // While the export runs, neither way through the stages is open. Btn1 is left enabled and
    // serves to abort.
    default:
        FButtons[1]->setEnabled(false);
        FButtons[2]->setEnabled(false);
    }
}

QCheckBox* TFormMarkExport::CriterionCheck(int i) const { return FRows[size_t(i)].Check; }

// `i` is a place in the order shown and must be below the number of rows. The check box comes
// last, so that the handler it triggers finds the other two values already set.
void TFormMarkExport::SetCriterion(int i, bool enabled, int comparison, int valuePos)
{
    FRows[size_t(i)].Comparison->setCurrentIndex(comparison);
    FRows[size_t(i)].Value->setCurrentIndex(valuePos);
    FRows[size_t(i)].Check->setChecked(enabled);
}

std::vector<TMarkCriterion> TFormMarkExport::Criteria() const
{
    std::vector<TMarkCriterion> out;
    // Disabled criteria are included, so their comparison and value are remembered too. The order
    // is that of the rows, which does no harm to the memory as CriteriaForLinks matches by
    // identifier.
    for (const Row& r : FRows)
        out.push_back({r.LinkId, r.Check->isChecked(), r.Comparison->currentIndex(), r.Value->currentIndex()});
    return out;
}

bool TFormMarkExport::OrMode() const { return FCombine->isChecked(); }
bool TFormMarkExport::IndexOnMarking() const { return FMode == mmMark && FIndexCheck->isChecked(); }

// A column that the list itself marks as an address digest wins over the one given in the context.
// The answer can be negative when neither is known, which RunExport tests before reading a field.
int TFormMarkExport::DigestColumn() const
{
    const int byKind = FContext.List ? FContext.List->FindContentField(ckAddressDigest) : -1;
    return byKind >= 0 ? byKind : FContext.DigestColumn;
}

int TFormMarkExport::ApplyNow()
{
    if (!FContext.List || !FContext.Results)
        return 0;
    const TBusyCursor busy;
    // Called before ApplyCriteria, which clears the tags of the rows: whatever needs the old marks
    // has its last chance here.
    if (FMode == mmMark && FContext.BeforeMarking)
        FContext.BeforeMarking();
    TMapStatsTarget* map = FMode == mmMap ? MapStatsTarget() : nullptr;
    int n = 0;
    // ApplyCriteria takes a null map to mean mark mode. In map mode without a registered map the
    // call must therefore be left out, or it would change the list's tags; the answer is then 0.
    if (FMode == mmMark || map)
        n = ApplyCriteria(*FContext.List, DigestColumn(), Criteria(), OrMode(), *FContext.Results, map);
    if (FContext.Repaint)
        FContext.Repaint();
    return n;
}

void TFormMarkExport::First()
{
    if (FMode != mmExport) {
        ApplyNow();
        return;
    }
    // During an export the button asks the engine to stop and leaves the window open. RunExport
    // closes it once Execute has returned.
    if (FRunning) {
        FEngine->Abort();
        return;
    }
    reject();
}

void TFormMarkExport::Next()
{
    if (FMode != mmExport) {
        accept();
        return;
    }
    switch (Page()) {
    case 0: ShowStage(1); break;
    case 1: ShowStage(2); break;
    case 2:
        ShowStage(3);
        FButtons[1]->setEnabled(false);
        FButtons[2]->setEnabled(false);
        // The export starts once the progress page is painted.
        QTimer::singleShot(0, this, [this] { RunExport(); });
        break;
    default: break;
    }
}

void TFormMarkExport::Previous()
{
    const int page = Page();
    if (page == 2)
        ShowStage(1);
    else if (page == 1 && FStartedOnCriteria)
        ShowStage(0);
}

// Writes the controls into the plugin of the chosen format alone; the other plugins keep the
// options they had. It must run before RunExport saves the settings, or the old choices would be
// stored.
void TFormMarkExport::ControlsToOptions()
{
    const int format = FFormat->currentIndex();
    TDataExportPlugin* plugin = FEngine->PluginOfFormat(format);
    FDataBaseType = FFormat->currentText();
    if (auto* db = dynamic_cast<TADOExportPlugin*>(plugin)) {
        TADOExportPluginOptions& o = db->DbOptions();
        o.MaxStringLength = FLength->value();
        o.DbType = FDataBaseType;
        o.Flags = uint8_t((FDbUpper->isChecked() ? TADOExportPluginOptions::dfUpperCase : 0) |
                          (FDbDos->isChecked() ? TADOExportPluginOptions::dfDos : 0) |
                          (FEmptyTable->isChecked() ? TADOExportPluginOptions::dfEmptyTable : 0) |
                          (FOpenBase->isChecked() ? TADOExportPluginOptions::dfOpenAfter : 0));
        o.Base = FBase->text().trimmed();
        o.Table = FTable->text().trimmed();
    } else if (auto* text = dynamic_cast<TPluginText*>(plugin)) {
        TPluginTextOptions& o = text->TextOptions();
        // With a fixed layout the separators and the quote are greyed and left out here, so the
        // plugin's own values stay. The flags, the file name and the erase choice are taken either
        // way.
        if (!o.FixedLayout) {
            o.ColSeparator = uint8_t(FColSep->currentIndex());
            o.RowSeparator = uint8_t(FRowSep->currentIndex());
            o.ColCustomSeparator = cp1252::FromQString(FColCustom->text());
            o.RowCustomSeparator = cp1252::FromQString(FRowCustom->text());
            o.Quote = uint8_t(FQuote->currentIndex());
        }
        o.Flags = uint8_t((FUpper->isChecked() ? TPluginTextOptions::tfUpperCase : 0) |
                          (FHeader->isChecked() ? TPluginTextOptions::tfHeader : 0) |
                          (FDos->isChecked() ? TPluginTextOptions::tfDos : 0) |
                          (FOpenFile->isChecked() ? TPluginTextOptions::tfOpenAfter : 0));
        o.FileName = FFile->text().trimmed();
        text->Erase = FErase->isChecked();
    }
}

// Saves the options, chooses which rows go out, runs the engine and closes the window. FRunning is
// set for that whole time, since events are handled during the export and First and done must know
// about it.
void TFormMarkExport::RunExport()
{
    FRunning = true;
    ControlsToOptions();
    if (!FContext.SettingsFile.isEmpty())
        try {
            ProfileIni store(FContext.SettingsFile);
            // All plugins write their sections into one store, which is brought to disk by a
            // single UpdateFile after the loop.
            store.SetAutoSave(false);
            for (int p = 0; p < FEngine->PluginCount(); ++p)
                FEngine->Plugin(p)->Options().SaveToStore(store, FEngine->Plugin(p)->SettingsSection());
            store.UpdateFile();
        } catch (const std::exception& e) {
            ShowErrorMessage(e.what(), 4);  // the export itself still runs
        }
    // Everything goes out unless a case below narrows it. rcCriteria makes the engine ask
    // OnCriteria about the rows, and rcTagged uses the rows' marks instead.
    int choice = rcAll;
    const std::vector<TMarkCriterion> criteria = Criteria();
    const bool orMode = OrMode();
    std::unique_ptr<TMarkCriteriaTest> test;
    if (FValue == evCriteria && FContext.Results) {
        test = std::make_unique<TMarkCriteriaTest>(*FContext.Results);
        choice = rcCriteria;
        // The column is looked up once, ahead of the run, and not again for each row. When it is
        // negative the test is skipped and no row goes out.
        const int digest = DigestColumn();
        FEngine->OnCriteria = [&, digest](TRow* row, int, bool& go) {
            go = digest >= 0 && test->Qualifies(criteria, orMode, row->GetField(digest));
        };
    } else if (FValue == evSelection) {
        choice = rcCriteria;
        // Rows are chosen by their index in the list. Without an InSelection function in the
        // context no row goes out.
        FEngine->OnCriteria = [this](TRow*, int index, bool& go) { go = FContext.InSelection && FContext.InSelection(index); };
    } else if (FValue == evMarked) {
        choice = rcTagged;
    }
    // Handling events here repaints the bar and lets a click on Btn1 or the close box arrive while
    // Execute is still running. Both lead to Abort because FRunning is set. A negative percentage
    // is shown as 0.
    FEngine->OnProgress = [this] {
        FProgress->setValue(std::max(0, FEngine->Percent()));
        QCoreApplication::processEvents();
    };
    try {
        FEngine->Execute(choice, true, FFormat->currentIndex());
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what(), 4);
    }
    // The callbacks hold references to this function's locals (criteria, orMode, test), so they
    // are dropped before it returns.
    FEngine->OnCriteria = nullptr;
    FEngine->OnProgress = nullptr;
    // Must be false before accept is called, as done would otherwise take the closing for a
    // request to abort and keep the window open.
    FRunning = false;
    FFinished = true;
    // Reached after an error or an abort as well, so these also end with Accepted and the criteria
    // are remembered.
    QTimer::singleShot(0, this, [this] { accept(); });
}

void TFormMarkExport::BrowseFile()
{
    TDataExportPlugin* plugin = FEngine->PluginOfFormat(FFormat->currentIndex());
    const QString folder = FContext.CampaignFolder.isEmpty() ? QDir::currentPath() : FContext.CampaignFolder;
    const QString name = QFileDialog::getSaveFileName(
        this, QString(), QDir(folder).filePath(QStringLiteral("Export") + plugin->FormatExtension(plugin->CurrentFormat)),
        QtFilter(plugin->FormatFilter(plugin->CurrentFormat)));
    // A cancelled dialog gives an empty name and leaves the field as it was. A new name goes
    // through the textChanged handler, which updates the erase box and the buttons.
    if (!name.isEmpty())
        FFile->setText(name);
}

void TFormMarkExport::BrowseBase()
{
    TDataExportPlugin* plugin = FEngine->PluginOfFormat(FFormat->currentIndex());
    const QString folder = FContext.CampaignFolder.isEmpty() ? QDir::currentPath() : FContext.CampaignFolder;
    const QString title = TranslateQ("qsSelectBdd") + u' ' + FFormat->currentText() + QStringLiteral(" :");
    // Adds an "all files" pair behind the plugin's own filter, in the name and pattern form that
    // QtFilter takes apart.
    const QString filter = plugin->FormatFilter(plugin->CurrentFormat) + u'|' + TranslateQ("qsAllFiles") +
                           QStringLiteral(" (") + TranslateQ("qsAllExt") + QStringLiteral(")|") + TranslateQ("qsAllExt");
    // An SQLite base is made when missing, so the file need not exist.
    const QString name = QFileDialog::getSaveFileName(
        this, title, QDir(folder).filePath(QStringLiteral("Export") + plugin->FormatExtension(plugin->CurrentFormat)),
        QtFilter(filter), nullptr, QFileDialog::DontConfirmOverwrite);
    if (!name.isEmpty()) {
        FBase->setText(name);
        // setText sends no textEdited, so the table's name is derived here in the same way as when
        // the base is typed.
        FTable->setText(QFileInfo(name).completeBaseName());
    }
}

// Accepting, rejecting and the close box all arrive here, which makes it the one place to hold
// back closing and to store the memory.
void TFormMarkExport::done(int result)
{
    if (FRunning) {  // the close box during an export aborts it; the window closes when it returns
        FEngine->Abort();
        return;
    }
    // A cancelled window leaves the memory as it was, even if Apply was used before. Accepting
    // replaces the whole list, so criteria for entries that are not in this table are forgotten.
    if (result == QDialog::Accepted) {
        TMarkMemory& memory = MarkMemory(FMode);
        memory.Criteria = Criteria();
        memory.OrMode = OrMode();
        if (FMode == mmMark)
            memory.IndexOnMarking = IndexOnMarking();
    }
    QDialog::done(result);
}

// Runs the window modally and returns the dialog's result. Mark and map mode apply their criteria
// here, after the window has closed but while its controls still exist. An export has already been
// run by then, so it is left out.
int ShowMarkExport(int mode, int value, const TMarkExportContext& context, QWidget* parent, bool* indexOnMarking)
{
    TFormMarkExport form(mode, value, context, parent);
    const int result = form.exec();
    if (result == QDialog::Accepted && mode != mmExport)
        form.ApplyNow();
    // Written after a cancel too, as false, so the caller need not set it beforehand. Null means
    // the caller does not want the answer.
    if (indexOnMarking)
        *indexOnMarking = result == QDialog::Accepted && mode == mmMark && form.IndexOnMarking();
    return result;
}
