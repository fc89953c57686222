/*
 * Dialogs with which the editor edits tables, the page, links, pictures, sounds and text. They
 * share one pattern: a caller fills a dialog from tag attributes or stored values, the user edits,
 * and after OK the caller reads the result through const getters. A TEditorContent, which may be
 * null, turns typed addresses into campaign references and shows cached ones as web addresses.
 * Number fields clamp while typing, and since their range depends on the chosen unit, a unit must
 * be set before its value. The link dialog alone checks its input before it closes.
 */
#include "content/editor/editor_dialogs.h"

#include "content/editor/editor_content.h"
#include "foundation/msg_dialog.h"
#include "foundation/shell_services.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Reads one attribute out of the raw text of a tag. The name must follow white space and be
// followed by "=", so asking for "border" does not hit "bordercolor". Case is ignored. A missing
// attribute and an empty one both give an empty text. The name goes into the pattern unescaped, so
// it has to be a plain word.
QString Attr(const QString& tag, const char* name)
{
    const QRegularExpression re(QStringLiteral("\\s%1\\s*=\\s*(\"([^\"]*)\"|'([^']*)'|([^\\s>]+))").arg(QLatin1String(name)),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(tag);
    if (!m.hasMatch())
        return QString();
    // Group 1 is the value with its quotes; 2, 3 and 4 are the double-quoted, single-quoted and
    // bare forms, of which one takes part in a match. width='50%' is found in group 3 as 50%.
    for (int i = 2; i <= 4; ++i)
        if (m.capturedStart(i) >= 0)
            return m.captured(i);
    return QString();
}

// Splits a dimension into number and unit. `percentIndex` is the position of the percent entry in
// the list, 0 or 1, and pixels take the other one. With percentIndex 0, "50%" selects entry 0 and
// 50, and "300" selects entry 1 and 300. Text that is no number, or empty, gives 0 pixels.
void SetDim(TNumberField* field, QComboBox* unit, const QString& value, int percentIndex)
{
    const bool percent = value.contains(QLatin1Char('%'));
    // The unit goes first because its change resets the field's range. In the other order 300
    // would be cut to 100 while the field still counts in percent.
    unit->setCurrentIndex(percent ? percentIndex : 1 - percentIndex);
    field->SetValue(QString(value).remove(QLatin1Char('%')).trimmed().toInt());
}

// A cache reference is shown as the address it was fetched from.
QString ShownAddress(const QString& ref, TEditorContent* content)
{
    if (!content)
        return ref;
    QString r = ref;
    return editor::IsCacheReference(content->CampaignFolder(), r) ? content->UrlFromCacheFile(r) : ref;
}

// An empty text is not passed on, so clearing a field means "no picture" and not a reference to
// register. Without a content model the trimmed text is used as typed. With one, an empty answer
// means the address was refused.
QString Reference(const QString& text, TEditorContent* content)
{
    const QString t = text.trimmed();
    return t.isEmpty() || !content ? t : content->AddObjectReference(t);
}

// The position of an entry is its meaning: SetFromTags selects by index and the attribute getters
// hand the index on. New keys must therefore keep step with the lists there. A key without
// translation is shown as itself.
QComboBox* AlignList(QWidget* parent, std::initializer_list<const char*> keys)
{
    auto* c = new QComboBox(parent);
    for (const char* k : keys)
        c->addItem(TranslateQ(k, false).isEmpty() ? QString::fromLatin1(k) : TranslateQ(k, false));
    return c;
}

}  // namespace

