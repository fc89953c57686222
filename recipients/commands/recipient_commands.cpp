#include "recipients/commands/recipient_commands.h"

#include <QApplication>
#include <QClipboard>
#include <algorithm>
#include <optional>

#include "datalist/column_actions.h"
#include "datalist/content_kinds.h"
#include "foundation/busy_cursor.h"
#include "foundation/digests.h"
#include "foundation/msg_dialog.h"
#include "foundation/shell_services.h"
#include "foundation/text_kernel.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "recipients/recipient_list.h"

namespace {

const char kSentFieldName[] = "Envoy\xE9";

std::string Trimmed(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (unsigned char)s[b] <= ' ') ++b;
    while (e > b && (unsigned char)s[e - 1] <= ' ') --e;
    return std::string(s.substr(b, e - b));
}

// The first "%s" (or "%d") of a translated text replaced by the argument.
std::string FormatText(std::string text, const std::vector<std::string>& args)
{
    size_t from = 0;
    for (const std::string& a : args) {
        size_t p = text.find('%', from);
        while (p != std::string::npos && (p + 1 >= text.size() || (text[p + 1] != 's' && text[p + 1] != 'd')))
            p = text.find('%', p + 1);
        if (p == std::string::npos) break;
        text.replace(p, 2, a);
        from = p + a.size();
    }
    return text;
}

bool IsTrueText(std::string_view v)
{
    const std::string t = Trimmed(v);
    return t == "1" || SameTextNoCase(t, "True") || SameTextNoCase(t, "Oui");
}

bool IsReadOnlyContent(uint16_t id)
{
    return id == ckSentFlag || id == ckAddressDigest || id == ckLinkHits;
}

}  // namespace

TRecipientGridCommands::TRecipientGridCommands(TDataView* view) : FView(view) {}

bool TRecipientGridCommands::SendRunning() const
{
    return HasShellServices() && Shell().HasStateFlag(msfSending);
}

int TRecipientGridCommands::AskUser(const std::string& text, std::string_view captionKey, int buttons, int icon)
{
    if (Ask) return Ask(text, captionKey, buttons, icon);
    return MsgDialog(text, Translate(captionKey), buttons, icon, true);
}

void TRecipientGridCommands::DoBeep()
{
    if (Beep) Beep();
    else QApplication::beep();
}

void TRecipientGridCommands::Modified()
{
    FView->DataList()->SetModified(true);
    if (RecipientList && HasShellServices()) Shell().Campaign().SetCampaignModified(true);
}

int TRecipientGridCommands::EmailField() const { return FView->DataList()->FindContentField(ckEmail); }
int TRecipientGridCommands::DigestField() const { return FView->DataList()->FindContentField(ckAddressDigest); }

bool TRecipientGridCommands::IsSentRow(TRow* row) const
{
    const TFieldList& fields = FView->DataList()->Fields();
    for (int i = 0; i < fields.GetCount(); ++i) {
        const TFieldDef* def = fields.GetFieldDef(i);
        if (def->ContentKey.Id == ckSentFlag || def->Name == kSentFieldName)
            return IsTrueText(row->GetFieldView(i));
    }
    return false;
}

bool TRecipientGridCommands::TrackedCampaign() const
{
    // Only the recipients are followed by the tracking service.
    return RecipientList && HasShellServices() && Shell().Campaign().TrackingActive() &&
           !Shell().Campaign().TrackingId().empty();
}

void TRecipientGridCommands::EnsureEmailColumn()
{
    TDataList* list = FView->DataList();
    if (list->FindContentField(AddressContent) >= 0) return;
    std::string name = AddressContent == ckEmail ? "Email" : TRecipientList::ContentColumnName(AddressContent);
    if (list->GetFieldCount() > 0 && !IsColumnNameFree(name)) name = NewColumnName();
    list->InsertField(0, ftString, AddressContent, 0, name, {});
    FView->RebuildCols();
}

void TRecipientGridCommands::UpdateDigest(TRow* row)
{
    const int e = EmailField(), d = DigestField();
    if (!row || e < 0 || d < 0) return;
    row->SetField(d, MD5Base64(Trimmed(row->GetFieldView(e))));
}

// ---- rows ------------------------------------------------------------------------

