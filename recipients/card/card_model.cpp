/*
 * Works out a card's layout and menus as plain values, without touching a widget. Panel count and
 * available space give rows and columns, from which the panel positions follow.
 * TCardOfferList.AddAllAvailableItems must run first: it merges the existing columns with the
 * kinds that could still be added, and the add and delete menus are built from that list. The
 * remaining functions name new fields, convert comments to and from their one-line cell form, and
 * compute wheel steps.
 */
#include "recipients/card/card_model.h"

#include <algorithm>

#include "datalist/content_kinds.h"

int CardRowsFromHeight(int height, int hScrollBarHeight)
{
    const int q = (height - hScrollBarHeight - 42) / kCardPanelHeight;
    // The result is at least 2: a q of 0 or 1 gives 2, a q of 3 gives 4.
    return q <= 0 ? 2 : q + 1;
}

TCardColumns CardColumnsFor(int panelCount, int width, int rowsArg, bool topOrBottom, int wanted)
{
    TCardColumns c;
    const int n = std::max(0, panelCount);
    int columns;
    if (topOrBottom) {
        const int rows = std::max(2, rowsArg) - 1;
        // The wanted number of columns is kept if the panels then fit in the rows, otherwise the
        // fewest columns that fit are used. With 9 panels and rowsArg 4, rows is 3: wanted 4 needs
        // 3 rows and stays, wanted 2 would need 5 and becomes 3.
        columns = wanted > 0 && (n + wanted - 1) / wanted <= rows ? wanted : (n + rows - 1) / rows;
    } else {
        columns = std::max(0, width) / kCardPanelWidth;
    }
    // Taken before the limit to the panel count, so it can exceed Columns - 1: room for 5 columns
    // with 2 panels gives 4 here and 2 in Columns.
    c.ColumnsMinusOne = std::max(1, columns) - 1;
    // Rounded down, the rows of a panel count that is no multiple of the
    // columns spilled into one column more (eight panels in four columns, a
    // ninth field added, and the card showed five).
    c.Columns = std::clamp(columns, 1, std::max(1, n));
    c.Rows = (n + c.Columns - 1) / c.Columns;
    return c;
}

// Fills column after column, in panel order. No panels gives an empty vector.
std::vector<QPoint> CardPanelPositions(int panelCount, int columns)
{
    std::vector<QPoint> out;
    const int n = std::max(0, panelCount);
    const int c = std::clamp(columns, 1, std::max(1, n));
    for (int column = 0, i = 0; column < c; ++column) {
        // The first n % c columns take one panel more: 9 panels in 4 columns give 3, 2, 2, 2.
        const int inColumn = n / c + (column < n % c ? 1 : 0);
        for (int row = 0; row < inColumn; ++row, ++i)
            out.emplace_back(column * kCardPanelWidth, kCardTopMargin + row * kCardPanelHeight);
    }
    return out;
}

// Counts runs of equal x, so the positions must come column by column, as CardPanelPositions
// returns them.
std::vector<int> CardPanelsPerColumn(const std::vector<QPoint>& positions)
{
    std::vector<int> counts;
    // Columns start at x = 0, so -1 makes the first panel open a count.
    int lastX = -1;
    for (const QPoint& p : positions) {
        if (p.x() != lastX) {
            counts.push_back(0);
            lastX = p.x();
        }
        ++counts.back();
    }
    return counts;
}

// The order here decides between offers with the same caption, since AddAllAvailableItems sorts
// with a stable sort.
const std::vector<uint16_t>& CardOfferKinds()
{
    static const std::vector<uint16_t> kinds = {
        ckEmail, ckGreeting, ckFirstName, ckLastName, ckCompany, ckPhone, ckFax, ckMobile, ckAddress,
        ckAddressExtra, ckTown, ckPostalCode, ckCountry, ckUserField1, ckUserField2, ckUserField3,
        ckUserField4, ckComments};
    return kinds;
}

// These numbers differ from those of CardPanelPicture: ckPhone is 4 here and 2 there, so the two
// are not interchangeable.
int CardMenuIcon(uint16_t content)
{
    switch (content) {
    case ckEmail: return 1;
    case ckFax: return 3;
    case ckPhone: return 4;
    case ckCompany: return 5;
    case ckMobile: return 6;
    case ckComments: return 7;
    case ckUserField1: return 8;
    case ckUserField2: return 9;
    case ckUserField3: return 10;
    case ckUserField4: return 11;
    default: return content >= 2 && content <= 8 ? 2 : 0;
    }
}

