#pragma once
// The recipient sources hosted in the main window: the import window (made
// once, living with the window), the source routines over the open
// campaign, the recipients page's source button and source panel, and the
// Recipients menu's source entries.
#include "recipients/import/recipient_sources.h"

#include <memory>

class TMainForm;
class TDestImportForm;

class TMainRecipientSources : public TRecipientSourceHost {
public:
    explicit TMainRecipientSources(TMainForm& form);
    ~TMainRecipientSources() override;

    TRecipientSources& Sources() { return *FSources; }
    TDestImportForm& ImportForm() { return *FImport; }
    TImportSourcePanel* Panel() const { return FPanel; }
    // The Recipients menu's source entries (tags 111 to 116).
    void RunMenuSource(int tag);
    // A campaign was opened or created: its last source shows.
    void CampaignChanged();

    // ---- TRecipientSourceHost ----
    QWidget* Window() override;
    QString CampaignFolder() override;
    TRecipientList& Recipients() override;
    bool LoadRecipientFile(const QString& file) override;
    bool ImportRecipientFile(const QString& source) override;
    void RecipientsAppended() override;
    void SetImportSource(const QString& source) override;
    bool ChooseRecipientFile(QString& file) override;
    bool CopyFileWithRetry(const QString& source, const QString& target) override;
    void OpenEmailDirectoryOffer() override;

private:
    TMainForm& FForm;
    std::unique_ptr<TDestImportForm> FImport;
    std::unique_ptr<TRecipientSources> FSources;
    TImportSourcePanel* FPanel = nullptr;
};
