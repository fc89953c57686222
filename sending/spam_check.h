#pragma once
// The spam verdict of the campaign's message: the message built as the
// selected recipient would receive it (BuildPreviewMessage) and handed to the
// spam-scoring library's export QuozanNotes, loaded from the program folder.
// A missing library or export is no error: the verdict is then "unavailable".
//
// The library is called on the UI thread with a buffer the builder owns; it
// keeps nothing after the call.
#include "sending/msg_builder.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QLibrary;

using TQuozanNotes = int32_t (*)(const char* message, int32_t size, const char* recipient, const char* listB,
                                 const char* listA);

// The score above which a message is spam (the library's own threshold).
inline constexpr int32_t kSpamScore = 100;
enum : int { svNotSpam = 0, svIsSpam = 1, svUnavailable = 255 };

// The library of the program folder, bound by name.
class TSpamLibrary {
public:
    TSpamLibrary();
    ~TSpamLibrary();
    // Loads "Zuzidudo" (the platform's file name) from `folder`; false when
    // the library or its export is missing.
    bool Load(const QString& folder);
    TQuozanNotes Notes() const { return FNotes; }

private:
    std::unique_ptr<QLibrary> FLibrary;
    TQuozanNotes FNotes = nullptr;
};

int VerdictOfScore(int32_t score);
// 255 without the export; else the verdict of the message's score.
int SpamVerdict(TQuozanNotes notes, std::string_view message, const std::string& address);

// The message of one recipient: built with slots when personalised, then
// personalised with that recipient's `fields` (one per column, in the
// message's charset). Which recipient and how its fields are read is the
// recipient list's business (the main window's preview). It does not report
// its size; `prepare` may ask it to.
std::unique_ptr<TMsgBuilder> BuildPreviewMessage(TMsgSource& source, const TRecipientFields& fields, bool includeHtml,
                                                 bool personalised,
                                                 const std::function<void(TMsgBuilder&)>& prepare = {});
