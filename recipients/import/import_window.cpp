/*
 * Runs the three recipient imports and supplies the small dialogs they need. The two contact
 * imports choose a file, load it into an address book object, build a table and write it, without
 * showing the main window. The database import shows the window and hands a set of hooks to the
 * import routine, which calls back for choices and progress. Pending events are processed during
 * those callbacks, so buttons, Escape and the close box only raise flags in the hooks while the
 * busy flag is set, and the window is hidden after the import returns.
 */
#include "recipients/import/import_window.h"

#include "foundation/shell_services.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"
#include "recipients/import/address_book.h"
#include "recipients/import/import_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TPathLabel::TPathLabel(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TPathLabel::SetText(const QString& text)
{
    // update() only schedules a paint, so during a long import the new text appears once events
    // are processed or the window is repainted.
    FText = text;
    update();
}

QSize TPathLabel::sizeHint() const
{
    return QSize(200, fontMetrics().height() + 4);
}

void TPathLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The text is shortened anew at each paint to the current width, so resizing needs no extra
    // work. Cutting the middle keeps both the start of the path and the file name readable.
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(FText, Qt::ElideMiddle, width()));
}

namespace {

// Adds the OK and Cancel row but connects nothing: each dialog decides for itself what OK means.
QDialogButtonBox* Buttons(QDialog* d, QVBoxLayout* layout)
{
    auto* box = new QDialogButtonBox(d);
    QPushButton* ok = box->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("BtnOk"));
    ok->setDefault(true);
    box->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("BtnCancel"));
    layout->addWidget(box);
    return box;
}

// Through the shell's writer when there is one: a failed write is asked
// about again (and the old file kept).
bool WriteImport(const QString& destination, const std::vector<std::string>& captions, const TImportRows& rows)
{
    if (HasShellServices()) {
        const std::string text = ContactFileText(captions, rows);
        // The length is passed explicitly, so the bytes are taken as they are and do not end at a
        // null byte.
        return Shell().SaveStreamToFile(QByteArray(text.data(), qsizetype(text.size())), destination);
    }
    return WriteContactFile(destination, captions, rows);
}

}  // namespace

TTableSelectForm::TTableSelectForm(QWidget* parent, const char* name) : QDialog(parent), TTradForm(this)
{
    setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(this);
    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("ListBox"));
    layout->addWidget(FList);
    QDialogButtonBox* box = Buttons(this, layout);
    // OK closes only with an item selected; a double click acts as OK.
    auto ok = [this] {
        // A list can have a current item that is not selected, for instance after it gets the
        // focus, so both are tested. The row test comes first because currentItem() is null when
        // there is no current row.
        if (FList->currentRow() >= 0 && FList->currentItem()->isSelected())
            accept();
    };
    connect(box, &QDialogButtonBox::accepted, this, ok);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(FList, &QListWidget::itemDoubleClicked, this, ok);
    resize(320, 300);
}

int TTableSelectForm::Choose(const QStringList& items, int selected)
{
    FList->clear();
    FList->addItems(items);
    // An index outside the list preselects nothing, and OK then does not close the dialog until
    // the user picks an item.
    if (selected >= 0 && selected < items.size())
        FList->setCurrentRow(selected);
    return exec() == QDialog::Accepted ? FList->currentRow() : -1;
}

TFieldSelectForm::TFieldSelectForm(QWidget* parent) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("TFieldSelectForm"));
    auto* layout = new QVBoxLayout(this);
    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("CheckListBox"));
    layout->addWidget(FList);
    QDialogButtonBox* box = Buttons(this, layout);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(320, 360);
}

