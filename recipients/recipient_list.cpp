#include "recipients/recipient_list.h"

#include "datalist/content_kinds.h"
#include "datalist/list_file.h"
#include "foundation/digests.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdlib>

namespace {

std::string Underscored(std::string text)
{
    for (char& c : text)
        if (c == ' ') c = '_';
    return text;
}

std::string Numbered(const std::string& base, int n) { return base + "_" + std::to_string(n); }

}  // namespace

std::string TRecipientList::EmailCaption() { return ContentCaption(ftString, TContentKey{ckEmail, 0}); }

std::string TRecipientList::ContentColumnName(uint16_t kind)
{
    return Underscored(ContentCaption(ftString, TContentKey{kind, 0}));
}

std::string TRecipientList::Caption(int i) const { return FList.GetFieldCaption(i); }

void TRecipientList::SetCaption(int i, const std::string& caption)
{
    if (TFieldDef* def = FList.Fields().GetFieldDef(i)) def->Name = caption;
}

int TRecipientList::FindCaption(std::string_view caption) const
{
    for (int i = 0; i < FList.GetFieldCount(); ++i)
        if (SameTextAscii(Caption(i), caption)) return i;
    return -1;
}

bool TRecipientList::Load(const QString& file)
{
    FList.Clear(true);
    FFileName = file;
    FieldRenames.clear();
    LoadWarnings.clear();
    FLoadError.clear();
    FLoadFailure.clear();
    FKeepFile = false;
    if (file.isEmpty()) return true;
    FList.SetFormatFlags(uint8_t((FList.GetFormatFlags() | dfSideSpec) & ~dfEmbeddedSpec));
    FList.SetSpecModeValue(smSideFile);
    std::string error;
    // The load's warnings are kept for the import report, and still reach
    // whoever listens to the list.
    TNotifyWarning listener = FList.OnWarning;
    bool specRefused = false, replaced = false;
    FList.OnWarning = [&, this, listener](TCustomDataList* sender, int code, const std::string& text) {
        if (code == lwCharactersReplaced || code == lwNulReplaced || code == lwSpecRefused ||
            code == lwRowIncomplete) LoadWarnings.push_back(text);
        specRefused = specRefused || code == lwSpecRefused;
        replaced = replaced || code == lwCharactersReplaced;
        if (listener) listener(sender, code, text);
    };
    struct Restore {
        TDataList& List;
        TNotifyWarning Listener;
        ~Restore() { List.OnWarning = std::move(Listener); }
    } restore{FList, listener};
    const bool ok = LoadFromFile(FList, file, {}, 0, 0, &error);
    if (!ok && QFileInfo::exists(file)) {
        FLoadFailure = error;
        // "%s" the file, then "%s" the reason.
        FLoadError = FormatTexts("qsRecipientsUnreadable", {cp1252::FromQString(QDir::toNativeSeparators(file)), error});
    }
    // The file's letters stay on disk until the list is changed.
    FKeepFile = ok && replaced;
    SaveOldFieldNames();
    NormaliseEmailColumns();
    MakeCaptionsUnique();
    // Rows whose columns come from the file itself, with no sent column
    // among them, have lost their sent marks: the user hears of it before
    // any send.
    const bool marksLost = ok && specRefused && FList.GetRowCount() > 0 && FindCaption(kSentCaption) < 0;
    PrepareLoadedColumns();
    SaveNewFieldNames();
    NameAllFields();
    FList.SetModified(false);
    if (marksLost) LoadWarnings.push_back(Translate("qsSentMarksLost"));
    return ok;
}

