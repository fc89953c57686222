#pragma once
// TDestSrcForm: the choice of a recipient source, six panels stacked from
// the top (text file, database file, address book, contacts export,
// list-cleaning program, collected addresses), each an image and a link; a
// click on either closes the dialog with the panel's result, Cancel with 2.
// Four panels show only when their source is there; the panel area loses 50
// pixels for each hidden one.
#include "foundation/trad_form.h"

#include <QDialog>
#include <QString>
#include <array>

class QLabel;

// Modal results of the sources.
enum : int {
    srText = 100, srWab = 101, srCollected = 102, srDatabase = 103, srOutlook = 104, srListCleaning = 105,
    srCancel = 2
};

struct TSourcePanelFacts {
    int DatabaseTypes = 0;
    bool OutlookAvailable = false;
    QString Language;            // the interface language code
    bool CollectedFileKnown = false;
};

struct TSourcePanelState {
    bool Database, Outlook, ListCleaning, Collected;
    int AreaHeight;
};
TSourcePanelState SourcePanels(const TSourcePanelFacts& facts);

class TDestSrcForm : public QDialog, public TTradForm {
public:
    TDestSrcForm(QWidget* parent, const TSourcePanelFacts& facts, const QString& listCleaningCaption);

    // The panel of a result (image and link), for tests and the window's layout.
    QLabel* Image(int result) const;
    QLabel* Link(int result) const;
    QWidget* PanelArea() const { return FArea; }
    void UpdateSourcePanels();

protected:
    void AfterTranslate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TPanel {
        int Result;
        QWidget* Box;
        QLabel* Image;
        QLabel* Link;
    };
    TSourcePanelFacts FFacts;
    QString FListCleaningCaption;
    std::array<TPanel, 6> FPanels{};
    QWidget* FArea;
};