namespace {

// Puts an existing line edit into a row with a browse and a clear button. The layout makes `edit`
// a child of the new row widget, so the caller adds the returned row to its form and keeps using
// `edit` for the text.
QWidget* PictureField(QLineEdit* edit, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(edit);
    auto* browse = new QPushButton(QStringLiteral("..."), w);
    auto* clear = new QPushButton(QStringLiteral("×"), w);
    l->addWidget(browse);
    l->addWidget(clear);
    clear->setEnabled(false);
    QObject::connect(edit, &QLineEdit::textChanged, clear, [clear](const QString& t) { clear->setEnabled(!t.trimmed().isEmpty()); });
    QObject::connect(clear, &QPushButton::clicked, edit, &QLineEdit::clear);
    browse->setObjectName(QStringLiteral("BtnPictureBrowse"));
    QObject::connect(browse, &QPushButton::clicked, edit, [edit] {
        const QString f = ChooseOpenFile(1, edit->text().trimmed());
        // An empty answer from the chooser keeps the text that was there.
        if (!f.isEmpty())
            edit->setText(f);
    });
    return w;
}
// The OK and Cancel buttons of a dialog that needs no check before it closes.
QDialogButtonBox* OkCancelButtons(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

// ---- Number field -------------------------------------------------------
TNumberField::TNumberField(int min, int max, int value, QWidget* parent) : QLineEdit(parent), FMin(min), FMax(max)
{
    // The validator limits the characters, not the size: a number beyond the range can be typed
    // and is then corrected by Clamp. A minus sign is accepted only when the range reaches below
    // zero.
    setValidator(new QRegularExpressionValidator(QRegularExpression(min < 0 ? QStringLiteral("-?[0-9]*") : QStringLiteral("[0-9]*")), this));
    SetValue(value);
    // Connected after the start value is set. From here on typed and programmatic changes both
    // pass through Clamp.
    connect(this, &QLineEdit::textChanged, this, [this] { Clamp(); });
}

// A number outside the new range is pulled in at once: 300 becomes 100 when the range shrinks to
// 0..100. An empty field stays empty.
void TNumberField::SetRange(int min, int max)
{
    FMin = min;
    FMax = max;
    Clamp();
}

// Bounds the value before it is shown, so a number read from a tag cannot make the field complain:
// -5 in a field of 0..100 becomes 0. `min` must not exceed `max`.
void TNumberField::SetValue(int v)
{
    setText(QString::number(qBound(FMin, v, FMax)));
}

void TNumberField::Clamp()
{
    // An empty field and a lone minus are steps on the way to a number. Replacing them here would
    // make it impossible to clear the field or to begin a negative number.
    if (text().isEmpty() || text() == QLatin1String("-"))
        return;  // still typing
    bool invalid = false;
    const int v = editor::ClampFieldText(text(), FMin, FMax, &invalid);
    if (invalid)
        QApplication::beep();
    const QString t = QString::number(v);
    // Also rewrites a number that is in range but not in plain form, such as "007", which becomes
    // "7".
    if (t != text())
    {
        // setText would emit textChanged and enter Clamp again. With the signals blocked, other
        // listeners of this field are not told of the correction either.
        const QSignalBlocker block(this);
        setText(t);
    }
}

// ---- Colour button ------------------------------------------------------
TColorButton::TColorButton(QWidget* parent) : QPushButton(parent)
{
    auto* menu = new QMenu(this);
    // An invalid QColor stands for "no colour set" throughout these dialogs. It is also what a
    // missing colour attribute gives, so default and absent look the same.
    menu->addAction(TranslateQ("qsEdColorDefault"), this, [this] { SetColor(QColor()); });
    // The palette's colours by their names in the interface language.
    static const char* const kPalette[][2] = {
        {"black", "qsColorBlack"}, {"white", "qsColorWhite"}, {"red", "qsColorRed"}, {"green", "qsColorGreen"},
        {"blue", "qsColorBlue"}, {"yellow", "qsColorYellow"}, {"gray", "qsColorGray"}, {"navy", "qsColorNavy"},
        {"maroon", "qsColorMaroon"}, {"teal", "qsColorTeal"}};
    for (const auto& colour : kPalette) {
        const QColor c(QString::fromLatin1(colour[0]));
        QPixmap swatch(12, 12);
        swatch.fill(c);
        menu->addAction(QIcon(swatch), TranslateQ(colour[1]), this, [this, c] { SetColor(c); });
    }
    menu->addAction(TranslateQ("qsEdMoreColors"), this, [this] {
        const QColor c = QColorDialog::getColor(FColor.isValid() ? FColor : Qt::white, this);
        // A cancelled colour dialog answers an invalid colour, which would otherwise be taken as
        // the default. The check keeps the former choice.
        if (c.isValid())
            SetColor(c);
    });
    setMenu(menu);
    SetColor(QColor());
}

void TColorButton::SetColor(const QColor& c)
{
    FColor = c;
    QPixmap p(16, 16);
    p.fill(c.isValid() ? c : Qt::white);
    // No colour is drawn as a crossed box, to tell it from a chosen white. The pen is one pixel
    // wide, so a rectangle of 15 by 15 from the corner covers pixels 0 to 15 and just fits the
    // 16-pixel icon.
    if (!c.isValid())
    {
        QPainter g(&p);
        g.setPen(Qt::gray);
        g.drawRect(0, 0, 15, 15);
        g.drawLine(0, 0, 15, 15);
        g.drawLine(0, 15, 15, 0);
    }
    setIcon(QIcon(p));
}

// ---- Table dialog -------------------------------------------------------
TTableDialog::TTableDialog(QWidget* parent) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("TTableDialog"));
    TranslateForm();  // before the texts the code sets for its mode
    auto* layout = new QVBoxLayout(this);
    FTabs = new QTabWidget(this);
    layout->addWidget(FTabs);

    auto* table = new QWidget(FTabs);
    auto* tf = new QFormLayout(table);
    FRows = new TNumberField(0, 5000, 2, table);
    FCols = new TNumberField(0, 5000, 5, table);
    // The limits of the width and height fields belong to percent, the first entry of the unit
    // lists and the one selected at the start. Once a unit changes, the handler below sets them.
    FWidth = new TNumberField(0, 100, 75, table);
    FWidthUnit = new QComboBox(table);
    FWidthUnit->addItems({TranslateQ("qsEdPercentOfWindow"), TranslateQ("qsEdPixels")});
    FAlign = AlignList(table, {"qsHAlignDefault", "qsHAlignLeft", "qsHAlignRight", "qsHAlignCenter"});
    FBorder = new TNumberField(0, 100, 1, table);
    FSpacing = new TNumberField(0, 100, 1, table);
    FPadding = new TNumberField(0, 100, 1, table);
    FBorderColor = new TColorButton(table);
    FBgColor = new TColorButton(table);
    FBackground = new QLineEdit(table);
    tf->addRow(TranslateQ("qsEdRows"), FRows);
    tf->addRow(TranslateQ("qsEdColumns"), FCols);
    tf->addRow(TranslateQ("qsEdWidth"), FWidth);
    tf->addRow(QString(), FWidthUnit);
    tf->addRow(TranslateQ("qsEdAlignment"), FAlign);
    tf->addRow(TranslateQ("qsEdBorder"), FBorder);
    tf->addRow(TranslateQ("qsEdCellSpacing"), FSpacing);
    tf->addRow(TranslateQ("qsEdCellPadding"), FPadding);
    tf->addRow(TranslateQ("qsEdBorderColor"), FBorderColor);
    tf->addRow(TranslateQ("qsEdBackColor"), FBgColor);
    tf->addRow(TranslateQ("qsEdBackgroundImage"), PictureField(FBackground, table));
    FTabs->addTab(table, TranslateQ("qsEdTable"));

