#pragma once
// Shared fixtures of the campaign tests: the shipped dictionary, answers
// given from a script in place of the windows, and a recipient list held in
// a real data list, with the message's file work done by the content model
// as in the main window.
#include "app/campaigns/campaign_content_model.h"
#include "app/campaigns/campaign_recipients.h"
#include "app/campaigns/campaign_store.h"
#include "datalist/list_file.h"
#include "foundation/msg_dialog.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <deque>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace campaign_test {

// The shipped dictionary in English; keys the code asks for that it lacks
// are collected.
inline std::set<std::string>& MissingKeys()
{
    static std::set<std::string> keys;
    return keys;
}

inline void UseShippedDictionary()
{
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    SetLanguage("US");
    SetLocalizationSink([](const std::string& key) { MissingKeys().insert(key); });
}

inline std::string Bytes(const QString& path)
{
    const QByteArray b = test_env::ReadFile(path);
    return std::string(b.constData(), size_t(b.size()));
}

inline QString Write(const QString& path, std::string_view bytes)
{
    return test_env::WriteFile(path, QByteArray(bytes.data(), qsizetype(bytes.size())));
}

struct Asked {
    std::string Kind, Text;
};

// Answers from queues; an empty queue gives the default answer of each kind
// (Message: Yes/Ok, AskText: Cancel, choices: Cancel).
class ScriptedQuestions : public TCampaignQuestions {
public:
    std::vector<Asked> Log;
    std::deque<int> Answers;
    std::deque<std::string> Names;
    std::deque<int> Radio;
    std::deque<QString> Campaigns;  // chosen folder names; "" cancels
    std::deque<QString> NewChoices; // "" empty campaign; a folder: from that model
    std::deque<QString> AfterDestroy;
    QString ProjectFile;
    bool NoMore = false;

    int Count(const std::string& kind) const
    {
        int n = 0;
        for (const Asked& a : Log)
            n += a.Kind == kind;
        return n;
    }
    bool WasAsked(const std::string& textPart) const
    {
        for (const auto& a : Log)
            if (a.Text.find(textPart) != std::string::npos)
                return true;
        return false;
    }

    void Beep() override { Log.push_back({"beep", std::string()}); }
    int Message(std::string_view text, std::string_view, int buttons, int) override
    {
        Log.push_back({"message", std::string(text)});
        if (!Answers.empty()) {
            const int r = Answers.front();
            Answers.pop_front();
            return r;
        }
        return buttons & mbYes ? mrYes : mrOk;
    }
    int MessageNoMore(bool& noMore, std::string_view text, std::string_view c, int b, int i) override
    {
        noMore = NoMore;
        return Message(text, c, b, i);
    }
    int AskText(std::string_view text, std::string& value, std::string_view, int, TCampaignPicture) override
    {
        Log.push_back({"name", value});
        if (Names.empty())
            return mrCancel;
        if (!Names.front().empty())
            value = Names.front();
        Names.pop_front();
        return mrOk;
    }
    int RadioChoice(std::string_view, std::string_view text, const std::vector<std::string>&, TCampaignPicture,
                    int) override
    {
        Log.push_back({"radio", std::string(text)});
        if (Radio.empty())
            return -1;
        const int r = Radio.front();
        Radio.pop_front();
        return r;
    }
    bool ChooseCampaign(QString& folder, std::string_view text, std::string_view, bool, bool,
                        TCampaignPicture) override
    {
        Log.push_back({"choose", std::string(text)});
        if (Campaigns.empty() || Campaigns.front().isEmpty())
            return false;
        folder = special_folders::WithSlash(folder) + Campaigns.front() + QLatin1Char('/');
        Campaigns.pop_front();
        return true;
    }
    QStringList LastAfterDestroyList;
    int ChooseAfterDestroy(QString& folder, const QStringList& list) override
    {
        Log.push_back({"afterdestroy", std::to_string(list.size())});
        LastAfterDestroyList = list;
        if (AfterDestroy.empty())
            return mrCancel;
        folder = AfterDestroy.front();
        AfterDestroy.pop_front();
        return mrOk;
    }
    int ChooseNewCampaign(QString& folder) override
    {
        Log.push_back({"new", ""});
        if (NewChoices.empty())
            return mrCancel;
        folder = NewChoices.front();
        NewChoices.pop_front();
        return mrOk;
    }
    QString ChooseProjectFile() override { return ProjectFile; }
};

// The message's file work (files brought into a campaign, references pointed
// at a copy) as the main window has it: the content model's, following the
// campaign the store opens.
template <class Base>
class ModelFiles : public Base {
public:
    using Base::Base;
    // The store's open campaign, once the store exists.
    std::function<QString()> Folder;

