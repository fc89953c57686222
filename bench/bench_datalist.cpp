// The data-list engine over a million generated recipients: building the
// rows, splitting them, keying the e-mail column, tagging duplicates, a full
// sort and a filter, with peak memory; GNU sort -f -u on the same e-mail
// column is timed in the same run as the reference.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <QTemporaryDir>

#include "bench/recipient_generator.h"
#include "datalist/data_list.h"

namespace {

constexpr size_t RowCount = 1000000;

struct Shared {
    std::unique_ptr<TDataList> list;
    size_t textBytes = 0;
    size_t emailBytes = 0;
    QTemporaryDir dir;
    std::string emailFile;
    std::map<std::string, double> ms;
    int duplicates = 0;
    int filtered = 0;
    int keys = 0;
    double rssStart = 0;
    double rssRows = 0;
    double rssKeys = 0;
};

Shared& S()
{
    static Shared s;
    return s;
}

double CurrentRssMb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;   // kilobytes on Linux
}

struct Stopwatch {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double Ms() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

void BM_BuildRows(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = recipient_generator::Generate(RowCount);
        s.textBytes = text.size();
        // The e-mail column for GNU sort, one address per line.
        s.emailFile = s.dir.filePath("emails.txt").toStdString();
        {
            std::ofstream out(s.emailFile, std::ios::binary);
            size_t p = 0;
            while (p < text.size()) {
                size_t tab = text.find('\t', p);
                size_t eol = text.find('\n', p);
                out.write(text.data() + p, std::streamsize(tab - p));
                out.put('\n');
                s.emailBytes += tab - p + 1;
                p = eol + 1;
            }
        }
        state.ResumeTiming();
        Stopwatch watch;
        s.list = std::make_unique<TDataList>();
        s.list->SetSplitChar('\t');
        for (const char* name : recipient_generator::ColumnNames)
            s.list->Fields().AddField(ftString, 0, name);
        s.list->Rows().LoadFromOwnedText(std::move(text));
        s.ms["build rows"] = watch.Ms();
    }
    state.counters["rows"] = s.list->GetRowCount();
}

void BM_SplitRows(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        Stopwatch watch;
        s.list->ParseAllRows(false);
        s.ms["split rows"] = watch.Ms();
    }
    s.rssRows = CurrentRssMb();
}

void BM_SetKeyEmail(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        Stopwatch watch;
        s.list->SetKey(0);
        s.ms["SetKey e-mail"] = watch.Ms();
    }
    s.keys = s.list->KeyList().GetCount();
    s.rssKeys = CurrentRssMb();
    state.counters["keys"] = s.keys;
}

// Tags every row whose address (ignoring case) repeats an earlier one in the
// order of a temporary sorted view, as the grids' "tag duplicates" does.
void BM_TagDuplicates(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        Stopwatch watch;
        TDataList& list = *s.list;
        TRowList sorted(&list);
        list.GetFilteredRows(sorted);
        sorted.Sort(0, ctString, 1);
        int tagged = 0;
        list.BeginUpdate();
        for (int r = 1; r < sorted.GetCount(); ++r) {
            TRow* row = sorted[r];
            bool dup = !row->IsFieldEmpty(0) && row->Compare(sorted[r - 1], 0, ctString) == 0;
            row->SetFlag(rfTagged, dup);
            tagged += dup;
        }
        list.EndUpdate();
        s.duplicates = tagged;
        s.ms["tag duplicates"] = watch.Ms();
    }
    state.counters["duplicates"] = s.duplicates;
}

void BM_FullSort(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        Stopwatch watch;
        s.list->Rows().Sort(0, ctString, 1);
        s.ms["full sort (e-mail)"] = watch.Ms();
        Stopwatch watch2;
        s.list->Rows().SortByKeys({{3, ctString, 1}, {2, ctString, 1}});
        s.ms["full sort (last, first name)"] = watch2.Ms();
    }
}

void BM_FilterPostcode(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        Stopwatch watch;
        s.list->Filters().AddValue(4, KeySpecValue, "75011");
        s.ms["filter postal code"] = watch.Ms();
    }
    s.filtered = s.list->GetFlagCount(0);
    state.counters["kept"] = s.filtered;
}

void BM_GnuSort(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        std::string out = s.dir.filePath("sorted.txt").toStdString();
        std::string command = "LC_ALL=C sort -f -u '" + s.emailFile + "' -o '" + out + "'";
        Stopwatch watch;
        int rc = std::system(command.c_str());
        s.ms["GNU sort -f -u (LC_ALL=C)"] = watch.Ms();
        if (rc != 0)
            state.SkipWithError("sort failed");
        std::string commandLocale = "sort -f -u '" + s.emailFile + "' -o '" + out + "'";
        Stopwatch watch2;
        std::system(commandLocale.c_str());
        s.ms["GNU sort -f -u (environment locale)"] = watch2.Ms();
    }
}

BENCHMARK(BM_BuildRows)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitRows)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetKeyEmail)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagDuplicates)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSort)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterPostcode)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GnuSort)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    S().rssStart = CurrentRssMb();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Shared& s = S();
    double rss = PeakRssMb();
    std::printf("\n%zu recipients, %.1f MB as text (e-mail column %.1f MB), %d distinct addresses\n", RowCount,
                double(s.textBytes) / 1048576.0, double(s.emailBytes) / 1048576.0, s.keys);
    for (const auto& [name, ms] : s.ms)
        std::printf("  %-38s %9.1f ms\n", name.c_str(), ms);
    double keyAndTag = s.ms["SetKey e-mail"] + s.ms["tag duplicates"];
    std::printf("  %-38s %9.1f ms\n", "SetKey + tag duplicates", keyAndTag);
    std::printf("  duplicates tagged: %d; rows kept by the filter: %d\n", s.duplicates, s.filtered);
    double text = double(s.textBytes) / 1048576.0;
    std::printf("  resident before the list:       %7.1f MB\n", s.rssStart);
    std::printf("  resident with the rows split:   %7.1f MB (%.2f x the text)\n", s.rssRows, s.rssRows / text);
    std::printf("  resident with the e-mail keys:  %7.1f MB (%.2f x the text)\n", s.rssKeys, s.rssKeys / text);
    std::printf("  peak resident memory:           %7.1f MB (%.2f x the text)\n", rss, rss / text);
    s.list.reset();
    benchmark::Shutdown();
    return 0;
}
