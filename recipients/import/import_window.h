#pragma once
// TDestImportForm: the recipient import engine's window. It imports the
// address book (a vCard file chosen at each import, the last one offered and
// kept as a setting), the contacts
// that the user exported from a mail program as a vCard file, and one table
// of a database file; only the database import shows the window (message,
// file name, progress, OK to go on with what was found, Cancel to abort).
// TTypeImportForm, TTableSelectForm and TFieldSelectForm are its choices.
//
// Every import returns the number of recipients written, 0 when none (the
// destination is then left as it was) and, where a choice was cancelled
// before anything was read, -1.
#include "foundation/trad_form.h"
#include "recipients/import/database_import.h"

#include <QDialog>
#include <functional>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class TWinAddressBook;

// A one-line label that draws a path shortened in its middle.
class TPathLabel : public QWidget {
public:
    explicit TPathLabel(QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const { return FText; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString FText;
};

// A list of names to pick one from: the index, -1 when cancelled.
class TTableSelectForm : public QDialog, public TTradForm {
public:
    explicit TTableSelectForm(QWidget* parent, const char* name = "TTableSelectForm");
    int Choose(const QStringList& items, int selected = 0);
    QListWidget* List() const { return FList; }

private:
    QListWidget* FList;
};

class TTypeImportForm : public TTableSelectForm {
public:
    explicit TTypeImportForm(QWidget* parent) : TTableSelectForm(parent, "TTypeImportForm") {}
};

// Fields to check: the chosen ones; all false when cancelled.
class TFieldSelectForm : public QDialog, public TTradForm {
public:
    explicit TFieldSelectForm(QWidget* parent);
    std::vector<bool> Choose(const std::vector<std::string>& fields);
    QListWidget* List() const { return FList; }

private:
    QListWidget* FList;
};

class TDestImportForm : public QDialog, public TTradForm {
public:
    explicit TDestImportForm(QWidget* parent = nullptr, const QString& typesFile = {});

    const std::vector<TDatabaseType>& DatabaseTypes() const { return FTypes; }
    QStringList TypeCaptions() const;

    int ImportWab(const QString& destination);
    int ImportOutlook(const QString& destination);
    // Of the last contacts import: the cards left out for want of a valid
    // e-mail address, and the content kind of each column written.
    int SkippedContacts() const { return FSkipped; }
    const std::vector<uint16_t>& ContactKinds() const { return FKinds; }
    int ImportDatabase(int typeIndex, const QString& destination, bool analyse, const QString& tableName,
                       QString& lastDatabaseFile);

    // The file choice (caption, folder, Qt filter, preselected file): the
    // chosen file or empty. A file dialog unless replaced (tests).
    std::function<QString(const QString& caption, const QString& folder, const QString& filter,
                          const QString& preselected)> OnChooseFile;
    // Replaces the table and field dialogs (tests).
    std::function<int(const QStringList&)> OnChooseTable;
    std::function<std::vector<bool>(const std::vector<std::string>&)> OnChooseFields;
    // Called after each step of a database import, once the window was updated.
    std::function<void(int position)> OnProgress;

    bool Busy() const { return FBusy; }
    void PressOk() { FHooks.Stop = true; }
    void PressCancel() { FHooks.Abort = true; }
    QLabel* Message() const { return FMessage; }
    TPathLabel* FileName() const { return FFileName; }
    QProgressBar* Progress() const { return FProgress; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QString ChooseFile(const QString& caption, const QString& folder, const QString& filter, const QString& preselected);
    int WriteContacts(TWinAddressBook& book, const QString& destination, bool addressBook);

    std::vector<TDatabaseType> FTypes;
    TDatabaseImportHooks FHooks;
    int FSkipped = 0;
    std::vector<uint16_t> FKinds;
    bool FBusy = false;
    QLabel* FMessage;
    TPathLabel* FFileName;
    QProgressBar* FProgress;
    QPushButton* FOk;
    QPushButton* FCancel;
};
