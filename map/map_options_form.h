#pragma once
// The map options dialog: six pages chosen by a bit set (1 statistics,
// 2 map, 4 labels, 8 popup menu, 16 keyboard, 32 thumbnail). It edits a
// working copy; OK and "Appliquer" hand it to the map, Cancel puts back the
// options the map had when the dialog opened.
#include "map/france_panel.h"

#include <QDialog>
#include <QPushButton>

// A caption of the map's windows from the dictionary, the built-in French
// text when it has none.
QString MapCaption(const char* key, const char* builtin);

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;

// A colour button: a few ready colours, "Autre..." for any colour.
class TMapColorPicker : public QPushButton {
    Q_OBJECT
public:
    explicit TMapColorPicker(QWidget* parent = nullptr);
    uint32_t Colour() const { return FColour; }
    void SetColour(uint32_t colour, bool notify = false);
    bool HasColour = true;
signals:
    void ColourChanged(uint32_t colour);

private:
    void Repaint();
    uint32_t FColour = 0;
};

class TMapOptionsForm : public QDialog {
    Q_OBJECT
public:
    enum : int { pgStats = 1, pgMap = 2, pgHints = 4, pgPopup = 8, pgShortcuts = 16, pgThumb = 32 };
    explicit TMapOptionsForm(QWidget* parent = nullptr);
    // Loads the controls from the map's options and shows the pages of the set
    // (0 all), the first page given by its number (0 statistics .. 5 thumbnail).
    void Prepare(TFrancePanel& map, int pages, int firstPage);
    // Runs the dialog modally; true when closed with OK.
    bool Execute(TFrancePanel& map, int pages, int firstPage);
    static bool ShowDialog(TFrancePanel& map, int pages, int firstPage, QWidget* parent);
    // false (nothing applied) when the population is not a number.
    bool ApplyEdits();
    void RestoreMap();
    static QString ShortcutText(uint16_t shortcut);

    TMapOptions Working, Saved;
    QTabWidget* Pages = nullptr;
    QWidget *MapTab, *ThumbTab, *HintTab, *StatsTab, *ShortcutsTab, *PopupTab;
    QComboBox *MapColorTypeCombo, *ContoursCombo, *MapThumbPosCombo, *MapThumbViewKindCombo, *HintColorTypeCombo,
        *ShortcutDescCombo, *FocusKindCombo;
    TMapColorPicker *MapColorPicker, *HintBgColorPicker, *HintTxtColorPicker, *LightenLocColorPicker;
    QCheckBox *PenWidthCheck, *FocusSelectionCheck, *ShowBigTownsCheck, *DiscusCheck, *HintShowCheck,
        *HintShadowCheck, *DarkenCheck, *ShortcutsActiveCheck, *QuickZoomCheck, *MouseModeCheck, *EditionCheck,
        *FocusCheck;
    QLineEdit *BigTownPopulationEdit, *ShortcutEdit;
    QSlider* TownRadiusTrackBar;
    QLabel *TownRadiusLabel, *TownsGradient;
    QSpinBox* ThumbSizeUpDown;
    QRadioButton *ThumbailOnlyRadio, *ThumbailAndMapRadio;
    QPushButton *OkButton, *CancelButton, *ApplyButton;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadControls();
    void DrawGradient();
    void Reacted();
    TFrancePanel* FMap = nullptr;
    int FPages = 63;
    bool FLoading = false;
};
