/*
 * Builds and runs the modal dialog that edits the map's options. Prepare copies the map's options
 * into Working, which the controls edit, and into Saved, which stays untouched for a cancel.
 * Colours and shortcuts go into Working as soon as they are changed, while most check boxes, lists
 * and sliders are read back by ApplyEdits, which then hands Working to the map. Execute ties the
 * steps together: Prepare, the modal loop, then RestoreMap unless the dialog was accepted. Prepare
 * has to come before the controls are used, since it sets the map pointer, the reference colours
 * and the page mask.
 */
#include "map/map_options_form.h"

#include "foundation/translate.h"
#include "map/map_keys.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

// Both an empty translation and one equal to the key itself count as missing; the French text
// built in here is then used, decoded as UTF-8.
QString MapCaption(const char* key, const char* builtin) {
    const QString t = TranslateQ(key, false);
    return t.isEmpty() || t == QLatin1String(key) ? QString::fromUtf8(builtin) : t;
}

namespace {

QColor ToQ(uint32_t c) { return TFranceMap::ToQColor(c); }
// Red goes in the low byte, as the map stores it: red 0xA6, green 0xCA, blue 0xF0 give 0x00F0CAA6,
// the default Background. Alpha is dropped.
uint32_t FromQ(const QColor& c) { return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16; }

// A caption: the translation key and the French text used when the key has no translation.
struct TEntry {
    const char* Key;
    const char* Text;
};
// The order must follow TMapColors::Colours(), because an entry's position is used as the index
// into that array: entry 0 is Background and entry 13 StatsTowns. The fifteenth colour, StatsDpts,
// has no entry and so cannot be chosen in this list.
const TEntry kColourElements[] = {
    {"qsMPF_mcBackground", "Fond de la carte"}, {"qsMPF_mcPen", "Contours"}, {"qsMPF_mcBrush", "Départements"},
    {"qsMPF_mcBrushSelected", "Départements sélectionnés"},
    {"qsMPF_mcBrushPreSelected", "Départements en pré-sélection"},
    {"qsMPF_mcBrushPreSelectedActive", "Départements en pré-sélection active"},
    {"qsMPF_mcBigTowns", "Villes importantes"}, {"qsMPF_mcPreSelectedTowns", "Villes en pré-sélection"},
    {"qsMPF_mcPreSelectedActiveTowns", "Villes en pré-sélection active"},
    {"qsMPF_mcExtendedTownFiltered", "Villes d'un élargissement filtrées par la population"},
    {"qsMPF_mcExtendedTownNormal", "Villes d'un élargissement"},
    {"qsMPF_mcSelectedTownActive", "Villes d'un élargissement actif"},
    {"qsMPF_mcSelectedTown", "Villes sélectionnées"}, {"qsMPF_mcStatsTown", "Villes"}};
// Same order as TMapThumbailPos: the list index is cast straight to the enum, so "Invisible" at 4
// is MtpNone.
const TEntry kThumbPos[] = {{"qsMPF_MtpTopLeft", "Coin supérieur gauche"},
                            {"qsMPF_MtpBottomLeft", "Coin inférieur gauche"},
                            {"qsMPF_MtpTopRight", "Coin supérieur droit"},
                            {"qsMPF_MtpBottomRight", "Coin inférieur droit"},
                            {"qsMPF_MtpNone", "Invisible"}};
const TEntry kViewKinds[] = {{"qsMPF_vkRect", "Rectangle"}, {"qsMPF_vkCircle", "Cercle"}};
// The position is the state number that HintColour expects, 0 to 3.
const TEntry kHintStates[] = {{"qsMPF_hcNormal", "Normal"}, {"qsMPF_hcSel", "Sélection"},
                              {"qsMPF_hcPreSel", "Pré-sélection"}, {"qsMPF_hcPreSelActive", "Pré-sélection active"}};
// The position is the action number given to TShortcuts::At and DefaultShortcut, so the order must
// stay that of TShortcuts::All(), 0 for Zoom to 13 for DeleteSelection.
const TEntry kActions[] = {{"qsMPF_sdmmZoom", "Zoom"},
                           {"qsMPF_sdmmSelectSingle", "Sélection simple"},
                           {"qsMPF_sdmmSelectMulti", "Sélection multiple"},
                           {"qsMPF_sdmmMove", "Déplacement"},
                           {"qsMPF_sdZoomPlus", "Agrandissement (x2)"},
                           {"qsMPF_sdZoomMinus", "Réduction (/2)"},
                           {"qsMPF_sdHelp", "Aide en ligne"},
                           {"qsMPF_sdValidatePresel", "Sélectionner la présélection"},
                           {"qsMPF_sdPreviousPresel", "Présélection précédente"},
                           {"qsMPF_sdNextPresel", "Présélection suivante"},
                           {"qsMPF_sdFirstPresel", "Première présélection"},
                           {"qsMPF_sfLastPresel", "Dernière présélection"},
                           {"qsMPF_sdCancelSeek", "Abandon de la recherche"},
                           {"qsMPF_sdDeleteSelection", "Suppression de la sélection active"}};
// Covers the first four values of TShowDefinedZoom in order. zdNothing has no entry; it is
// expressed by clearing FocusCheck.
const TEntry kFramings[] = {{"qsMPF_mfRgnOnly", "Régions"},
                            {"qsMPF_mfRgnAndDpt", "Régions, Départements"},
                            {"qsMPF_mfRgnAndDptAndDom", "Régions, Départements, Dom-Tom"},
                            {"qsMPF_mfRgnAndDom", "Régions, Dom-Tom"}};
// Same order as TMapMode, whose value is the list index.
const TEntry kOutlines[] = {{"qsMPF_mmFrance", "France"}, {"qsMPF_mmDepartements", "Départements"},
                            {"qsMPF_mmRegions", "Régions"}, {"qsMPF_mmBoth", "Régions & Départements"}};

// Fills a list from a caption table and stores each entry's table position as item data, so an
// entry can still be identified once another has been removed. The size comes from the array type,
// so a table can grow without a count to update.
template <size_t N>
QComboBox* Combo(const TEntry (&entries)[N]) {
    auto* c = new QComboBox;
    for (size_t i = 0; i < N; ++i) c->addItem(MapCaption(entries[i].Key, entries[i].Text), int(i));
    return c;
}

// Gives the address of one of the eight hint colours inside h, so that the same lookup serves for
// reading and for writing. A state outside 0 to 3, such as the -1 of a list without selection,
// gives nullptr, which callers must test.
uint32_t* HintColour(THintsDefinition& h, int state, bool text) {
    uint32_t* pairs[4][2] = {{&h.Bkgnd, &h.Text}, {&h.SelBkgnd, &h.SelText}, {&h.PreSelBkgnd, &h.PreSelText},
                             {&h.PreSelActiveBkgnd, &h.PreSelActiveText}};
    return state >= 0 && state < 4 ? pairs[state][text ? 1 : 0] : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- colour picker
TMapColorPicker::TMapColorPicker(QWidget* parent) : QPushButton(parent) {
    // The button owns the menu, and setMenu below makes a click open it.
    auto* menu = new QMenu(this);
    // Written in the map's byte order, red lowest: 0x0000FF is red and 0xFF0000 is blue.
    static const uint32_t ready[] = {0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080, 0x0000FF, 0x008000, 0x00FF00,
                                     0x800000, 0xFF0000, 0x008080, 0x00FFFF, 0x800080, 0xFF00FF, 0x808000, 0xFFFF00};
    for (uint32_t c : ready) {
        QPixmap swatch(14, 14);
        swatch.fill(ToQ(c));
        // The colour is captured by value, since the loop variable is gone by the time the action
        // is triggered. Passing true makes the pick reach the ColourChanged handlers.
        menu->addAction(QIcon(swatch), QString(), [this, c] { SetColour(c, true); });
    }
    menu->addSeparator();
    menu->addAction(MapCaption("qsMapColourOther", "Autre..."), [this] {
        const QColor c = QColorDialog::getColor(ToQ(FColour), this);
        // Cancelling the colour dialog returns an invalid QColor; the present colour is then kept
        // and no signal goes out.
        if (c.isValid()) SetColour(FromQ(c), true);
    });
    setMenu(menu);
    setMinimumWidth(90);
    Repaint();
}

// The new colour is stored before the signal is emitted, because a handler may read it back with
// Colour(), as storeHint does. With notify false only the swatch changes.
void TMapColorPicker::SetColour(uint32_t colour, bool notify) {
    FColour = colour;
    HasColour = true;
    Repaint();
    if (notify) emit ColourChanged(colour);
}

// Shows the colour as the button's icon, transparent while no colour has been set. The icon size
// is set to the swatch's own 40 x 14, as the style's default size would scale it down.
void TMapColorPicker::Repaint() {
    QPixmap swatch(40, 14);
    swatch.fill(HasColour ? ToQ(FColour) : QColor(Qt::transparent));
    setIcon(QIcon(swatch));
    setIconSize(swatch.size());
}

// ---------------------------------------------------------------- dialog
TMapOptionsForm::TMapOptionsForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MapOptionsForm"));
    setWindowTitle(MapCaption("qsMapOptionsCaption", "Préférences de la carte de France..."));
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget;
    layout->addWidget(Pages);

    // Carte
    MapTab = new QWidget;
    auto* mf = new QFormLayout(MapTab);
    MapColorTypeCombo = Combo(kColourElements);
    mf->addRow(MapCaption("qsMapOptElement", "Elément :"), MapColorTypeCombo);
    MapColorPicker = new TMapColorPicker;
    auto* defaults = new QPushButton(MapCaption("qsMapOptDefault", "défaut"));
    auto* colourRow = new QHBoxLayout;
    colourRow->addWidget(MapColorPicker);
    colourRow->addWidget(defaults);
    colourRow->addStretch();
    mf->addRow(MapCaption("qsMapOptColour", "Couleur :"), colourRow);
    PenWidthCheck = new QCheckBox(MapCaption("qsMapOptPenWidth", "Épaisseur proportionnelle"));
    mf->addRow(PenWidthCheck);
    ContoursCombo = Combo(kOutlines);
    mf->addRow(MapCaption("qsMapOptOutlines", "Contours :"), ContoursCombo);
    FocusSelectionCheck = new QCheckBox(MapCaption("qsMapOptFocus", "Cadrer la sélection active"));
    mf->addRow(FocusSelectionCheck);
    ShowBigTownsCheck = new QCheckBox(MapCaption("qsMapOptBigTowns", "Afficher les communes importantes :"));
    BigTownPopulationEdit = new QLineEdit;
    BigTownPopulationEdit->setMaximumWidth(80);
    auto* bigRow = new QHBoxLayout;
    bigRow->setSpacing(5);
    bigRow->addWidget(ShowBigTownsCheck);
    auto* more = new QLabel(MapCaption("qsMapOptMoreThan", "Plus de "));
    auto* inhabitants = new QLabel(MapCaption("qsMapOptInhabitants", "Habitants"));
    bigRow->addWidget(more);
    bigRow->addWidget(BigTownPopulationEdit);
    bigRow->addWidget(inhabitants);
    bigRow->addStretch();
    mf->addRow(bigRow);
    // Greys out the population field and its two labels with the check box. The label pointers are
    // captured by copy, as they are locals of the constructor; the widgets themselves belong to
    // the page.
    connect(ShowBigTownsCheck, &QCheckBox::toggled, this, [=, this](bool on) {
        for (QWidget* w : std::initializer_list<QWidget*>{more, BigTownPopulationEdit, inhabitants}) w->setEnabled(on);
    });
    DiscusCheck = new QCheckBox(MapCaption("qsMapOptDiscs", "Dimension des élargissements précédents sous forme de disque"));
    mf->addRow(DiscusCheck);
    TownRadiusLabel = new QLabel;
    TownRadiusTrackBar = new QSlider(Qt::Horizontal);
    // One step is half a kilometre, so 1 to 20 covers 500 m to 10 km. The label divides by 2 and
    // ApplyEdits multiplies by 500: position 4 reads 2.0 km and is stored as 2000 metres.
    TownRadiusTrackBar->setRange(1, 20);
    TownRadiusTrackBar->setTickInterval(2);
    TownRadiusTrackBar->setTickPosition(QSlider::TicksBelow);
    connect(TownRadiusTrackBar, &QSlider::valueChanged, this, [this](int v) {
        TownRadiusLabel->setText(MapCaption("qsMapOptTownRadius", "Taille du point ( %1 Km ) :")
                                     .arg(QLocale().toString(v / 2.0, 'f', 1)));
    });
    mf->addRow(TownRadiusLabel, TownRadiusTrackBar);
    // Shows the colour of the chosen element. The element number comes from the item data, not
    // from the row, and is checked against the 15 colours before it is used as an index.
    connect(MapColorTypeCombo, &QComboBox::currentIndexChanged, this, [this](int i) {
        const auto c = Working.MapColors.Colours();
        const int e = MapColorTypeCombo->itemData(i).toInt();
        MapColorPicker->HasColour = i >= 0;
        if (i >= 0 && e < 15) MapColorPicker->SetColour(c[size_t(e)]);
    });
    // Writes the picked colour straight into Working by changing one slot of the colour array and
    // setting the whole array back. The gradients are derived from the colours, so they are
    // rebuilt before the preview is drawn.
    connect(MapColorPicker, &TMapColorPicker::ColourChanged, this, [this](uint32_t colour) {
        const int e = MapColorTypeCombo->currentData().toInt();
        auto c = Working.MapColors.Colours();
        if (e < 0 || e >= 15) return;
        c[size_t(e)] = colour;
        Working.MapColors.SetColours(c);
        Working.MapColors.RebuildGradients();
        DrawGradient();
    });
    connect(defaults, &QPushButton::clicked, this, [this] {
        // false restores the reference colours that Prepare took from the map, not the constructor
        // defaults.
        Working.MapColors.ResetColours(false);
        DarkenCheck->setChecked(!Working.MapColors.Lighten);
        LightenLocColorPicker->SetColour(Working.MapColors.StatsTowns);
        // The selected element has not changed, so setting the same index again would emit
        // nothing. Emitting the signal by hand runs the handler that loads the restored colour
        // into the picker.
        emit MapColorTypeCombo->currentIndexChanged(MapColorTypeCombo->currentIndex());
        DrawGradient();
    });

    // Vignette
    ThumbTab = new QWidget;
    auto* tf = new QFormLayout(ThumbTab);
    MapThumbPosCombo = Combo(kThumbPos);
    tf->addRow(MapCaption("qsMapOptAlign", "Alignement :"), MapThumbPosCombo);
    MapThumbViewKindCombo = Combo(kViewKinds);
    tf->addRow(MapCaption("qsMapOptViewKind", "Représentation de la vue :"), MapThumbViewKindCombo);
    ThumbSizeUpDown = new QSpinBox;
    // The spin box clamps what it is given: a stored height of 400 would be shown, and later
    // applied, as 300.
    ThumbSizeUpDown->setRange(50, 300);
    tf->addRow(MapCaption("qsMapOptThumbSize", "Dimensions ( pixels ) :"), ThumbSizeUpDown);

    // Etiquettes
    HintTab = new QWidget;
    auto* hf = new QFormLayout(HintTab);
    HintShowCheck = new QCheckBox(MapCaption("qsMapOptHintShow", "Afficher les étiquettes"));
    HintShadowCheck = new QCheckBox(MapCaption("qsMapOptHintShadow", "Ombrage"));
    hf->addRow(HintShowCheck);
    hf->addRow(HintShadowCheck);
    HintColorTypeCombo = Combo(kHintStates);
    hf->addRow(MapCaption("qsMapOptHintState", "Etat :"), HintColorTypeCombo);
    HintBgColorPicker = new TMapColorPicker;
    HintTxtColorPicker = new TMapColorPicker;
    hf->addRow(MapCaption("qsMapOptHintBg", "Couleur fond :"), HintBgColorPicker);
    hf->addRow(MapCaption("qsMapOptHintText", "Couleur texte :"), HintTxtColorPicker);
    auto* hintDefaults = new QPushButton(MapCaption("qsMapOptDefault", "défaut"));
    hf->addRow(hintDefaults);
    // Loads both pickers from Working for the selected state. It reads the list itself instead of
    // the signal's argument, so the defaults button can call it too.
    auto showHintState = [this] {
        const int s = HintColorTypeCombo->currentIndex();
        if (uint32_t* bg = HintColour(Working.Hints, s, false)) HintBgColorPicker->SetColour(*bg);
        if (uint32_t* tx = HintColour(Working.Hints, s, true)) HintTxtColorPicker->SetColour(*tx);
    };
    connect(HintColorTypeCombo, &QComboBox::currentIndexChanged, this, showHintState);
    // Stores both colours whichever picker changed. This relies on showHintState having loaded the
    // two pickers for the same state; otherwise the unchanged one would write another state's
    // colour.
    auto storeHint = [this] {
        const int s = HintColorTypeCombo->currentIndex();
        if (uint32_t* bg = HintColour(Working.Hints, s, false)) *bg = HintBgColorPicker->Colour();
        if (uint32_t* tx = HintColour(Working.Hints, s, true)) *tx = HintTxtColorPicker->Colour();
    };
    connect(HintBgColorPicker, &TMapColorPicker::ColourChanged, this, storeHint);
    connect(HintTxtColorPicker, &TMapColorPicker::ColourChanged, this, storeHint);
    connect(hintDefaults, &QPushButton::clicked, this, [this, showHintState] {
        Working.Hints.ResetColours(false);
        showHintState();
    });

    // Statistiques
    StatsTab = new QWidget;
    auto* sl = new QVBoxLayout(StatsTab);
    // The box is the inverse of the Lighten option: checked means Lighten is false.
    DarkenCheck = new QCheckBox(MapCaption("qsMapOptDarken", "Assombrir à partir des couleurs de base :"));
    sl->addWidget(DarkenCheck);
    auto* group = new QGroupBox(MapCaption("qsMapOptByTown", " Par commune "));
    auto* gl = new QHBoxLayout(group);
    LightenLocColorPicker = new TMapColorPicker;
    gl->addWidget(LightenLocColorPicker);
    gl->addWidget(new QLabel(QStringLiteral("0%")));
    TownsGradient = new QLabel;
    TownsGradient->setFixedSize(160, 16);
    gl->addWidget(TownsGradient);
    gl->addWidget(new QLabel(QStringLiteral("100%")));
    sl->addWidget(group);
    sl->addStretch();
    // While LoadControls fills the page, Working already holds the right values, so the change is
    // ignored and the gradient is drawn once at the end of loading.
    connect(DarkenCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (FLoading) return;
        Working.MapColors.Lighten = !on;
        Working.MapColors.RebuildGradients();
        DrawGradient();
    });
    connect(LightenLocColorPicker, &TMapColorPicker::ColourChanged, this, [this](uint32_t c) {
        if (FLoading) return;
        Working.MapColors.StatsTowns = c;
        Working.MapColors.RebuildGradients();
        DrawGradient();
    });

