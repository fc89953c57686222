#pragma once
// What the campaign store needs from around it, so that it runs headless:
// the user's answers (TCampaignQuestions), the message content and the
// recipient list (TCampaignContent), and the shell's folders and settings
// (TCampaignEnvironment). The windows implement the questions; tests answer
// them from a script.
#include "app/campaigns/campaign_settings.h"
#include "datalist/data_list.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TCampaignData;
class TReceivedRecord;


enum class TCampaignPicture { Import, NewCampaign, OpenCampaign, Destroy };

class TCampaignQuestions {
public:
    virtual ~TCampaignQuestions() = default;
    // The system's warning sound.
    virtual void Beep() = 0;
    // The message box: buttons and results as MsgDialog's.
    virtual int Message(std::string_view text, std::string_view caption, int buttons, int icon) = 0;
    virtual int MessageNoMore(bool& noMore, std::string_view text, std::string_view caption, int buttons,
                              int icon) = 0;
    // The input dialog; mrOk or mrCancel, `value` holding the answer.
    virtual int AskText(std::string_view text, std::string& value, std::string_view caption, int options,
                        TCampaignPicture picture) = 0;
    // The index of the chosen option, -1 on Cancel.
    virtual int RadioChoice(std::string_view caption, std::string_view text, const std::vector<std::string>& options,
                            TCampaignPicture picture, int buttons) = 0;
    // The campaign list window on `folder`; true with `folder` := the chosen
    // campaign folder.
    virtual bool ChooseCampaign(QString& folder, std::string_view caption, std::string_view text, bool withCancel,
                                bool includeCurrent, TCampaignPicture picture) = 0;
    // The two-choice window after the current campaign was deleted (`list`:
    // the other campaigns); `folder` := the chosen one or empty for a new one.
    virtual int ChooseAfterDestroy(QString& folder, const QStringList& list) = 0;
    // The two-choice window of New: empty campaign or one from a model.
    virtual int ChooseNewCampaign(QString& folder) = 0;
    // The open-file dialog of version-1 projects; empty when cancelled.
    virtual QString ChooseProjectFile() = 0;
};

// Services of the message content, recipient and tracking areas. The base
// class keeps what the files hold in TCampaignData; the areas above override
// the parts their windows show. The message's file work (copies into a
// campaign, reference rewriting) is the content model's, through its
// campaign hooks (TContentCampaignHooks).
class TCampaignContent {
public:
    virtual ~TCampaignContent() = default;

    // Before a save: editors written back into the data (HTML, header, link ticks).
    virtual void BeforeSave(TCampaignData&) {}
    // After a reset, an open or an import: views refilled from the data.
    virtual void AfterReset(TCampaignData&) {}
    virtual void AfterLoad(TCampaignData&) {}
    // Once a new campaign is made: the focus is taken from the active
    // control, pending events run, and the focus is given back, so that the
    // control (the editor with its new document) takes it again in full.
    virtual void RefocusActiveControl() {}