void TRecipientGridCommands::InsertRow(bool fromCard)
{
    if (SendRunning() || FView->SelectionMode() == smEditing) return;
    TDataList* list = FView->DataList();
    FView->BeginUpdate();
    int newDisplay = 0;
    if (FView->RowCount() > 0) {
        int cur = std::max(0, FView->FocusRow());
        TRow* at = FView->DisplayedRow(cur);
        int listIndex = at ? list->Rows().IndexOf(at) : list->GetRowCount();
        if (fromCard) {
            ++listIndex;
            newDisplay = cur + 1;
        } else {
            newDisplay = cur;
        }
        TRow* row = list->InsertRow(listIndex, std::string(std::max(0, list->GetFieldCount() - 1), list->GetSplitChar()));
        FView->RefreshRows();
        const int shown = FView->IndexOfRow(row);
        if (shown >= 0) newDisplay = shown;
    } else {
        EnsureEmailColumn();
        list->InsertRow(0, std::string(std::max(0, list->GetFieldCount() - 1), list->GetSplitChar()));
        FView->RefreshRows();
    }
    FView->SelectCell(FView->SelectedCol() ? FView->SelectedCol() : FView->GetCol(0), newDisplay, true);
    FView->EndUpdate();
    Modified();
    if (OnRowsChanged) OnRowsChanged();
}

void TRecipientGridCommands::DuplicateRow()
{
    if (SendRunning()) return;
    const uint8_t mode = FView->SelectionMode();
    if (mode != smCell && mode != smRows) return;
    const int cur = FView->FocusRow();
    TRow* src = FView->DisplayedRow(cur);
    if (FView->RowCount() == 0 || !src) {
        DoBeep();
        return;
    }
    TDataList* list = FView->DataList();
    const int srcIndex = list->Rows().IndexOf(src);
    const bool last = cur >= FView->RowCount() - 1;
    FView->BeginUpdate();
    list->InsertRow(last ? srcIndex : srcIndex + 1, src->GetText());
    FView->RefreshRows();
    const int shown = FView->IndexOfRow(src);
    if (shown >= 0) {
        if (mode == smRows) FView->SelectRow(shown);
        else FView->SelectCell(FView->SelectedCol(), shown, true);
    }
    FView->EndUpdate();
    Modified();
    if (OnRowsChanged) OnRowsChanged();
}

void TRecipientGridCommands::DeleteRowsFlagged(int oldStart)
{
    TDataList* list = FView->DataList();
    list->PurgeDeleted();
    FView->RefreshRows();
    if (FView->RowCount() > 0) {
        const int row = std::clamp(oldStart, 0, FView->RowCount() - 1);
        if (FView->SelectionMode() == smRows) FView->SelectRow(row);
        else FView->SelectCell(FView->SelectedCol(), row, true);
    }
    Modified();
    if (OnRowsChanged) OnRowsChanged();
}

void TRecipientGridCommands::DeleteSelection()
{
    if (SendRunning() || FView->SelectionMode() == smEditing || FView->RowCount() == 0) return;
    int a = FView->SelStart(), b = FView->SelEnd();
    if (FView->SelectionMode() != smRows || a < 0) a = b = FView->FocusRow();
    if (a < 0) return;
    if (a > b) std::swap(a, b);
    b = std::min(b, FView->RowCount() - 1);
    bool sent = false;
    for (int r = a; r <= b && !sent; ++r)
        if (TRow* row = FView->DisplayedRow(r)) sent = IsSentRow(row);
    if (sent && AskUser(Translate("qsDeleteSentFromSelection"), "qsDialogCaptionAttention", mbYes | mbNo, 7) != mrYes)
        return;
    FView->BeginUpdate();
    for (int r = a; r <= b; ++r)
        if (TRow* row = FView->DisplayedRow(r)) row->SetFlag(rfDelete, true);
    DeleteRowsFlagged(a);
    FView->EndUpdate();
}

void TRecipientGridCommands::MarkSelection()
{
    if (SendRunning() || FView->SelectionMode() == smEditing || FView->RowCount() == 0) return;
    int a = FView->SelStart(), b = FView->SelEnd();
    if (FView->SelectionMode() != smRows || a < 0) a = b = FView->FocusRow();
    if (a < 0) return;
    if (a > b) std::swap(a, b);
    for (int r = a; r <= std::min(b, FView->RowCount() - 1); ++r)
        if (TRow* row = FView->DisplayedRow(r)) row->SetFlag(rfTagged, true);
    FView->InvalidateTable();
}

