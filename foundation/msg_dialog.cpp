/*
 * Builds the program's modal windows (message, radio choice, one-line input) on one shared frame,
 * and paints their icons. Each entry function creates its form on the stack, fills it, runs it and
 * returns the button's code or the choice. The order matters: Arrange measures the text and sets
 * the positions that the lower panel and the button row are placed by, so it comes before them,
 * and Run comes last. Buttons report through FResult, which Run returns. The picture behind icon 9
 * is the one piece of state shared between windows.
 */
#include "foundation/msg_dialog.h"

#include "foundation/trad_form.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>
#include <QValidator>
#include <array>
#include <cmath>

namespace {

// Common look of the three windows.
constexpr int kDialogBorder = 5;
constexpr int kPictureWidth = 32;
constexpr int kPictureSpacer = 17;
constexpr int kSpacerPanel = 10;
constexpr int kButtonGap = 6;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
// Five buttons of 75 with four gaps of 6 take 399.
constexpr int kMsgPanelWidth = 400;    // room for all five buttons
constexpr int kSmallPanelWidth = 342;  // choice and input windows
// Ok then spans 191 to 266 and Cancel starts at 5 + 342 - 75 = 272, which leaves the usual gap of
// 6.
constexpr int kOkDesignLeft = 186;     // input window: Ok's place beside Cancel

// Created at the first call and not at program start, because a QPixmap needs the application
// object to exist.
QPixmap& SharedPicture()
{
    static QPixmap picture;
    return picture;
}

QString DialogText(std::string_view text, bool trim)
{
    // A name the program keeps with its letters outside Windows-1252 written
    // as references (a campaign folder in another alphabet) reads whole.
    QString s = cp1252::PathToQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // "|" is the line break of the program's own texts: "Error:|Disk full" shows on two lines.
    s.replace(QLatin1Char('|'), QLatin1Char('\n'));
    return trim ? s.trimmed() : s;
}

// The frame shared by the three windows: picture, message, a panel below it
// (check box, radio buttons or edit line) and the button row.
class TDialogFrame : public QDialog {
public:
    // A centred window gets no parent, which makes Run place it in the middle of the primary
    // screen; otherwise the active window becomes the parent.
    TDialogFrame(int panelWidth, int panelBorder, bool centred)
        : QDialog(centred ? nullptr : QApplication::activeWindow()), FPanelWidth(panelWidth), FPanelBorder(panelBorder),
          FCentred(centred)
    {
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        setModal(true);
        FPicture = new QLabel(this);
        FPicture->setObjectName(QStringLiteral("ImageIcon"));
        FPicture->setAlignment(Qt::AlignCenter);
        FMessage = new QLabel(this);
        FMessage->setObjectName(QStringLiteral("LabelMessage"));
        // Message texts may hold file names or foreign text; as plain text, a "<b>" in them is
        // shown and not taken as markup.
        FMessage->setTextFormat(Qt::PlainText);
        FMessage->setWordWrap(true);
        FMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    QPushButton* AddButton(const char* name, std::string_view captionKey, int result)
    {
        auto* b = new QPushButton(TranslateQ(captionKey), this);
        b->setObjectName(QLatin1String(name));
        // Without this, QDialog would let whichever button has the focus answer Enter in place of
        // the default one.
        b->setAutoDefault(false);
        b->setProperty("modalResult", result);
        // Buttons start hidden, so a form can create its full set and show just those the caller
        // asked for.
        b->hide();
        // done does not pass through reject, so the code stored here is not overwritten by the
        // Cancel of the derived forms.
        connect(b, &QPushButton::clicked, this, [this, result] { FResult = result; done(result); });
        return b;
    }

    // Sizes the message area; `below` is the height of the panel under it.
    void Arrange(const QString& text, const QPixmap& picture, int below)
    {
        FMessage->setText(text);
        const bool withPicture = !picture.isNull();
        int textLeft = FPanelBorder;
        int textWidth = FPanelWidth - 2 * FPanelBorder;
        int minHeight = 1;
        if (withPicture) {
            textLeft += kPictureWidth + kPictureSpacer;
            textWidth -= kPictureWidth + kPictureSpacer;
            minHeight = 32;
        }
        // The height passed in is 0 because the text may run past it: the width fixes where lines
        // wrap and the result tells how tall they are. In a message window with a picture the
        // width is 400 - 8 - 49 = 343.
        const QRect measured =
            QFontMetrics(FMessage->font()).boundingRect(QRect(0, 0, textWidth, 0), Qt::TextWordWrap, text);
        const int textHeight = std::max(measured.height(), minHeight);
        const int top = kDialogBorder + FPanelBorder;
        FMessage->setGeometry(kDialogBorder + textLeft, top, textWidth, textHeight);
        FPicture->setVisible(withPicture);
        if (withPicture) {
            FPicture->setPixmap(picture);
            // The label is as tall as the text, so its centred alignment sets the picture halfway
            // down a long message.
            FPicture->setGeometry(kDialogBorder + FPanelBorder, top, kPictureWidth, std::max(textHeight, 32));
        }
        // One line beside a picture in a message window gives 32 + 10 + 8 = 50. With nothing
        // below, FBelowTop is 55, FButtonTop is 5 + 50 + 6 = 61, and the window is 61 + 23 + 5 =
        // 89 high.
        FMessagePanelHeight = textHeight + kSpacerPanel + 2 * FPanelBorder;
        FBelowTop = kDialogBorder + FMessagePanelHeight;
        const int pageHeight = FMessagePanelHeight + below;
        FButtonTop = kDialogBorder + pageHeight + kButtonGap;
        // FPanelWidth has to be final by now; widening it later would not resize the window.
        setFixedSize(FPanelWidth + 2 * kDialogBorder, FButtonTop + kButtonHeight + kDialogBorder);
    }

    // Right-to-left placement packed against the right edge.
    void PlaceFromRight(const std::vector<QPushButton*>& order)
    {
        int offset = 0;
        for (QPushButton* b : order) {
            // In a message window the first button lands at 5 + 400 - 75 = 330 and the next at
            // 249.
            b->setGeometry(kDialogBorder + FPanelWidth - kButtonWidth - offset, FButtonTop, kButtonWidth, kButtonHeight);
            offset += kButtonWidth + kButtonGap;
            b->show();
        }
    }

    int Run()
    {
        // Centring uses the window's size, so Arrange must have fixed it. A window with a parent
        // is left for Qt to place.
        if (FCentred || !parentWidget()) {
            QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
            if (screen)
                move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
        }
        exec();
        // FResult is still mrNone if the window ended by a way that sets no code.
        return FResult;
    }

    int FResult = mrNone;
    int FBelowTop = 0;
    int FButtonTop = 0;
    int FMessagePanelHeight = 0;
    int FPanelWidth;
    int FPanelBorder;
    bool FCentred;
    QLabel* FPicture;
    QLabel* FMessage;
};

// The message window. All five buttons and the check box are created up front, and Prepare then
// shows the ones wanted for this message.
class Tmsgform : public TDialogFrame, public TTradForm {
public:
    explicit Tmsgform(bool centred) : TDialogFrame(kMsgPanelWidth, 4, centred), TTradForm(this)
    {
        setObjectName(QStringLiteral("msgform"));
        FYes = AddButton("BtnYes", "qsYes", mrYes);
        FNo = AddButton("BtnNo", "qsNo", mrNo);
        FOk = AddButton("BtnOk", "qsOk", mrOk);
        FCancel = AddButton("BtnCancel", "qsCancel", mrCancel);
        FAbort = AddButton("BtnAbort", "qsAbort", mrAbort);
        FNoMore = new QCheckBox(QStringLiteral("Ne plus afficher ce message"), this);
        FNoMore->setObjectName(QStringLiteral("CheckNoMore"));
        FNoMore->hide();
        TranslateForm();
    }

