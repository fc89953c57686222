#include "sending/spam_check.h"

#include <algorithm>
#include <cctype>

#include <QDir>
#include <QLibrary>

TSpamLibrary::TSpamLibrary() = default;

TSpamLibrary::~TSpamLibrary()
{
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
    return VerdictOfScore(notes(message.data(), int32_t(message.size()), address.c_str(), "", ""));
}

namespace {
std::string Trimmed(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}
bool SameNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}
}  // namespace

bool FillFieldsFromRow(const TPreviewList& list, const std::string& address, TRecipientFields& fields)
{
    if (list.EmailColumn < 0 || !list.Cell)
        return false;
    const std::string wanted = Trimmed(address);
    for (int row = 0; row < list.RowCount; ++row) {
        if (!SameNoCase(Trimmed(list.Cell(row, list.EmailColumn)), wanted))
            continue;
        fields.assign(size_t(std::max(0, list.ColumnCount)), std::string());
        for (int c = 0; c < list.ColumnCount; ++c)
            fields[size_t(c)] = list.Cell(row, c);
        return true;
    }
    return false;
}

std::unique_ptr<TMsgBuilder> BuildPreviewMessage(TMsgSource& source, const TPreviewList& list, bool includeHtml,
                                                 bool personalised, std::string& address,
                                                 const std::function<void(TMsgBuilder&)>& prepare)
{
    address.clear();
    const int row = list.CurrentRow >= 0 && list.CurrentRow < list.RowCount ? list.CurrentRow : 0;
    if (list.EmailColumn >= 0 && list.RowCount > 0 && list.Cell)
        address = list.Cell(row, list.EmailColumn);
    TRecipientFields fields(size_t(std::max(0, list.ColumnCount)));
    if (list.EmailColumn >= 0 && list.EmailColumn < list.ColumnCount)
        fields[size_t(list.EmailColumn)] = address;
    FillFieldsFromRow(list, address, fields);
    auto builder = std::make_unique<TMsgBuilder>(source);
    if (prepare)
        prepare(*builder);
    builder->Build(includeHtml, personalised);
    if (personalised)
        builder->Personalise(fields);
    return builder;
}