    auto* cells = new QWidget(FTabs);
    auto* cf = new QFormLayout(cells);
    FCellWidth = new TNumberField(0, 100, 0, cells);
    FCellWidthUnit = new QComboBox(cells);
    FCellWidthUnit->addItems({TranslateQ("qsEdPercentOfWindow"), TranslateQ("qsEdPixels")});
    FCellHeight = new TNumberField(0, 100, 0, cells);
    FCellHeightUnit = new QComboBox(cells);
    FCellHeightUnit->addItems({TranslateQ("qsEdPercentOfWindow"), TranslateQ("qsEdPixels")});
    FCellAlign = AlignList(cells, {"qsHAlignDefault", "qsHAlignLeft", "qsHAlignRight", "qsHAlignCenter"});
    FCellVAlign = AlignList(cells, {"qsVAlignDefault", "qsVAlignTop", "qsVAlignMiddle", "qsVAlignBottom", "qsVAlignBaseline"});
    FNoWrap = new QCheckBox(TranslateQ("qsEdNoWrap"), cells);
    FCellBackground = new QLineEdit(cells);
    FCellBorderColor = new TColorButton(cells);
    FCellBgColor = new TColorButton(cells);
    cf->addRow(TranslateQ("qsEdWidth"), FCellWidth);
    cf->addRow(QString(), FCellWidthUnit);
    cf->addRow(TranslateQ("qsEdHeight"), FCellHeight);
    cf->addRow(QString(), FCellHeightUnit);
    cf->addRow(TranslateQ("qsEdHorzAlignment"), FCellAlign);
    cf->addRow(TranslateQ("qsEdVertAlignment"), FCellVAlign);
    cf->addRow(QString(), FNoWrap);
    cf->addRow(TranslateQ("qsEdBackgroundImage"), PictureField(FCellBackground, cells));
    cf->addRow(TranslateQ("qsEdBorderColor"), FCellBorderColor);
    cf->addRow(TranslateQ("qsEdBackColor"), FCellBgColor);
    // TablePage and CellsPage are used as tab indexes, so the two pages have to be added in that
    // order.
    FTabs->addTab(cells, TranslateQ("qsEdCells"));

    // Ties the range of a dimension to its unit: entry 0 is percent and allows 100, entry 1 is
    // pixels and allows 5000. Going from pixels to percent cuts 300 to 100; going back does not
    // restore it. The signal fires on programmatic changes too, which SetDim relies on.
    auto unit = [](QComboBox* list, TNumberField* field) {
        connect(list, &QComboBox::currentIndexChanged, field, [field](int i) { field->SetRange(0, i == 0 ? 100 : 5000); });
    };
    unit(FWidthUnit, FWidth);
    unit(FCellWidthUnit, FCellWidth);
    unit(FCellHeightUnit, FCellHeight);

    layout->addWidget(OkCancelButtons(this));
    ShowPage(TablePage);
}

void TTableDialog::ShowPage(int page)
{
    FTabs->setCurrentIndex(page);
}

bool TTableDialog::CellsEnabled() const
{
    return FTabs->widget(CellsPage)->isEnabled();
}

// Prepares the dialog for a new table. The sizes and colours are not reset, so they keep the
// constructor's values or whatever was entered before; the units return to percent and the cells
// page becomes available.
void TTableDialog::SetInsertMode()
{
    FTabs->widget(CellsPage)->setEnabled(true);
    FWidthUnit->setCurrentIndex(0);
    FCellWidthUnit->setCurrentIndex(0);
    FCellHeightUnit->setCurrentIndex(0);
    ShowPage(TablePage);
    setWindowTitle(TranslateQ("qsAddTable"));
}

// Fills the fields from the raw opening tags of an existing table and, when the cursor is in a
// cell, of that cell. Missing numeric attributes show as 0 and missing colours as unset. `content`
// may be null; backgrounds are then shown exactly as the tag has them.
void TTableDialog::SetFromTags(int rows, int cols, const QString& tableTag, const QString& cellTag, bool inCell,
                               TEditorContent* content)
{
    FRows->SetValue(rows);
    FCols->SetValue(cols);
    const QString width = Attr(tableTag, "width");
    // A table without a width shows 0 percent. SetDim would read the empty text as 0 pixels
    // instead.
    if (width.isEmpty())
    {
        FWidthUnit->setCurrentIndex(0);
        FWidth->SetValue(0);
    }
    else
        SetDim(FWidth, FWidthUnit, width, 0);
    FSpacing->SetValue(Attr(tableTag, "cellspacing").toInt());
    FPadding->SetValue(Attr(tableTag, "cellpadding").toInt());
    FBorder->SetValue(Attr(tableTag, "border").toInt());
    // These lists mirror the entries of the alignment boxes, with the empty text at 0 for the
    // default. "center" gives 3. A value not listed gives -1, which qMax turns into the default.
    static const QStringList h = {QString(), QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("center")};
    static const QStringList v = {QString(), QStringLiteral("top"), QStringLiteral("middle"), QStringLiteral("bottom"),
                                  QStringLiteral("baseline")};
    FAlign->setCurrentIndex(qMax(0, int(h.indexOf(Attr(tableTag, "align").toLower()))));
    FBorderColor->SetColor(QColor(Attr(tableTag, "bordercolor")));
    FBgColor->SetColor(QColor(Attr(tableTag, "bgcolor")));
    FBackground->setText(ShownAddress(Attr(tableTag, "background"), content));
    // Outside a cell the cells page is disabled and its fields are left as they were. A caller can
    // ask CellsEnabled before using CellAttrs.
    FTabs->widget(CellsPage)->setEnabled(inCell);
    if (inCell)
    {
        FCellAlign->setCurrentIndex(qMax(0, int(h.indexOf(Attr(cellTag, "align").toLower()))));
        FCellVAlign->setCurrentIndex(qMax(0, int(v.indexOf(Attr(cellTag, "valign").toLower()))));
        FCellBorderColor->SetColor(QColor(Attr(cellTag, "bordercolor")));
        FCellBgColor->SetColor(QColor(Attr(cellTag, "bgcolor")));
        FCellBackground->setText(ShownAddress(Attr(cellTag, "background"), content));
        // An attribute without a value, so Attr cannot find it. The character required after the
        // word keeps a longer attribute name from matching.
        FNoWrap->setChecked(QRegularExpression(QStringLiteral("\\snowrap(\\s|>|=)"), QRegularExpression::CaseInsensitiveOption)
                                .match(cellTag).hasMatch());
        SetDim(FCellWidth, FCellWidthUnit, Attr(cellTag, "width"), 0);
        SetDim(FCellHeight, FCellHeightUnit, Attr(cellTag, "height"), 0);
    }
    setWindowTitle(TranslateQ("qsTableAndCellsProperties"));
}