    // The recipient list. Without a list in memory there is nothing to write.
    virtual bool LoadRecipientFile(const QString& file) { return true; }
    // An import: `source` becomes the list in memory, its file staying
    // `file` (written when the campaign is saved). False when `source` could
    // not be read.
    virtual bool ImportRecipientFile(const QString& source, const QString& file) { return true; }
    // Writes the list to `file` (a campaign save gives the staged name of
    // "Recipients/Recipients.txt"). True without writing when there is
    // nothing to write, or when the list's file could not be read and the
    // list was not changed since: that file stays as it is.
    // `finalName`: where the file goes once the save is committed, when
    // `file` is its staged name (its side definition names the final one).
    virtual bool SaveRecipientFile(const QString& file, const QString& finalName) { return true; }
    // The list in memory stays as it is and becomes the list of a new
    // campaign whose file is `file` (empty so far): the next save writes it.
    virtual void KeepRecipientsFor(const QString& file) {}
    // After a campaign save: `file` is the list's file again, and with
    // `saved` the list is the file's content (else it stays changed).
    virtual void RecipientFileSaved(const QString& file, bool saved) {}
    // What the last load found wrong with the list's file, in the user's
    // language: why it could not be read, or what had to be replaced.
    virtual std::vector<std::string> RecipientLoadNotes() { return {}; }
    virtual int MarkedRecipientCount() { return 0; }
    // A new list of the tagged rows (flag bit 1) with every column, split
    // as the recipient list is; null when the list cannot give one.
    virtual std::unique_ptr<TDataList> CopyMarkedRecipients() { return nullptr; }
    virtual void ClearSentFlags() {}
    virtual void ClearRecipientsModified() {}
    // The list must be written back though the campaign did not change: it
    // was edited, or its file is not tab-separated (a save writes it so).
    virtual bool RecipientsNeedSave() { return false; }
    // The sent marking of the campaign's record of its sends (an
    // interrupted session's, or the one a send just wrote): the list is
    // marked, not saved. False when the record could not be read, and
    // `note` says so in the user's language.
    virtual bool ApplyReceived(TReceivedRecord& record, std::string& note) { return false; }
    // The user's blacklists, which every campaign save writes too.
    virtual void SaveBlacklists() {}

    // The tracking state of the campaign.
    virtual void ResetTrackingState(bool keepResults) {}
    // A new campaign's tracking: on, with openings watched (unless the user
    // said for good that tracking is not wanted, which the window knows).
    virtual void ApplyTrackingChoice(TCampaignData& data);

    // Brings a file into `campaignFolder` and answers the path to use: kind 0
    // the recipients file, 1 an attachment (into "Attached/"), 2 an object
    // (a remote address into "Html/Cache/", a local file into
    // "Html/Included/"; `data`, when given, is the file's content), 4 an HTML
    // text whose local references are pointed into the campaign. An empty
    // answer when the file could not be brought in.
    enum : int { ikRecipients = 0, ikAttachment = 1, ikObject = 2, ikHtml = 4 };
    virtual std::string ImportIntoCampaign(const QString& campaignFolder, const std::string& source, int kind,
                                           const std::string* data) = 0;
    // Deletes the files of "Html/Cache" and "Html/Included" that no object of
    // the message refers to.
    virtual void PurgeUnusedObjectFiles(const QString& campaignFolder, const TCampaignData& data);
    // The pictures and other files the opened message refers to that are
    // not on disk (their paths), which a send would leave out.
    virtual std::vector<std::string> MissingObjectFiles() { return {}; }
    // Every local reference (background, src, href, action, a parameter's
    // value) that is not an Internet address nor an anchor becomes
    // `targetFolder` + "Html/Included/" + its file name; a link to a file
    // that is not there stays as it is.
    virtual std::string RewriteHtmlReferences(std::string_view html, const QString& targetFolder) = 0;
};

// What the store takes from the shell.
struct TCampaignEnvironment {
    QString CampaignsFolder;  // where campaigns are proposed and listed
    QString DataFolder;       // the user data folder ("Campaigns.ini", "Options.Ini")
    TPasswordCodec Passwords;
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    // Registry settings. The store updates DefaultSmtp (a copy of the
    // campaign's after each save), ProgramSentCount (raised to a campaign's
    // sent count) and NoMoreBits; the shell writes them back at exit.
    TSmtpSetup DefaultSmtp;
    std::string DefaultCharset = "ISO-8859-1";
    std::string HistoryKey = "History";
    int ProgramSentCount = 0;
    uint8_t SetupFlags = 0;   // the flags in force before any campaign
    int NoMoreBits = 0;       // bit 2: no save-as warning
    // Command-line hand-over of a list file: "-TW" or "-TN", and the name
    // base proposed for "-TN".
    std::string ListToolSwitch;
    std::string ProposedNameBase;
};

// The file part of a reference: after the last "/" or "\" (and after "cid:").
std::string ReferenceFileName(std::string_view reference);
