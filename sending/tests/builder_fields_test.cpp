// Merge fields, keywords, tracked links, Message-IDs, boundaries and
// per-recipient personalisation.
#include "builder_fixture.h"

#include "foundation/digests.h"
#include "foundation/mail_account.h"
#include "foundation/translate.h"
#include "sending/msg_links.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Nom, Prénom, Mail, Ville, Digest
const TRecipientFields kAnne = {"Martin", "Anne", "anne@exemple.fr", "Lyon", "DIGEST-ANNE"};

}  // namespace

TEST(BuilderFields, ExpandFields)
{
    // Day and month names follow this global setting, which outlives the test, so a test that
    // relies on them has to set it first.
    SetLanguage("fr");
    TMsgSourceData campaign = SampleCampaign();
    // The caption holds byte E9 and one template holds C9, the same letter in capitals, so
    // matching has to fold case beyond ASCII.
    campaign.Columns[1].Caption = "pr\xE9nom";  // lower case here, mixed case in the text
    // Names of globals are trimmed and matched without regard to case, as "{* PROMO }" shows,
    // whereas blanks inside a column's braces count.
    campaign.GlobalVars["promo"] = "ETE26";
    // The builder works on the caller's campaign rather than on a copy, so the campaign must
    // outlive it.
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    builder.Build(false, false);
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Bonjour {Pr\xE9nom}", "Bonjour Anne"},
        {"Bonjour {PR\xC9NOM} de {ville}", "Bonjour Anne de Lyon"},
        {"Bonjour {Pr\xE9nom }", "Bonjour {Pr\xE9nom }"},  // blanks are part of the name
        {"{Inconnu} {} {$} {*}", "{Inconnu} {} {$} {*}"},
        {"{$ date }", RFC822DateTime(FixedLocal())},  // keywords are trimmed
        {"{$YEAR}/{$year}-{$Month}-{$day}", "2026/2026-03-05"},
        {"{$dayname} {$monthname}", "Jeudi Mars"},
        {"{$nope}|", "|"},
        {"{*promo} {* PROMO }", "ETE26 ETE26"},
        {"reste {abc", "reste {abc"},
        {"{a{Ville}", "{a{Ville}"},  // the token runs to the first "}" and has the name "a{Ville"
        {"{Nom}{Pr\xE9nom}{Mail}", "MartinAnneanne@exemple.fr"},
    };
    // Values are found by position: {ville} matches the fourth column and takes the fourth string
    // of kAnne. A name that matches no column leaves its token as it was, braces included.
    for (const Case& c : cases) EXPECT_EQ(builder.ExpandFields(c.in, &kAnne), c.out) << c.in;

    // An unknown global is registered empty.
    EXPECT_EQ(builder.ExpandFields("[{*nouveau}]", &kAnne), "[]");
    // Expanding a template can therefore write to the campaign: the name is added to the map that
    // the caller holds.
    EXPECT_TRUE(campaign.GlobalVars.count("nouveau"));

    // Without recipient fields: columns and markers stay, keywords expand.
    const std::string marker = MakeTrackedLinkMarker("http://x/", 3, false, campaign.TrackingSetup);
    EXPECT_EQ(builder.ExpandFields("{Mail} " + marker + " {$YEAR}"), "{Mail} " + marker + " 2026");
    // A shorter field list gives empty values.
    const TRecipientFields shortRow = {"Martin"};
    // Ville is a known column at index 3 and the row ends at index 0, so the token becomes empty
    // instead of staying as {Inconnu} did.
    EXPECT_EQ(builder.ExpandFields("[{Ville}]", &shortRow), "[]");

    // There is no new Build after the switch, so the names must be looked up at the moment of
    // expansion.
    SetLanguage("US");
    EXPECT_EQ(builder.ExpandFields("{$dayname} {$monthname}", &kAnne), "Thursday March");
}