    void Prepare(std::string_view text, std::string_view caption, int buttons, int icon, bool noMore)
    {
        setWindowTitle(UiText(caption));
        constexpr int kNoMoreRow = 22, kNoMoreBorder = 5;
        // The check box row needs 22 + 2 * 5 = 32 below the message; without it the buttons follow
        // directly.
        Arrange(DialogText(text, false), icon == 9 ? SharedPicture() : DialogIcon(icon),
                noMore ? kNoMoreRow + 2 * kNoMoreBorder : 0);
        if (noMore) {
            FNoMore->setGeometry(kDialogBorder + kNoMoreBorder, FBelowTop + kNoMoreBorder,
                                 kMsgPanelWidth - 2 * kNoMoreBorder, kNoMoreRow);
            FNoMore->show();
        }
        std::vector<QPushButton*> order;
        // Listed from right to left, so mbYes | mbNo shows Yes to the left of No, and Yes becomes
        // the default button.
        for (auto [bit, button] : {std::pair{int(mbCancel), FCancel}, {int(mbAbort), FAbort}, {int(mbNo), FNo},
                                   {int(mbYes), FYes}, {int(mbOk), FOk}})
            if (buttons & bit)
                order.push_back(button);
        PlaceFromRight(order);
        // With no matching bit the list is empty and has no last element to ask for.
        if (!order.empty()) {
            order.back()->setDefault(true);  // the leftmost answers Enter
            order.back()->setFocus();
        }
    }

