#pragma once
// Export of the message as a template: into the user's template folder, where
// the gallery shows it, or as a page file with a folder of its objects.
//
// The page is the stored body with every object reference rewritten to the
// objects folder's prefix ("Files/" in a template, "<Files of> <name>/"
// beside a page file); local objects and the cache copies of Internet objects
// are copied there. A template that is replaced is written into a sibling
// folder first and swapped in only when the whole export succeeded, so a
// failed export leaves the old template as it was.
#include <functional>
#include <string>
#include <vector>

#include <QString>

struct TTemplateMessage {
    std::string Body;                  // stored form, Windows-1252
    std::vector<std::string> Objects;  // the objects list: paths or Internet addresses
    QString CampaignFolder;            // with "/"; for the cache copies
};

// What the export asks of the user; mrYes/mrNo/mrCancel/mrOk answers as in
// msg_dialog.h.
struct TTemplateExportUi {
    // The template name (file-name mode); false on Cancel.
    std::function<bool(std::string& name)> AskName;
    // A question of the dictionary key, formatted with `arg`; `buttons` as mb*.
    std::function<int(const char* key, const std::string& arg, int buttons)> Ask;
    // The page file to save to; empty ends the export.
    std::function<QString()> AskPageFile;
    // The closing message.
    std::function<void(const std::string& text)> Tell;
};

class TTemplateExport {
public:
    TTemplateExport(const TTemplateMessage& message, TTemplateExportUi ui) : FMessage(message), FUi(std::move(ui)) {}

    // Into `userFolder` (created). True when the template was written.
    bool ToGallery(const QString& userFolder);
    // Into a page file the user chooses.
    bool ToFile();
    // The written page (after success).
    QString PageFile() const { return FPage; }

    // The page text with references to `prefix`, and the objects copied into
    // `objectsFolder`; false when a copy or the write failed.
    bool WriteTemplate(const QString& page, const QString& objectsFolder, const std::string& prefix);

private:
    const TTemplateMessage& FMessage;
    TTemplateExportUi FUi;
    QString FPage;
};

// The file name an object gets in the objects folder ("" when it is not
// copied: an Internet object without cache copy, a missing local file).
std::string TemplateObjectName(const std::string& ref, const QString& campaignFolder);
// The body with every object reference made `prefix` + its object name.
std::string RewriteForTemplate(const std::string& body, const TTemplateMessage& message, const std::string& prefix);
