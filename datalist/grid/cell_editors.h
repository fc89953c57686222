#pragma once
// In-place cell editors. The grid opens a host over the current cell; the
// host holds one inner control chosen by the column's editor kind (a plain
// edit, a combo with a drop-down list or check list, a spin edit), hands the
// keys that mean move, accept or cancel back to the grid (EditorKey), and
// gives its value back when the grid closes it.
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>

#include "datalist/grid/grid_types.h"

class QToolButton;
class TCustomGrille;

// The edit of a combo: hands the keys a combo steps with on to the combo.
class TcomboEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TcomboEdit(QWidget* parent);
protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }
};

class TCellEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TCellEdit(QWidget* parent);
protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }
};

// The drop-down window of a combo: a Qt::Popup that closes on a click
// outside it (taking the item under which the mouse last moved).
class TPopupListForm : public QListWidget {
    Q_OBJECT
public:
    TPopupListForm(QWidget* combo, bool checkList);
    bool CheckList() const { return FCheckList; }
    std::function<void(bool accept)> OnClosed;
    // A plain list's click on an item goes to the combo's list click.
    std::function<void()> OnListClick;
    void CloseWith(bool accept);
protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
private:
    bool FCheckList;
    bool FClosing = false;
    bool FAccept = true;
};

// List kinds of a combo.
enum : uint8_t { lkPlain = 0, lkCheck = 1, lkNone = 2 };
enum TComboStyle : uint8_t { csDropDown, csSimple, csDropDownList };

class TCustomDataGridCombobox : public QFrame {
    Q_OBJECT
public:
    TCustomDataGridCombobox(QWidget* parent, uint8_t listKind);
    ~TCustomDataGridCombobox() override;

    void SetItems(const QStringList& items);
    QStringList Items() const;
    void SetText(const QString& value);
    QString Text() const;
    void SetStyle(TComboStyle style);
    TComboStyle Style() const { return FStyle; }
    QString SelectedItemText() const;
    int ItemIndex() const;
    void SetItemIndex(int i);
    bool IsDroppedDown() const;
    void DropDown();
    void CloseUp(bool accept);
    TPopupListForm* PopupList() const { return FForm; }
    QLineEdit* Edit() const { return FEdit; }
    bool EditShown() const;
    void SelectAllText();
    void Step(int key);
    // Enables the edit and the button.
    virtual void EnableParts();
    QWidget* Button() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void TakeChoice();
    // An item of a plain list clicked: the choice taken, the list closed,
    // the edit and the button enabled.
    void ListClick();
    void PlaceParts();
    uint8_t FListKind;
    TComboStyle FStyle = csDropDown;
    TcomboEdit* FEdit = nullptr;
    TPopupListForm* FForm = nullptr;
    QToolButton* FButton = nullptr;
};

// The combo of the cell editors.
class TDataGridCombobox : public TCustomDataGridCombobox {
    Q_OBJECT
public:
    using TCustomDataGridCombobox::TCustomDataGridCombobox;
};

class TCellSpinEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TCellSpinEdit(QWidget* parent);
    int MinValue = 0;
    int MaxValue = 0;
    int Increment = 1;
    bool EditorEnabled = true;
    int Value() const;
    void SetValue(int v);
    int Clamp(int v) const;
    virtual bool AcceptsChar(QChar c) const;
    virtual void StepUp();
    virtual void StepDown();
    int Beeps = 0;   // invalid input rejected with a beep (counted for tests)

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }
private:
    void Beep();
    QWidget* FButtons = nullptr;
};

class TGrilleCellEditor : public QWidget {
    Q_OBJECT
public:
    TGrilleCellEditor(TCustomGrille* grid, int row, TCol* col);
    ~TGrilleCellEditor() override;

    void SetValue(const std::string& text);
    std::string GetValue() const;
    void PlaceOnCell();
    // Key filter for the host and its inner controls: true when the grid
    // consumed the key.
    bool FilterKey(QKeyEvent* event);
    QWidget* Control() const { return FControl; }
    TCellControlType ControlType() const { return FInfo.ControlType; }
    TCol* Col() const { return FCol; }
    int Row() const { return FRow; }
    const TSelectList& Choices() const { return FChoices; }

protected:
    virtual QWidget* CreateControl();
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    TCustomGrille* FGrid;
    QWidget* FControl = nullptr;
    TCellEditorInfo FInfo;
    TCol* FCol;
    int FRow;
    bool FKeyConsumed = false;
    TSelectList FChoices;
};

// The editor host that holds a widget (nil when none).
TGrilleCellEditor* EditorHostOf(QWidget* w);