void TRecipientList::PrepareLoadedColumns()
{
    // Rows are split against the file's columns (a row split later pads to
    // the columns the list has then). A list without its e-mail column, one
    // that lacks no column but link columns (whose rows keep their lines as
    // read) and one with rows of more fields than it has columns take the
    // plain steps.
    FList.ParseAllRows(false);
    const int before = FList.GetFieldCount();
    bool plain = FindCaption(EmailCaption()) < 0 ||
                 (FindCaption(kSentCaption) >= 0 && FindCaption(kDigestCaption) >= 0);
    for (int r = 0; r < FList.GetRowCount() && !plain; ++r)
        plain = FList.GetRow(r)->GetFieldTableCount() > before;
    if (plain) {
        PrepareSentColumn();
        PrepareLinkColumns();
        PrepareDigestColumn();
        PrepareEmailColumn();
        FillDigests();
        return;
    }
    // The definitions, in the order the plain steps give them.
    PrepareColumnDef(kSentCaption, ftBool, ckSentFlag);
    int links = 0;
    for (int id : LinkIds) links += PrepareColumnDef(std::to_string(id), ftBool, ckLinkHits) ? 1 : 0;
    const bool digestNew = PrepareColumnDef(kDigestCaption, ftString, ckAddressDigest);
    PrepareColumnDef(EmailCaption(), ftString, ckEmail);
    const int added = FList.GetFieldCount() - before;
    const int email = FList.FindContentField(ckEmail);
    const int digest = FList.FindContentField(ckAddressDigest);

    FList.BeginUpdate();
    // The progress cursor shows how far it went.
    const bool cursor = FList.CursorProgress;
    FList.CursorProgress = true;
    const bool progress = FList.BeginProgress();
    std::vector<std::string_view> values(static_cast<size_t>(added));
    std::string md5;
    const auto digestOf = [&](TRow* row) -> const std::string& {
        std::string_view address = row->GetFieldView(email);
        while (!address.empty() && static_cast<unsigned char>(address.front()) <= ' ') address.remove_prefix(1);
        while (!address.empty() && static_cast<unsigned char>(address.back()) <= ' ') address.remove_suffix(1);
        md5 = address.empty() ? std::string() : MD5Base64(address);
        return md5;
    };
    const int n = FList.GetRowCount();
    for (int r = 0; r < n; ++r) {
        TRow* row = FList.GetRow(r);
        try {
            if (added > 0) {
                // The new columns and the digest in one new line.
                if (digestNew) values.back() = digestOf(row);
                row->AppendFields(before, values);
            }
            if (row->IsFieldEmpty(digest)) {
                const std::string& d = digestOf(row);
                if (!d.empty()) row->SetField(digest, d);
            }
        } catch (const std::exception&) {
            // A row too long for more fields keeps what it has.
        }
        if ((r & 1023) == 0) FList.StepProgress(r, n, true);
    }
    if (progress) FList.EndProgress();
    FList.CursorProgress = cursor;
    FList.EndUpdate();
}

bool TRecipientList::PrepareColumnDef(const std::string& caption, TFieldType type, uint16_t kind)
{
    const int i = FindCaption(caption);
    const bool created = i < 0;
    TFieldDef* def = created ? FList.InsertFieldDef(FList.GetFieldCount(), type, kind, 0, caption)
                             : FList.Fields().GetFieldDef(i);
    def->Name = caption;
    def->FieldType = type;
    def->ContentKey = TContentKey{kind, 0};
    return created;
}

void TRecipientList::TrimImportedValues(int firstRow)
{
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    FList.BeginUpdate();
    for (int r = std::max(firstRow, 0); r < FList.GetRowCount(); ++r) {
        TRow* row = FList.GetRow(r);
        for (int f = 0; f < FList.GetFieldCount(); ++f) {
            const std::string_view v = row->GetFieldView(f);
            if (!v.empty() && (blank(v.front()) || blank(v.back()))) row->SetField(f, TrimText(v));
        }
    }
    FList.EndUpdate();
}

bool TRecipientList::LoadFrom(const QString& source, const QString& file)
{
    const bool ok = Load(source);
    if (ok) TrimImportedValues();
    FFileName = file;
    SetListFileName(FList, file);
    // The file on disk is not this content's: the watcher leaves it be.
    TouchFileAge(FList);
    if (ok) {
        FLoadError.clear();
        FKeepFile = false;  // the source is not the list's file
        FList.SetModified(true);
    }
    return ok;
}

void TRecipientList::MoveTo(const QString& file)
{
    FFileName = file;
    SetListFileName(FList, file);
    // The empty file of the new campaign is not this content's: the watcher leaves it be.
    TouchFileAge(FList);
    FLoadError.clear();
    FList.SetModified(true);
}

bool TRecipientList::Save(const QString& file, const QString& finalName)
{
    // A file that could not be read, or whose letters the list could not
    // all hold, is not written over until the list is changed.
    if ((!FLoadError.empty() || FKeepFile) && !FList.Modified())
        return true;
    const QString target = file.isEmpty() ? FFileName : file;
    // A campaign's list is kept tab-separated, whatever the list it came from
    // (a database or a contact import splits its rows with ";").
    SetListSeparator(FList, '\t');
    FList.SetFormatFlags(uint8_t((FList.GetFormatFlags() | dfSideSpec) & ~dfEmbeddedSpec));
    SetSpecMode(FList, smSideFile);
    if (SaveToFile(FList, target, false, nullptr, nullptr, finalName) != 0)
        return false;
    FLoadError.clear();
    FKeepFile = false;
    return true;
}

