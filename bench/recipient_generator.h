/*
 * Builds a whole recipient list as one string, drawing each field from fixed tables through a
 * small seeded generator. Generate() picks names and a town for each row, then either makes an
 * address from the names with AppendAscii() or copies one already written to the output, found by
 * its stored offset. All draws come from one sequence, so adding, removing or moving one, or
 * changing a table's length, changes the rows that follow for the same seed. Callers may rely on
 * the tabs and CRLF: the window import benchmark turns the first into semicolons and cuts lines at
 * the second.
 */
#pragma once
// Realistic recipient lists for benchmarks: TAB-separated Windows-1252 lines
// with CRLF breaks and 8 columns (e-mail, civility, first name, last name,
// postal code, town, phone, date). The same seed gives the same list. About
// 4% of the rows repeat an earlier address (sometimes in other letter case),
// as imported lists do.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace recipient_generator {

inline constexpr int ColumnCount = 8;
inline constexpr const char* ColumnNames[ColumnCount] = {"Email", "Civilite", "Prenom", "Nom",
                                                         "CodePostal", "Ville", "Telephone", "Date"};

// The seed is the whole state: s moves on by a constant at each call and the result is a mix of
// it, so any seed works, 0 included. Unsigned overflow is intended.
struct Rng {
    uint64_t s;
    uint64_t Next()
    {
        // splitmix64
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must not be 0, as it is a divisor.
    uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }
};

// Names are Windows-1252 bytes. A letter after an accent is itself written in hex when it could be
// read as a hex digit, as the d in "Fr\xE9\x64\xE9ric"; left plain, it would become part of the
// escape before it.
inline const char* const FirstNames[] = {
    "Jean", "Marie", "Pierre", "Nathalie", "Michel", "Isabelle", "Philippe", "Sylvie", "Alain", "Catherine",
    "Nicolas", "Fran\xE7oise", "Christophe", "Sandrine", "Patrick", "Val\xE9rie", "St\xE9phane", "Christine",
    "Fr\xE9\x64\xE9ric", "Monique", "Laurent", "C\xE9line", "Julien", "Aur\xE9lie", "S\xE9\x62\x61stien", "Camille",
    "Thomas", "L\xE9\x61", "Antoine", "Chlo\xE9", "Hugo", "In\xE8s", "Lucas", "Emma", "Louis", "Manon", "Gabriel",
    "Jade", "Rapha\xEBl", "Zo\xE9", "Arthur", "Lou", "J\xE9r\xF4me", "H\xE9l\xE8ne", "Olivier", "Agn\xE8s",
    "Beno\xEEt", "No\xEBl", "Yves", "Ren\xE9"};
inline const char* const LastNames[] = {
    "Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand", "Leroy", "Moreau",
    "Simon", "Laurent", "Lef\xE8vre", "Michel", "Garcia", "David", "Bertrand", "Roux", "Vincent", "Fournier",
    "Morel", "Girard", "Andr\xE9", "Lef\xE8\x62vre", "Mercier", "Dupont", "Lambert", "Bonnet", "Fran\xE7ois",
    "Martinez", "Legrand", "Garnier", "Faure", "Rousseau", "Blanc", "Guerin", "Muller", "Henry", "Roussel",
    "Nicolas", "Perrin", "Morin", "Mathieu", "Clement", "Gauthier", "Dumont", "Lopez", "Fontaine", "Chevalier",
    "Robin", "Masson", "Sanchez", "Boyer", "No\xEBl", "Lucas", "Meunier", "Jean", "P\xE9rez", "Marchand",
    "Dufour", "Blanchard", "Gillet", "Chevallier", "Fabre", "Collet", "L\xE9ger", "Barbier", "Arnaud", "Renard"};
// postcode holds only the first three digits; Generate() adds two more from 00 to 19, so "750" can
// become "75007".
struct Town {
    const char* name;
    const char* postcode;
};
inline const Town Towns[] = {
    {"Paris", "750"}, {"Marseille", "130"}, {"Lyon", "690"}, {"Toulouse", "310"}, {"Nice", "060"},
    {"Nantes", "440"}, {"Strasbourg", "670"}, {"Montpellier", "340"}, {"Bordeaux", "330"}, {"Lille", "590"},
    {"Rennes", "350"}, {"Reims", "510"}, {"Le Havre", "766"}, {"Saint-\xC9tienne", "420"}, {"Toulon", "830"},
    {"Grenoble", "380"}, {"Dijon", "210"}, {"Angers", "490"}, {"N\xEEmes", "300"}, {"Villeurbanne", "691"},
    {"Clermont-Ferrand", "630"}, {"Le Mans", "720"}, {"Aix-en-Provence", "131"}, {"Brest", "292"},
    {"Tours", "370"}, {"Amiens", "800"}, {"Limoges", "870"}, {"Annecy", "740"}, {"Perpignan", "660"},
    {"Besan\xE7on", "250"}, {"Orl\xE9\x61ns", "450"}, {"Metz", "570"}, {"Rouen", "760"}, {"Caen", "140"},
    {"Nancy", "540"}, {"Argenteuil", "951"}, {"Montreuil", "931"}, {"Mulhouse", "681"}, {"Roubaix", "591"},
    {"Avignon", "840"}, {"Poitiers", "860"}, {"Pau", "640"}, {"La Rochelle", "170"}, {"Colmar", "680"},
    {"Quimper", "290"}, {"Valence", "260"}, {"Troyes", "100"}, {"Chamb\xE9ry", "730"}, {"Lorient", "561"},
    {"Beauvais", "600"}};
