/*
 * Assembles one fixed message in memory, the same at each call. Campaign() fills the columns,
 * headers and tracking setup first, then grows the HTML and the text part to their sizes by
 * repeating one French sentence, and last attaches the bytes made by Picture(). Texts are
 * Windows-1252 bytes, not UTF-8.
 */
#pragma once
// The campaign message of the builder and send benchmarks: 30 KB of HTML with
// two embedded pictures, a text part, merge fields and a tracked link.
#include "sending/msg_links.h"
#include "sending/msg_source.h"

#include <string>

// Gives 10,240 bytes, each from bits 13 to 20 of an unsigned product that wraps harmlessly: with
// seed 1, byte 0 is 0x00 and byte 1 is 0xBB.
inline std::string Picture(int seed) {
    std::string b;
    for (int i = 0; i < 10 * 1024; ++i) b += static_cast<char>((i * 2654435761u + seed) >> 13);
    return b;
}

inline TMsgSourceData Campaign() {
    TMsgSourceData c;
    c.Columns = {{"Nom", "Nom", 0}, {"Prenom", "Pr\xE9nom", 0}, {"Mail", "Mail", ckEmail}, {"Ville", "Ville", 0}};
    c.Header = {"Message-ID={$MESSAGE-ID}", "Mime-Version=1.0", "Date={$DATE}",
                "From=Boutique Andr\xE9 <contact@boutique.fr>", "To={Pr\xE9nom} {Nom} <{Mail}>",
                "Subject=Les soldes d'\xE9t\xE9 commencent"};
    // Must be set before the HTML is finished, as the link marker is made from it.
    c.TrackingSetup = {"http://t.example/c.asp?p=", "http://t.example/u.asp?p=", "http://t.example/pages/",
                       "CMP42", 0, 3, "fr", ""};
    // Literals are split after some accents because a hex escape would also swallow a following d
    // or e.
    const std::string sentence =
        "Les r\xE9" "ductions de l'\xE9t\xE9 s'appliquent \xE0 toute la boutique : chaussures, v\xEAtements, "
        "accessoires et d\xE9" "coration, jusqu'\xE0 la fin du mois ou \xE9puisement des stocks. ";
    std::string html = "<html><head><style>p { margin: 0 0 8px 0; color: #333 }</style></head><body>\r\n"
                       "<p>Ch\xE8re {Pr\xE9nom} {Nom},</p>\r\n<img src=\"logo.gif\"><img src=\"photo.png\">\r\n";
    while (html.size() < 30 * 1024) html += "<p>" + sentence + sentence + "</p>\r\n";
    html += "<p><a href=\"" + MakeTrackedLinkMarker("http://boutique.fr/soldes", 1, false, c.TrackingSetup) +
            "\">Voir les soldes</a></p></body></html>";
    c.Html = html;
    c.HasHtml = true;
    c.Text = {"Bonjour,", ""};
    std::size_t text = 0;
    // The sentence has 158 bytes, cut at 72, and counts as 162 with 4 for line ends: 38 passes, 76
    // lines.
    while (text < 6 * 1024) {
        c.Text.push_back(sentence.substr(0, 72));
        c.Text.push_back(sentence.substr(72));
        text += sentence.size() + 4;
    }
    c.Text.push_back("A bient\xF4t dans notre magasin de {Ville}.");
    // These paths must match the keys of ObjectStreams below; they are the HTML's src names under
    // BasePath.
    c.Embeds = {"/camp/logo.gif", "/camp/photo.png"};
    c.ObjectStreams = {{"/camp/logo.gif", Picture(1)}, {"/camp/photo.png", Picture(2)}};
    c.BasePath = "/camp/";
    return c;
}
