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

std::unique_ptr<TMsgBuilder> BuildPreviewMessage(TMsgSource& source, const TRecipientFields& fields, bool includeHtml,
                                                 bool personalised, const std::function<void(TMsgBuilder&)>& prepare)
{
    auto builder = std::make_unique<TMsgBuilder>(source);
    if (prepare)
        prepare(*builder);
    builder->Build(includeHtml, personalised);
    if (personalised)
        builder->Personalise(fields);
    return builder;
}