inline const char* const Domains[] = {"gmail.com", "orange.fr", "free.fr", "wanadoo.fr", "hotmail.fr",
                                      "yahoo.fr", "laposte.net", "sfr.fr", "outlook.fr", "neuf.fr",
                                      "icloud.com", "hotmail.com", "live.fr", "aol.com", "bbox.fr"};
inline const char* const Civilities[] = {"M.", "Mme", "Mlle"};

template <class T, size_t N>
constexpr uint32_t CountOf(const T (&)[N]) { return uint32_t(N); }

// Plain lower-case ASCII for the local part of an address.
inline void AppendAscii(std::string& out, const char* name)
{
    for (const char* p = name; *p; ++p) {
        // Where char is signed, an accented byte is negative and would match none of the cases
        // below; the cast brings it back to 0x80 to 0xFF.
        unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case 0xE0: case 0xE2: case 0xE4: out.push_back('a'); break;
        case 0xE7: out.push_back('c'); break;
        case 0xE8: case 0xE9: case 0xEA: case 0xEB: case 0xC9: out.push_back('e'); break;
        case 0xEE: case 0xEF: out.push_back('i'); break;
        case 0xF4: case 0xF6: out.push_back('o'); break;
        case 0xF9: case 0xFB: case 0xFC: out.push_back('u'); break;
        case ' ': case '-': out.push_back('-'); break;
        // ASCII capitals become small letters and other bytes pass unchanged, so an accent new to
        // the tables needs a case above. "Beno\xEEt" gives "benoit".
        default: out.push_back(char(c >= 'A' && c <= 'Z' ? c + 32 : c));
        }
    }
}

// One line per recipient, each ended by CRLF; a names line first on request.
inline std::string Generate(size_t rows, uint64_t seed = 42, bool namesLine = false)
{
    Rng rng{seed};
    std::string out;
    // An estimate of 96 bytes a row to avoid repeated copying; the string still grows if rows run
    // longer.
    out.reserve(rows * 96 + 128);
    if (namesLine) {
        for (int c = 0; c < ColumnCount; ++c) {
            if (c)
                out.push_back('\t');
            out += ColumnNames[c];
        }
        out += "\r\n";
    }
    std::string email;
    std::vector<size_t> starts;   // where each e-mail begins, for the repeats
    starts.reserve(rows);
    char buf[64];
    for (size_t r = 0; r < rows; ++r) {
        // Drawn before the address is chosen, so a repeated address usually comes with another
        // name and town, not as a copy of the whole row.
        const char* first = FirstNames[rng.Below(CountOf(FirstNames))];
        const char* last = LastNames[rng.Below(CountOf(LastNames))];
        const Town& town = Towns[rng.Below(CountOf(Towns))];
        email.clear();
        // The test on r comes first because row 0 has nothing to repeat and Below(0) would divide
        // by zero. The values 0 to 3 out of 100 give the 4%.
        if (r > 0 && rng.Below(100) < 4) {
            // A repeat of an earlier address, sometimes typed in capitals.
            size_t from = starts[rng.Below(uint32_t(r))];
            // The address is the first field and a tab always follows it, so the search ends at
            // its own row.
            size_t end = out.find('\t', from);
            email.assign(out, from, end - from);
            // One repeat in three is put in capitals, domain included; digits and signs stay as
            // they are.
            if (rng.Below(3) == 0)
                for (char& c : email)
                    if (c >= 'a' && c <= 'z')
                        c = char(c - 32);
        } else {
            switch (rng.Below(4)) {
            case 0: AppendAscii(email, first); email.push_back('.'); AppendAscii(email, last); break;
            case 1: email.push_back(char(first[0] | 0x20)); AppendAscii(email, last); break;
            case 2: AppendAscii(email, last); email.push_back('_'); AppendAscii(email, first); break;
            default: AppendAscii(email, first); AppendAscii(email, last); break;
            }
            std::snprintf(buf, sizeof buf, "%u@", rng.Below(10000));
            email += buf;
            email += Domains[rng.Below(CountOf(Domains))];
        }
        // Taken before the address is appended, so it points at its first byte; one entry per row
        // keeps starts[r] matched to row r.
        starts.push_back(out.size());
        out += email;
        out.push_back('\t');
        // The 3 is the length of Civilities and must follow it. The draw ignores the first name,
        // so "Mme" can stand beside "Jean".
        out += Civilities[rng.Below(3)];
        out.push_back('\t');
        out += first;
        out.push_back('\t');
        out += last;
        out.push_back('\t');
        std::snprintf(buf, sizeof buf, "%s%02u\t", town.postcode, rng.Below(20));
        out += buf;
        out += town.name;
        // Phones begin with 01 to 07. Days stop at 28 so that the date exists in every month,
        // February included, and years run from 1940 to 2005.
        std::snprintf(buf, sizeof buf, "\t0%u %02u %02u %02u %02u\t%02u/%02u/%04u\r\n", 1 + rng.Below(7),
                      rng.Below(100), rng.Below(100), rng.Below(100), rng.Below(100), 1 + rng.Below(28),
                      1 + rng.Below(12), 1940 + rng.Below(66));
        out += buf;
    }
    return out;
}

}  // namespace recipient_generator