    // Clavier
    ShortcutsTab = new QWidget;
    auto* kf = new QFormLayout(ShortcutsTab);
    ShortcutsActiveCheck = new QCheckBox(MapCaption("qsMapOptShortcutsActive", "Utiliser les raccourcis clavier sur la carte"));
    kf->addRow(ShortcutsActiveCheck);
    ShortcutDescCombo = Combo(kActions);
    kf->addRow(MapCaption("qsMapOptAction", "Action :"), ShortcutDescCombo);
    ShortcutEdit = new QLineEdit;
    // Read-only because the text is not typed: eventFilter turns each key press into a shortcut
    // word and shows its name.
    ShortcutEdit->setReadOnly(true);
    ShortcutEdit->setPlaceholderText(MapCaption("qsMapOptTypeKeys", "Tapez la combinaison de touche désirée"));
    ShortcutEdit->installEventFilter(this);
    auto* keyDefault = new QPushButton(MapCaption("qsMapOptDefault", "défaut"));
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(ShortcutEdit);
    keyRow->addWidget(keyDefault);
    kf->addRow(MapCaption("qsMapOptShortcut", "Raccourci :"), keyRow);
    connect(ShortcutsActiveCheck, &QCheckBox::toggled, this, [this, keyDefault](bool on) {
        ShortcutDescCombo->setEnabled(on);
        ShortcutEdit->setEnabled(on);
        keyDefault->setEnabled(on);
    });
    connect(ShortcutDescCombo, &QComboBox::currentIndexChanged, this, [this](int i) {
        ShortcutEdit->setText(i >= 0 ? ShortcutText(Working.Shortcuts.At(i)) : QString());
    });
    // Resets the shortcut of the selected action only. At returns a reference into Working, so the
    // assignment changes the stored word.
    connect(keyDefault, &QPushButton::clicked, this, [this] {
        const int i = ShortcutDescCombo->currentIndex();
        if (i < 0) return;
        Working.Shortcuts.At(i) = TShortcuts::DefaultShortcut(i);
        ShortcutEdit->setText(ShortcutText(Working.Shortcuts.At(i)));
    });