    void reject() override
    {
        // Escape and the close box answer Cancel, as the window had one.
        FResult = mrCancel;
        done(mrCancel);
    }

    // Owned by the dialog as child widgets, so they go with it.
    QPushButton *FYes, *FNo, *FOk, *FCancel, *FAbort;
    QCheckBox* FNoMore;
};

// The Ok and Cancel pair of the choice and input windows.
class TOkCancelForm : public TDialogFrame {
public:
    // Both buttons start hidden. Whether Cancel is shown also decides if Escape and the close box
    // work, see reject.
    TOkCancelForm(int panelBorder) : TDialogFrame(kSmallPanelWidth, panelBorder, false)
    {
        FOk = AddButton("BtnOk", "qsOk", mrOk);
        FOk->setDefault(true);
        FCancel = AddButton("BtnCancel", "qsCancel", mrCancel);
    }

    // QDialog calls this for Escape and for the close box, and it ignores the close when the
    // window is still visible afterwards. Returning without done therefore keeps the window open.
    void reject() override
    {
        // Without Cancel only Ok ends the window, unless the program is closing.
        if (!FCancel->isHidden() || QCoreApplication::closingDown()) {
            FResult = mrCancel;
            done(mrCancel);
        } else if (FBeepOnRefusal) {
            QApplication::beep();
        }
    }

