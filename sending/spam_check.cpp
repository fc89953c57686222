#include "sending/spam_check.h"

#include "zuzidudo/quozan.h"

#include <algorithm>
#include <cstdlib>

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
    FFilter = reinterpret_cast<TSpamFilter>(FLibrary->resolve("QzSpamFilter"));
    return FNotes != nullptr;
}

int VerdictOfScore(int32_t score)
{
    // The threshold itself is not spam; the library's error answer (100000) is.
    return score > kSpamScore ? svIsSpam : svNotSpam;
}

std::vector<std::string> MainSpamCauses(std::string_view causes)
{
    std::vector<std::pair<long, std::string>> weighed;
    size_t start = 0;
    while (start < causes.size()) {
        size_t end = causes.find(';', start);
        if (end == std::string_view::npos)
            end = causes.size();
        std::string_view part = causes.substr(start, end - start);
        start = end + 1;
        // "[count x][[tips]]reason (points)"
        const size_t open = part.rfind(" (");
        if (open == std::string_view::npos || part.back() != ')')
            continue;
        const long points = std::strtol(std::string(part.substr(open + 2)).c_str(), nullptr, 10);
        if (points <= 0)
            continue;
        std::string_view reason = part.substr(0, open);
        size_t digits = 0;
        while (digits < reason.size() && reason[digits] >= '0' && reason[digits] <= '9')
            ++digits;
        if (digits > 0 && digits < reason.size() && reason[digits] == 'x')
            reason.remove_prefix(digits + 1);
        if (reason.substr(0, 6) == "[tips]")
            reason.remove_prefix(6);
        weighed.emplace_back(points, std::string(reason) + " (+" + std::to_string(points) + ")");
    }
    std::stable_sort(weighed.begin(), weighed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> main;
    for (size_t i = 0; i < weighed.size() && int(i) < kMainCauses; ++i)
        main.push_back(weighed[i].second);
    return main;
}

TSpamReport SpamReport(const TSpamLibrary* library, std::string_view message, const std::string& address)
{
    TSpamReport report;
    if (!library || !library->Notes())
        return report;
    if (!library->Filter()) {
        report.Score = library->Notes()(message.data(), int32_t(message.size()), address.c_str(), "", "");
        report.Verdict = VerdictOfScore(report.Score);
        return report;
    }
    // The call QuozanNotes makes, with room for the causes.
    std::string reasons(8192, '\0');
    TQzFilterParams params{8, QZ_RULES};
    TQzSpamInfos infos{};
    infos.Size = QZ_SPAM_INFOS_SIZE;
    infos.Message = message.data();
    infos.MessageSize = uint32_t(message.size());
    infos.Recipient = address.c_str();
    infos.FilterParams = &params;
    infos.Reasons = reasons.data();
    infos.ReasonsSize = int32_t(reasons.size());
    const int32_t result = library->Filter()(&infos);
    // As QuozanNotes answers: an empty message scores 0, an error as spam.
    report.Score = result < 0 ? (result == -2 ? 0 : 100000) : infos.Score;
    report.Verdict = VerdictOfScore(report.Score);
    if (result >= 0)
        report.Causes = MainSpamCauses(reasons.c_str());
    return report;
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