// Collects the table page. Alignment goes out as the list index, colours may be invalid for "not
// set", and the background passes through the content model, which may register it or refuse it.
// The method is const for the dialog but not without effect on `content`.
editor::TTableAttrs TTableDialog::TableAttrs(TEditorContent* content) const
{
    editor::TTableAttrs a;
    a.Width = FWidth->Value();
    a.WidthInPercent = FWidthUnit->currentIndex() == 0;
    a.Align = FAlign->currentIndex();
    a.BorderSize = FBorder->Value();
    a.BorderColor = FBorderColor->Color();
    a.BgColor = FBgColor->Color();
    a.Background = Reference(FBackground->text(), content);
    a.CellSpacing = FSpacing->Value();
    a.CellPadding = FPadding->Value();
    return a;
}

// The counterpart for the cells page; it does not check whether that page is enabled.
editor::TTableCellAttrs TTableDialog::CellAttrs(TEditorContent* content) const
{
    editor::TTableCellAttrs c;
    c.Align = FCellAlign->currentIndex();
    c.VAlign = FCellVAlign->currentIndex();
    c.NoWrap = FNoWrap->isChecked();
    c.Background = Reference(FCellBackground->text(), content);
    c.BgColor = FCellBgColor->Color();
    c.BorderColor = FCellBorderColor->Color();
    c.Width = FCellWidth->Value();
    c.WidthInPercent = FCellWidthUnit->currentIndex() == 0;
    c.Height = FCellHeight->Value();
    c.HeightInPercent = FCellHeightUnit->currentIndex() == 0;
    return c;
}

// ---- Page dialog --------------------------------------------------------
TPageDialog::TPageDialog(QWidget* parent) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("TPageDialog"));
    TranslateForm();  // before the texts the code sets for its mode
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    layout->addWidget(tabs);
    auto* general = new QWidget(tabs);
    auto* gf = new QFormLayout(general);
    FTitle = new QLineEdit(general);
    FText = new TColorButton(general);
    FLink = new TColorButton(general);
    FVLink = new TColorButton(general);
    FALink = new TColorButton(general);
    FBg = new TColorButton(general);
    FBackground = new QLineEdit(general);
    FPreview = new QLabel(general);
    // UpdatePreview paints a pixmap of exactly this minimum size, so the sample texts there have
    // to fit into it.
    FPreview->setMinimumSize(220, 90);
    FPreview->setAutoFillBackground(true);
    gf->addRow(TranslateQ("qsEdTitle"), FTitle);
    gf->addRow(TranslateQ("qsEdTabText"), FText);
    gf->addRow(TranslateQ("qsEdLink"), FLink);
    gf->addRow(TranslateQ("qsEdVisitedLink"), FVLink);
    gf->addRow(TranslateQ("qsEdActiveLink"), FALink);
    gf->addRow(TranslateQ("qsEdBackground"), FBg);
    gf->addRow(TranslateQ("qsEdBackgroundImage"), PictureField(FBackground, general));
    gf->addRow(FPreview);
    tabs->addTab(general, TranslateQ("qsEdGeneral"));
    auto* margins = new QWidget(tabs);
    auto* mf = new QFormLayout(margins);
    FTop = new TNumberField(-32768, 32767, 0, margins);
    FBottom = new TNumberField(-32768, 32767, 0, margins);
    FLeft = new TNumberField(-32768, 32767, 0, margins);
    FRight = new TNumberField(-32768, 32767, 0, margins);
    mf->addRow(TranslateQ("qsEdMarginTop"), FTop);
    mf->addRow(TranslateQ("qsEdMarginBottom"), FBottom);
    mf->addRow(TranslateQ("qsEdMarginLeft"), FLeft);
    mf->addRow(TranslateQ("qsEdMarginRight"), FRight);
    tabs->addTab(margins, TranslateQ("qsEdMargins"));
    // UpdatePreview reads the colours of the buttons, so it has to run after the menu action's own
    // handler has stored the new one. The queued connection delays it until then and does not
    // depend on the order in which the handlers were connected.
    for (TColorButton* b : {FText, FLink, FVLink, FALink, FBg})
        for (QAction* a : b->menu()->actions())
            connect(a, &QAction::triggered, this, [this] { UpdatePreview(); }, Qt::QueuedConnection);
    // A web address is fetched once the user stops typing, not on every key.
    FFetchTimer = new QTimer(this);
    FFetchTimer->setSingleShot(true);
    FFetchTimer->setInterval(700);
    connect(FFetchTimer, &QTimer::timeout, this, [this] { UpdatePreview(); });
    // Restarting the timer at each change means the fetch waits for 700 ms without typing. Local
    // paths cost little, so they are shown at once.
    connect(FBackground, &QLineEdit::textChanged, this, [this] {
        const QString t = FBackground->text().trimmed();
        if (t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) || t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            FFetchTimer->start();
        else
            UpdatePreview();
    });
    layout->addWidget(OkCancelButtons(this));
}

// Takes the page's properties under the same keys that Properties returns. A missing colour key
// gives an invalid colour, and a missing margin clears its field.
void TPageDialog::SetProperties(const QVariantMap& p)
{
    FTitle->setText(p.value(QStringLiteral("title")).toString());
    FText->SetColor(QColor(p.value(QStringLiteral("text")).toString()));
    FLink->SetColor(QColor(p.value(QStringLiteral("link")).toString()));
    FVLink->SetColor(QColor(p.value(QStringLiteral("vlink")).toString()));
    FALink->SetColor(QColor(p.value(QStringLiteral("alink")).toString()));
    FBg->SetColor(QColor(p.value(QStringLiteral("bgcolor")).toString()));
    FBackground->setText(p.value(QStringLiteral("background")).toString());
    // A margin the page does not set stays empty, and unset when left so.
    const std::pair<TNumberField*, const char*> margins[] = {
        {FTop, "top"}, {FBottom, "bottom"}, {FLeft, "left"}, {FRight, "right"}};
    for (const auto& [field, name] : margins) {
        const QString value = p.value(QLatin1String(name)).toString().trimmed();
        if (value.isEmpty())
            field->clear();
        else
            field->SetValue(value.toInt());
    }
    // Needed for the colours and the case where the background text did not change, since then no
    // signal asks for a preview.
    UpdatePreview();
}

namespace {
// A margin as the page gets it: empty for none.
QVariant MarginValue(const TNumberField* field)
{
    // Keeps "no margin" apart from a margin of zero: an empty field gives an empty text, "0" gives
    // the number 0.
    return field->text().trimmed().isEmpty() ? QVariant(QString()) : QVariant(field->Value());
}
}  // namespace