std::vector<bool> TFieldSelectForm::Choose(const std::vector<std::string>& fields)
{
    FList->clear();
    for (const std::string& f : fields) {
        // Giving the list as parent appends the item, so item i stands for fields[i]; the result
        // below relies on that.
        auto* item = new QListWidgetItem(cp1252::ToQString(f), FList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    FList->setCurrentRow(0);
    // The result has one entry per field even after a cancel, so callers can index it without
    // checking how the dialog ended.
    std::vector<bool> chosen(fields.size(), false);
    if (exec() == QDialog::Accepted)
        for (int i = 0; i < FList->count(); ++i)
            chosen[size_t(i)] = FList->item(i)->checkState() == Qt::Checked;
    return chosen;
}

TDestImportForm::TDestImportForm(QWidget* parent, const QString& typesFile) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("TDestImportForm"));
    auto* layout = new QVBoxLayout(this);
    FMessage = new QLabel(this);
    FMessage->setObjectName(QStringLiteral("LabelMsg"));
    FFileName = new TPathLabel(this);
    FFileName->setObjectName(QStringLiteral("PbFileName"));
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("ProgressBar"));
    FProgress->setMinimum(0);
    layout->addWidget(FMessage);
    layout->addWidget(FFileName);
    layout->addWidget(FProgress);
    auto* box = new QDialogButtonBox(this);
    FOk = box->addButton(QDialogButtonBox::Ok);
    FOk->setObjectName(QStringLiteral("BtnOk"));
    FOk->setDefault(true);
    FCancel = box->addButton(QDialogButtonBox::Cancel);
    FCancel->setObjectName(QStringLiteral("BtnCancel"));
    layout->addWidget(box);
    // The buttons are wired to the flag setters and not to accept() or reject(): pressing one asks
    // the running import to stop, and ImportDatabase hides the window when it has returned.
    connect(FOk, &QPushButton::clicked, this, [this] { PressOk(); });
    connect(FCancel, &QPushButton::clicked, this, [this] { PressCancel(); });
    resize(460, 150);
    const QString file = typesFile.isEmpty()
                             ? special_folders::FindNoCase(special_folders::ProgramFolder(), QStringLiteral("Datas/dbtypes.ini"))
                             : typesFile;
    try {
        FTypes = LoadDatabaseTypes(file);
    } catch (const EKestrapError&) {
        // A types file that cannot be loaded leaves the form usable. The contact imports do not
        // need the types, and an empty list makes ImportDatabase return -1 for any index.
        FTypes.clear();
    }
}

QStringList TDestImportForm::TypeCaptions() const
{
    QStringList captions;
    for (const TDatabaseType& t : FTypes)
        captions << cp1252::ToQString(t.Caption);
    return captions;
}

QString TDestImportForm::ChooseFile(const QString& caption, const QString& folder, const QString& filter,
                                    const QString& preselected)
{
    if (OnChooseFile)
        return OnChooseFile(caption, folder, filter, preselected);
    const QString start = preselected.isEmpty() ? folder : QDir(folder).filePath(preselected);
    // The dialog belongs to the parent window because this one is shown only after a database file
    // has been chosen. Cancelling gives an empty string, which the imports turn into -1.
    return QFileDialog::getOpenFileName(parentWidget(), caption, start, filter);
}

int TDestImportForm::ImportWab(const QString& destination)
{
    TWinAddressBook book;
    book.setToDefaultAddressBook();
    // The book is chosen each time, the last one offered: the user may
    // change it; the choice is kept as the setting.
    const QFileInfo last(book.fileName);
    // A remembered book that no longer exists is not offered; the choice then starts in the home
    // folder with nothing preselected.
    const bool known = !book.fileName.isEmpty() && last.isFile();
    book.fileName = ChooseFile(TranslateQ("qsWindowsAddressBook"), known ? last.absolutePath() : QDir::homePath(),
                               QStringLiteral("vCard (*.vcf *.vcard);;* (*)"), known ? last.fileName() : QString());
    if (book.fileName.isEmpty())
        return -1;
    // Kept before the book is read, so the choice is remembered even when loading it fails or
    // yields no contacts.
    TWinAddressBook::SetDefaultAddressBook(book.fileName);
    return WriteContacts(book, destination, true);
}

int TDestImportForm::ImportOutlook(const QString& destination)
{
    const QString file = ChooseFile(TranslateQ("qsOutlookAddressBook"), QDir::homePath(),
                                    QStringLiteral("vCard (*.vcf *.vcard);;* (*)"), QString());
    if (file.isEmpty())
        return -1;
    TWinAddressBook book;
    book.fileName = file;
    return WriteContacts(book, destination, false);
}