    // Menu contextuel
    PopupTab = new QWidget;
    auto* pl = new QVBoxLayout(PopupTab);
    auto* open = new QGroupBox(MapCaption("qsMapOptOpenWith", " Ouverture avec le bouton droit sur : "));
    auto* ol = new QVBoxLayout(open);
    // Radio buttons with the same parent exclude each other, so ApplyEdits needs to look at just
    // one of the two.
    ThumbailOnlyRadio = new QRadioButton(MapCaption("qsMapOptThumbOnly", "Vignette uniquement"));
    ThumbailAndMapRadio = new QRadioButton(MapCaption("qsMapOptThumbAndMap", "Vignette et carte"));
    ol->addWidget(ThumbailOnlyRadio);
    ol->addWidget(ThumbailAndMapRadio);
    pl->addWidget(open);
    QuickZoomCheck = new QCheckBox(MapCaption("qsMapOptQuickZoom", "Agrandissement / Réduction rapide"));
    MouseModeCheck = new QCheckBox(MapCaption("qsMapOptMouseMode", "Sélection du mode de fonctionnement de la souris"));
    EditionCheck = new QCheckBox(MapCaption("qsMapOptEdition", "Edition de la sélection active"));
    FocusCheck = new QCheckBox(MapCaption("qsMapOptFramings", "Cadrages prédéfinis"));
    FocusKindCombo = Combo(kFramings);
    for (QWidget* w : std::initializer_list<QWidget*>{QuickZoomCheck, MouseModeCheck, EditionCheck, FocusCheck, FocusKindCombo})
        pl->addWidget(w);
    pl->addStretch();
    connect(FocusCheck, &QCheckBox::toggled, FocusKindCombo, &QWidget::setEnabled);