// A link goes through two stages: a marker that is the same for every recipient is written into
// the template, then it is expanded with one recipient's address and digest.
TEST(BuilderFields, TrackedLinks)
{
    const TTrackingSetup t = SampleCampaign().TrackingSetup;  // campaign CMP42, theme 3, "fr"
    TTrackingSetup usb1 = t, usb2 = t;
    usb1.UnsubscribeKind = 1;
    usb2.UnsubscribeKind = 2;

    EXPECT_EQ(MakeTrackedLinkMarker("http://a/b", 3, false, t), "\xA4TRK\xA4" "CMP42\t3\thttp://a/b\xA4/TRK\xA4");
    EXPECT_EQ(MakeTrackedLinkMarker("http://a/b", 9, true, t), "\xA4TRK\xA4" "CMP42\t9\thttp://a/b\xA4/TRK\xA4");
    // Number 9 is passed here while the theme is 3, which shows that the digit in "USB1-3" comes
    // from the setup. The address argument is dropped and the LNK mark stands in its place, since
    // the target page is only worked out at expansion.
    EXPECT_EQ(MakeTrackedLinkMarker("http://a/b", 9, true, usb1), "\xA4TRK\xA4\xA4USB1-3\xA4" "CMP42\t9\t\xA4LNK\xA4\xA4/TRK\xA4");
    EXPECT_EQ(MakeTrackedLinkMarker("http://a/b", 9, true, usb2), "\xA4TRK\xA4\xA4USB2-3\xA4" "CMP42\t9\t\xA4LNK\xA4\xA4/TRK\xA4");

    // Each expansion is a service address followed by a coded parameter; the
    // decoded parameters are written out by hand.
    struct Case {
        TTrackingSetup setup;
        bool unsubscribe;
        // In the last case the parameter nests a second link: the text after "lnk=" leads to the
        // confirmation page and carries its own "02" record, readable after a single decoding.
        std::string prefix, decoded;
    } cases[] = {
        {t, false, t.HitURL, "02\tDG\tCMP42\t3\thttp://a/b?x=1&y=\xE9"},
        {usb1, true, t.HitURL, "02\tDG\tCMP42\t3\thttp://t.example/pages/3/frcf.htm?mel=a@b.fr"},
        {usb2, true, t.UsbURL,
         "01\thttp://t.example/pages/3/frvl.htm?mel=a@b.fr&lnk=http://t.example/c.asp?p=\xA4K\xA4"
         "02\tDG\tCMP42\t3\thttp://t.example/pages/3/frcf.htm?mel=a@b.fr"},
    };
    for (const Case& c : cases) {
        const std::string marker = MakeTrackedLinkMarker("http://a/b?x=1&y=\xE9", 3, c.unsubscribe, c.setup);
        const std::string inner = marker.substr(5, marker.size() - 11);
        const std::string link = ExpandTrackedLink(inner, "a@b.fr", "DG", c.setup);
        // This has to stop the test on a mismatch, because the substr below throws when the link
        // is shorter than the prefix.
        ASSERT_EQ(link.substr(0, c.prefix.size()), c.prefix) << c.decoded;
        const std::string param = link.substr(c.prefix.size());
        // With no A4 byte in it, the coded parameter cannot be taken for the start or the end of a
        // marker either.
        EXPECT_EQ(param.find_first_of(" \t\xA4\"<>"), std::string::npos) << param;  // safe in any attribute
        EXPECT_EQ(DecodeTrackingParam(param, true), c.decoded);
    }
}

TEST(BuilderFields, MarkersExpandPerRecipientWithDigest)
{
    TMsgSourceData campaign = SampleCampaign();
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    builder.Build(false, false);
    const std::string marker = MakeTrackedLinkMarker("http://s/", 4, false, campaign.TrackingSetup);
    // The same marker stands once inside an attribute and once in plain text, and both places must
    // give the same link.
    const std::string link = builder.ExpandFields("<a href=\"" + marker + "\">" + marker, &kAnne);
    const std::string expected = campaign.TrackingSetup.HitURL +
                                 EncodeTrackingParam("02\tDIGEST-ANNE\tCMP42\t4\thttp://s/", true);
    EXPECT_EQ(link, "<a href=\"" + expected + "\">" + expected);
    // An empty digest column: the digest of the address.
    TRecipientFields noDigest = kAnne;
    // Index 4 is the digest column. It is emptied rather than removed, so this covers an empty
    // value, not a short row.
    noDigest[4].clear();
    EXPECT_EQ(builder.ExpandFields(marker, &noDigest),
              campaign.TrackingSetup.HitURL +
                  EncodeTrackingParam("02\t" + MD5Base64("anne@exemple.fr") + "\tCMP42\t4\thttp://s/", true));
    // A start marker without its end stays.
    EXPECT_EQ(builder.ExpandFields("x\xA4TRK\xA4y", &kAnne), "x\xA4TRK\xA4y");
}