int TDestImportForm::WriteContacts(TWinAddressBook& book, const QString& destination, bool addressBook)
{
    // Cleared before loading, so that after a failure SkippedContacts and ContactKinds do not
    // describe an earlier import.
    FSkipped = 0;
    FKinds.clear();
    try {
        book.loadFile();
    } catch (const EKestrapError&) {
        return 0;
    }
    const TContactTable table = addressBook ? AddressBookTable(book) : ContactTable(book);
    FSkipped = table.Skipped;
    FKinds = table.Kinds;
    // Skipped is already stored here: when every contact was left out, the caller gets 0 but can
    // still tell how many there were. Nothing is written for an empty table.
    if (table.Rows.empty() || !WriteImport(destination, table.Captions, table.Rows))
        return 0;
    return int(table.Rows.size());
}

int TDestImportForm::ImportDatabase(int typeIndex, const QString& destination, bool analyse, const QString& tableName,
                                    QString& lastDatabaseFile)
{
    // The hooks process events during an import, so a second call could arrive while the first is
    // still running; it is turned away like a cancelled choice.
    if (FBusy || typeIndex < 0 || typeIndex >= int(FTypes.size()))
        return -1;
    const TDatabaseType& type = FTypes[size_t(typeIndex)];
    const QFileInfo last(lastDatabaseFile);
    const QString folder = lastDatabaseFile.isEmpty() ? QDir::homePath() : last.absolutePath();
    // The last file is preselected only if its extension fits this type's filter, while its folder
    // is reused either way.
    const QString preselected = FilterHasExtension(type.Filter, lastDatabaseFile) ? last.fileName() : QString();
    const QString file = ChooseFile(cp1252::ToQString(type.Caption), folder, QtFileFilter(type.Filter), preselected);
    if (file.isEmpty())
        return -1;
    // Updated as soon as a file is chosen, so the caller keeps it even if the import then finds
    // nothing or is aborted.
    lastDatabaseFile = file;
    FBusy = true;
    show();
    QCoreApplication::processEvents();
    // Fresh hooks, so that a Stop or Abort raised during an earlier import does not end this one.
    FHooks = TDatabaseImportHooks{};
    FHooks.ChooseTable = [this](const QStringList& tables) {
        if (OnChooseTable)
            return OnChooseTable(tables);
        TTableSelectForm form(this);
        return form.Choose(tables, 0);
    };
    FHooks.ChooseFields = [this](const std::vector<std::string>& fields) {
        if (OnChooseFields)
            return OnChooseFields(fields);
        TFieldSelectForm form(this);
        return form.Choose(fields);
    };
    FHooks.PassStart = [this, file](const char* key, int count) {
        FMessage->setText(TranslateQ(key));
        FFileName->SetText(QDir::toNativeSeparators(file));
        // A progress bar whose minimum and maximum are both 0 turns into an endless busy
        // animation; a maximum of at least 1 keeps it an ordinary bar for an empty pass.
        FProgress->setMaximum(std::max(count, 1));
        FProgress->setValue(0);
        // Paints at once, since control does not go back to the event loop before the pass begins.
        repaint();
    };
    FHooks.Progress = [this](int position) {
        FProgress->setValue(position);
        // This is where clicks on OK and Cancel get through while the import is running, and also
        // why FBusy has to guard against re-entry.
        QCoreApplication::processEvents();
        if (OnProgress)
            OnProgress(position);
    };
    const int n = ImportDatabaseFile(type, file, destination, analyse, tableName, FHooks);
    // Hidden while still busy, and the flag is lowered last: until then closing or Escape cannot
    // dismiss the window by the normal route.
    hide();
    FBusy = false;
    return n;
}

void TDestImportForm::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open until the import notices the flag and returns.
    if (FBusy) {
        FHooks.Abort = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TDestImportForm::reject()
{
    // Escape while busy aborts like Cancel; the window hides when the import ends.
    if (FBusy) {
        FHooks.Abort = true;
        return;
    }
    QDialog::reject();
}