// Returns the complete set of keys, including unset ones, so the receiver can tell from an empty
// background or margin that the attribute is to go. The background is first turned into a campaign
// reference.
QVariantMap TPageDialog::Properties(TEditorContent* content) const
{
    return {{QStringLiteral("title"), FTitle->text()},
            {QStringLiteral("text"), editor::HtmlColorText(FText->Color())},
            {QStringLiteral("link"), editor::HtmlColorText(FLink->Color())},
            {QStringLiteral("vlink"), editor::HtmlColorText(FVLink->Color())},
            {QStringLiteral("alink"), editor::HtmlColorText(FALink->Color())},
            {QStringLiteral("bgcolor"), editor::HtmlColorText(FBg->Color())},
            {QStringLiteral("background"), Reference(FBackground->text(), content)},
            {QStringLiteral("top"), MarginValue(FTop)}, {QStringLiteral("bottom"), MarginValue(FBottom)},
            {QStringLiteral("left"), MarginValue(FLeft)}, {QStringLiteral("right"), MarginValue(FRight)}};
}

void TPageDialog::UpdatePreview()
{
    // A local picture is read from disk, a web picture from its cached copy.
    QPixmap picture;
    QString file = FBackground->text().trimmed();
    if (file.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        file = QUrl(file).toLocalFile();
    const bool web = file.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
                     || file.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    // CachedPicture is a callback that may be unset. The preview then goes without the web
    // picture.
    if (web)
        file = CachedPicture ? CachedPicture(file) : QString();
    // The order of the tests matters. The load has to be tried for local and web pictures alike,
    // while `web` comes last and guards the removal: a file the user named on disk stays even when
    // it cannot be read as a picture.
    if (!file.isEmpty() && QFileInfo(file).isFile() && !picture.load(file) && web)
        QFile::remove(file);  // a download that is no picture is not kept
    QPixmap p(FPreview->minimumSize());
    p.fill(FBg->Color().isValid() ? FBg->Color() : Qt::white);
    QPainter g(&p);
    if (!picture.isNull())
        g.drawTiledPixmap(p.rect(), picture);
    const std::pair<const char*, QColor> samples[] = {{"qsEdSampleText", FText->Color()}, {"qsEdSampleLink", FLink->Color()},
        {"qsEdSampleVisitedLink", FVLink->Color()}, {"qsEdSampleActiveLink", FALink->Color()}};
    // Baselines of the four samples: 18, 38, 58 and 78, within the preview's height of 90. Another
    // sample would need a higher preview.
    int y = 18;
    for (const auto& [text, color] : samples)
    {
        g.setPen(color.isValid() ? color : Qt::black);
        g.drawText(8, y, TranslateQ(text));
        y += 20;
    }
    // The painter must let go of the pixmap before the label takes its copy.
    g.end();
    FPreview->setPixmap(p);
}

// ---- Link dialog --------------------------------------------------------
TLinkDialog::TLinkDialog(TEditorContent* content, QWidget* parent) : QDialog(parent), TTradForm(this), FContent(content)
{
    setObjectName(QStringLiteral("TLinkDialog"));
    TranslateForm();  // before the texts the code sets for its mode
    auto* form = new QFormLayout(this);
    FType = new QComboBox(this);
    // Entries are added in the order of the link types, so the index of the list is the type
    // itself. Type() and the setCurrentIndex calls rely on that.
    for (int t = 0; t < editor::LinkTypeCount; ++t)
        FType->addItem(t == 0 ? TranslateQ("qsOtherCaption") : t == 1 ? TranslateQ("qsFileCaption") : editor::LinkPrefix(t));
    FAddress = new QComboBox(this);
    FAddress->setEditable(true);
    FAddress->setInsertPolicy(QComboBox::NoInsert);
    FTrack = new QCheckBox(TranslateQ("qsEdTrackLink"), this);
    FUnsubscribe = new QCheckBox(TranslateQ("qsEdUnsubscribeLink"), this);
    form->addRow(TranslateQ("qsEdLinkType"), FType);
    form->addRow(TranslateQ("qsEdAddress"), FAddress);
    form->addRow(QString(), FTrack);
    form->addRow(QString(), FUnsubscribe);
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    FTimer->setInterval(200);
    connect(FTimer, &QTimer::timeout, this, &TLinkDialog::OnTimer);
    // The timer is not restarted while it runs, so during steady typing the address is looked at
    // about every 200 ms and not only after a pause.
    connect(FAddress, &QComboBox::editTextChanged, this, [this] {
        if (!FTimer->isActive())
            FTimer->start();
    });
    // `activated` is sent for the user's choice but not for setCurrentIndex, so the code can move
    // the list to match an address without having that address rewritten.
    connect(FType, &QComboBox::activated, this, &TLinkDialog::OnTypeChosen);
    // `clicked` is not sent by setChecked. Setup, OnTimer and ApplyTypeSwitches can therefore set
    // the box without running this handler, which swaps the address text.
    connect(FTrack, &QCheckBox::clicked, this, [this](bool on) {
        FUnsubscribe->setEnabled(on);
        // With kind 0 an unsubscribe link keeps its ordinary address, so there is no text to swap.
        // With any other kind the address box shows a description in its place.
        if (!FContent || FContent->UnsubscribeKind() == 0)
            return;
        if (!on)
        {
            FAddress->setEnabled(true);
            FAddress->setEditText(PreviousAddress);
            FType->setCurrentIndex(editor::LinkTypeOf(PreviousAddress));
            FUnsubscribe->setChecked(false);
            return;
        }
        // The text is remembered because the description may replace it in the next lines, and it
        // could not be recovered from the box afterwards.
        PreviousAddress = FAddress->currentText();
        const bool isUnsub = !UnsubscribeLink.isEmpty() && PreviousAddress == UnsubscribeLink;
        FUnsubscribe->setChecked(isUnsub);
        if (isUnsub)
        {
            FAddress->setEditText(UnsubscribeText());
            FAddress->setEnabled(false);
            FType->setCurrentIndex(editor::LinkTypeHttp);
        }
    });
    connect(FUnsubscribe, &QCheckBox::clicked, this, [this](bool on) {
        if (!FContent || FContent->UnsubscribeKind() == 0)
            return;
        if (on)
        {
            // Saved before the description overwrites it; unticking the box puts this address
            // back. The address and type are locked meanwhile, as the description is not to be
            // edited.
            PreviousAddress = FAddress->currentText();
            FAddress->setEditText(UnsubscribeText());
            FType->setCurrentIndex(editor::LinkTypeHttp);
        }
        else
            FAddress->setEditText(PreviousAddress);
        FAddress->setEnabled(!on);
        FType->setEnabled(!on);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK closes the dialog only when Accept agrees; after a cancelled question it stays open with
    // the input kept.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        QString a;
        if (Accept(&a))
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// A text for display, never an address: Address and Accept look at the boxes first, so that it
// does not get into a link.
QString TLinkDialog::UnsubscribeText() const
{
    return TranslateQ("qsHitUnsubscribe") + QStringLiteral(" (") + (FContent ? FContent->UnsubscribeKindText() : QString())
           + QLatin1Char(')');
}

// Fills the dialog before it is shown, for an existing link or, with an empty address, for a new
// one that starts as a tracked http link. The known addresses are appended to the list, so a
// second call would add them again.
void TLinkDialog::Setup(const QString& address, bool tracked, bool unsubscribe, const QStringList& addresses)
{
    QStringList sorted = addresses;
    // Duplicates are compared with case, so two addresses that differ in case both stay; the
    // sorting ignores case.
    sorted.removeDuplicates();
    sorted.sort(Qt::CaseInsensitive);
    FAddress->addItems(sorted);
    const bool kind = FContent && FContent->UnsubscribeKind() != 0;
    if (!address.isEmpty())
    {
        FType->setCurrentIndex(editor::LinkTypeOf(address));
        FTrack->setChecked(tracked);
        FTrack->setEnabled(true);
        FUnsubscribe->setChecked(unsubscribe);
        FUnsubscribe->setEnabled(tracked);
        if (tracked && unsubscribe && kind)
        {
            FAddress->setEditText(UnsubscribeText());
            FAddress->setEnabled(false);
        }
        else
            FAddress->setEditText(address);
        // The real address is kept even when the box shows the description, so that switching the
        // unsubscribe box off can bring it back.
        PreviousAddress = address;
    }
    else
    {
        FType->setCurrentIndex(editor::LinkTypeHttp);
        FAddress->setEditText(QString());
        FTrack->setChecked(true);
        FUnsubscribe->setChecked(false);
        FUnsubscribe->setEnabled(true);
    }
    // Filling the box has started the timer. Left running, it would look the address up and could
    // tick boxes over the state just set.
    FTimer->stop();
}

// The user chose a type, so here the address follows the type. FollowAddressScheme works the other
// way round.
void TLinkDialog::OnTypeChosen(int type)
{
    FAddress->setEditText(editor::LinkDialogAddress(type, FAddress->currentText()));
    ApplyTypeSwitches(type);
}

// An address typed or pasted with its own scheme keeps it: the type list
// follows the address (and its switches the type), the address is not
// rewritten.
void TLinkDialog::FollowAddressScheme()
{
    if (!FAddress->isEnabled())
        return;  // the unsubscribe text stands for the address
    const QString text = FAddress->currentText().trimmed();
    // Text without a scheme says nothing about the type, so the chosen one stays.
    if (!editor::HasOwnScheme(text))
        return;
    const int type = editor::LinkTypeOf(text);
    if (type == Type())
        return;
    FType->setCurrentIndex(type);
    ApplyTypeSwitches(type);
}

// A type that cannot be tracked clears and locks both boxes. Returning to a trackable type unlocks
// them but does not tick them again; the unsubscribe box is usable only with tracking on.
void TLinkDialog::ApplyTypeSwitches(int type)
{
    if (!editor::LinkTypeTrackable(type))
    {
        FTrack->setChecked(false);
        FTrack->setEnabled(false);
        FUnsubscribe->setChecked(false);
        FUnsubscribe->setEnabled(false);
    }
    else
    {
        FTrack->setEnabled(true);
        FUnsubscribe->setEnabled(FTrack->isChecked());
    }
}

// Brings the dialog in line with the typed address: first the type, because Address() is built
// from type and text, then the tracking state. An address already tracked ticks the boxes; an
// unknown one leaves them alone, so a choice the user made is not undone.
void TLinkDialog::OnTimer()
{
    FollowAddressScheme();
    if (!FContent)
        return;
    const QString a = Address();
    bool unsub = false;
    if (FContent->FindTrackedLink(a, &unsub))
    {
        FTrack->setChecked(true);
        FUnsubscribe->setEnabled(true);
        if (unsub)
            FUnsubscribe->setChecked(true);
    }
    if (FContent->UnsubscribeKind() == 0)
        PreviousAddress = a;
}

int TLinkDialog::Type() const
{
    return FType->currentIndex();
}

// A locked box counts as off even if it is ticked. The same holds for Unsubscribe.
bool TLinkDialog::Track() const
{
    return FTrack->isEnabled() && FTrack->isChecked();
}

bool TLinkDialog::Unsubscribe() const
{
    return FUnsubscribe->isEnabled() && FUnsubscribe->isChecked();
}

QString TLinkDialog::Address() const
{
    // The box holds the description here, so there is no address to report. Accept decides which
    // one is used.
    if (Unsubscribe() && FContent && FContent->UnsubscribeKind() != 0)
        return QString();
    return editor::LinkDialogAddress(Type(), FAddress->currentText());
}

// Works out the final address and settles a conflict with another unsubscribe link. On false the
// user cancelled, `address` is not written and the dialog should stay open. Apart from the boxes
// it may change the content model, by taking the unsubscribe mark from the other link.
bool TLinkDialog::Accept(QString* address)
{
    const bool kind = FContent && FContent->UnsubscribeKind() != 0;
    // OK can be pressed before the timer has run, so the type is matched to a typed scheme now;
    // LinkOkAddress would otherwise work with the old type. This can also clear the boxes, which
    // is why Unsubscribe() is asked again below.
    if (!(Unsubscribe() && kind))
        FollowAddressScheme();
    QString a;
    // Order of choice: the unsubscribe link already known, then the address the box held before
    // the description, then a placeholder, so the link never ends up empty.
    if (Unsubscribe() && kind)
        a = !UnsubscribeLink.isEmpty() ? UnsubscribeLink
            : !PreviousAddress.isEmpty() ? PreviousAddress
                                         : QStringLiteral("http://YourUnsubscribeLink");
    else
        a = editor::LinkOkAddress(Type(), FAddress->currentText());
    // The user ticked this link although another one is marked. Yes moves the mark: the other link
    // loses it here. No keeps the other and unticks this one. Cancel, or closing the question,
    // returns before anything has been changed.
    if (Unsubscribe() && !kind && FContent && !UnsubscribeLink.isEmpty() && UnsubscribeLink != a)
    {
        std::string text = Translate("qsTrackingUSBOtherLink");
        const size_t at = text.find("%s");
        if (at != std::string::npos)
            text.replace(at, 2, a.toStdString());
        const int answer = MsgDialog(text, Translate("qsDialogCaptionAttention"), mbYes | mbNo | mbCancel, 8);
        if (answer == mrCancel || answer == mrNone)
            return false;
        if (answer == mrNo)
            FUnsubscribe->setChecked(false);
        else
            FContent->SetLinkUnsubscribe(UnsubscribeLink, false);
    }
    *address = a;
    FAddress->setEditText(a);
    return true;
}

// ---- Image dialog -------------------------------------------------------
TImageDialog::TImageDialog(QWidget* parent) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("TImageDialog"));
    TranslateForm();  // before the texts the code sets for its mode
    auto* form = new QFormLayout(this);
    FSource = new QLineEdit(this);
    FAlt = new QLineEdit(this);
    FAlign = new QComboBox(this);
    for (const char* k : {"qsIMGAlignDefault", "qsIMGAlignabsbottom", "qsIMGAlignabsmiddle", "qsIMGAlignbaseline",
                          "qsIMGAlignbottom", "qsIMGAlignleft", "qsIMGAlignmiddle", "qsIMGAlignright",
                          "qsIMGAligntexttop", "qsIMGAligntop", "qsIMGAligncenter"})
        FAlign->addItem(TranslateQ(k));
    FBorder = new TNumberField(0, 1000, 0, this);
    FHSpace = new TNumberField(-1000, 1000, 0, this);
    FVSpace = new TNumberField(-1000, 1000, 0, this);
    FSized = new QCheckBox(TranslateQ("qsEdSize"), this);
    FWidth = new TNumberField(0, 5000, 0, this);
    FHeight = new TNumberField(0, 5000, 0, this);
    FWidthUnit = new QComboBox(this);
    FHeightUnit = new QComboBox(this);
    // Here percent is the second entry, index 1, while in the table dialog it is the first. Code
    // must not be carried from one to the other without turning the test round.
    for (QComboBox* c : {FWidthUnit, FHeightUnit})
        c->addItems({TranslateQ("qsEdPixels"), QStringLiteral("%")});
    FProportions = new QCheckBox(TranslateQ("qsEdKeepProportions"), this);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    auto* src = new QHBoxLayout;
    src->addWidget(FSource);
    src->addWidget(browse);
    form->addRow(TranslateQ("qsEdImage"), src);
    form->addRow(TranslateQ("qsEdAltText"), FAlt);
    form->addRow(TranslateQ("qsEdAlignment"), FAlign);
    form->addRow(TranslateQ("qsEdBorder"), FBorder);
    form->addRow(TranslateQ("qsEdHSpace"), FHSpace);
    form->addRow(TranslateQ("qsEdVSpace"), FVSpace);
    form->addRow(QString(), FSized);
    form->addRow(TranslateQ("qsEdWidth"), FWidth);
    form->addRow(QString(), FWidthUnit);
    form->addRow(TranslateQ("qsEdHeight"), FHeight);
    form->addRow(QString(), FHeightUnit);
    form->addRow(QString(), FProportions);
    browse->setObjectName(QStringLiteral("BtnPictureBrowse"));
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString f = ChooseOpenFile(1, FSource->text().trimmed());
        if (!f.isEmpty())
        {
            // A new picture brings its own dimensions. They must be loaded before SetSize, which
            // shows them in pixels, and they remain the base for later proportional changes.
            FSource->setText(f);
            LoadNaturalSize(f);
            SetSize({{NaturalWidth, false}, {NaturalHeight, false}, false, true});
        }
    });
    // `textEdited` is sent for typing but not for SetValue. With textChanged the width would set
    // the height, which would set the width again, and rounding could alter the number being
    // typed.
    connect(FWidth, &QLineEdit::textEdited, this, &TImageDialog::OnWidthEdited);
    connect(FHeight, &QLineEdit::textEdited, this, &TImageDialog::OnHeightEdited);
    connect(FWidthUnit, &QComboBox::currentIndexChanged, this, &TImageDialog::OnUnitChanged);
    connect(FHeightUnit, &QComboBox::currentIndexChanged, this, &TImageDialog::OnUnitChanged);
    auto enableSize = [this](bool on) {
        for (QWidget* w : std::initializer_list<QWidget*>{FWidth, FHeight, FWidthUnit, FHeightUnit, FProportions})
            w->setEnabled(on);
    };
    connect(FSized, &QCheckBox::toggled, this, enableSize);
    // The box starts unticked and sends no signal for that, so the fields are locked by hand once.
    enableSize(false);
    form->addRow(OkCancelButtons(this));
}