void TRecipientGridCommands::MarkAll(bool tagged)
{
    if (SendRunning() || FView->SelectionMode() == smEditing || FView->RowCount() == 0) return;
    for (int r = 0; r < FView->RowCount(); ++r)
        if (TRow* row = FView->DisplayedRow(r)) row->SetFlag(rfTagged, tagged);
    FView->InvalidateTable();
}

void TRecipientGridCommands::InvertMarks()
{
    if (SendRunning() || FView->SelectionMode() == smEditing || FView->RowCount() == 0) return;
    TDataList* list = FView->DataList();
    for (int i = 0; i < list->GetRowCount(); ++i) {
        TRow* row = list->GetRow(i);
        row->SetFlag(rfTagged, !row->GetFlag(rfTagged));
    }
    FView->InvalidateTable();
}

void TRecipientGridCommands::DeleteMarkedRows(bool askAboutSent)
{
    if (SendRunning() || FView->SelectionMode() == smEditing || FView->RowCount() == 0) return;
    if (askAboutSent) {
        bool sent = false;
        for (int r = 0; r < FView->RowCount() && !sent; ++r) {
            TRow* row = FView->DisplayedRow(r);
            sent = row->GetFlag(rfTagged) && IsSentRow(row);
        }
        if (sent && AskUser(Translate("qsDeleteSentFromMarked"), "qsDialogCaptionAttention", mbYes | mbNo, 7) != mrYes)
            return;
    }
    const int start = FView->SelectionMode() == smRows ? FView->SelStart() : FView->FocusRow();
    TDataList* list = FView->DataList();
    FView->BeginUpdate();
    for (int i = 0; i < list->GetRowCount(); ++i)
        if (list->GetRow(i)->GetFlag(rfTagged)) list->GetRow(i)->SetFlag(rfDelete, true);
    DeleteRowsFlagged(start);
    FView->EndUpdate();
}

int TRecipientGridCommands::MarkedCount() const { return FView->DataList()->GetFlagCount(rfTagged); }

int TRecipientGridCommands::MarkByRules(int rules)
{
    if (SendRunning() || FView->SelectionMode() == smEditing) return 0;
    TDataList* list = FView->DataList();
    const int e = EmailField();
    if (list->GetRowCount() == 0 || e < 0) return 0;
    list->BeginUpdate();
    std::optional<TBusyCursor> busy(std::in_place);
    TRowList sorted(list);
    for (int i = 0; i < list->GetRowCount(); ++i) sorted.Add(list->GetRow(i));
    sorted.Sort(e, ctString, 1);
    for (int i = 0; i < sorted.GetCount(); ++i) sorted.GetRow(i)->SetFlag(rfTagged, false);
    const bool lookup = (rules & mrRulesBlacklisted) && BlacklistLookup;
    if (lookup) BlacklistLookup(true);
    const bool progress = list->BeginProgress();
    TRow* previous = nullptr;
    for (int i = 0; i < sorted.GetCount(); ++i) {
        TRow* row = sorted.GetRow(i);
        if (progress) list->StepProgress(i, sorted.GetCount(), true);
        const std::string address = Trimmed(row->GetFieldView(e));
        if (rules & mrRulesInvalid) {
            if (row->IsEmpty() || !IsValidEmail(address)) row->SetFlag(rfTagged, true);
        }
        if ((rules & mrRulesBlacklisted) && IsBlacklisted && IsBlacklisted(address)) row->SetFlag(rfTagged, true);
        if ((rules & mrRulesDuplicates) && previous && !row->IsFieldEmpty(e) &&
            row->Compare(previous, e, ctString) == 0)
            row->SetFlag(rfTagged, true);
        previous = row;
    }
    if (progress) list->EndProgress();
    if (lookup) BlacklistLookup(false);
    busy.reset();
    list->EndUpdate();
    FView->InvalidateTable();
    return MarkedCount();
}

// ---- columns ---------------------------------------------------------------------

bool TRecipientGridCommands::IsColumnNameFree(std::string_view name) const
{
    for (int i = 0; i < FView->GetColCount(); ++i)
        if (FView->GetCol(i)->Caption == name) return false;
    const TFieldList& fields = FView->DataList()->Fields();
    for (int i = 0; i < fields.GetCount(); ++i)
        if (fields.GetFieldDef(i)->Name == name) return false;
    return true;
}

