#pragma once
// The recipient card's model without widgets: how its field panels fall into
// columns, which fields can be added or deleted, and what the add and delete
// menus hold. The card widget and its tests share these.
#include <QPoint>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr int kCardPanelWidth = 217;
inline constexpr int kCardPanelHeight = 57;
inline constexpr int kCardTopMargin = 10;

// The rows value R from the card's height (at least 2).
int CardRowsFromHeight(int height, int hScrollBarHeight);

struct TCardColumns {
    int ColumnsMinusOne = 0;
    int Rows = 1;     // panels the fullest column holds (0 acts as 1)
    int Columns = 1;  // the columns the panels are spread over
};
// Docked left or right: the columns follow the width. Docked at the top or the
// bottom: `rowsArg` (R, at least 2) gives one row less per column, and the
// columns are the user's count `wanted` while that many rows hold it, else as
// few as the rows allow. Either way the panels fill every column (but never
// more panels than columns), so a field added or removed keeps the count.
TCardColumns CardColumnsFor(int panelCount, int width, int rowsArg, bool topOrBottom, int wanted = 0);

// Top-left corners of the panels in list order (before scrolling), spread
// over `columns` columns from the left: the first ones hold one panel more
// when the count does not divide.
std::vector<QPoint> CardPanelPositions(int panelCount, int columns);
// How many panels each column of a placement holds.
std::vector<int> CardPanelsPerColumn(const std::vector<QPoint>& positions);

// A field the card can add (available) or delete (an existing column).
struct TCardOfferItem {
    std::string Caption;
    bool Available = false;
    int FieldIndex = -1;
    uint16_t Content = 0;
};

// An existing data column as the offer list sees it.
struct TCardColumnInfo {
    std::string Caption;
    int FieldIndex = -1;
    uint16_t Content = 0;
};

// The 18 kinds the card offers, in their order.
const std::vector<uint16_t>& CardOfferKinds();
// The card's image for a content kind in menus (0 to 11).
int CardMenuIcon(uint16_t content);
// The picture of a panel's icon: 0 empty, 1 address card, 2 phone, 3 mobile,
// 4 fax, 5 mail, 6 company, 7 to 10 user fields 1 to 4.
int CardPanelPicture(uint16_t content);

class TCardOfferList {
public:
    // Captions of the offered kinds; by default those of the built-in table.
    std::function<std::string(uint16_t)> KindCaption;

    void Clear() { FItems.clear(); }
    void AddAllAvailableItems(const std::vector<TCardColumnInfo>& columns);
    const std::vector<TCardOfferItem>& Items() const { return FItems; }
    int GetItemByField(int fieldIndex) const;
    int GetItemByFieldContent(uint16_t content) const;
    void SetIsAvailable(int fieldIndex, bool available);
    bool HasAvailable(bool resultsPage) const;
    bool HasExisting(bool resultsPage) const;

private:
    std::vector<TCardOfferItem> FItems;
};

// One entry of the add or delete menu.
struct TCardMenuEntry {
    enum Kind : uint8_t { Field, Separator, DefaultFields, DeleteAll } Type = Field;
    std::string Caption;
    uint16_t Content = 0;
    int FieldIndex = -1;
    int Icon = 0;
    bool Visible = true;
    bool Enabled = true;
};

// `userFieldCaption` is the translated "qsUserField", `deleteAllCaption` the
// translated delete-all text.
std::vector<TCardMenuEntry> BuildCardAddMenu(const TCardOfferList& offers, bool resultsPage,
                                             const std::string& userFieldCaption,
                                             const std::string& defaultFieldsCaption);
std::vector<TCardMenuEntry> BuildCardDeleteMenu(const TCardOfferList& offers, bool resultsPage,
                                                const std::string& deleteAllCaption);

// The name of a new column of `content`: user fields "<userFieldCaption>_n"
// for the first free n; other kinds their offer caption, or "<generic>_n"
// when a column already has that caption. Spaces become "_".
std::string CardNewFieldName(uint16_t content, const std::string& offerCaption,
                             const std::vector<std::string>& captions, const std::string& userFieldCaption,
                             const std::string& genericCaption);

// Comments are stored on one line: CR LF <-> "|".
std::string CommentsToCell(const std::string& text);
std::string CommentsFromCell(const std::string& cell);

// The wheel's snapped scroll position (rows of panels).
int CardWheelPosition(int position, bool down);