void TImageDialog::LoadNaturalSize(const QString& file)
{
    QString f = file;
    const int at = f.indexOf(QLatin1String("file://"));
    if (at >= 0)
        f = f.mid(at + 7);
    const QSize s = QImageReader(f.left(1024)).size();
    NaturalWidth = s.isValid() ? s.width() : 0;
    NaturalHeight = s.isValid() ? s.height() : 0;
}

// The order counts. The units go first because OnUnitChanged sets the ranges: a width of 640 set
// while the field is still in percent would become 100. The visibility of the proportions box
// follows the units as well, so the requested one is applied after them.
void TImageDialog::SetSize(const editor::TImageSize& size)
{
    FWidthUnit->setCurrentIndex(size.Width.Percent ? 1 : 0);
    FHeightUnit->setCurrentIndex(size.Height.Percent ? 1 : 0);
    FWidth->SetValue(size.Width.Value);
    FHeight->SetValue(size.Height.Value);
    FProportions->setVisible(size.ProportionsShown);
    FSized->setChecked(size.Sized);
}

QString TImageDialog::SizeMarkup() const
{
    // Without a wanted size the result is empty, so the tag gets no size from here.
    if (!FSized->isChecked())
        return QString();
    return editor::ImageSizeMarkup({FWidth->Value(), FWidthUnit->currentIndex() == 1},
                                   {FHeight->Value(), FHeightUnit->currentIndex() == 1}, NaturalWidth, NaturalHeight);
}