TEST(BuilderFields, MessageIdsAndBoundaries)
{
    TMsgRandom random(1);
    const QRegularExpression idForm("^<20260305130709\\.([0-9a-f]{10,12})@poste1\\.exemple\\.fr>$");
    // Indexed by the number of hex digits. The pattern admits 10 to 12, so 13 entries are enough.
    int counts[13] = {};
    for (int i = 0; i < 10000; ++i) {
        const auto m = idForm.match(QString::fromStdString(MakeMessageId("poste1.exemple.fr", FixedUtc(), random)));
        ASSERT_TRUE(m.hasMatch());
        ++counts[m.captured(1).size()];
    }
    // The expected split is 60, 20 and 20 percent. The tolerances are about six standard
    // deviations (49 for the first count, 40 for the others), so chance alone should not fail the
    // test.
    EXPECT_NEAR(counts[10], 6000, 300);
    EXPECT_NEAR(counts[11], 2000, 250);
    EXPECT_NEAR(counts[12], 2000, 250);
    EXPECT_FALSE(GetMessageIdHost().empty());

    TMsgSourceData campaign = SampleCampaign();
    campaign.HasHtml = true;
    campaign.Html = "<p>x</p>";
    campaign.AttachmentPaths = {"/nulle/part.pdf"};  // missing, but still a mixed level
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    // 1772716029 is 2026-03-05 13:07:09 UTC in seconds since 1970, the same instant as in the
    // Message-IDs above; three more digits follow it.
    const QRegularExpression boundaryForm("boundary=\"(----=_Part_(\\d{2,6})_(\\d{5,10})\\.1772716029\\d{3})\"");
    for (std::uint32_t seed = 0; seed < 30; ++seed) {
        // Each seed gives other digit counts, so the equality of the two boundaries' counts is
        // tried on many draws and not on one lucky case.
        builder.BoundaryRandom.Seed(seed);
        builder.Build(true, false);
        auto it = boundaryForm.globalMatch(QString::fromStdString(std::string(builder.Message())));
        QStringList seen, runs;
        while (it.hasNext()) {
            const auto m = it.next();
            seen << m.captured(1);
            runs << QString("%1/%2").arg(m.captured(2).size()).arg(m.captured(3).size());
        }
        // Stops here on any other count, since both entries are indexed below.
        ASSERT_EQ(seen.size(), 2);  // mixed and alternative
        EXPECT_NE(seen[0], seen[1]);
        EXPECT_EQ(runs[0], runs[1]);  // one build, one pair of digit counts
    }
}

// Replaces the identifier in a message already built. The body and the subject both hold a text
// that looks like the header line, and neither may be touched.
TEST(BuilderFields, RefreshMessageId)
{
    TMsgSourceData campaign = SampleCampaign();
    campaign.Text = {"Message-ID: <dans@le.corps>"};
    campaign.Header[6] = "Subject=Re: Message-ID: <dans@le.sujet>";
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    builder.Build(false, false);
    const auto idOf = [&] {
        const std::string m(builder.Message());
        // The search string is 14 characters long, line break included. The break rules out the
        // copy in the subject, and the header line comes before the one in the body.
        const std::size_t at = m.find("\r\nMessage-ID: ") + 14;
        return m.substr(at, m.find('>', at) + 1 - at);
    };
    const std::string first = idOf();
    builder.RefreshMessageId();
    const std::string second = idOf();
    EXPECT_NE(first, second);
    // 16 is "<", the 14 digits of the time and the dot, so the two identifiers may only differ
    // after the dot.
    EXPECT_EQ(first.substr(0, 16), second.substr(0, 16));  // "<" and the build time
    EXPECT_NE(builder.Message().find("Message-ID: <dans@le.corps>"), std::string_view::npos);
    EXPECT_NE(builder.Message().find("Message-ID: <dans@le.sujet>"), std::string_view::npos);

    // Without a Message-ID line (a relay job) nothing changes.
    campaign.Header.erase(campaign.Header.begin());
    builder.Build(false, false);
    // A copy is needed: the builder's own buffer would be compared with itself after the call.
    const std::string before(builder.Message());
    builder.RefreshMessageId();
    EXPECT_EQ(builder.Message(), before);
}

