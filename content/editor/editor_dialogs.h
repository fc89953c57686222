#pragma once
// The editor's dialogs: tables and cells, page properties, links, images and
// the text replacement. Each is created for one use by the command that shows
// it; every address the user gives goes through the content's object store
// before it enters the document.
#include "content/editor/editor_rules.h"
#include "foundation/trad_form.h"

#include <QColor>
#include <functional>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVariantMap>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QTimer;
class TEditorContent;

// A number field: digits only while typing, clamped to its range after each
// change ("0" and a beep for text that is not a number).

class TNumberField : public QLineEdit {
    Q_OBJECT
public:
    TNumberField(int min, int max, int value, QWidget* parent = nullptr);
    void SetRange(int min, int max);
    int Value() const { return text().toInt(); }
    void SetValue(int v);
    int Minimum() const { return FMin; }
    int Maximum() const { return FMax; }

private:
    void Clamp();
    int FMin, FMax;
};

// A colour choice: "Défaut" (no colour), a palette, "Plus de couleurs...".
class TColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit TColorButton(QWidget* parent = nullptr);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& c);

private:
    QColor FColor;
};

class TTableDialog : public QDialog, public TTradForm {
    Q_OBJECT
public:
    enum TPage { TablePage = 0, CellsPage = 1 };
    explicit TTableDialog(QWidget* parent = nullptr);
    // Insert mode: defaults, cells page enabled.
    void SetInsertMode();
    // Properties mode: fields from the table's (and cell's) opening tags.
    void SetFromTags(int rows, int cols, const QString& tableTag, const QString& cellTag, bool inCell,
                     TEditorContent* content);
    int Rows() const { return FRows->Value(); }
    int Columns() const { return FCols->Value(); }
    editor::TTableAttrs TableAttrs(TEditorContent* content) const;
    editor::TTableCellAttrs CellAttrs(TEditorContent* content) const;
    bool CellsEnabled() const;
    void ShowPage(int page);

    TNumberField *FRows, *FCols, *FWidth, *FBorder, *FSpacing, *FPadding, *FCellWidth, *FCellHeight;
    QComboBox *FWidthUnit, *FAlign, *FCellWidthUnit, *FCellHeightUnit, *FCellAlign, *FCellVAlign;
    QCheckBox* FNoWrap;
    TColorButton *FBorderColor, *FBgColor, *FCellBorderColor, *FCellBgColor;
    QLineEdit *FBackground, *FCellBackground;
    QTabWidget* FTabs;
};

class TPageDialog : public QDialog, public TTradForm {
    Q_OBJECT
public:
    explicit TPageDialog(QWidget* parent = nullptr);
    void SetProperties(const QVariantMap& page);
    // The local copy of a web picture for the preview (fetched into the
    // campaign's cache when missing); empty when there is none.
    std::function<QString(const QString& url)> CachedPicture;
    QVariantMap Properties(TEditorContent* content) const;

    QLineEdit* FTitle;
    TColorButton *FText, *FLink, *FVLink, *FALink, *FBg;
    QLineEdit* FBackground;
    TNumberField *FTop, *FBottom, *FLeft, *FRight;
    QLabel* FPreview;

private:
    void UpdatePreview();
    QTimer* FFetchTimer;
};

class TLinkDialog : public QDialog, public TTradForm {
    Q_OBJECT
public:
    TLinkDialog(TEditorContent* content, QWidget* parent = nullptr);
    // With the current link's address (empty: none) and its flags.
    void Setup(const QString& address, bool tracked, bool unsubscribe, const QStringList& addresses);
    // The address the dialog stands for.
    QString Address() const;
    int Type() const;
    bool Track() const;
    bool Unsubscribe() const;
    // The OK rules; false keeps the dialog open.
    bool Accept(QString* address);

    QComboBox* FType;
    QComboBox* FAddress;
    QCheckBox* FTrack;
    QCheckBox* FUnsubscribe;
    QString UnsubscribeLink;  // the message's current unsubscribe link
    QString PreviousAddress;

private:
    void OnTypeChosen(int type);
    void ApplyTypeSwitches(int type);
    void FollowAddressScheme();
    void OnTimer();
    QString UnsubscribeText() const;
    TEditorContent* FContent;
    QTimer* FTimer;
};

class TImageDialog : public QDialog, public TTradForm {
    Q_OBJECT
public:
    explicit TImageDialog(QWidget* parent = nullptr);
    // Loads `file` to learn its natural size (0 by 0 when it cannot).
    void LoadNaturalSize(const QString& file);
    void SetSize(const editor::TImageSize& size);
    QString SizeMarkup() const;
    void OnWidthEdited();
    void OnHeightEdited();
    void OnUnitChanged();

    QLineEdit *FSource, *FAlt;
    QComboBox* FAlign;
    TNumberField *FBorder, *FHSpace, *FVSpace, *FWidth, *FHeight;
    QComboBox *FWidthUnit, *FHeightUnit;
    QCheckBox *FSized, *FProportions;
    int NaturalWidth = 0, NaturalHeight = 0;
};

// The image replacement dialog: the picture's address (a browse button picks
// a file) and whether the new picture keeps the old one's size.
class TImgReplaceForm : public QDialog, public TTradForm {
    Q_OBJECT
public:
    TImgReplaceForm(const QString& current, QWidget* parent = nullptr);
    QString Address() const;
    bool KeepSize() const;

    QLineEdit* FAddress;
    QCheckBox* FKeepSize;
};

// The background sound dialog: the sound's address, a browse button that
// opens the sound files' dialog.
class TSoundForm : public QDialog, public TTradForm {
    Q_OBJECT
public:
    TSoundForm(const QString& current, QWidget* parent = nullptr);
    QString Address() const;

    QLineEdit* FAddress;
};

class TTextReplaceForm : public QDialog, public TTradForm {
    Q_OBJECT
public:
    // Mode 0 replaces `oldText`, mode 1 inserts.
    TTextReplaceForm(int mode, const QString& oldText, QWidget* parent = nullptr);
    QString NewText() const;

private:
    QPlainTextEdit* FNew;
};