int CardPanelPicture(uint16_t content)
{
    if (content >= 2 && content <= 8) return 1;
    switch (content) {
    case ckPhone: return 2;
    case ckMobile: return 3;
    case ckFax: return 4;
    case ckEmail: return 5;
    case ckCompany: return 6;
    case ckUserField1: case ckUserField2: case ckUserField3: case ckUserField4:
        // Needs the four user field kinds to be consecutive, as the range tests on them in this
        // code do too; they give pictures 7 to 10.
        return 7 + (content - ckUserField1);
    default: return 0;
    }
}

static std::string Underscored(std::string s)
{
    std::replace(s.begin(), s.end(), ' ', '_');
    return s;
}

// Existing columns enter as not available, with their field index; kinds that no column holds
// enter as available, with index -1. Three kinds are left out even when the list has them.
void TCardOfferList::AddAllAvailableItems(const std::vector<TCardColumnInfo>& columns)
{
    FItems.clear();
    for (const TCardColumnInfo& c : columns) {
        if (c.Content == ckSentFlag || c.Content == ckLinkHits || c.Content == ckAddressDigest) continue;
        FItems.push_back({c.Caption, false, c.FieldIndex, c.Content});
    }
    for (uint16_t kind : CardOfferKinds()) {
        const bool present = std::any_of(columns.begin(), columns.end(),
                                         [&](const TCardColumnInfo& c) { return c.Content == kind; });
        if (present) continue;
        const std::string caption = KindCaption ? KindCaption(kind) : BuiltinKindCaption(kind);
        FItems.push_back({Underscored(caption), true, -1, kind});
    }
    // Captions compare byte by byte, so capitals come before small letters. Equal captions keep
    // existing columns ahead of offers.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const TCardOfferItem& a, const TCardOfferItem& b) { return a.Caption < b.Caption; });
}

// Offers without a column share the index -1, so only a real field index identifies one item.
int TCardOfferList::GetItemByField(int fieldIndex) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].FieldIndex == fieldIndex) return int(i);
    return -1;
}

int TCardOfferList::GetItemByFieldContent(uint16_t content) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Content == content) return int(i);
    return -1;
}

// Changes the flag alone: the item keeps its place, caption and field index. An unknown index is
// ignored.
void TCardOfferList::SetIsAvailable(int fieldIndex, bool available)
{
    const int i = GetItemByField(fieldIndex);
    if (i >= 0) FItems[size_t(i)].Available = available;
}

static bool EditableOnResults(uint16_t content)
{
    return (content >= ckUserField1 && content <= ckUserField4) || content == ckComments;
}

bool TCardOfferList::HasAvailable(bool resultsPage) const
{
    return std::any_of(FItems.begin(), FItems.end(), [&](const TCardOfferItem& i) {
        return i.Available && (!resultsPage || EditableOnResults(i.Content));
    });
}

bool TCardOfferList::HasExisting(bool resultsPage) const
{
    return std::any_of(FItems.begin(), FItems.end(), [&](const TCardOfferItem& i) {
        return !i.Available && (!resultsPage || EditableOnResults(i.Content));
    });
}

// Entries that do not belong on the results page stay in the menu with Visible off. The available
// user fields share one entry, which carries the kind of the first of them in caption order.
std::vector<TCardMenuEntry> BuildCardAddMenu(const TCardOfferList& offers, bool resultsPage,
                                             const std::string& userFieldCaption,
                                             const std::string& defaultFieldsCaption)
{
    std::vector<TCardMenuEntry> menu;
    bool userFieldGiven = false;
    bool defaultsAvailable = false;
    for (const TCardOfferItem& item : offers.Items()) {
        if (!item.Available) continue;
        // The default fields entry is enabled as soon as one of these three is missing from the
        // card.
        if (item.Content == ckEmail || item.Content == ckFirstName || item.Content == ckLastName)
            defaultsAvailable = true;
        TCardMenuEntry e;
        e.Content = item.Content;
        e.Icon = CardMenuIcon(item.Content);
        if (item.Content >= ckUserField1 && item.Content <= ckUserField4) {
            if (userFieldGiven) continue;
            userFieldGiven = true;
            e.Caption = userFieldCaption;
            e.Visible = true;
        } else {
            e.Caption = item.Caption;
            e.Visible = !resultsPage || item.Content == ckComments;
        }
        menu.push_back(std::move(e));
    }
    TCardMenuEntry sep;
    sep.Type = TCardMenuEntry::Separator;
    sep.Visible = !resultsPage;
    menu.push_back(sep);
    TCardMenuEntry defaults;
    defaults.Type = TCardMenuEntry::DefaultFields;
    defaults.Caption = defaultFieldsCaption;
    defaults.Enabled = defaultsAvailable;
    defaults.Visible = !resultsPage;
    menu.push_back(defaults);
    return menu;
}

