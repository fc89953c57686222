/*
 * Takes the user from choosing a recipient source to a report on what was imported. RunSource asks
 * whether to replace or add, then starts one import; those that convert their input write to a
 * temporary file, while text and collected files are used where they are. All successful roads
 * meet in Finish, which checks the file, loads it or appends it to the current list, counts
 * duplicates and bad addresses and shows the report. FAdding and the temporary folder are shared
 * by these steps and last for one RunSource call. A list cleaning tool and a panel naming the last
 * source complete it.
 */
#include "recipients/import/recipient_sources.h"

#include "datalist/list_file.h"
#include "foundation/busy_cursor.h"
#include "foundation/data_folder.h"
#include "foundation/msg_dialog.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "foundation/text_kernel.h"
#include "foundation/util2.h"
#include "platform/cp1252.h"
#include "platform/registry_store.h"
#include "recipients/import/import_window.h"
#include "recipients/import/source_dialog.h"
#include "recipients/recipient_list.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

namespace {

// Appended directly to the campaign folder's name, which therefore has to end with a separator.
const char kRecipientsFile[] = "Recipients/Recipients.txt";

// The default caption is evaluated at every call, so it follows the language in use at that
// moment.
void Show(const std::string& text, const std::string& caption = Translate("qsImportCaption"))
{
    MsgDialog(text, caption, mbOk, 0);
}

std::string WithCount(const char* key, int n)
{
    return StringReplaceAll(Translate(key), "%d", std::to_string(n));
}

std::string CollectedKey() { return std::string(fixed_names::ProductKey).append("\\filenames"); }

}  // namespace

// Rows covers the whole list, whereas the invalid, missing and repeated addresses are counted from
// `firstRow` on. With 3 old rows and firstRow 3, a new address equal to an old one is a duplicate,
// but two equal old ones are not reported. Without an e-mail column only the row count and the
// load warnings are filled in.
TImportFacts CountImportFacts(TRecipientList& list, int firstRow)
{
    TImportFacts facts;
    TDataList& rows = list.List();
    facts.Rows = rows.GetRowCount();
    facts.Warnings = list.LoadWarnings;
    const int email = rows.FindContentField(ckEmail);
    if (email < 0)
        return facts;
    // The addresses seen, in a table of open addressing: each slot holds
    // the 32 upper bits of an address's hash and the row it came from, so
    // that no address is copied and a row is read again only when the bits
    // match. Nothing changes the list while its addresses are counted.
    const auto addressOf = [&](int i) {
        std::string_view address = rows.GetRow(i)->GetFieldView(email);
        // The cast to unsigned matters: where char is signed, accented Windows-1252 bytes would be
        // negative and be trimmed as if they were blanks.
        while (!address.empty() && static_cast<unsigned char>(address.front()) <= ' ')
            address.remove_prefix(1);
        while (!address.empty() && static_cast<unsigned char>(address.back()) <= ' ')
            address.remove_suffix(1);
        return address;
    };
    // A power of two, so that a mask can replace the modulo, and at least one and a half times the
    // rows: 1000 rows need 1500 slots and get 2048. Some slots therefore stay empty, which is what
    // ends the search below.
    size_t capacity = 16;
    while (capacity < size_t(facts.Rows) + size_t(facts.Rows) / 2)
        capacity *= 2;
    std::vector<uint64_t> seen(capacity, 0);
    const std::hash<std::string_view> hash;
    firstRow = std::clamp(firstRow, 0, facts.Rows);
    for (int i = 0; i < facts.Rows; ++i) {
        // The rows before the first counted are only seen, for the repeats.
        const bool counted = i >= firstRow;
        const std::string_view address = addressOf(i);
        if (address.empty()) {
            // `counted` adds 1 or 0, so rows before the first counted one leave the totals alone.
            facts.WithoutAddress += counted;
            continue;
        }
        // An invalid address still goes into the table, so its second occurrence counts both as
        // invalid and as a duplicate.
        if (counted && !IsValidEmail(address))
            ++facts.Invalid;
        constexpr uint64_t kTag = 0xFFFFFFFF00000000ull;
        const uint64_t h = hash(address);
        size_t at = size_t(h) & (capacity - 1);
        bool repeated = false;
        // Tries the next slot, wrapping at the end, until an empty one or the same address turns
        // up. Equal hash bits alone prove nothing, so the address itself is read again and
        // compared byte for byte; spellings that differ in case are different addresses.
        for (; seen[at] != 0; at = (at + 1) & (capacity - 1))
            if ((seen[at] & kTag) == (h & kTag) && addressOf(int(seen[at] & ~kTag) - 1) == address) {
                repeated = true;
                break;
            }
        if (repeated)
            facts.Duplicates += counted;
        else
            seen[at] = (h & kTag) | uint64_t(i + 1);
    }
    return facts;
}

