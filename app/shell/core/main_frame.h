#pragma once
// The rules of the main window's frame that hold no widget: the sixteen state
// bits and the menus they lock, the file kinds of the open and save dialogs
// with their filters and suffixes, the help keys and chapters, the context
// help of each page, the distance rule of the page tool tips and the hint
// pause of the options.
#include <QPoint>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Bits 0 to 15; a higher bit is never stored and always reads as clear.
class TMainStateBits {
public:
    static constexpr int kCount = 16;
    void Set(int bit, bool on);
    bool Has(int bit) const { return bit >= 0 && bit < kCount && (FValue >> bit) & 1u; }
    uint16_t Value() const { return FValue; }
    // The ten locked menus are enabled while no send runs (bit 3 clear).
    bool MenusEnabled() const { return !Has(3); }

private:
    uint16_t FValue = 0;
};

// The menus a running send locks.
const std::array<const char*, 10>& LockedMenuNames();

// ---- File kinds -------------------------------------------------------------

// One filter of a dialog: its description and its patterns ("*.htm;*.html").
struct TFilterPair {
    QString Description;
    QString Pattern;
};
using TTextLookup = std::function<QString(const std::string& key)>;

// The extension groups of a kind ("htm", "all"); empty for an unknown kind.
std::vector<std::string> FileKindGroups(int kind);
// The kind's filters: "qs" + group + "Files" gives the description and
// "qs" + group + "Ext" the patterns.
std::vector<TFilterPair> FileKindFilters(int kind, const TTextLookup& text);
// The filters of an open dialog: those of the kind, after one that takes
// every kind of file it names together ("*.txt;*.csv") when it names more
// than one, so that the user's files all show at first.
std::vector<TFilterPair> FileKindOpenFilters(int kind, const TTextLookup& text);
// The filters written the Qt way: "desc (*.a *.b);;desc (*)". "*.*" is
// written "*": here a file's name need not hold a dot.
QString QtFilterText(const std::vector<TFilterPair>& filters);

// The save dialog's first filter (1-based) for a proposed file: the first
// pair whose pattern is "*" + its extension (without regard to case); one past
// the last pair when none is; 1 without a file.
int SaveFilterIndex(const std::vector<TFilterPair>& filters, const QString& givenFile);
// The default suffix that goes with that index (no dot): the matching
// pattern without "*.", else the last pair's.
QString SaveDefaultSuffix(const std::vector<TFilterPair>& filters, const QString& givenFile);
// The name typed in the save dialog completed: kind 11 gets ".kpw" when it
// has no extension; other kinds the extension of the chosen filter (its first
// pattern without the "*"), unless that is ".*".
QString CompleteSavedName(int kind, const QString& chosen, const QString& chosenPattern);
// Whether a chosen file's folder becomes the kind's remembered folder: not for
// recipient files (kind 5) taken from the "LocalFiles" folder.
bool RemembersChosenFolder(int kind, const QString& chosenFolder, const QString& localFilesFolder);

// ---- Help --------------------------------------------------------------------

inline constexpr int kHelpKeyCount = 23;
// The index of a help key (without regard to case); 0 for an unknown key.
int HelpKeyIndex(std::string_view key);
// The chapter of an index (an index out of range: the chapter of index 0).
int HelpChapter(int index);
// "Chap" + chapter + ".htm".
QString HelpChapterPage(int chapter);
// The help-key index of what the window shows: `page` of the notebook, the
// object name of its current sub-tab, and the statistics browser's tag.
int ContextHelpIndex(int page, const QString& tab, int statisticsTag);

// ---- Tool tips and hint pause --------------------------------------------------

// A page tool tip still shows when the cursor moved at most 14 pixels on
// each axis during the pause.
bool PageHintStillValid(QPoint noted, QPoint now);
// The hint hide pause of the options, rounded down to a multiple of 5.
int RoundHintPause(int position);
// "3,5 s" for 37: whole seconds, a comma, tenths and the unit, whatever the
// locale and the interface language.
QString HintPauseLabel(int position, const QString& unit);
