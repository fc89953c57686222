/*
 * Connects the recipient sources to the main window. The constructor makes the import window and
 * the source runner, adds a source bar above the grid and enables the menu entries; a bar click or
 * a menu tag then goes to the runner. The runner is given this object, whose other methods reach
 * the form for the list, the campaign folder, file loads and dialogs. Loads, appends and a changed
 * source name mark the campaign modified, and the last source is kept in the campaign's
 * preferences and shown in the panel.
 */
#include "app/shell/recipients/recipient_sources_host.h"

#include "app/shell/frame/main_form.h"
#include "foundation/small_controls.h"
#include "foundation/translate.h"
#include "foundation/trad_form.h"
#include "platform/cp1252.h"
#include "recipients/import/import_window.h"
#include "recipients/import/source_dialog.h"

#include <QAction>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

TMainRecipientSources::TMainRecipientSources(TMainForm& form) : FForm(form)
{
    FImport = std::make_unique<TDestImportForm>(&form);
    FImport->setWindowModality(Qt::NonModal);
    // Needs the import window made just before, since it is passed by reference; DatabaseOffered
    // below in turn needs this object.
    FSources = std::make_unique<TRecipientSources>(*this, *FImport);

    // Above the grid: the source button and the last source.
    if (QWidget* tab = form.findChild<QWidget*>(QStringLiteral("TsDestinataires")))
        if (auto* layout = qobject_cast<QVBoxLayout*>(tab->layout())) {
            auto* bar = new QWidget(tab);
            bar->setObjectName(QStringLiteral("PanelDestSource"));
            auto* row = new QHBoxLayout(bar);
            row->setContentsMargins(4, 2, 4, 2);
            auto* button = new QToolButton(bar);
            button->setObjectName(QStringLiteral("DestSrcBut"));
            SetKeyedText(button, "qsDestSrcBut");
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            QObject::connect(button, &QToolButton::clicked, bar, [this] { FSources->DestSrcButClick(); });
            FPanel = new TImportSourcePanel(bar);
            bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            row->addWidget(button, 0, Qt::AlignLeft);
            row->addWidget(FPanel, 1);
            // The bar goes in at index 0, which moves the tab's former first item to index 1; that
            // item then gets the stretch, so the bar keeps its fixed height.
            layout->insertWidget(0, bar, 0);
            layout->setStretch(1, 1);
        }
    // The menu's entries work now; the contacts and database entries show
    // as their sources are there.
    for (const char* name : {"TBXImportTextFile", "TBXImportWab", "TBXImportCollected", "TBXImportDatabase",
                             "TBXImportContacts", "TBXListCleaning"})
        if (QAction* a = form.findChild<QAction*>(QString::fromLatin1(name))) {
            a->setProperty("available", true);
            a->setEnabled(true);
        }
    // Decided once, here: these two entries stay enabled but are hidden when their source is not
    // offered.
    if (QAction* a = form.findChild<QAction*>(QStringLiteral("TBXImportContacts")))
        a->setVisible(TRecipientSources::IsOutlookAvailable());
    if (QAction* a = form.findChild<QAction*>(QStringLiteral("TBXImportDatabase")))
        a->setVisible(FSources->DatabaseOffered());
}

TMainRecipientSources::~TMainRecipientSources() = default;

// Tags 111 to 116 each pick one source, so 113 runs srCollected; any other tag does nothing.
void TMainRecipientSources::RunMenuSource(int tag)
{
    // The menu's entries ask, as the source dialog does, whether to replace
    // the list or add to it.
    switch (tag) {
    case 111: FSources->RunSource(srText); break;
    case 112: FSources->RunSource(srWab); break;
    case 113: FSources->RunSource(srCollected); break;
    case 114: FSources->RunSource(srDatabase); break;
    case 115: FSources->RunSource(srOutlook); break;
    case 116: FSources->RunSource(srListCleaning); break;
    default: break;
    }
}

void TMainRecipientSources::CampaignChanged()
{
    // The panel exists only if the constructor found the tab with a vertical box layout, hence the
    // test.
    if (FPanel)
        FPanel->SetImportSource(cp1252::ToQString(FForm.Store().Data().Prefs.LastImportFile));
}

QWidget* TMainRecipientSources::Window() { return &FForm; }

QString TMainRecipientSources::CampaignFolder()
{
    // Callers append a relative path directly, so "C:/Mail/A" becomes "C:/Mail/A/". An empty
    // folder stays empty, as a lone slash would point to the root.
    QString folder = FForm.CampaignFolder();
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

TRecipientList& TMainRecipientSources::Recipients() { return FForm.RecipientsPage().List(); }

bool TMainRecipientSources::LoadRecipientFile(const QString& file)
{
    // The campaign is marked modified whatever the result, whereas ImportRecipientFile marks it
    // only on success.
    const bool ok = FForm.FContent.LoadRecipientFile(file);
    FForm.SetCampaignModified(true);
    return ok;
}

bool TMainRecipientSources::ImportRecipientFile(const QString& source)
{
    const bool ok = FForm.FContent.ImportRecipientFile(source, CampaignFolder() + QStringLiteral("Recipients/Recipients.txt"));
    if (ok)
        FForm.SetCampaignModified(true);
    return ok;
}

void TMainRecipientSources::RecipientsAppended()
{
    // Rows added to the list run the same hook as a load, if one is set.
    if (FForm.FContent.OnRecipientsLoaded)
        FForm.FContent.OnRecipientsLoaded();
    FForm.SetCampaignModified(true);
}

void TMainRecipientSources::SetImportSource(const QString& source)
{
    // The comparison is made on the stored cp1252 text, so setting the same source again leaves
    // the campaign unmodified; the panel is refreshed either way.
    std::string& stored = FForm.Store().Data().Prefs.LastImportFile;
    const std::string text = cp1252::FromQString(source);
    if (stored != text) {
        stored = text;
        FForm.SetCampaignModified(true);
    }
    if (FPanel)
        FPanel->SetImportSource(source);
}

bool TMainRecipientSources::ChooseRecipientFile(QString& file)
{
    // On a cancelled dialog or an empty choice, `file` keeps its former value; otherwise it takes
    // the first name chosen.
    QStringList chosen;
    if (!FForm.ExecOpenDialog(5, QString(), false, chosen) || chosen.isEmpty())
        return false;
    file = chosen.first();
    return true;
}

bool TMainRecipientSources::CopyFileWithRetry(const QString& source, const QString& target)
{
    return FForm.CopyFileWithRetry(source, target);
}

void TMainRecipientSources::OpenEmailDirectoryOffer()
{
    ShellOpen(TranslateRefs("~EmailReference"));
}
