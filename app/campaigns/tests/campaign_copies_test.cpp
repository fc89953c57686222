// A copy of a campaign is a campaign of its own, whichever road makes it
// (Save as, a new campaign from it as a model, a new campaign from its
// tagged rows keeping the message) and whatever letters its name holds:
// its files name its own folder only, it opens with nothing to save, and it
// neither holds the source's sent marks nor takes the record of the
// source's sends, which stays with the source and marks its rows once.
#include "campaign_test_support.h"

#include "datalist/row.h"
#include "foundation/included_lists.h"
#include "foundation/testing/included_paths.h"
#include "platform/profile_ini.h"
#include "recipients/recipient_list.h"

#include <functional>

namespace {

using namespace campaign_test;

struct TCopyRoad {
    const char* Label;
    // Makes the copy of the open campaign, named `name` (program text) when
    // the road asks for a name; Save as takes the proposal.
    std::function<bool(TCampaignStore&, ScriptedQuestions&, TRecipientList&, const std::string& name)> Run;
};

const TCopyRoad kCopyRoads[] = {
    {"SaveAs",
     [](TCampaignStore& store, ScriptedQuestions& ask, TRecipientList&, const std::string&) {
         ask.Names = {""};
         return store.SaveCampaignAs();
     }},
    {"NewFromModel",
     [](TCampaignStore& store, ScriptedQuestions& ask, TRecipientList&, const std::string& name) {
         ask.NewChoices = {store.Folder()};
         ask.Names = {name};
         store.NewCampaign();
         return true;
     }},
    {"NewFromTaggedRows",
     [](TCampaignStore& store, ScriptedQuestions& ask, TRecipientList& recipients, const std::string& name) {
         for (int i = 0; i < recipients.List().GetRowCount(); ++i)
             recipients.List().GetRow(i)->SetFlag(rfTagged, true);
         ask.Radio = {1};  // the message stays
         ask.Names = {name};
         return store.NewCampaignFromMarked();
     }},
};

// A path as an HTML attribute may hold it: as it is, or with its "&"
// written "&amp;" (a document an editor gave back).
std::vector<std::string> HtmlForms(const QString& path)
{
    return {cp1252::PathFromQString(path), cp1252::PathFromQString(QString(path).replace(u'&', QLatin1String("&amp;")))};
}

std::string SentMarks(TRecipientList& recipients)
{
    std::string marks;
    for (int i = 0; i < recipients.List().GetRowCount(); ++i)
        marks += recipients.IsRowSent(i) ? '1' : '.';
    return marks;
}

TEST(CampaignCopies, ACopyNamesItsOwnFilesAndStartsWithoutTheSourcesSends)
{
    UseShippedDictionary();
    const QString names[] = {
        QString::fromUtf8("Sarah's Summer Offer \u2013 \u00c9t\u00e9 2026"),
        QString::fromUtf8("\u041b\u0435\u0442\u043d\u0435\u0435 d'\u00e9t\u00e9 \u2013 \u0421\u0430\u0440\u0430"),
        QStringLiteral("Tom & Jerry's promo"),
    };
    int n = 0;
    for (const TCopyRoad& road : kCopyRoads)
        for (const QString& name : names) {
            SCOPED_TRACE(std::string(road.Label) + " " + name.toStdString());
            ScriptedQuestions ask;
            TRecipientList recipients;
            WindowContent content(recipients);
            TCampaignStore store(Environment(test_env::NewFolder(QStringLiteral("copies%1").arg(++n))), ask, content);
            content.Folder = [&] { return store.Folder(); };
            ask.Names = {cp1252::PathFromQString(name)};
            ASSERT_TRUE(store.CreateCampaign(QString(), true, false));
            const QString source = store.Folder();
            const std::string src = cp1252::PathFromQString(source);

            // The message as the window holds it: a picture and an attachment
            // of the campaign, named in its folder as the program names paths.
            Write(source + QString::fromUtf8("Html/Included/soleil-\u00e9t\u00e9.png"), "PNG picture");
            Write(source + QString::fromUtf8("Attached/tarifs d'\u00e9t\u00e9.pdf"), "%PDF");
            TCampaignData& d = store.Data();
            d.HtmlBody = "<html><body><p>Bonjour {Email}</p><img src=\"" + HtmlForms(source)[1] +
                         "Html/Included/soleil-\xE9t\xE9.png\"></body></html>";
            d.TextPart = "Bonjour";
            d.Lists.Files = {src + "Attached/tarifs d'\xE9t\xE9.pdf"};
            content.AfterLoad(d);
            // One row mailed by an earlier session; the other by the last,
            // which was cut short: its record waits for the next opening.
            Write(source + "Recipients/Recipients.txt", "Email\tEnvoy\xE9\r\na@x.fr\t1\r\nb@x.fr\t\r\n");
            ASSERT_TRUE(content.LoadRecipientFile(source + "Recipients/Recipients.txt"));
            ASSERT_EQ(SentMarks(recipients), "1.");
            // Its sends so far: counted, stamped and in its history.
            TCampaignSettings& sent = d.Prefs.Settings;
            sent.SendCount = sent.SessionCount = 1;
            sent.FilteredCount = 2;
            sent.StartSendCmp = "202612160900";
            d.History.Roots().push_back({"mercredi 16 d\xE9" "cembre 2026", {}, false});
            store.SetCampaignModified(true);
            ASSERT_TRUE(store.SaveCampaign());
            ASSERT_EQ(ListedPaths(source + "Html/Included.ini").size(), 3u);  // embedded, object, attachment
            const QString received = source + "Recipients/Received.txt";
            Write(received, "b@x.fr\r\n");

            ask.Log.clear();
            ASSERT_TRUE(road.Run(store, ask, recipients, cp1252::PathFromQString(name + " 2")));
            const QString copy = store.Folder();
            ASSERT_NE(copy, source);
            ask.Log.clear();  // what the road asked (Save as warns) is the road's
            const std::string own = cp1252::PathFromQString(copy);
            const auto expectOwn = [&](const char* when) {
                SCOPED_TRACE(when);
                EXPECT_FALSE(store.Modified());
                EXPECT_EQ(ask.Count("message"), 0) << (ask.Log.empty() ? "" : ask.Log.back().Text);
                const std::vector<std::string> listed = ListedPaths(copy + "Html/Included.ini");
                EXPECT_EQ(listed.size(), 3u);
                for (const std::string& path : listed) {
                    EXPECT_EQ(path.rfind(own, 0), 0u) << path;
                    EXPECT_TRUE(QFileInfo(cp1252::PathToQString(path)).isFile()) << path;
                }
                const std::string html = Bytes(copy + "Html/Content.html");
                int named = 0;
                for (const std::string& form : HtmlForms(copy))
                    named += html.find("src=\"" + form + "Html/Included/soleil-\xE9t\xE9.png\"") != std::string::npos;
                EXPECT_GE(named, 1) << html;
                for (const std::string& form : HtmlForms(source)) {
                    EXPECT_EQ(html.find(form + "Html"), std::string::npos) << html;
                    EXPECT_EQ(store.Data().HtmlBody.find(form + "Html"), std::string::npos) << store.Data().HtmlBody;
                }
                EXPECT_FALSE(QFileInfo::exists(copy + "Recipients/Received.txt"));
                EXPECT_EQ(SentMarks(recipients), "..");
                const TCampaignSettings& settings = store.Data().Prefs.Settings;
                EXPECT_EQ(settings.SendCount + settings.SessionCount + settings.FilteredCount, 0);
                EXPECT_EQ(settings.StartSendCmp, "");
                EXPECT_TRUE(store.Data().History.Empty());
            };
            expectOwn("made");
            // Opened again: nothing to fix, nothing to say.
            ASSERT_TRUE(store.OpenCampaign(copy));
            expectOwn("opened again");
            // A save of the copy writes the same files.
            store.SetCampaignModified(true);
            ASSERT_TRUE(store.SaveCampaign());
            ASSERT_TRUE(store.OpenCampaign(copy));
            expectOwn("saved and opened again");

            // The source keeps its record, applied once by its own opening.
            EXPECT_EQ(Bytes(received), "b@x.fr\r\n");
            ASSERT_TRUE(store.OpenCampaign(source));
            EXPECT_EQ(SentMarks(recipients), "11");
            EXPECT_FALSE(QFileInfo::exists(received));
            EXPECT_FALSE(store.Modified());
        }
}

}  // namespace