void TImageDialog::OnWidthEdited()
{
    // isHidden tells whether the box itself was hidden. isVisible would also be false while the
    // dialog is not on screen yet. Proportions are offered only when both units are pixels.
    if (!FProportions->isHidden() && FProportions->isChecked())
        FHeight->SetValue(editor::ProportionalHeight(FWidth->Value(), NaturalWidth, NaturalHeight));
}

void TImageDialog::OnHeightEdited()
{
    if (!FProportions->isHidden() && FProportions->isChecked())
        FWidth->SetValue(editor::ProportionalWidth(FHeight->Value(), NaturalWidth, NaturalHeight));
}

// Runs for either list and refreshes both fields. Percent allows 100 and pixels 5000, so 640
// becomes 100 on a change to percent. The proportions box goes away as soon as one side is in
// percent, which also stops the coupling of the two fields.
void TImageDialog::OnUnitChanged()
{
    FWidth->SetRange(0, FWidthUnit->currentIndex() == 1 ? 100 : 5000);
    FHeight->SetRange(0, FHeightUnit->currentIndex() == 1 ? 100 : 5000);
    FProportions->setVisible(FWidthUnit->currentIndex() == 0 && FHeightUnit->currentIndex() == 0);
}

// ---- Image replacement dialog -------------------------------------------
TImgReplaceForm::TImgReplaceForm(const QString& current, QWidget* parent) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("TImgReplaceForm"));
    TranslateForm();  // before the texts the code sets for its mode
    setObjectName(QStringLiteral("ImgReplaceForm"));
    setWindowTitle(TranslateQ("qsEdReplaceImageCaption"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(TranslateQ("qsEdNewImage"), this));
    FAddress = new QLineEdit(current, this);
    FAddress->setMinimumWidth(360);
    layout->addWidget(PictureField(FAddress, this));
    FKeepSize = new QCheckBox(TranslateQ("qsEdKeepImageSize"), this);
    FKeepSize->setChecked(true);
    layout->addWidget(FKeepSize);
    layout->addWidget(OkCancelButtons(this));
    FAddress->setFocus();
    // The old address is selected so that typing or pasting replaces it at once.
    FAddress->selectAll();
}