// Joins the parts with "|", leaving out remarks whose count is 0. With one duplicate and three
// invalid addresses, the count text is followed by the singular duplicate remark and the plural
// invalid one, and then by the load warnings.
std::string ImportReportText(const char* countKey, int count, const TImportFacts& facts)
{
    std::string text = WithCount(countKey, count);
    const struct {
        const char* One;
        const char* Many;
        int Count;
    } remarks[] = {
        {"qsImportReportDuplicate", "qsImportReportDuplicates", facts.Duplicates},
        {"qsImportReportInvalid", "qsImportReportInvalids", facts.Invalid},
        {"qsImportReportNoAddress", "qsImportReportNoAddresses", facts.WithoutAddress},
        {"qsImportReportSkippedCard", "qsImportReportSkippedCards", facts.SkippedCards},
    };
    for (const auto& r : remarks)
        if (r.Count > 0)
            text += "|" + WithCount(r.Count == 1 ? r.One : r.Many, r.Count);
    for (const std::string& warning : facts.Warnings)
        text += "|" + warning;
    return text;
}

// Loads the file into a list of its own first, so the target is untouched when that fails and -1
// is returned. Each column is then matched to one of the target's or added to it, and the rows are
// copied through that map. Returns the number of rows added.
int AppendRecipientFile(TRecipientList& target, const QString& file, const std::vector<uint16_t>& kinds,
                        std::string* failure)
{
    TRecipientList added;
    if (!QFileInfo(file).isFile() || !added.Load(file)) {
        if (failure)
            *failure = added.LoadFailure();
        return -1;
    }
    // Replaces the target's earlier warnings, so that counting the facts afterwards reports those
    // of the added file.
    target.LoadWarnings = added.LoadWarnings;
    TDataList& t = target.List();
    TDataList& a = added.List();
    const int addedEmail = a.FindContentField(ckEmail);
    // Columns of these kinds hold the list's own bookkeeping. They are not taken from the added
    // file, nor may one of its columns be matched to them.
    auto ownColumn = [](uint16_t kind) { return kind == ckSentFlag || kind == ckAddressDigest || kind == ckLinkHits; };
    // map[j] is the target column for column j of the added file; -1 means not matched yet or,
    // once the loop is over, not copied.
    std::vector<int> map(size_t(a.GetFieldCount()), -1);
    for (int j = 0; j < a.GetFieldCount(); ++j) {
        const std::string caption = a.GetFieldCaption(j);
        uint16_t kind = a.Fields().GetFieldDef(j)->ContentKey.Id;
        // The importer's kind overrides the one the loaded file shows, except for 0, which says
        // nothing, and e-mail, whose column is settled by addedEmail alone.
        if (size_t(j) < kinds.size() && kinds[size_t(j)] != 0 && kinds[size_t(j)] != ckEmail)
            kind = kinds[size_t(j)];
        if (ownColumn(kind))
            continue;
        if (j == addedEmail) {
            map[size_t(j)] = target.EnsureContentColumn(ckEmail);
            continue;
        }
        // Looked up again for each column, since the passes before may have added columns to the
        // target.
        const int email = t.FindContentField(ckEmail);
        // A target column already in the map is no longer free, so two columns of one name cannot
        // overwrite each other: the second finds another match or gets a new column.
        auto free = [&](int i) {
            return i != email && !ownColumn(t.Fields().GetFieldDef(i)->ContentKey.Id) &&
                   std::find(map.begin(), map.end(), i) == map.end();
        };
        // The same name first; "Prénom" is not "Prenom".
        for (int i = 0; i < t.GetFieldCount() && map[size_t(j)] < 0; ++i)
            if (free(i) && SameTextNoCase(t.GetFieldCaption(i), caption))
                map[size_t(j)] = i;
        // Else the column that holds the same kind of content.
        for (int i = 0; i < t.GetFieldCount() && map[size_t(j)] < 0 && kind != 0; ++i)
            if (free(i) && t.Fields().GetFieldDef(i)->ContentKey.Id == kind)
                map[size_t(j)] = i;
        // Added after the last column, which leaves the indexes already in the map valid.
        if (map[size_t(j)] < 0)
            map[size_t(j)] = t.InsertField(t.GetFieldCount(), ftString, kind, 0, caption, "");
    }
    t.BeginUpdate();
    const int first = t.GetRowCount();
    for (int r = 0; r < a.GetRowCount(); ++r) {
        // Starts as an empty row: 5 columns need 4 separators. The count is taken after the
        // matching, so it includes the columns just added; the maximum guards the subtraction when
        // there are none.
        TRow* row = t.AddRow(std::string(size_t(std::max(t.GetFieldCount() - 1, 0)), t.GetSplitChar()));
        for (int j = 0; j < a.GetFieldCount(); ++j)
            if (map[size_t(j)] >= 0)
                row->SetField(map[size_t(j)], a.GetRow(r)->GetField(j));
    }
    // Starts at the first added row, so the values already in the list are not passed for
    // trimming.
    target.TrimImportedValues(first);
    t.EndUpdate();
    target.PrepareSentColumn();
    target.PrepareDigestColumn();
    target.FillDigests();
    return a.GetRowCount();
}