void TRecipientList::SaveOldFieldNames()
{
    FieldRenames.assign(size_t(FList.GetFieldCount()), TEquivNames{});
    for (int i = 0; i < FList.GetFieldCount(); ++i) FieldRenames[size_t(i)].OldName = Caption(i);
}

void TRecipientList::SaveNewFieldNames()
{
    FieldRenames.resize(size_t(FList.GetFieldCount()));
    for (int i = 0; i < FList.GetFieldCount(); ++i) FieldRenames[size_t(i)].NewName = Caption(i);
}

void TRecipientList::NormaliseEmailColumns()
{
    const std::string c = EmailCaption();
    int met = 0;
    for (int i = 0; i < FList.GetFieldCount(); ++i) {
        TFieldDef* def = FList.Fields().GetFieldDef(i);
        if (def->ContentKey.Id != ckEmail) continue;
        if (met == 0) {
            def->Name = c;
        } else {
            def->ContentKey.Id = 0;
            def->Name = Numbered(c, met);
        }
        ++met;
    }
}

void TRecipientList::MakeCaptionsUnique()
{
    const std::string c = EmailCaption();
    const int n = FList.GetFieldCount();
    for (int i = 0; i < n; ++i) {
        const std::string original = Caption(i);
        const bool namedC = SameTextAscii(original, c);
        if (namedC && FList.Fields().GetFieldDef(i)->ContentKey.Id == ckEmail) continue;
        const int last = namedC ? n : i;
        std::string t = original;
        int k = 0;
        for (bool clash = true; clash;) {
            clash = false;
            for (int j = 0; j < last; ++j)
                if (j != i && SameTextAscii(Caption(j), t)) {
                    t = Numbered(original, k++);
                    clash = true;
                    break;
                }
        }
        SetCaption(i, t);
    }
}

bool TRecipientList::PrepareColumn(const std::string& caption, TFieldType type, uint16_t kind)
{
    // Found by its caption, or appended; either way it ends with its own name, type and kind.
    int i = FindCaption(caption);
    const bool created = i < 0;
    if (created) i = FList.InsertField(FList.GetFieldCount(), type, kind, 0, caption, "");
    TFieldDef* def = FList.Fields().GetFieldDef(i);
    def->Name = caption;
    def->FieldType = type;
    def->ContentKey = TContentKey{kind, 0};
    return created;
}

bool TRecipientList::PrepareSentColumn() { return PrepareColumn(kSentCaption, ftBool, ckSentFlag); }

bool TRecipientList::PrepareDigestColumn() { return PrepareColumn(kDigestCaption, ftString, ckAddressDigest); }

void TRecipientList::PrepareEmailColumn() { PrepareColumn(EmailCaption(), ftString, ckEmail); }

bool TRecipientList::PrepareLinkColumns()
{
    int appended = 0;
    for (int id : LinkIds) {
        const std::string name = std::to_string(id);
        int i = FindCaption(name);
        if (i < 0) {
            FList.InsertFieldDef(FList.GetFieldCount(), ftBool, ckLinkHits, 0, name);
            ++appended;
            continue;
        }
        TFieldDef* def = FList.Fields().GetFieldDef(i);
        def->Name = name;
        def->FieldType = ftBool;
        def->ContentKey = TContentKey{ckLinkHits, 0};
    }
    if (appended == 0) return false;
    // New fields are added to the raw line of every row at once.
    const std::string pad(size_t(appended), FList.GetSplitChar());
    FList.BeginUpdate();
    for (int r = 0; r < FList.GetRowCount(); ++r) {
        TRow* row = FList.GetRow(r);
        row->SetText(row->GetText() + pad);
    }
    FList.EndUpdate();
    return true;
}

void TRecipientList::NameAllFields()
{
    for (int i = 0; i < FList.GetFieldCount(); ++i) SetCaption(i, Underscored(Caption(i)));
}

void TRecipientList::FillDigests()
{
    const int email = FList.FindContentField(ckEmail);
    const int digest = FList.FindContentField(ckAddressDigest);
    if (email < 0 || digest < 0) return;
    FList.BeginUpdate();
    const int n = FList.GetRowCount();
    for (int r = 0; r < n; ++r) {
        TRow* row = FList.GetRow(r);
        if (!row->IsFieldEmpty(digest)) continue;
        const std::string address = TrimText(row->GetFieldView(email));
        if (!address.empty()) row->SetField(digest, MD5Base64(address));
        if ((r & 1023) == 0) FList.StepProgress(r, n, true);
    }
    FList.EndUpdate();
}

