/*
 * Binds a spam-scoring export at run time, turns its score into a verdict and builds the preview
 * message; the pointer from Notes() holds only while its TSpamLibrary lives.
 */
#include "sending/spam_check.h"

#include <algorithm>
#include <cctype>

#include <QDir>
#include <QLibrary>

TSpamLibrary::TSpamLibrary() = default;

TSpamLibrary::~TSpamLibrary()
{
    // QLibrary's own destructor does not unload; FLibrary is null after a failed load.
    if (FLibrary)
        FLibrary->unload();
}

bool TSpamLibrary::Load(const QString& folder)
{
    FNotes = nullptr;
    FLibrary = std::make_unique<QLibrary>(QDir(folder).filePath(QStringLiteral("Zuzidudo")));
    if (!FLibrary->load()) {
        FLibrary.reset();
        return false;
    }
    // Without the export, the library stays loaded although the result is false.
    FNotes = reinterpret_cast<TQuozanNotes>(FLibrary->resolve("QuozanNotes"));
    return FNotes != nullptr;
}

int VerdictOfScore(int32_t score)
{
    // The threshold itself is not spam; the library's error answer (100000) is.
    return score > kSpamScore ? svIsSpam : svNotSpam;
}

int SpamVerdict(TQuozanNotes notes, std::string_view message, const std::string& address)
{
    if (!notes)
        return svUnavailable;
    // The size is passed because a string_view need not end in a null.
    return VerdictOfScore(notes(message.data(), int32_t(message.size()), address.c_str(), "", ""));
}

std::unique_ptr<TMsgBuilder> BuildPreviewMessage(TMsgSource& source, const TRecipientFields& fields, bool includeHtml,
                                                 bool personalised, const std::function<void(TMsgBuilder&)>& prepare)
{
    auto builder = std::make_unique<TMsgBuilder>(source);
    builder->ReportsSize = false;
    // Runs before Build, so it can still turn ReportsSize back on.
    if (prepare)
        prepare(*builder);
    builder->Build(includeHtml, personalised);
    if (personalised)
        builder->Personalise(fields);
    return builder;
}