// Offers the existing fields for deletion, except the e-mail field, which therefore cannot be
// removed from this menu.
std::vector<TCardMenuEntry> BuildCardDeleteMenu(const TCardOfferList& offers, bool resultsPage,
                                                const std::string& deleteAllCaption)
{
    std::vector<TCardMenuEntry> menu;
    for (const TCardOfferItem& item : offers.Items()) {
        if (item.Available || item.Content == ckSentFlag || item.Content == ckEmail) continue;
        TCardMenuEntry e;
        e.Caption = item.Caption;
        e.Content = item.Content;
        e.FieldIndex = item.FieldIndex;
        e.Icon = CardMenuIcon(item.Content);
        e.Visible = EditableOnResults(item.Content) || !resultsPage;
        menu.push_back(std::move(e));
    }
    // Counted before the separator joins the menu, so "delete all" needs at least two fields;
    // those hidden on the results page count too.
    const bool several = menu.size() > 1;
    TCardMenuEntry sep;
    sep.Type = TCardMenuEntry::Separator;
    sep.Visible = !resultsPage;
    menu.push_back(sep);
    TCardMenuEntry all;
    all.Type = TCardMenuEntry::DeleteAll;
    all.Caption = deleteAllCaption;
    all.Enabled = several;
    all.Visible = !resultsPage;
    menu.push_back(all);
    return menu;
}

static bool CaptionUsed(const std::vector<std::string>& captions, const std::string& name)
{
    return std::find(captions.begin(), captions.end(), name) != captions.end();
}

// User fields ignore offerCaption and take the first free number: with "User_field_1" in use,
// "User field" gives "User_field_2". Other kinds keep their caption if it is free, else get a
// numbered generic one. Captions are compared exactly, case included.
std::string CardNewFieldName(uint16_t content, const std::string& offerCaption,
                             const std::vector<std::string>& captions, const std::string& userFieldCaption,
                             const std::string& genericCaption)
{
    if (content >= ckUserField1 && content <= ckUserField4) {
        for (int n = 1;; ++n) {
            std::string name = Underscored(userFieldCaption + "_" + std::to_string(n));
            if (!CaptionUsed(captions, name)) return name;
        }
    }
    std::string name = Underscored(offerCaption);
    if (!CaptionUsed(captions, name)) return name;
    for (int n = 1;; ++n) {
        std::string other = Underscored(genericCaption + "_" + std::to_string(n));
        if (!CaptionUsed(captions, other)) return other;
    }
}

std::string CommentsToCell(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += '|';
            // Skips the line feed of the pair, so "\r\n" gives one bar; a carriage return on its
            // own is copied.
            ++i;
        } else if (text[i] == '\n') {
            out += '|';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Each bar becomes "\r\n", so a comment that had bare line feeds comes back with full pairs.
std::string CommentsFromCell(const std::string& cell)
{
    std::string out;
    for (char c : cell) {
        if (c == '|') out += "\r\n";
        else out += c;
    }
    return out;
}

// Moves to a panel edge, counted from the top margin. From 5 pixels past the third panel's top,
// down goes to the fourth panel and up to the second. Up stops at 0; the far end is not limited
// here.
int CardWheelPosition(int position, bool down)
{
    int c = (position - kCardTopMargin) % kCardPanelHeight;
    // Above the top margin the remainder is negative in C++; this brings c back to between 0 and
    // kCardPanelHeight - 1.
    if (c < 0) c += kCardPanelHeight;
    return down ? position + kCardPanelHeight - c : std::max(0, position - c - kCardPanelHeight);
}