std::string TRecipientGridCommands::NewColumnName() const
{
    std::string base = Translate("qsDTL_ChampStr", false);
    if (base.empty() || base == "qsDTL_ChampStr") base = GenericFieldCaption();
    for (int n = 1;; ++n) {
        std::string name = base + "_" + std::to_string(n);
        if (IsColumnNameFree(name)) return name;
    }
}

TCol* TRecipientGridCommands::InsertColumn(const std::string& name, uint16_t content)
{
    if (SendRunning() || FView->SelectionMode() == smEditing) return nullptr;
    FView->BeginUpdate();
    int index = -1;
    if (FView->SelectionMode() != smRows) {
        if (FView->SelectionMode() == smCell) {
            FView->SetSelectionMode(smColumn, true);
            FView->SelectCol(0);
        }
        if (TCol* sel = FView->SelectedCol()) index = sel->Index;
    }
    const std::string finalName = name.empty() ? NewColumnName() : name;
    TDataList* list = FView->DataList();
    const int at = index < 0 ? list->GetFieldCount() : index;
    list->InsertField(at, ftString, content, 0, finalName, {});
    FView->RebuildCols();
    TCol* col = FView->ColOfField(at);
    if (col) {
        col->Caption = finalName;
        if (FView->SelectionMode() == smColumn) FView->SelectCol(col->Index);
    }
    FView->EndUpdate();
    Modified();
    if (col && OnColumnInserted) OnColumnInserted(col);
    return col;
}

bool TRecipientGridCommands::DeleteColumn(bool ask)
{
    if (SendRunning()) return false;
    const uint8_t mode = FView->SelectionMode();
    if (mode == smEditing || mode == smRows) return false;
    TCol* col = FView->SelectedCol();
    if (!col || col->Field < 0) return false;
    if (ask) {
        const std::string text = FormatText(Translate("qsReallyWantToDeleteCol"), {col->Caption});
        if (AskUser(text, "qsFileChangedCaption", mbYes | mbNo, 8) != mrYes) return false;
    }
    const TFieldDef* def = FView->DataList()->Fields().GetFieldDef(col->Field);
    if (!def || def->Name == kSentFieldName || def->ContentKey.Id == ckLinkHits || FView->DataList()->GetFieldCount() <= 1) {
        DoBeep();
        return false;
    }
    const int field = col->Field, index = col->Index;
    FView->BeginUpdate();
    FView->DataList()->DeleteField(field);
    FView->RebuildCols();
    FView->RefreshRows();
    if (FView->GetColCount() > 0) FView->SelectCol(std::min(index, FView->GetColCount() - 1));
    FView->EndUpdate();
    Modified();
    if (OnColumnDeleted) OnColumnDeleted(field);
    return true;
}