TRecipientSources::TRecipientSources(TRecipientSourceHost& host, TDestImportForm& importForm)
    : FHost(host), FImport(importForm)
{
}

bool TRecipientSources::DatabaseOffered() const
{
    // A single type is not enough for the source to be offered, although
    // ImportRecipientsFromDatabase itself only refuses an empty list.
    return FImport.DatabaseTypes().size() > 1;
}

QString TRecipientSources::ListCleaningCaption() const
{
    return QStringLiteral("<b>") + TranslateQ("qsTallowixItem") + QStringLiteral("</b><br><link>") +
           TranslateQ(IsListCleaningToolInstalled() ? "qsTallowixON" : "qsTallowixOFF") + QStringLiteral("</link>");
}

// Returns 0 to replace, 1 to add and 2 to give up. An empty list has nothing to lose, so it is
// replaced without asking; any answer other than Yes or No counts as giving up.
int TRecipientSources::AskReplaceOrAddRecipients()
{
    if (FHost.Recipients().List().GetRowCount() == 0)
        return 0;
    const int r = MsgDialog(Translate("qsReplaceOrAddDests"), Translate("qsDialogCaptionAttention"),
                            mbYes | mbNo | mbCancel, 2);
    return r == mrYes ? 1 : r == mrNo ? 0 : 2;
}

void TRecipientSources::DestSrcButClick()
{
    int result;
    if (OnSourceDialog) {
        result = OnSourceDialog();
    } else {
        TSourcePanelFacts facts;
        facts.DatabaseTypes = int(FImport.DatabaseTypes().size());
        facts.OutlookAvailable = IsOutlookAvailable();
        facts.Language = QString::fromStdString(UILanguage());
        facts.CollectedFileKnown = RegHasValue(RegRoot::CurrentUser, CollectedKey(), CollectedValueName);
        TDestSrcForm form(FHost.Window(), facts, ListCleaningCaption());
        result = form.exec();
    }
    RunSource(result);
}

void TRecipientSources::RunSource(int result)
{
    // Handled before the range check and the question, since starting the tool does not change the
    // list at this point.
    if (result == srListCleaning) {
        RunListCleaningTool();
        return;
    }
    // Relies on srText and srOutlook being the lowest and highest import codes; a result outside
    // them, such as a dismissed dialog's, does nothing.
    if (result < srText || result > srOutlook)
        return;
    const int answer = AskReplaceOrAddRecipients();
    if (answer == 2)
        return;
    FAdding = answer == 1;
    // Each import works in a folder of its own: the column definition that
    // reading an import leaves beside it never passes for the next one's.
    FWork.reset();
    switch (result) {
    case srText: ImportRecipientsFromTextFile(); break;
    case srWab: ImportRecipientsFromWab(); break;
    case srCollected: ImportRecipientsFromCollectedFile(); break;
    case srDatabase: ImportRecipientsFromDatabase(); break;
    case srOutlook: ImportRecipientsFromOutlook(); break;
    default: break;
    }
    FAdding = false;
    // Deletes the temporary folder with the import file, which Finish has loaded by now.
    FWork.reset();
}

// Creates the folder at first use and then returns the same path until FWork is reset, so an
// import can write there and Finish can be given the path by a second call.
QString TRecipientSources::Destination() const
{
    if (!FWork)
        const_cast<TRecipientSources*>(this)->FWork = std::make_unique<QTemporaryDir>();
    return FWork->filePath(QStringLiteral("import.txt"));
}

