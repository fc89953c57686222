#pragma once
// The commands of the recipient grid: rows (insert, duplicate, delete, marks,
// marking by rules), columns (insert, delete, properties with the renaming of
// the message's merge fields), the clipboard and its keys, the commit of an
// edited cell, and the field helpers of the message builder. Every editing
// command is refused while a send runs.
#include "recipients/recipient_fields.h"
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "datalist/content_kinds.h"
#include "datalist/grid/data_view.h"

// The message content as the column renames see it: one replacement over the
// subject, the text and the HTML part.
class TMergeFieldContent {
public:
    virtual ~TMergeFieldContent() = default;
    virtual void ReplaceInContent(const std::string& from, const std::string& to) = 0;
};

// What the column properties dialog returns; false when cancelled.
struct TColumnNaming {
    std::string Name;
    bool Email = false;
    bool Locked = false;   // the e-mail column: both controls disabled
};

enum : int { mrRulesDuplicates = 1, mrRulesInvalid = 2, mrRulesBlacklisted = 4 };

class TRecipientGridCommands {
public:
    explicit TRecipientGridCommands(TDataView* view);

    TDataView* View() const { return FView; }
    // The program's questions: the translated text, the caption key, buttons
    // and icon; returns the modal result. By default the message box.
    std::function<int(const std::string& text, std::string_view captionKey, int buttons, int icon)> Ask;
    std::function<void()> Beep;
    std::function<bool(const TColumnNaming& current, TColumnNaming& chosen)> ColumnDialog;
    std::function<bool(std::string_view address)> IsBlacklisted;
    // Opens (true) and closes (false) the blacklists' lookup copies around a
    // marking run, so that IsBlacklisted searches sorted copies made once.
    std::function<void(bool open)> BlacklistLookup;
    TMergeFieldContent* Content = nullptr;
    // The recipient card's hooks.
    std::function<void(TCol*)> OnColumnInserted;
    std::function<void(int field)> OnColumnDeleted;
    std::function<void(TCol*, uint16_t oldContent)> OnColumnChanged;
    std::function<void()> OnRowsChanged;
    // The results page shows: clipboard keys do nothing.
    bool ResultsPage = false;
    // The content kind of the column an empty grid gets before its first row
    // (the domain blacklist: domains).
    uint16_t AddressContent = ckEmail;
    // False for the blacklist grids: their edits are no change of the
    // campaign, and the keys never insert or delete a column there.
    bool RecipientList = true;
    // Text of the clipboard (the system clipboard unless a test sets these).
    std::function<QString()> ClipboardText;
    std::function<void(const QString&)> SetClipboardText;

    bool SendRunning() const;

    // Rows.
    void InsertRow(bool fromCard);
    void DuplicateRow();
    void DeleteSelection();
    void MarkSelection();
    void MarkAll(bool tagged);
    void InvertMarks();
    void DeleteMarkedRows(bool askAboutSent);
    int MarkByRules(int rules);
    int MarkedCount() const;

    // Columns.
    TCol* InsertColumn(const std::string& name, uint16_t content);
    bool DeleteColumn(bool ask = true);
    bool ColumnProperties(bool selectAgain);
    std::string NewColumnName() const;
    bool IsColumnNameFree(std::string_view name) const;

    // Clipboard and keys.
    void GridCopy();
    void GridCut();
    void GridPaste();
    void GridDelete();
    void GridInsert();
    // Insert, Delete and the Ctrl+C/V/X keys; true when handled.
    bool KeyDown(int key, Qt::KeyboardModifiers modifiers);

    // Commit of an edited cell: trimmed, the digest follows the address.
    void CommitCell(TCol* col, int row, const std::string& value);

    // The column actions of the data lists on a column of the grid: keys on
    // its values (11, 19, 20, 22), text changes (13 to 17, 26, 34) and marks
    // by value (25, 37, 38). Each runs through the view; none while a send
    // runs, a cell is edited or without a column, and no text change on a
    // read-only column (a beep). The view's OnColAction hands them here, so
    // an Alt-click on a header takes the same road. True when the action was
    // this command's (run or refused); false for any other code.
    static bool IsColumnAction(int action);
    static bool IsKeyAction(int action);
    bool ColumnAction(int action, TCol* col);
    // After a key action: whoever shows the keys.
    std::function<void()> OnKeyed;

private:
    int AskUser(const std::string& text, std::string_view captionKey, int buttons, int icon);
    void DoBeep();
    void Modified();
    int EmailField() const;
    int DigestField() const;
    bool IsSentRow(TRow* row) const;
    bool TrackedCampaign() const;
    void EnsureEmailColumn();
    void DeleteRowsFlagged(int oldStart);
    void UpdateDigest(TRow* row);
    std::string RowsText(bool wholeLines) const;
    QString ReadClipboard() const;
    void WriteClipboard(const std::string& text);

    TDataView* FView;
    bool FInColumnAction = false;
};

// Tab-separated blocks as spreadsheets exchange them: rows on CR LF, cells on
// tabs, cells holding a tab, a quote or a line break quoted.
std::string JoinSpreadsheetBlock(const std::vector<std::vector<std::string>>& rows);
std::vector<std::vector<std::string>> SplitSpreadsheetBlock(std::string_view text);
