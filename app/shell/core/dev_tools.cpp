/*
 * Invents result lines by moving a clock forward round by round, drawing an event count for each
 * and then a recipient, link and position for each event. The three list checks come first because
 * the random picks rely on them. Randomness comes from the caller's generator alone, so the same
 * seed and input repeat a run.
 */
#include "app/shell/core/dev_tools.h"

#include "foundation/digests.h"

#include <cstdio>

std::string GenerateSyntheticResults(const TSyntheticInput& in, std::mt19937& rng, TSyntheticResult& out)
{
    out = TSyntheticResult{};
    if (in.Emails.empty())
        return "qsDevNoRecipient";
    if (in.LinkIds.empty())
        return "qsDevNoTrackedLink";
    if (in.Positions.empty())
        return "qsDevNoPosition";
    // n must be above zero: n - 1 would wrap to the largest size_t.
    auto pick = [&rng](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    QDateTime hourStart = in.StartUtc;
    const int rounds = in.Days * 24 + 1;
    for (int round = 0; round < rounds; ++round) {
        ++out.Rounds;
        // MaxInHour itself is never drawn: 10 gives 0 to 9. MinInHour then lifts a lower draw.
        int count = in.MaxInHour > 0 ? std::uniform_int_distribution<int>(0, in.MaxInHour - 1)(rng) : 0;
        if (count < in.MinInHour)
            count = in.MinInHour;
        if (count <= 0)
            continue;
        // With a count of 7 the step is 514 s, or 8 min 34 s, shortened to 7 min 33 s: 453 s.
        const int step = 3600 / count;
        int minutes = step / 60, seconds = step % 60;
        if (minutes > 0)
            --minutes;
        if (seconds > 0)
            --seconds;
        const qint64 stepSecs = minutes * 60 + seconds;
        QDateTime t = hourStart;
        for (int e = 0; e <= count; ++e) {
            t = t.addSecs(stepSecs);
            const size_t row = pick(in.Emails.size());
            const std::string digest = MD5Base64(in.Emails[row]);
            out.Digests.emplace_back(int(row), digest);
            const int32_t link = in.LinkIds[pick(in.LinkIds.size())];
            const auto& pos = in.Positions[pick(in.Positions.size())];
            const QDate d = t.date();
            const QTime h = t.time();
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%.4d%.2d%.2d%.2d%.2d", d.year(), d.month(), d.day(), h.hour(), h.minute());
            out.Lines.push_back(std::string(stamp) + "\t" + digest + "\t" + std::to_string(link) + "\t" + pos[2] + "\t"
                                + pos[1] + "\t" + pos[0] + "\t" + pos[3] + "\t" + pos[4]);
        }
        hourStart = hourStart.addMSecs(59 * 60 * 1000 + 59 * 1000 + 999);
    }
    return {};
}