// A negative `count` means that the number is not known beforehand and is taken from the list once
// loaded. When adding, the number of rows appended replaces it in any case.
void TRecipientSources::Finish(const QString& file, const QString& source, int count, const char* resultKey,
                               bool contacts)
{
    // A file that is no list is refused while the list is still whole.
    const auto refuse = [&](const std::string& reason) {
        Show(FormatTexts("qsImportRefused", {cp1252::FromQString(QDir::toNativeSeparators(file)), reason}));
    };
    if (const std::string refusal = ListFileRefusal(file); !refusal.empty()) {
        refuse(refusal);
        return;
    }
    // The busy cursor until a box speaks (the rows' own pass shows its progress).
    std::optional<TBusyCursor> busy(std::in_place);
    TImportFacts facts;
    if (FAdding) {
        const int firstNew = FHost.Recipients().List().GetRowCount();
        std::string failure;
        // The kinds belong to the last contacts import, so they are passed only when this file
        // came from one; for other files the columns' own kinds decide.
        count = AppendRecipientFile(FHost.Recipients(), file,
                                    contacts ? FImport.ContactKinds() : std::vector<uint16_t>{}, &failure);
        if (count < 0) {
            // The busy cursor is removed before each message box, as the box waits for the user.
            busy.reset();
            refuse(failure);
            return;
        }
        // The rows added, not the list they joined: its own rows only show
        // which added addresses repeat one already there.
        facts = CountImportFacts(FHost.Recipients(), firstNew);
        FHost.SetImportSource(source);
        FHost.RecipientsAppended();
    } else {
        if (!FHost.ImportRecipientFile(file)) {
            // Copied before the saved list is loaded again, because that load works on the same
            // list and may replace the reason.
            const std::string reason = FHost.Recipients().LoadFailure();
            // The list as the campaign last saved it.
            FHost.LoadRecipientFile(FHost.CampaignFolder() + QLatin1String(kRecipientsFile));
            busy.reset();
            refuse(reason);
            return;
        }
        FHost.SetImportSource(source);
        if (count < 0)
            count = FHost.Recipients().List().GetRowCount();
        facts = CountImportFacts(FHost.Recipients());
    }
    // The skipped count stays in the import form until the next contacts import, so it must not be
    // read for other sources.
    if (contacts)
        facts.SkippedCards = FImport.SkippedContacts();
    const std::string report = ImportReportText(resultKey, count, facts);
    busy.reset();
    Show(report);
}

// The other facts stay at their defaults, so at most the remark on skipped cards follows the
// message.
void TRecipientSources::NothingImported(bool contacts)
{
    // With the cards left out for want of an address, when there were some.
    TImportFacts facts;
    if (contacts)
        facts.SkippedCards = FImport.SkippedContacts();
    Show(ImportReportText("qsNulResultImport", 0, facts));
}

void TRecipientSources::ImportRecipientsFromTextFile()
{
    QString file;
    if (!FHost.ChooseRecipientFile(file) || file.isEmpty())
        return;
    // The file is used in place, serves as its own source name, and has its recipients counted
    // after loading.
    Finish(file, file, -1, "qsResultImportText");
}

void TRecipientSources::ImportRecipientsFromWab()
{
    FHost.Window()->repaint();
    const int n = FImport.ImportWab(Destination());
    // A cancelled choice ends silently, while 0 is reported, together with any cards left out.
    if (n < 0)
        return;
    if (n == 0) {
        NothingImported(true);
        return;
    }
    // The source is stored as a short code and not as a path; ImportSourceText turns it into
    // readable text when it is shown.
    Finish(Destination(), QStringLiteral("WAB"), n, "qsResultImportText", true);
}

void TRecipientSources::ImportRecipientsFromOutlook()
{
    FHost.Window()->repaint();
    const int n = FImport.ImportOutlook(Destination());
    if (n < 0)
        return;
    if (n == 0) {
        NothingImported(true);
        return;
    }
    Finish(Destination(), QStringLiteral("OTL"), n, "qsResultImportText", true);
}

void TRecipientSources::ImportRecipientsFromCollectedFile()
{
    // Tested before reading, so that a missing setting and a named file that has gone get
    // different messages.
    if (!RegHasValue(RegRoot::CurrentUser, CollectedKey(), CollectedValueName)) {
        Show(Translate("qsNoDromble"), Translate("qsDialogCaptionAttention"));
        return;
    }
    const QString file = QString::fromStdString(RegReadString(RegRoot::CurrentUser, CollectedKey(), CollectedValueName));
    if (!QFileInfo(file).isFile()) {
        // The file the collecting program named is gone.
        Show(FormatTexts("qsDrombleMissing", {cp1252::FromQString(QDir::toNativeSeparators(file))}),
             Translate("qsDialogCaptionAttention"));
        return;
    }
    Finish(file, file, -1, "qsDrombleSelected");
}

