#pragma once
// The recipient sources of the main window: the source dialog road, one
// routine per source (text file, address book, collected addresses,
// database file, contacts export, the list-cleaning program), the question
// whether to replace or add to the present list, and the source panel of
// the recipients page. Every road that replaces the list ends in the
// list in memory, whose file the campaign writes when it is saved; adding
// appends the imported rows to the list in memory, column by column name.
// A file that is no list is refused before the list changes.
//
// The window lends what the routines need through TRecipientSourceHost.
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDestImportForm;
class TRecipientList;

class TRecipientSourceHost {
public:
    virtual ~TRecipientSourceHost() = default;
    virtual QWidget* Window() = 0;
    // The open campaign's folder, ending with "/".
    virtual QString CampaignFolder() = 0;
    virtual TRecipientList& Recipients() = 0;
    virtual bool LoadRecipientFile(const QString& file) = 0;
    // An import that replaces the list: `source` becomes the list in memory;
    // the campaign's file changes when the campaign is saved. False when
    // `source` could not be read.
    virtual bool ImportRecipientFile(const QString& source) = 0;
    // After rows were appended to the list in memory.
    virtual void RecipientsAppended() = 0;
    virtual void SetImportSource(const QString& source) = 0;
    // The open dialog of recipient lists (file kind 5); false when cancelled.
    virtual bool ChooseRecipientFile(QString& file) = 0;
    virtual bool CopyFileWithRetry(const QString& source, const QString& target) = 0;
    // The e-mail directory offer of the Help menu.
    virtual void OpenEmailDirectoryOffer() = 0;
};

// Registry key of the list-cleaning program and the collected-addresses value.
inline constexpr const char* ListCleaningKey = "\\Software\\Brenlow Software\\Tallowix";
inline constexpr const char* CollectedValueName = "DrombleTxt";

// Appends the rows of a recipient file to `target`. A column goes to the
// list's column of the same caption (without regard to case, accents
// kept), else to its column of the same content kind, else is added at the
// end; the e-mail column goes to the list's e-mail column, its addresses
// trimmed. `kinds` gives the content kinds of the file's columns when the
// import knows them (else those the file's reading found). The count of
// rows added, -1 when the file could not be read (`failure` says why).
int AppendRecipientFile(TRecipientList& target, const QString& file, const std::vector<uint16_t>& kinds = {},
                        std::string* failure = nullptr);

// What an import brought, for the report the user sees after it: the rows of
// the list, the addresses a send would pass over (repeated, invalid, empty;
// compared as the send compares them, trimmed and byte for byte) and the
// warnings of the file's reading (characters a UTF-8 file could not keep).
struct TImportFacts {
    int Rows = 0;
    int Duplicates = 0;
    int Invalid = 0;
    int WithoutAddress = 0;
    // Cards of an address book left out for want of a valid address.
    int SkippedCards = 0;
    std::vector<std::string> Warnings;
};
// Rows from `firstRow` on are counted (the rows an import added to a list);
// an address repeats when any row before it holds it.
TImportFacts CountImportFacts(TRecipientList& list, int firstRow = 0);
// The report: the count line, then one line for each kind of address that
// will not be sent and each warning ("|" separates the lines).
std::string ImportReportText(const char* countKey, int count, const TImportFacts& facts);

class TRecipientSources {
public:
    TRecipientSources(TRecipientSourceHost& host, TDestImportForm& importForm);

    void DestSrcButClick();
    // A source chosen in the dialog or the menu (srText ... srListCleaning):
    // the replace-or-add question, then the source's routine.
    void RunSource(int source);
    void ImportRecipientsFromTextFile();
    void ImportRecipientsFromWab();
    void ImportRecipientsFromCollectedFile();
    void ImportRecipientsFromDatabase();
    void ImportRecipientsFromOutlook();
    void RunListCleaningTool();
    void ImportRecipientsFromDatabaseType(int typeIndex, const QString& destination);
    bool IsListCleaningToolInstalled() const;
    bool StartListCleaningTool();
    // The contacts road works from a vCard export: always there.
    static bool IsOutlookAvailable() { return true; }
    bool DatabaseOffered() const;
    // 0 replace, 1 add, 2 cancel.
    int AskReplaceOrAddRecipients();
    // The source dialog's panels for this run.
    QString ListCleaningCaption() const;

    // Replaces the dialogs' results (tests): the source dialog's result and
    // the database type chosen (-1: cancelled).
    std::function<int()> OnSourceDialog;
    std::function<int()> OnChooseDatabaseType;

private:
    QString Destination() const;
    // The end of every road: the file loaded (or appended); `contacts` for
    // the address book and contacts roads.
    void Finish(const QString& file, const QString& source, int count, const char* resultKey, bool contacts = false);
    // A contacts road that found no card with an address.
    void NothingImported(bool contacts);

    TRecipientSourceHost& FHost;
    TDestImportForm& FImport;
    QString FLastDatabaseFile;
    bool FAdding = false;
    // Where the import engines write what they read (never the campaign's file).
    std::unique_ptr<QTemporaryDir> FWork;
};

// The text of the source panel: the markers named, a path as it is.
QString ImportSourceText(const QString& source);

// The source panel of the recipients page: "Last imported source : ...",
// a path shortened in its middle; a double click copies the source.
class TImportSourcePanel : public QWidget {
public:
    explicit TImportSourcePanel(QWidget* parent = nullptr);
    void SetImportSource(const QString& source);
    QString ImportSource() const { return FSource; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QString FSource;
};