// Checks the quick way of making a recipient's message, which fills the slots of a prepared one,
// against building the whole message for that recipient. Apart from the Message-ID the bytes must
// be equal.
TEST(BuilderFields, PersonaliseEqualsAFreshBuild)
{
    SetLanguage("fr");
    TMsgSourceData campaign = SampleCampaign();
    campaign.Header.push_back("Organization={Ville}");
    campaign.Header.push_back("Cc=\"{Nom}\" <copie@boutique.fr>");
    campaign.HasHtml = true;
    campaign.Html = "<html><body><p>Ch\xE8re {Pr\xE9nom} {Nom},</p><p style=\"x\">" + std::string(90, 'z') +
                    "{Ville}.</p><a href=\"" +
                    MakeTrackedLinkMarker("http://boutique.fr/?v={Ville}", 2, false, campaign.TrackingSetup) +
                    "\">ici</a></body></html>";
    // 74 and 3 make 77, one more than a quoted-printable line holds, so a soft break is due even
    // with an empty name, and a longer name moves it into the value.
    campaign.Text.push_back(std::string(74, 'y') + "{Nom}" + std::string(3, 'w'));
    // Alone on its line, the value decides how the line starts: a leading dot must be escaped
    // here, though not in mid-line.
    campaign.Text.push_back("{Pr\xE9nom}");

    // Values of every byte class and length: empty, long, 8-bit, "=" and
    // dots, line breaks, braces, markers of their own.
    std::vector<TRecipientFields> rows;
    for (int r = 0; r < 50; ++r) {
        std::string v;
        // Bytes run from 1 to 255, never zero. Row 1 gives 32, 49, 66, 83, 100, 117 and 134; row 0
        // is empty and row 49 has 343 bytes.
        for (int i = 0; i < r * 7; ++i) v += static_cast<char>(1 + (r * 31 + i * 17) % 255);
        const std::string values[] = {v, std::string(r % 5, '.'), "a=b\r\n.\n" + std::to_string(r),
                                      r % 3 ? "\xC9lo\xEFse" : "{Nom}", r % 7 ? "" : "x\xA4TRK\xA4y"};
        TRecipientFields row;
        // The rotation moves each kind of value to another column from one row to the next.
        for (int c = 0; c < 5; ++c) row.push_back(values[(r + c) % 5]);
        row[2] = r % 4 ? "r" + std::to_string(r) + "@exemple.fr" : std::string();
        // Rows 0, 9, 18, 27, 36 and 45 are cut to 0, 4, 3, 2, 1 and 0 values, which covers missing
        // columns.
        if (r % 9 == 0) row.resize(static_cast<std::size_t>(r % 5));
        rows.push_back(row);
    }
    // Identifiers are random, so the first one, the header's, is cut out up to its ">" before
    // comparing.
    const auto withoutId = [](std::string_view m) {
        std::string s(m);
        const std::size_t at = s.find("Message-ID: ");
        return s.erase(at, s.find('>', at) - at);
    };
    for (bool eightBit : {false, true}) {
        campaign.EightBit = eightBit;
        TMsgBuilder patched(campaign), fresh(campaign);
        FixBuilder(patched);
        patched.Build(true, true);
        EXPECT_EQ(patched.Slots().size(), 10u);  // 8 header values, text and HTML
        for (const TRecipientFields& row : rows) {
            const std::size_t r = static_cast<std::size_t>(&row - rows.data());
            if (r % 2) {
                // Assembled ahead beside the message in flight, which stays
                // whole, with its recipient's fields; an assembly not used is
                // replaced by the next one.
                const std::string inFlight(patched.Message());
                const std::string fields = patched.ExpandFields("{Nom}|{Ville}|{Email}");
                // A decoy for another recipient, always an even row as r is odd here; nothing of
                // it may show in the message used below.
                patched.AssembleNext(rows[(r + 7) % rows.size()]);
                patched.AssembleNext(row);
                ASSERT_EQ(patched.Message(), inFlight);
                EXPECT_EQ(patched.ExpandFields("{Nom}|{Ville}|{Email}"), fields);
                patched.UseNext(row);
            } else {
                patched.Personalise(row);
            }
            // Each BuildFor makes a complete message, boundaries included, so the state must be
            // fixed again each time to match the single Build of the other builder.
            FixBuilder(fresh);
            fresh.BuildFor(true, row);
            ASSERT_EQ(withoutId(patched.Message()), withoutId(fresh.Message())) << r;
        }
    }
}