bool TRecipientGridCommands::ColumnProperties(bool selectAgain)
{
    if (SendRunning()) return false;
    const uint8_t mode = FView->SelectionMode();
    if (mode == smEditing || mode == smRows) return false;
    TCol* col = FView->SelectedCol();
    if (!col || col->Field < 0) return false;
    TDataList* list = FView->DataList();
    TFieldDef* def = list->Fields().GetFieldDef(col->Field);
    if (!def || def->Name == kSentFieldName || def->ContentKey.Id == ckLinkHits || def->ContentKey.Id == ckSentFlag) {
        DoBeep();
        return false;
    }
    const std::string oldCaption = col->Caption;
    const uint16_t oldContent = def->ContentKey.Id;
    const bool wasEmail = oldContent == ckEmail;
    TColumnNaming current{oldCaption, wasEmail, wasEmail};
    TColumnNaming chosen;
    std::string newName;
    bool changed = false;
    for (;;) {
        chosen = current;
        if (!ColumnDialog || !ColumnDialog(current, chosen)) return false;
        newName = chosen.Name;
        std::replace(newName.begin(), newName.end(), ' ', '_');
        const bool boxChanged = chosen.Email != current.Email;
        if (!wasEmail && SameTextNoCase(newName, "Email") && !boxChanged) {
            AskUser(FormatText(Translate("qsNamingColEmailForEmail"), {newName}), "qsDialogCaptionAttention", mbOk, 7);
            current.Name = chosen.Name;
            continue;
        }
        if (newName == oldCaption) {
            changed = boxChanged;
            break;
        }
        bool exists = false;
        for (int i = 0; i < list->GetFieldCount(); ++i)
            if (i != col->Field && SameTextNoCase(list->Fields().GetFieldDef(i)->Name, newName)) exists = true;
        if (exists) {
            if (AskUser(Translate("qsNamingColExists"), "qsDialogCaptionAttention", mbYes | mbNo, 7) != mrYes)
                return false;
            current.Name = chosen.Name;
            current.Email = chosen.Email;
            continue;
        }
        changed = true;
        break;
    }
    if (!changed) return false;
    std::string swappedOld, swappedNew;
    if (!wasEmail && chosen.Email) {
        newName = "Email";
        if (AskUser(FormatText(Translate("qsNamingColToEmail"), {"Email"}), "qsDialogCaptionAttention", mbOk, 1) != mrOk)
            return false;
        FView->BeginUpdate();
        const int e = list->FindContentField(ckEmail);
        if (e >= 0) {
            TFieldDef* emailDef = list->Fields().GetFieldDef(e);
            std::string base = Translate("qsDTL_ChampStr", false);
            if (base.empty() || base == "qsDTL_ChampStr") base = GenericFieldCaption();
            std::string name;
            for (int n = 0;; ++n) {
                name = base + "_" + std::to_string(n);
                if (IsColumnNameFree(name)) break;
            }
            swappedOld = emailDef->Name;
            swappedNew = name;
            emailDef->Name = name;
            emailDef->ContentKey.Id = 0;
            if (TCol* ec = FView->ColOfField(e)) ec->Caption = name;
        }
        def->ContentKey.Id = ckEmail;
        FView->EndUpdate();
    }
    def->Name = newName;
    col->Caption = newName;
    FView->InvalidateHeader();
    Modified();
    if (OnColumnChanged) OnColumnChanged(col, oldContent);
    if (selectAgain) {
        const int index = col->Index;
        FView->SetSelectionMode(smRows, true);
        FView->SelectColAt(index);
    }
    if (Content) {
        if (!swappedOld.empty()) Content->ReplaceInContent("{" + swappedOld + "}", "{\xA4" + swappedNew + "\xA4}");
        Content->ReplaceInContent("{" + oldCaption + "}", "{" + newName + "}");
        if (!swappedOld.empty()) Content->ReplaceInContent("{\xA4" + swappedNew + "\xA4}", "{" + swappedNew + "}");
    }
    return true;
}

// ---- clipboard -------------------------------------------------------------------

std::string JoinSpreadsheetBlock(const std::vector<std::vector<std::string>>& rows)
{
    std::string out;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r) out += "\r\n";
        for (size_t c = 0; c < rows[r].size(); ++c) {
            if (c) out += '\t';
            const std::string& v = rows[r][c];
            if (v.find_first_of("\t\r\n\"") != std::string::npos) {
                out += '"';
                for (char ch : v) {
                    if (ch == '"') out += '"';
                    out += ch;
                }
                out += '"';
            } else {
                out += v;
            }
        }
    }
    return out;
}

std::vector<std::vector<std::string>> SplitSpreadsheetBlock(std::string_view text)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    size_t i = 0;
    bool any = false;
    while (i < text.size()) {
        const char c = text[i];
        any = true;
        if (c == '"' && cell.empty()) {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        cell += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell += text[i++];
            }
            continue;
        }
        if (c == '\t') {
            row.push_back(std::move(cell));
            cell.clear();
        } else if (c == '\r' || c == '\n') {
            row.push_back(std::move(cell));
            cell.clear();
            rows.push_back(std::move(row));
            row.clear();
            any = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cell += c;
        }
        ++i;
    }
    if (any) {
        row.push_back(std::move(cell));
        rows.push_back(std::move(row));
    }
    return rows;
}

QString TRecipientGridCommands::ReadClipboard() const
{
    if (ClipboardText) return ClipboardText();
    return QApplication::clipboard()->text();
}

void TRecipientGridCommands::WriteClipboard(const std::string& text)
{
    const QString q = cp1252::ToQString(text);
    if (SetClipboardText) SetClipboardText(q);
    else QApplication::clipboard()->setText(q);
}

std::string TRecipientGridCommands::RowsText(bool wholeLines) const
{
    TDataList* list = FView->DataList();
    int a = FView->SelStart(), b = FView->SelEnd();
    if (a > b) std::swap(a, b);
    std::vector<std::vector<std::string>> block;
    for (int r = std::max(0, a); r <= b && r < FView->RowCount(); ++r) {
        TRow* row = FView->DisplayedRow(r);
        std::vector<std::string> cells;
        for (int f = 0; f < list->GetFieldCount(); ++f) {
            const bool readOnly = IsReadOnlyContent(list->Fields().GetFieldDef(f)->ContentKey.Id);
            cells.push_back(readOnly && !wholeLines ? std::string() : row->GetField(f));
        }
        block.push_back(std::move(cells));
    }
    return JoinSpreadsheetBlock(block);
}

