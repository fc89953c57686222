#pragma once
// The campaign's recipient list as the main window holds it: the load of
// "Recipients/Recipients.txt" with its special columns (one e-mail column,
// the sent flag "Envoyé", the hidden address digest "MD5", one hit column per
// tracked link), unique captions, the renames that merge fields in the
// message must follow, and the column helpers the other subsystems use.
// The grid that shows the list binds to List(); this class never draws.
#include "datalist/content_kinds.h"
#include "datalist/data_list.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kSentCaption = "Envoy\xE9";
inline constexpr const char* kDigestCaption = "MD5";

struct TEquivNames {
    std::string OldName, NewName;
};

class TRecipientList {
public:
    // A list of its own, or the list of the grid that shows it.
    TRecipientList() : FOwned(std::make_unique<TDataList>()), FListPtr(FOwned.get()) {}
    explicit TRecipientList(TDataList& list) : FListPtr(&list) {}
    TDataList& List() { return FList; }
    const QString& FileName() const { return FFileName; }

    // The identifiers of the tracked-links table (-1: openings).
    std::vector<int> LinkIds;
    // One pair per field, filled by each load; the campaign loader applies
    // them to the message and empties them.
    std::vector<TEquivNames> FieldRenames;
    // What the last load said of its file (a UTF-8 file's replaced
    // characters, a side definition set aside, sent marks lost), in the
    // user's language.
    std::vector<std::string> LoadWarnings;

    // Loads a recipient file; an empty name only clears the list. False when
    // the file could not be read: LoadError says why, in the user's language.
    bool Load(const QString& file);
    const std::string& LoadError() const { return FLoadError; }
    // The list's file holds characters the list could not keep: a save
    // leaves it as it is until the list is changed.
    bool KeepsFile() const { return FKeepFile; }
    // The reason alone, as the list engine gave it.
    const std::string& LoadFailure() const { return FLoadFailure; }
    // Loads `source` as the list's new content while its file stays `file`
    // (a campaign's list, whose file changes when the campaign is saved):
    // the list is then modified.
    bool LoadFrom(const QString& source, const QString& file);
    // The list stays as it is in memory, its file becomes `file` (a new
    // campaign's, empty so far): the list is then modified, so that the next
    // save writes it there.
    void MoveTo(const QString& file);
    // The blanks (and other control bytes) around every value of the rows
    // from `firstRow` on are dropped: what every import road does with the
    // rows it brought, whatever source wrote them.
    void TrimImportedValues(int firstRow = 0);
    // Saves with the table definition in a side file; false when the write
    // failed. A list whose file could not be read, or held characters the
    // list could not keep, and that was not changed since, is not written
    // over that file (true, nothing written). `finalName`: the name the file
    // takes once moved, when it is written under a staged one.
    bool Save(const QString& file = {}, const QString& finalName = {});

    void NormaliseEmailColumns();
    void MakeCaptionsUnique();
    bool PrepareSentColumn();
    bool PrepareLinkColumns();  // true when rows were padded
    bool PrepareDigestColumn();
    void PrepareEmailColumn();
    void NameAllFields();
    void SaveOldFieldNames();
    void SaveNewFieldNames();
    void FillDigests();
    // What a load does with the steps above (sent, link, digest and e-mail
    // columns, then the digests), each row rebuilt at most once.
    void PrepareLoadedColumns();
    // Makes sure a column of the kind exists (at the front); its index.
    int EnsureContentColumn(uint16_t kind);

    int ColumnIndexOfType(uint16_t kind) const { return FList.FindContentField(kind); }
    static bool IsSentText(std::string_view text);
    bool IsRowSent(int row) const;
    void MarkRowSent(int row);
    int CountSentRows() const;
    // The rows a send mailed: sent, not skipped by the blacklists, with an
    // address. The figures and exports of the results count these.
    bool IsRowMailed(int row) const;
    bool IsRowMailed(TRow& row) const;
    int CountMailedRows() const;
    // The names line of an export: the fields in `order` (the grid's display
    // order, hidden columns included; fields it leaves out follow in field
    // order), the digest left out, a link column under the name `linkTitle`
    // gives its identifier and left out when that name is empty.
    std::string GetExportHeader(char separator, const std::vector<int>& order,
                                const std::function<std::string(int32_t linkId)>& linkTitle) const;
    // In field order, link columns by identifier and only when tracking is on.
    std::string GetExportHeader(char separator, bool trackingOn) const;

    static std::string EmailCaption();
    // The name a new column of a content kind gets: its caption, blanks as "_".
    static std::string ContentColumnName(uint16_t kind);

private:
    // The column of `caption` (appended when missing) given its type and content kind; true when appended.
    bool PrepareColumn(const std::string& caption, TFieldType type, uint16_t kind);
    // The same for the definition alone: the rows are left to the caller.
    bool PrepareColumnDef(const std::string& caption, TFieldType type, uint16_t kind);
    std::string Caption(int i) const;
    void SetCaption(int i, const std::string& caption);
    int FindCaption(std::string_view caption) const;

    std::unique_ptr<TDataList> FOwned;
    TDataList* FListPtr;
    TDataList& FList = *FListPtr;
    QString FFileName;
    std::string FLoadError;
    std::string FLoadFailure;
    bool FKeepFile = false;  // the load replaced characters of the file
};

// Renames merge fields "{old}" to "{new}" in a text, in two passes through
// temporary tokens so that swapped names cannot collide. True when any applied.
bool RenameFieldsInText(std::string& text, const std::vector<TEquivNames>& pairs);