    void AfterReset(TCampaignData& data) override { FHooks.AfterReset(data); }
    void AfterLoad(TCampaignData& data) override { FHooks.AfterLoad(data); }
    std::string ImportIntoCampaign(const QString& campaignFolder, const std::string& source, int kind,
                                   const std::string* data) override
    {
        return FHooks.ImportIntoCampaign(campaignFolder, source, kind, data);
    }
    std::string RewriteHtmlReferences(std::string_view html, const QString& targetFolder) override
    {
        return FHooks.RewriteHtmlReferences(html, targetFolder);
    }

private:
    class NoNet : public TContentFetcher {
    public:
        bool Fetch(std::vector<TFetchItem>&, bool) override { return false; }
    };
    TContentServices FServices;
    NoNet FNet;
    TContentModel FModel{FServices, FNet};
    THeaderPage FHeader;
    TContentCampaignHooks FHooks{FModel, FHeader, [this] { return Folder ? Folder() : QString(); }};
};

// The recipient list in a real data list, saved with its side definition.
class ListContent : public ModelFiles<TCampaignContent> {
public:
    TDataList List;
    int Loads = 0;

    bool LoadRecipientFile(const QString& file) override
    {
        ++Loads;
        List.Clear(true);
        if (file.isEmpty() || QFileInfo(file).size() == 0)
            return true;
        return LoadFromFile(List, file);
    }
    bool SaveRecipientFile(const QString& file, const QString& finalName) override
    {
        if (List.GetFieldCount() == 0 && List.GetRowCount() == 0)
            return test_env::WriteFile(file, QByteArray()) == file && QFileInfo(file).isFile();
        List.SetSplitChar('\t');
        SetSpecMode(List, smSideFile);
        return SaveToFile(List, file, false, nullptr, nullptr, finalName) == 0;
    }
    void ClearRecipientsModified() override { List.SetModified(false); }
    int MarkedRecipientCount() override { return List.GetFlagCount(1); }
    std::unique_ptr<TDataList> CopyMarkedRecipients() override
    {
        auto marked = std::make_unique<TDataList>();
        marked->CopyFrom(&List, 2);
        return marked;
    }
};

// The message and the recipients as the main window holds them: a save
// writes the content model's message, and its purge is the model's.
class WindowContent : public TRecipientContent {
public:
    using TRecipientContent::TRecipientContent;
    std::function<QString()> Folder;

    void BeforeSave(TCampaignData& data) override { Hooks.BeforeSave(data); }
    void AfterReset(TCampaignData& data) override { Hooks.AfterReset(data); }
    void AfterLoad(TCampaignData& data) override { Hooks.AfterLoad(data); }
    void PurgeUnusedObjectFiles(const QString& folder, const TCampaignData& data) override
    {
        Hooks.PurgeUnusedObjectFiles(folder, data);
    }
    std::vector<std::string> MissingObjectFiles() override { return Hooks.MissingObjectFiles(); }
    std::string ImportIntoCampaign(const QString& folder, const std::string& source, int kind,
                                   const std::string* data) override
    {
        return Hooks.ImportIntoCampaign(folder, source, kind, data);
    }
    std::string RewriteHtmlReferences(std::string_view html, const QString& target) override
    {
        return Hooks.RewriteHtmlReferences(html, target);
    }

    class NoNet : public TContentFetcher {
    public:
        bool Fetch(std::vector<TFetchItem>&, bool) override { return false; }
    };
    TContentServices Services;
    NoNet Net;
    TContentModel Model{Services, Net};
    THeaderPage Header;
    TContentCampaignHooks Hooks{Model, Header, [this] { return Folder ? Folder() : QString(); }};
};

inline TCampaignEnvironment Environment(const QString& root)
{
    TCampaignEnvironment env;
    env.CampaignsFolder = special_folders::WithSlash(root + QStringLiteral("/Campaigns"));
    env.DataFolder = special_folders::WithSlash(root + QStringLiteral("/Data"));
    QDir().mkpath(env.CampaignsFolder);
    QDir().mkpath(env.DataFolder);
    // A reversible stand-in for the shell's cipher.
    env.Passwords.Encipher = [](std::string_view p) { return "enc:" + std::string(p); };
    env.Passwords.Decipher = [](std::string_view p) {
        return p.substr(0, 4) == "enc:" ? std::string(p.substr(4)) : std::string("?");
    };
    env.Now = [] { return QDateTime(QDate(2026, 12, 12), QTime(22, 7, 31)); };
    env.DefaultSmtp.Server = "smtp.example.org";
    return env;
}

}  // namespace campaign_test