void TRecipientGridCommands::GridCopy()
{
    if (ResultsPage) return;
    if (FView->SelectionMode() == smCell) {
        if (TCol* col = FView->SelectedCol())
            if (TRow* row = FView->DisplayedRow(FView->FocusRow())) WriteClipboard(row->GetField(col->Field));
    } else if (FView->SelectionMode() == smRows && FView->RowCount() > 0) {
        WriteClipboard(RowsText(false));
    }
}

void TRecipientGridCommands::GridCut()
{
    if (ResultsPage || SendRunning()) return;
    if (FView->SelectionMode() == smCell) {
        TCol* col = FView->SelectedCol();
        TRow* row = FView->DisplayedRow(FView->FocusRow());
        if (!col || !row) return;
        WriteClipboard(row->GetField(col->Field));
        row->SetField(col->Field, {});
        FView->RepaintRowOf(row);
        Modified();
    } else if (FView->SelectionMode() == smRows && FView->RowCount() > 0) {
        if (TrackedCampaign() &&
            AskUser(Translate("qsConfirmDeleteDest"), "qsDialogCaptionAttention", mbYes | mbNo, 7) != mrYes)
            return;
        WriteClipboard(RowsText(true));
        int a = FView->SelStart(), b = FView->SelEnd();
        if (a > b) std::swap(a, b);
        FView->BeginUpdate();
        for (int r = std::max(0, a); r <= b && r < FView->RowCount(); ++r) FView->DisplayedRow(r)->SetFlag(rfDelete, true);
        DeleteRowsFlagged(a);
        FView->EndUpdate();
    }
}

void TRecipientGridCommands::GridPaste()
{
    if (ResultsPage || SendRunning()) return;
    const std::string text = cp1252::FromQString(ReadClipboard());
    TDataList* list = FView->DataList();
    if (FView->SelectionMode() == smCell) {
        TCol* col = FView->SelectedCol();
        TRow* row = FView->DisplayedRow(FView->FocusRow());
        if (!col || !row) return;
        row->SetField(col->Field, text);
        if (col->Field == EmailField()) UpdateDigest(row);
        FView->RepaintRowOf(row);
        Modified();
        if (OnRowsChanged) OnRowsChanged();
        return;
    }
    if (FView->SelectionMode() != smRows || text.empty()) return;
    std::vector<std::vector<std::string>> block = SplitSpreadsheetBlock(text);
    if (block.empty()) return;
    const bool hadDigest = EmailField() >= 0 && DigestField() >= 0;
    if (FView->RowCount() == 0) EnsureEmailColumn();
    const int fieldCount = list->GetFieldCount();
    size_t widest = 0;
    for (const auto& r : block) widest = std::max(widest, r.size());
    if (widest > size_t(fieldCount)) {
        AskUser(FormatText(Translate("qsPasteExtraCells"), {std::to_string(widest - size_t(fieldCount))}),
                "qsDialogCaptionAttention", mbOk, 7);
        for (auto& r : block) if (r.size() > size_t(fieldCount)) r.resize(size_t(fieldCount));
    }
    FView->BeginUpdate();
    list->BeginUpdate();
    const std::string emptyLine(std::max(0, fieldCount - 1), list->GetSplitChar());
    int at = list->GetRowCount();
    if (FView->RowCount() > 0)
        if (TRow* cur = FView->DisplayedRow(std::max(0, FView->FocusRow()))) at = list->Rows().IndexOf(cur);
    TRow* last = nullptr;
    for (const auto& cells : block) {
        TRow* row = list->InsertRow(at++, emptyLine);
        for (size_t f = 0; f < cells.size(); ++f) row->SetField(int(f), cells[f]);
        if (hadDigest) UpdateDigest(row);
        last = row;
    }
    list->EndUpdate();
    FView->RefreshRows();
    if (last) {
        const int shown = FView->IndexOfRow(last);
        if (shown >= 0) FView->SelectRow(shown);
    }
    FView->EndUpdate();
    Modified();
    if (OnRowsChanged) OnRowsChanged();
}