    // Set by the input window; the choice window refuses silently.
    bool FBeepOnRefusal = false;
    QPushButton* FOk;
    QPushButton* FCancel;
};

// Refuses, with a beep, typing a character that a file name cannot hold.
// Such characters already in the proposed text stay, and the rest of the
// text can still be edited around them.
class TFileNameValidator : public QValidator {
public:
    // The counts start from the text already in the line, so the proposed text must be set before
    // the validator is created.
    explicit TFileNameValidator(QLineEdit* edit) : QValidator(edit), FAccepted(Count(edit->text()))
    {
        // Follows every change, so deleting a forbidden character also takes away the right to
        // type it again.
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { FAccepted = Count(text); });
    }
    State validate(QString& input, int&) const override
    {
        // `input` is the whole text as it would become, so counts are compared and not single
        // characters. With "a:b" proposed, one ":" is accepted; a second makes 2 > 1 and is
        // refused, while adding a letter passes.
        const TCounts counts = Count(input);
        for (std::size_t i = 0; i < counts.size(); ++i)
            if (counts[i] > FAccepted[i]) {
                QApplication::beep();
                // Invalid makes the line edit keep its former text; a paste holding one extra
                // forbidden character is refused as a whole.
                return Invalid;
            }
        return Acceptable;
    }

private:
    // Nine characters. The array also holds the closing zero, hence the "- 1" in the size of
    // TCounts.
    static constexpr char16_t kForbidden[] = u"\"*/:<>?\\|";
    using TCounts = std::array<int, sizeof(kForbidden) / sizeof(char16_t) - 1>;
    static TCounts Count(const QString& text)
    {
        TCounts counts{};
        for (QChar c : text)
            for (std::size_t i = 0; i < counts.size(); ++i)
                if (c.unicode() == kForbidden[i])
                    ++counts[i];
        return counts;
    }
    // How often each forbidden character stands in the current text, in the order of kForbidden.
    TCounts FAccepted;
};

// Draws one icon on a 32 by 32 surface. The three helpers leave their pen, brush or font set on
// the painter, so each case sets what it needs before drawing.
void PaintIcon(QPainter& p, int icon)
{
    // The margin of 1 keeps the outline inside the picture, as half of the 1.2 wide pen falls
    // outside the shape.
    const QRectF box(1, 1, 30, 30);
    auto disc = [&](QColor fill) {
        p.setPen(QPen(fill.darker(140), 1.2));
        p.setBrush(fill);
        p.drawEllipse(box);
    };
    auto glyph = [&](const QString& s, QColor color) {
        QFont f = p.font();
        f.setBold(true);
        // Sized in pixels and not points, so the sign fits its disc whatever the screen's
        // resolution.
        f.setPixelSize(22);
        p.setFont(f);
        p.setPen(color);
        p.drawText(box, Qt::AlignCenter, s);
    };
    auto triangle = [&](QColor fill) {
        QPainterPath path;
        path.moveTo(16, 1.5);
        path.lineTo(30.5, 29);
        path.lineTo(1.5, 29);
        path.closeSubpath();
        p.setPen(QPen(fill.darker(170), 1.5));
        p.setBrush(fill);
        p.drawPath(path);
    };
    switch (icon) {
    case 1:  // information
        disc(QColor(0x2f, 0x6f, 0xd0));
        glyph(QStringLiteral("i"), Qt::white);
        break;
    case 2:  // exclamation
        triangle(QColor(0xf5, 0xc2, 0x11));
        glyph(QStringLiteral("!"), Qt::black);
        break;
    case 3: {  // explosion: a jagged burst
        QPainterPath burst;
        // 24 points, 15 degrees apart, alternate between radius 15 and 7, which makes 12 spikes:
        // the first is at (31, 16), the next at about (22.8, 17.8).
        for (int i = 0; i < 24; ++i) {
            const double a = i * M_PI / 12.0;
            const double r = (i % 2) ? 7.0 : 15.0;
            const QPointF pt(16 + r * std::cos(a), 16 + r * std::sin(a));
            // The first point has to open the path; a lineTo there would draw from the corner (0,
            // 0).
            i ? burst.lineTo(pt) : burst.moveTo(pt);
        }
        burst.closeSubpath();
        p.setPen(QPen(QColor(0xb0, 0x20, 0x00), 1));
        p.setBrush(QColor(0xff, 0x80, 0x10));
        p.drawPath(burst);
        p.setBrush(QColor(0xff, 0xe0, 0x40));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(16, 16), 5, 5);
        break;
    }
    case 4:  // error
        disc(QColor(0xd0, 0x20, 0x20));
        p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 10), QPointF(22, 22));
        p.drawLine(QPointF(22, 10), QPointF(10, 22));
        break;
    case 5:  // first aid
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(box, 4, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xd0, 0x10, 0x10));
        // Two bars of 8 by 22, both centred on (16, 16), form the cross.
        p.drawRect(QRectF(12, 5, 8, 22));
        p.drawRect(QRectF(5, 12, 22, 8));
        break;
    case 6:  // no entry
        disc(QColor(0xc8, 0x10, 0x10));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6, 13, 20, 6));
        break;
    case 7:  // warning
        triangle(QColor(0xff, 0x90, 0x00));
        glyph(QStringLiteral("!"), Qt::white);
        break;
    case 8:  // help
        disc(QColor(0x20, 0x90, 0x40));
        glyph(QStringLiteral("?"), Qt::white);
        break;
    default:
        break;
    }
}

}  // namespace