QString TImgReplaceForm::Address() const
{
    // The trimmed text as entered. Turning it into a campaign reference is left to the caller,
    // unlike in the table and page dialogs.
    return FAddress->text().trimmed();
}

bool TImgReplaceForm::KeepSize() const
{
    return FKeepSize->isChecked();
}

// ---- Sound dialog -------------------------------------------------------
TSoundForm::TSoundForm(const QString& current, QWidget* parent) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("SoundForm"));
    setWindowTitle(TranslateQ("qsAddBGSound"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(TranslateQ("qsSoundAddress"), this));
    auto* row = new QHBoxLayout;
    FAddress = new QLineEdit(current, this);
    FAddress->setObjectName(QStringLiteral("EdSoundAddress"));
    FAddress->setMinimumWidth(360);
    row->addWidget(FAddress);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName(QStringLiteral("BtnSoundBrowse"));
    row->addWidget(browse);
    layout->addLayout(row);
    connect(browse, &QPushButton::clicked, this, [this] {
        // Asks the chooser for kind 2, where the picture fields ask for kind 1.
        const QString f = ChooseOpenFile(2, FAddress->text().trimmed());
        if (!f.isEmpty())
            FAddress->setText(f);
    });
    layout->addWidget(OkCancelButtons(this));
    FAddress->setFocus();
    FAddress->selectAll();
}

QString TSoundForm::Address() const
{
    return FAddress->text().trimmed();
}

// ---- Text dialog --------------------------------------------------------
TTextReplaceForm::TTextReplaceForm(int mode, const QString& oldText, QWidget* parent) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("TTextReplaceForm"));
    TranslateForm();  // before the texts the code sets for its mode
    auto* layout = new QVBoxLayout(this);
    // Mode 0 replaces text and shows the old one for reference, read-only. Any other mode inserts,
    // and `oldText` is then not used.
    if (mode == 0)
    {
        layout->addWidget(new QLabel(TranslateQ("qsEdTextToReplace"), this));
        auto* old = new QPlainTextEdit(oldText, this);
        old->setReadOnly(true);
        old->setMaximumHeight(60);
        layout->addWidget(old);
        layout->addWidget(new QLabel(TranslateQ("qsEdReplaceWith"), this));
        setWindowTitle(TranslateQ("qsReplaceText"));
    }
    else
    {
        layout->addWidget(new QLabel(TranslateQ("qsEdTextToInsert"), this));
        setWindowTitle(TranslateQ("qsInserttext"));
    }
    FNew = new QPlainTextEdit(this);
    if (mode == 0)
        FNew->setPlainText(oldText);  // the replacement starts as the text it replaces
    layout->addWidget(FNew);
    layout->addWidget(OkCancelButtons(this));
    FNew->setFocus();
}

QString TTextReplaceForm::NewText() const
{
    // Not trimmed, unlike the addresses: spaces and line breaks at the ends may be part of the
    // wanted text.
    return FNew->toPlainText();
}
