#pragma once
// The "Objets inclus" and "Pièces jointes" panels of the message page: a grid
// over TObjectsTable / TAttachmentsTable with its toolbar and, for objects,
// the preview of the selected file. The main window hosts them.
#include "content/content_lists.h"

#include <QWidget>
#include <functional>

class TGrille;
class QAction;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;

// Writes a built message as `fileName` ("preview.txt", "preview.eml",
// "preview.mhtml") into the user data folder and opens it.
bool ShowMessagePreview(const std::string& message, const std::string& fileName, QWidget* parent);

class TObjectsPanel : public QWidget {
    Q_OBJECT
public:
    TObjectsPanel(TContentModel& model, QWidget* parent = nullptr);
    void Refresh();  // row count, widths, commands, preview of the selection
    // The commands that need rows; the embed, file and size columns at their
    // widths, the location column taking the grid's width left.
    void ObjGridResize();
    TGrille* Grid() const { return FGrid; }
    bool ShowObjectPreview(int row);
    // Downloads an Internet object again past every cache and writes it over
    // its cache file; false when it is not one or the download failed.
    bool Refetch(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Toggle();
    void UpdateEmbedCommands();
    // The hand cursor over the two clickable columns and the hint of the cell.
    void ShowCellHint(int col, int row);
    int FHintCol = -1, FHintRow = -1;
    TContentModel& FModel;
    TObjectsTable FTable;
    TGrille* FGrid;
    QAction *FAll, *FNone, *FRefresh;
    QStackedWidget* FPreview;
    QLabel* FImage;
    QPlainTextEdit* FMemo;
};

class TAttachmentsPanel : public QWidget {
    Q_OBJECT
public:
    TAttachmentsPanel(TContentModel& model, QWidget* parent = nullptr);
    void Refresh();
    // The commands that need a row; the name and size columns at their
    // widths, the folder column taking the grid's width left.
    void AttachGridResize();
    TGrille* Grid() const { return FGrid; }
    // The open-file dialog; tests set it to answer directly.
    std::function<std::vector<std::string>()> ChooseFiles;
    // The toolbar's add command: the chosen files join the list.
    void Add();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Delete();
    void Preview();
    TContentModel& FModel;
    TAttachmentsTable FTable;
    TGrille* FGrid;
    QAction *FAdd, *FDelete, *FPreviewAction;
    int FHintRow = -1;
};