void TRecipientSources::ImportRecipientsFromDatabase()
{
    if (FImport.DatabaseTypes().empty()) {
        Show(Translate("qsNoAdoDrivers"), Translate("qsDialogCaptionAttention"));
        return;
    }
    int index;
    if (OnChooseDatabaseType) {
        index = OnChooseDatabaseType();
    } else {
        TTypeImportForm form(FHost.Window());
        index = form.Choose(FImport.TypeCaptions(), 0);
    }
    if (index < 0)
        return;
    ImportRecipientsFromDatabaseType(index, Destination());
}

void TRecipientSources::ImportRecipientsFromDatabaseType(int typeIndex, const QString& destination)
{
    // FLastDatabaseFile goes in as the file to offer and comes back as the one chosen, which is
    // why Finish can use it as the source name afterwards.
    const int n = FImport.ImportDatabase(typeIndex, destination, true, QString(), FLastDatabaseFile);
    if (n < 0)
        return;
    if (n == 0) {
        Show(Translate("qsNulResultImport"));
        return;
    }
    Finish(destination, FLastDatabaseFile, n, "qsResultImportText");
}

bool TRecipientSources::IsListCleaningToolInstalled() const
{
    if (!RegHasValue(RegRoot::CurrentUser, ListCleaningKey, "Path"))
        return false;
    QString path = QString::fromStdString(RegReadString(RegRoot::CurrentUser, ListCleaningKey, "Path"));
    // Either kind of slash is accepted as the ending; otherwise one is added, so "C:/Tools" and
    // "C:/Tools/" lead to the same file.
    if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
    const QString exe = QString::fromStdString(RegReadString(RegRoot::CurrentUser, ListCleaningKey, "ExeFile"));
    return !exe.isEmpty() && QFileInfo(path + exe).isFile();
}

bool TRecipientSources::StartListCleaningTool()
{
    // Reads the settings again and tests the file itself, so it gives false instead of trying to
    // start a program that is not there.
    QString path = QString::fromStdString(RegReadString(RegRoot::CurrentUser, ListCleaningKey, "Path"));
    if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
    const QString exe = path + QString::fromStdString(RegReadString(RegRoot::CurrentUser, ListCleaningKey, "ExeFile"));
    if (!QFileInfo(exe).isFile())
        return false;
    // The list comes back later through the single-instance hand-over.
    const QString handle = QString::number(qulonglong(FHost.Window()->winId()), 16).toUpper();
    // Started detached, so the tool does not depend on this program staying open; the result tells
    // only whether it started.
    return QProcess::startDetached(exe, {QStringLiteral("-handle"), handle});
}

void TRecipientSources::RunListCleaningTool()
{
    if (IsListCleaningToolInstalled())
        StartListCleaningTool();
    else
        FHost.OpenEmailDirectoryOffer();
}

// The known codes are compared without regard to case. Anything else, such as a file path, is
// returned unchanged.
QString ImportSourceText(const QString& source)
{
    if (source.compare(QLatin1String("TW"), Qt::CaseInsensitive) == 0)
        return TranslateQ("qsTallowixItem");
    if (source.compare(QLatin1String("WAB"), Qt::CaseInsensitive) == 0)
        return TranslateQ("qsWindowsAddressBook");
    if (source.compare(QLatin1String("OTL"), Qt::CaseInsensitive) == 0)
        return TranslateQ("qsOutlookAddressBook");
    return source;
}

TImportSourcePanel::TImportSourcePanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PbImportFileName"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    hide();
}

void TImportSourcePanel::SetImportSource(const QString& source)
{
    FSource = source;
    // An empty source hides the panel, so it takes no room in the layout until something has been
    // imported.
    setVisible(!source.isEmpty());
    update();
}

QSize TImportSourcePanel::sizeHint() const
{
    return QSize(300, fontMetrics().height() + 8);
}

void TImportSourcePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QString text = TranslateQ("qsLastImportedSource") + QLatin1Char(' ') + ImportSourceText(FSource);
    // The 8 pixels taken off the width for shortening are the two margins of 4 used for the
    // drawing rectangle; the two must change together.
    p.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(text, Qt::ElideMiddle, width() - 8));
}

void TImportSourcePanel::mouseDoubleClickEvent(QMouseEvent*)
{
    // Copies the full source text, not the shortened form on screen, and without the leading
    // caption.
    QApplication::clipboard()->setText(ImportSourceText(FSource));
}