void TRecipientGridCommands::GridDelete()
{
    if (ResultsPage || SendRunning()) return;
    switch (FView->SelectionMode()) {
    case smCell: {
        TCol* col = FView->SelectedCol();
        TRow* row = FView->DisplayedRow(FView->FocusRow());
        if (!col || !row) return;
        row->SetField(col->Field, {});
        if (col->Field == EmailField()) UpdateDigest(row);
        FView->RepaintRowOf(row);
        Modified();
        break;
    }
    case smRows: {
        if (FView->RowCount() == 0) return;
        if (TrackedCampaign() &&
            AskUser(Translate("qsConfirmDeleteDest"), "qsDialogCaptionAttention", mbYes | mbNo, 7) != mrYes)
            return;
        int a = FView->SelStart(), b = FView->SelEnd();
        if (a > b) std::swap(a, b);
        FView->BeginUpdate();
        for (int r = std::max(0, a); r <= b && r < FView->RowCount(); ++r) FView->DisplayedRow(r)->SetFlag(rfDelete, true);
        DeleteRowsFlagged(a);
        FView->EndUpdate();
        break;
    }
    case smColumn:
        if (RecipientList) DeleteColumn(true);
        break;
    default: break;
    }
}

void TRecipientGridCommands::GridInsert()
{
    if (ResultsPage) return;
    if (FView->SelectionMode() == smColumn) {
        if (RecipientList) InsertColumn({}, 0);
    } else if (FView->SelectionMode() == smCell || FView->SelectionMode() == smRows) InsertRow(false);
}

bool TRecipientGridCommands::KeyDown(int key, Qt::KeyboardModifiers mods)
{
    const bool ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier;
    if (key == Qt::Key_Insert) {
        if (ctrl) GridCopy();
        else if (shift) GridPaste();
        else GridInsert();
        return true;
    }
    if (key == Qt::Key_Delete) {
        GridDelete();
        return true;
    }
    if (ctrl && key == Qt::Key_C) { GridCopy(); return true; }
    if (ctrl && key == Qt::Key_V) { GridPaste(); return true; }
    if (ctrl && key == Qt::Key_X) { GridCut(); return true; }
    return false;
}

void TRecipientGridCommands::CommitCell(TCol* col, int row, const std::string& value)
{
    if (SendRunning() || !col) return;
    TRow* r = FView->DisplayedRow(row);
    if (!r) return;
    r->SetField(col->Field, Trimmed(value));
    if (col->Field == EmailField()) UpdateDigest(r);
    Modified();
}

// ---- column actions ----------------------------------------------------------------

bool TRecipientGridCommands::IsKeyAction(int action)
{
    return action == caKeyValue || action == caKeyLength || action == caKeyEveryWord || action == caKeyFirstLetter;
}

bool TRecipientGridCommands::IsColumnAction(int action)
{
    switch (action) {
    case caKeyValue: case caKeyLength: case caKeyEveryWord: case caKeyFirstLetter:
    case caLower: case caFold: case caUpper: case caCapitalise: case caCleanEmail: case caRemoveSeparators:
    case caNormaliseDate:
    case caTagDuplicates: case caTagUnique: case caTagEmpty:
        return true;
    default:
        return false;
    }
}

bool TRecipientGridCommands::ColumnAction(int action, TCol* col)
{
    // The view's own handling, asked from here below.
    if (FInColumnAction || !IsColumnAction(action)) return false;
    if (SendRunning() || FView->SelectionMode() == smEditing || !col || col->Kind != ckData) return true;
    const bool keys = IsKeyAction(action);
    const bool marks = action == caTagDuplicates || action == caTagUnique || action == caTagEmpty;
    const bool text = !keys && !marks;
    if (text && col->ReadOnly) {
        DoBeep();
        return true;
    }
    FInColumnAction = true;
    FView->ColAction(action, col);
    FInColumnAction = false;
    if (keys) {
        if (OnKeyed) OnKeyed();
        return true;
    }
    if (text) {
        // Addresses changed in place: their digests follow, as for a typed cell.
        if (RecipientList && col->Field == EmailField()) {
            TDataList* list = FView->DataList();
            for (int i = 0; i < list->GetRowCount(); ++i) UpdateDigest(list->GetRow(i));
        }
        Modified();
    }
    if (OnRowsChanged) OnRowsChanged();
    return true;
}