// Paints the icon afresh at each call, except 9, which is the shared picture. Other numbers
// outside 1 to 8 give a null pixmap, which Arrange takes as "no picture" and gives its room to the
// text.
QPixmap DialogIcon(int icon)
{
    if (icon == 9)
        return SharedPicture();
    if (icon < 1 || icon > 8)
        return {};
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the area around the shape is never painted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    PaintIcon(p, icon);
    // Painting has to be finished before the image is turned into a pixmap.
    p.end();
    return QPixmap::fromImage(image);
}

// Acts on windows opened afterwards; one already open keeps the pixmap its label was given. A null
// picture makes icon 9 show none.
void SetSharedMessagePicture(const QPixmap& picture) { SharedPicture() = picture; }

// Returns the code of the button pressed. Escape and the close box give mrCancel even when no
// Cancel was offered, so a caller asking Yes or No can get a third answer.
int MsgDialog(std::string_view text, std::string_view caption, int buttons, int icon, bool centred)
{
    Tmsgform form(centred);
    form.Prepare(text, caption, buttons, icon, false);
    return form.Run();
}

int MsgDialogNoMore(bool& noMore, std::string_view text, std::string_view caption, int buttons, int icon)
{
    Tmsgform form(false);
    form.Prepare(text, caption, buttons, icon, true);
    const int result = form.Run();
    // Written whichever way the window was closed. The box starts unchecked; the value passed in
    // is not read.
    noMore = form.FNoMore->isChecked();
    return result;
}

void ShowErrorMessage(std::string_view message, int icon)
{
    // The "|" puts the message on its own line below the heading, and a "|" inside the message
    // breaks it further.
    MsgDialog(Translate("qsError") + ":|" + std::string(message), Translate("qsDialogCaptionAttention"), mbOk, icon,
              false);
}

bool AskWriteRetry(const QString& file)
{
    std::string text = Translate("qsWriteToDiskError");
    const size_t at = text.find("%s");
    // The first "%s" becomes "-> ", the path and a line break; a translation without "%s" is shown
    // unchanged.
    if (at != std::string::npos)
        text.replace(at, 2, "-> " + cp1252::FromQString(QDir::toNativeSeparators(file)) + "|");
    // Escape gives mrCancel, which is not mrYes, so dismissing the question means no retry.
    return MsgDialog(text, Translate("qsDialogCaptionAttention"), mbYes | mbNo, 7) == mrYes;
}