    Pages->addTab(MapTab, MapCaption("qsMapOptPageMap", "Carte"));
    Pages->addTab(ThumbTab, MapCaption("qsMapOptPageThumb", "Vignette"));
    Pages->addTab(HintTab, MapCaption("qsMapOptPageHints", "Etiquettes"));
    Pages->addTab(StatsTab, MapCaption("qsMapOptPageStats", "Statistiques"));
    Pages->addTab(ShortcutsTab, MapCaption("qsMapOptPageKeys", "Clavier"));
    Pages->addTab(PopupTab, MapCaption("qsMapOptPagePopup", "Menu Contextuel"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OkButton = new QPushButton(MapCaption("qsMapOptOk", "&OK"));
    OkButton->setDefault(true);
    CancelButton = new QPushButton(MapCaption("qsMapOptCancel", "Annuler"));
    ApplyButton = new QPushButton(MapCaption("qsMapOptApply", "&Appliquer"));
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(ApplyButton);
    layout->addLayout(buttons);
    // A refused population makes ApplyEdits return false, and the dialog stays open with the edits
    // in place.
    connect(OkButton, &QPushButton::clicked, this, [this] {
        if (ApplyEdits()) accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Applies to the map at once and keeps the dialog open. A later cancel still undoes it, since
    // Saved is not updated here.
    connect(ApplyButton, &QPushButton::clicked, this, [this] { ApplyEdits(); });
}

// Loads the form for one map. The map is kept by pointer and must outlive the form's use of it. It
// is stored first because LoadControls asks it whether the thumbnail is hosted elsewhere.
void TMapOptionsForm::Prepare(TFrancePanel& map, int pages, int firstPage) {
    FMap = &map;
    // Assign leaves out the reference colours, so they are copied separately; without them the
    // defaults buttons would restore the previous references.
    Working.MapColors.SetReference(map.Map.Options.MapColors.Reference);
    Working.Hints.SetReference(map.Map.Options.Hints.Reference);
    Saved = map.Map.Options;
    Working.Assign(Saved);
    // Assign also skips these two, and ApplyEdits passes the whole of Working to the map, so they
    // are carried over by hand.
    Working.UseArrnd = Saved.UseArrnd;
    Working.MultiSelect = Saved.MultiSelect;
    LoadControls();
    // 0 stands for 63, a mask with the six lowest bits set. Hidden pages are loaded as well,
    // because ApplyEdits reads most of their controls.
    FPages = pages == 0 ? 63 : pages;
    if (FPages & pgStats) {
        // With the statistics page shown, StatsTowns has its own picker there, and ApplyEdits
        // takes the colour from that one. Entry 13 is removed so that the same colour cannot be
        // edited in two places. It is found by item data, and -1 means it is already gone.
        const int i = MapColorTypeCombo->findData(13);
        if (i >= 0) MapColorTypeCombo->removeItem(i);
    }
    const std::pair<QWidget*, int> bits[] = {{MapTab, pgMap},     {ThumbTab, pgThumb},         {HintTab, pgHints},
                                             {StatsTab, pgStats}, {ShortcutsTab, pgShortcuts}, {PopupTab, pgPopup}};
    for (auto [w, bit] : bits) Pages->setTabVisible(Pages->indexOf(w), FPages & bit);
    // The caller's page numbers do not follow the tab order: 0 is the statistics page and 1 the
    // map page. A number outside 0 to 5 leaves the current tab alone.
    QWidget* const byNumber[] = {StatsTab, MapTab, HintTab, PopupTab, ShortcutsTab, ThumbTab};
    if (firstPage >= 0 && firstPage < 6) Pages->setCurrentWidget(byNumber[firstPage]);
}

// Copies Working into the controls. Qt emits change signals only when a value really changes, so
// where a handler must run to bring dependent controls up to date, the signal is emitted by hand
// or the value is first set to its opposite.
void TMapOptionsForm::LoadControls() {
    // Keeps the two statistics handlers from writing back into Working while their controls are
    // being filled.
    FLoading = true;
    const TMapOptions& o = Working;
    DarkenCheck->setChecked(!o.MapColors.Lighten);
    LightenLocColorPicker->SetColour(o.MapColors.StatsTowns);
    MapThumbPosCombo->setCurrentIndex(o.ThumbOptions.Pos);
    // A thumbnail hosted in another widget fills it: no place or size to choose.
    const bool hosted = FMap && FMap->ThumbnailHost();
    for (QWidget* w : {static_cast<QWidget*>(MapThumbPosCombo), static_cast<QWidget*>(ThumbSizeUpDown)}) {
        w->setVisible(!hosted);
        if (auto* form = qobject_cast<QFormLayout*>(ThumbTab->layout()))
            if (QWidget* label = form->labelForField(w)) label->setVisible(!hosted);
    }
    ThumbSizeUpDown->setValue(o.ThumbOptions.Height);
    MapThumbViewKindCombo->setCurrentIndex(o.ThumbOptions.ViewKind);
    // Metres to half-kilometre steps, rounded down and held within the slider: 2000 gives 4, 2300
    // also gives 4, and 100 gives 0, raised to 1.
    TownRadiusTrackBar->setValue(std::clamp(o.DrawOptions.TownRadius / 500, 1, 20));
    // The label gets its text only from this signal, which setValue does not send if the slider is
    // already at that position.
    emit TownRadiusTrackBar->valueChanged(TownRadiusTrackBar->value());
    MapColorTypeCombo->setCurrentIndex(0);
    // The list already stands on row 0 after being filled, so setCurrentIndex(0) may emit nothing
    // and the picker would keep an old colour.
    emit MapColorTypeCombo->currentIndexChanged(0);
    HintShowCheck->setChecked(o.Hints.Active);
    HintShadowCheck->setChecked(o.Hints.Shadow);
    HintColorTypeCombo->setCurrentIndex(0);
    emit HintColorTypeCombo->currentIndexChanged(0);
    ShortcutDescCombo->setCurrentIndex(0);
    ShortcutEdit->setText(ShortcutText(Working.Shortcuts.At(0)));
    // Setting the opposite first guarantees a toggled signal with the final state, which enables
    // or disables the action list, the key field and the defaults button.
    ShortcutsActiveCheck->setChecked(!o.Shortcuts.Active);
    ShortcutsActiveCheck->setChecked(o.Shortcuts.Active);
    (o.MenuOptions.WorkMode == wmLeftRight ? ThumbailOnlyRadio : ThumbailAndMapRadio)->setChecked(true);
    QuickZoomCheck->setChecked(o.MenuOptions.ShowZoomX2);
    MouseModeCheck->setChecked(o.MenuOptions.ShowMouseMode);
    EditionCheck->setChecked(o.MenuOptions.ShowSelectionEdition);
    FocusCheck->setChecked(o.MenuOptions.ShowDefinedZoom != zdNothing);
    FocusKindCombo->setEnabled(FocusCheck->isChecked());
    // zdNothing is 4 and has no row, so the list is left without a selection; the other values
    // equal their row.
    FocusKindCombo->setCurrentIndex(o.MenuOptions.ShowDefinedZoom == zdNothing ? -1 : o.MenuOptions.ShowDefinedZoom);
    PenWidthCheck->setChecked(o.DrawOptions.PenWidthProportional);
    ContoursCombo->setCurrentIndex(o.DrawOptions.MapMode);
    FocusSelectionCheck->setChecked(o.DrawOptions.FocusedOnSelection);
    // Same double setting as for the shortcuts, here for the population field and its labels.
    ShowBigTownsCheck->setChecked(!o.DrawOptions.ShowBigTowns);
    ShowBigTownsCheck->setChecked(o.DrawOptions.ShowBigTowns);
    BigTownPopulationEdit->setText(QString::number(o.DrawOptions.BigTown));
    DiscusCheck->setChecked(o.DrawOptions.ShowSelectionFilled);
    FLoading = false;
    // Drawn after loading, as the statistics handlers skipped their redraw.
    DrawGradient();
}

// Paints the town gradient of Working at the label's fixed size. The pixels come row by row, so
// pixel (x, y) is at y * w + x, and each is converted from the map's byte order to that of QImage.
void TMapOptionsForm::DrawGradient() {
    const int w = TownsGradient->width(), h = TownsGradient->height();
    std::vector<uint32_t> px;
    Working.MapColors.PaintGradient(true, w, h, px);
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, ToQ(px[size_t(y * w + x)]).rgb());
    TownsGradient->setPixmap(QPixmap::fromImage(img));
}

// Moves the remaining control values into Working and passes it to the map. Returns false, with
// the map and Working unchanged by this call, if the population is not a whole number of 0 or
// more. Colours and shortcuts picked earlier are already in Working.
bool TMapOptionsForm::ApplyEdits() {
    // The population is checked before anything reaches the map.
    bool number = false;
    // Spaces around the number are accepted, but toInt refuses an empty text, inner spaces or a
    // value too large for an int.
    const int population = BigTownPopulationEdit->text().trimmed().toInt(&number);
    if (!number || population < 0) {
        QMessageBox::warning(this, windowTitle(),
                             MapCaption("qsMapOptBadPopulation", "'%1' n'est pas un nombre d'habitants valide.")
                                 .arg(BigTownPopulationEdit->text()));
        BigTownPopulationEdit->setFocus();
        return false;
    }
    TMapOptions& o = Working;
    // Without the statistics page, StatsTowns may have been edited through entry 13 of the element
    // list. Reading the hidden picker here would overwrite that choice with the colour loaded at
    // the start.
    if (FPages & pgStats) {
        o.MapColors.Lighten = !DarkenCheck->isChecked();
        o.MapColors.StatsTowns = LightenLocColorPicker->Colour();
        o.MapColors.RebuildGradients();
    }
    // For a hosted thumbnail the position and size controls are hidden, and the stored values are
    // kept as they are.
    if (!(FMap && FMap->ThumbnailHost())) {
        o.ThumbOptions.Pos = TMapThumbailPos(std::max(0, MapThumbPosCombo->currentIndex()));
        // One control sets both dimensions, so an applied thumbnail is square.
        o.ThumbOptions.Height = o.ThumbOptions.Width = ThumbSizeUpDown->value();
    }
    // An empty selection is -1, which is not a value of the enum; it is turned into 0, the first
    // entry.
    o.ThumbOptions.ViewKind = TThumbViewKind(std::max(0, MapThumbViewKindCombo->currentIndex()));
    o.DrawOptions.TownRadius = TownRadiusTrackBar->value() * 500;
    o.Hints.Active = HintShowCheck->isChecked();
    o.Hints.Shadow = HintShadowCheck->isChecked();
    o.Shortcuts.Active = ShortcutsActiveCheck->isChecked();
    o.MenuOptions.WorkMode = ThumbailOnlyRadio->isChecked() ? wmLeftRight : wmLeftPopup;
    o.MenuOptions.ShowZoomX2 = QuickZoomCheck->isChecked();
    o.MenuOptions.ShowMouseMode = MouseModeCheck->isChecked();
    o.MenuOptions.ShowSelectionEdition = EditionCheck->isChecked();
    // A checked box with no framing selected also gives zdNothing. This happens when the option
    // was zdNothing on loading and the user ticks the box without choosing a row.
    o.MenuOptions.ShowDefinedZoom = FocusCheck->isChecked() && FocusKindCombo->currentIndex() >= 0
                                        ? TShowDefinedZoom(FocusKindCombo->currentIndex())
                                        : zdNothing;
    o.DrawOptions.PenWidthProportional = PenWidthCheck->isChecked();
    o.DrawOptions.MapMode = TMapMode(std::max(0, ContoursCombo->currentIndex()));
    o.DrawOptions.FocusedOnSelection = FocusSelectionCheck->isChecked();
    o.DrawOptions.ShowBigTowns = ShowBigTownsCheck->isChecked();
    o.DrawOptions.BigTown = population;
    o.DrawOptions.ShowSelectionFilled = DiscusCheck->isChecked();
    if (FMap) FMap->ApplyOptions(o);
    return true;
}

// Gives the map back the options it had when Prepare ran, undoing whatever the apply button sent
// since.
void TMapOptionsForm::RestoreMap() {
    if (FMap) FMap->ApplyOptions(Saved);
}

// Any way out other than acceptance, Escape and the window's close button included, restores the
// map.
bool TMapOptionsForm::Execute(TFrancePanel& map, int pages, int firstPage) {
    Prepare(map, pages, firstPage);
    const bool ok = exec() == QDialog::Accepted;
    if (!ok) RestoreMap();
    return ok;
}

// Builds a new form for each call, so the element list is complete again and no state is left from
// an earlier run.
bool TMapOptionsForm::ShowDialog(TFrancePanel& map, int pages, int firstPage, QWidget* parent) {
    TMapOptionsForm form(parent);
    form.Execute(map, pages, firstPage);
    return false;
}

QString TMapOptionsForm::ShortcutText(uint16_t shortcut) { return ::ShortcutText(shortcut); }

// Captures key presses in the shortcut field and stores the word for the selected action. By the
// word layout, Ctrl+Home is 0x4000 + 0x24 = 16420, the default of FirstPresel.
bool TMapOptionsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ShortcutEdit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const uint16_t word = ShortcutOfEvent(key);
        const int i = ShortcutDescCombo->currentIndex();
        if (i >= 0) Working.Shortcuts.At(i) = word;
        ShortcutEdit->setText(ShortcutText(word));
        ShortcutEdit->setCursorPosition(ShortcutEdit->text().size());
        // The key stops here. Otherwise Return would press the default button and Escape would
        // close the dialog, and neither could be assigned, though they are the defaults of
        // ValidatePresel and CancelSeek.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