int TRecipientList::EnsureContentColumn(uint16_t kind)
{
    int i = ColumnIndexOfType(kind);
    if (i >= 0) return i;
    std::string base = ContentColumnName(kind);
    std::string caption = base;
    for (int k = 0; FindCaption(caption) >= 0; ++k) caption = Numbered(GenericFieldCaption(), k);
    i = FList.InsertField(0, ftString, kind, 0, caption, "");
    if (TFieldDef* def = FList.Fields().GetFieldDef(i)) {
        def->MaxLength = 25;
        def->DisplayWidth = 135;
    }
    SaveOldFieldNames();
    NormaliseEmailColumns();
    MakeCaptionsUnique();
    PrepareSentColumn();
    PrepareLinkColumns();
    PrepareDigestColumn();
    PrepareEmailColumn();
    SaveNewFieldNames();
    return ColumnIndexOfType(kind);
}

bool TRecipientList::IsSentText(std::string_view text) { return ::IsSentText(text); }

bool TRecipientList::IsRowMailed(int row) const
{
    TRow* r = FList.GetRow(row);
    return r && IsRowMailed(*r);
}

bool TRecipientList::IsRowMailed(TRow& row) const
{
    const int col = FList.FindContentField(ckSentFlag);
    const int email = FList.FindContentField(ckEmail);
    return col >= 0 && email >= 0 && IsMailedText(row.GetFieldView(col)) && !TrimText(row.GetFieldView(email)).empty();
}

int TRecipientList::CountMailedRows() const
{
    int n = 0;
    for (int i = 0; i < FList.GetRowCount(); ++i) n += IsRowMailed(i) ? 1 : 0;
    return n;
}

bool TRecipientList::IsRowSent(int row) const
{
    const int col = FList.FindContentField(ckSentFlag);
    TRow* r = FList.GetRow(row);
    return col >= 0 && r && IsSentText(r->GetFieldView(col));
}

void TRecipientList::MarkRowSent(int row)
{
    const int col = FList.FindContentField(ckSentFlag);
    if (TRow* r = FList.GetRow(row); r && col >= 0) r->SetField(col, "1");
}

int TRecipientList::CountSentRows() const
{
    int n = 0;
    for (int i = 0; i < FList.GetRowCount(); ++i) n += IsRowSent(i) ? 1 : 0;
    return n;
}

std::string TRecipientList::GetExportHeader(char separator, const std::vector<int>& order,
                                            const std::function<std::string(int32_t linkId)>& linkTitle) const
{
    std::vector<int> fields;
    std::vector<bool> taken(size_t(FList.GetFieldCount()), false);
    for (int f : order)
        if (f >= 0 && f < FList.GetFieldCount() && !taken[size_t(f)]) {
            taken[size_t(f)] = true;
            fields.push_back(f);
        }
    for (int f = 0; f < FList.GetFieldCount(); ++f)
        if (!taken[size_t(f)]) fields.push_back(f);
    std::string out;
    bool first = true;
    for (int i : fields) {
        const TFieldDef* def = FList.Fields().GetFieldDef(i);
        if (def->ContentKey.Id == ckAddressDigest) continue;
        std::string name = Caption(i);
        if (def->ContentKey.Id == ckLinkHits) {
            name = linkTitle ? linkTitle(std::atoi(def->Name.c_str())) : std::string();
            if (name.empty()) continue;
        }
        if (!first) out += separator;
        first = false;
        out += name;
    }
    return out;
}

std::string TRecipientList::GetExportHeader(char separator, bool trackingOn) const
{
    std::function<std::string(int32_t)> byId;
    if (trackingOn) byId = [](int32_t id) { return std::to_string(id); };
    return GetExportHeader(separator, {}, byId);
}

bool RenameFieldsInText(std::string& text, const std::vector<TEquivNames>& pairs)
{
    bool applied = false;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const TEquivNames& p = pairs[i];
        if (p.OldName.empty() || p.NewName.empty() || SameTextAscii(p.OldName, p.NewName)) continue;
        const std::string token = "{" + p.OldName + "}";
        if (text.find(token) == std::string::npos) continue;
        text = StringReplaceAll(text, token, "{\xA4" + std::to_string(i) + "\xA4}");
        applied = true;
    }
    for (size_t i = 0; i < pairs.size(); ++i)
        text = StringReplaceAll(text, "{\xA4" + std::to_string(i) + "\xA4}", "{" + pairs[i].NewName + "}");
    return applied;
}