// Returns the index of the chosen option from 0, or -1 when the window was cancelled or had no
// options. The radio buttons are created before Arrange, because their widths decide the panel's
// width.
int ShowRadioChoice(std::string_view caption, std::string_view text, const std::vector<std::string>& options,
                    const QPixmap& image, int buttons)
{
    constexpr int kPanelBorder = 9;
    TOkCancelForm form(kPanelBorder);
    form.setObjectName(QStringLiteral("radioform"));
    form.setWindowTitle(UiText(caption));
    const int count = int(options.size());
    std::vector<QRadioButton*> radios;
    // Each choice is read whole: the window widens for the longest one.
    constexpr int kRadioLeft = kPanelBorder + 10;
    // Least sizes; a larger font raises the step through the size hints, so rows do not overlap.
    int radioWidth = 310, radioStep = 20;
    for (int i = 0; i < count; ++i) {
        auto* r = new QRadioButton(UiText(options[std::size_t(i)]), &form);
        r->setObjectName(QStringLiteral("Radio%1").arg(i));
        radioWidth = std::max(radioWidth, r->sizeHint().width());
        radioStep = std::max(radioStep, r->sizeHint().height() + 3);
        radios.push_back(r);
    }
    // The least width needs 19 + 310 + 9 = 338 and fits the standard 342; an option 400 wide makes
    // the panel 428.
    form.FPanelWidth = std::max(form.FPanelWidth, kRadioLeft + radioWidth + kPanelBorder);
    // Three options at a step of 20 take 2 * 20 + 40 = 80.
    const int radioHeight = radioStep * (count - 1) + 40;
    form.Arrange(DialogText(text, true), image, radioHeight);
    for (int i = 0; i < count; ++i)
        radios[std::size_t(i)]->setGeometry(kDialogBorder + kRadioLeft, form.FBelowTop + radioStep * i, radioWidth,
                                            radioStep - 3);
    if (!radios.empty()) {
        // One option is checked from the start, so Ok has an answer to give.
        radios.front()->setChecked(true);
        radios.front()->setFocus();
    }
    std::vector<QPushButton*> order;
    // Leaving out mbCancel keeps Cancel hidden, and reject then refuses to close the window.
    if (buttons & mbCancel)
        order.push_back(form.FCancel);
    if (buttons & mbOk)
        order.push_back(form.FOk);
    form.PlaceFromRight(order);
    if (form.Run() != mrOk)
        return -1;
    for (int i = count - 1; i >= 0; --i)
        if (radios[std::size_t(i)]->isChecked())
            return i;
    return -1;
}

int ShowInputDialog(std::string_view text, std::string& value, std::string_view caption, int options,
                    const QPixmap& image)
{
    options |= ioModal;
    constexpr int kEditPanel = 31;
    TOkCancelForm form(4);
    form.setObjectName(QStringLiteral("editform"));
    form.FBeepOnRefusal = true;
    form.setWindowTitle(UiText(caption));
    form.Arrange(DialogText(text, true), image, kEditPanel);
    // A file or folder name keeps letters of any alphabet (as the program
    // writes paths); other answers are the program's text.
    const bool fileName = options & ioFileName;
    auto* edit = new QLineEdit(fileName ? cp1252::PathToQString(value) : cp1252::ToQString(value), &form);
    edit->setObjectName(QStringLiteral("EditValue"));
    edit->setGeometry(kDialogBorder + 4, form.FBelowTop, kSmallPanelWidth - 8, 21);
    // Created after the line has its text, which the validator counts as accepted.
    if (options & ioFileName)
        edit->setValidator(new TFileNameValidator(edit));
    // An answer of blanks alone cannot be confirmed; Enter does nothing either while the default
    // button is disabled.
    auto updateOk = [&form, edit] { form.FOk->setEnabled(!edit->text().trimmed().isEmpty()); };
    QObject::connect(edit, &QLineEdit::textChanged, &form, updateOk);
    // The signal comes with changes only, so the proposed text needs this first check.
    updateOk();
    const int cancelLeft = kDialogBorder + kSmallPanelWidth - kButtonWidth;
    form.FOk->setGeometry(kDialogBorder + kOkDesignLeft, form.FButtonTop, kButtonWidth, kButtonHeight);
    form.FCancel->setGeometry(cancelLeft, form.FButtonTop, kButtonWidth, kButtonHeight);
    form.FOk->show();
    // A lone Ok takes Cancel's place at the right edge.
    if (options & ioNoCancel)
        form.FOk->move(cancelLeft, form.FButtonTop);
    else
        form.FCancel->show();
    edit->setFocus();
    const int result = form.Run();
    // `value` receives the line's text after a Cancel too, so callers decide by the result. The
    // conversion mirrors the one that filled the line, so an untouched name is read back by the
    // same rules.
    value = fileName ? cp1252::PathFromQString(edit->text()) : cp1252::FromQString(edit->text());
    return result;
}

// A plain Qt message box without icon, outside the frame above: "|" is not turned into a line
// break here.
void ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ShowMessage"));
    box.exec();
}

// Hands ShowMessage to the plain message hook, so code that knows only the hook can show this
// window.
void InstallLocalizationMessage() { SetPlainMessageHook(ShowMessage); }