// Personalise cuts body templates into pieces; any template and any values
// must give what a whole expansion gives.
TEST(BuilderFields, PersonaliseEqualsAFreshBuildForRandomTemplates)
{
    SetLanguage("fr");
    TMsgSourceData base = SampleCampaign();
    base.Header = {"Subject={Nom}"};
    base.GlobalVars["promo"] = "ETE";
    const std::string link = MakeTrackedLinkMarker("http://b.fr/?v={Ville}&n={Nom}", 2, false, base.TrackingSetup);
    // Lone braces and half markers are included so that tokens form, or fail to form, across the
    // joins. The runs of 40 and 75 letters bring lines close to the 76-character limit or past it.
    const std::string fragments[] = {
        "Bonjour ", "\n", "\r\n", ".", "=", "\t", "\xE9t\xE9 ", std::string(40, 'a'), std::string(75, 'b'),
        "{Nom}", "{Pr\xE9nom}", "{$year}", "{*promo}", "{inconnu}", "{x{Pr\xE9nom}", "{", "}", "p { color: red }",
        link, "\xA4TRK\xA4", "\xA4/TRK\xA4", "\xA4", "{Mail}", " \n", "{$day}",
    };
    const std::string values[] = {"", "Anne", "\xC9lo\xEFse", "a.b", "=x=", "{Nom}", "x\xA4TRK\xA4y", std::string(90, 'v'),
                                  "l1\nl2", "}"};
    // A fixed seed repeats the same templates, so the round and recipient in a failure message
    // lead back to the same case.
    TMsgRandom random(11);
    for (int round = 0; round < 300; ++round) {
        TMsgSourceData campaign = base;
        campaign.Text.clear();
        std::string html;
        for (int line = 0; line < 4; ++line) {
            std::string text;
            // Next(8) yields 0 to 7, so a line gets one to eight fragments.
            for (int k = random.Next(8); k >= 0; --k) text += fragments[random.Next(std::size(fragments))];
            campaign.Text.push_back(text);
            // The lines are joined without a break, so a token left open at the end of one can
            // close in the next, which the text part does not allow in the same way.
            html += text;
        }
        campaign.HasHtml = round % 2 == 0;
        campaign.Html = html;
        // Together with the parity test above, all four combinations of HTML and eight-bit occur
        // within ten rounds.
        campaign.EightBit = round % 5 == 0;
        TMsgBuilder patched(campaign), fresh(campaign);
        FixBuilder(patched);
        patched.Build(true, true);
        // Four recipients share one prepared builder, so anything left over from one would show up
        // in the next.
        for (int r = 0; r < 4; ++r) {
            TRecipientFields row;
            for (int c = 0; c < 5; ++c) row.push_back(values[random.Next(std::size(values))]);
            patched.Personalise(row);
            FixBuilder(fresh);
            fresh.BuildFor(true, row);
            std::string a(patched.Message()), b(fresh.Message());
            // Message-IDs are drawn anew at each expansion.
            for (std::string* m : {&a, &b})
                for (std::size_t at = m->find("<2026"); at != std::string::npos; at = m->find("<2026", at + 1))
                    m->erase(at, m->find('>', at) - at);
            ASSERT_EQ(a, b) << "round " << round << " recipient " << r;
        }
    }
}
