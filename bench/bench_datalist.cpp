// The data-list engine over a million generated recipients: building the
// rows, splitting them, keying the e-mail column, tagging duplicates (the
// engine's hashed pass, checked flag for flag against the grids' sorted
// pass), a full sort and a filter, with resident and peak memory; GNU sort
// -f -u on the same e-mail column is timed in the same run as the reference,
// and the key build plus the tagging is printed as a ratio to it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "bench/recipient_generator.h"
#include "datalist/data_list.h"
#include "datalist/row_keys.h"

namespace {

// Seven benchmarks act as the stages of one run over a single list kept in a shared static: the
// first creates the list and the e-mail file, the next ones split, key, tag, sort and filter that
// same list, and the last sorts the file with an external command. Registration order is run
// order, and the stages between build and external sort dereference a list pointer that stays null
// until the build has run. Each stage leaves its timings and counts in the shared state, and main
// turns them into the report after the last one.
constexpr size_t RowCount = 1000000;

// State handed from stage to stage and then to main. Timings are keyed by their printed label, so
// the report comes out in byte order of the labels, capitals first: "SetKey e-mail" is printed
// before "build rows".
struct Shared {
    std::unique_ptr<TDataList> list;
    size_t textBytes = 0;
    size_t emailBytes = 0;
    // Holds the files for the external sort; QTemporaryDir deletes the folder when the static is
    // destroyed, after main returns.
    QTemporaryDir dir;
    std::string emailFile;
    std::map<std::string, double> ms;
    int duplicates = 0;
    int sortedDuplicates = 0;
    bool sameFlags = false;
    int filtered = 0;
    int keys = 0;
    double rssStart = 0;
    double rssRows = 0;
    double rssKeys = 0;
    double rssPeakKeyAndTag = 0;
};

// Built on the first call, which main makes before any benchmark runs.
Shared& S()
{
    static Shared s;
    return s;
}

// The second number in statm is the count of resident pages, so it is scaled by the page size:
// 25,600 pages of 4,096 bytes give 100 MB. An unreadable file or a short parse gives 0.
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

// A high-water mark that never falls again, so a figure for one stage has to be read before a
// later stage allocates more.
double PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;   // kilobytes on Linux
}

// Starts at construction, so it must be declared directly before the work it times. The steady
// clock is immune to changes of the system time, and Ms() may be read without stopping it.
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
        // Generating the text and writing the address file stay out of both clocks.
        state.PauseTiming();
        std::string text = recipient_generator::Generate(RowCount);
        // Taken now because the text is moved into the list further down.
        s.textBytes = text.size();
        // The e-mail column for GNU sort, one address per line.
        s.emailFile = s.dir.filePath("emails.txt").toStdString();
        {
            // The enclosing block destroys the stream before timing resumes, which flushes and
            // closes the file the external sort will read.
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
    // Read before the key is built, so that the later figure shows what the keys add.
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
    // Printed by main as the number of distinct addresses.
    s.keys = s.list->KeyList().GetCount();
    s.rssKeys = CurrentRssMb();
    state.counters["keys"] = s.keys;
}

// Tags every row whose address (ignoring case) repeats an earlier one in the
// order of a temporary sorted view, as the grids' "tag duplicates" does: the
// engine's hashed pass (timed), then that sorted pass itself from the same
// flags, which must leave every flag the same.
void BM_TagDuplicates(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        state.PauseTiming();
        TDataList& list = *s.list;
        // Both vectors are indexed by row position in the list, so the row order has to stay the
        // same from this snapshot to the final comparison.
        std::vector<uint8_t> before, hashedFlags;
        for (int r = 0; r < list.GetRowCount(); ++r)
            before.push_back(list.GetRow(r)->GetFlags());
        state.ResumeTiming();
        Stopwatch watch;
        s.duplicates = TagDuplicateValues(list, 0);
        s.ms["tag duplicates"] = watch.Ms();
        state.PauseTiming();
        // Read before the sorted view is allocated, otherwise its memory would count towards the
        // hashed pass.
        s.rssPeakKeyAndTag = PeakRssMb();
        // Keeps the result of the hashed pass, then puts the earlier flags back so that the second
        // pass starts from the same state.
        for (int r = 0; r < list.GetRowCount(); ++r) {
            hashedFlags.push_back(list.GetRow(r)->GetFlags());
            list.GetRow(r)->SetFlags(before[size_t(r)]);
        }
        {
            Stopwatch sortedWatch;
            TRowList sorted(&list);
            // In the registered order no filter has been added yet at this point.
            list.GetFilteredRows(sorted);
            sorted.Sort(0, ctString, 1);
            int tagged = 0;
            list.BeginUpdate();
            // Starts at 1 because the first row has no predecessor; its flags stay as restored.
            for (int r = 1; r < sorted.GetCount(); ++r) {
                TRow* row = sorted[r];
                // Sorting puts equal addresses side by side, so comparing with the previous row is
                // enough: three equal ones tag the second and third, adding 2. Empty addresses are
                // never duplicates of each other.
                bool dup = !row->IsFieldEmpty(0) && row->Compare(sorted[r - 1], 0, ctString) == 0;
                row->SetFlag(rfTagged, dup);
                tagged += dup;
            }
            list.EndUpdate();
            s.sortedDuplicates = tagged;
            s.ms["tag duplicates (sorted view)"] = sortedWatch.Ms();
        }
        // Compares the whole flag value of each row, not only the tag, so a pass that disturbed
        // another flag would show up too.
        s.sameFlags = true;
        for (int r = 0; r < list.GetRowCount(); ++r)
            s.sameFlags = s.sameFlags && list.GetRow(r)->GetFlags() == hashedFlags[size_t(r)];
        state.ResumeTiming();
    }
    state.counters["duplicates"] = s.duplicates;
}

void BM_FullSort(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        // Five sorts, alternately descending and ascending, the last one
        // ascending: the first pays for fresh memory, the others show the
        // sort itself.
        std::vector<double> runs;
        for (int rep = 0; rep < 5; ++rep) {
            Stopwatch watch;
            s.list->Rows().Sort(0, ctString, rep % 2 ? 1 : -1);
            runs.push_back(watch.Ms());
        }
        // Read before the sort below, which reorders the runs by duration.
        s.ms["full sort (e-mail), first"] = runs[0];
        std::sort(runs.begin(), runs.end());
        s.ms["full sort (e-mail), median of 5"] = runs[2];
        Stopwatch watch2;
        // Column 3 decides first and column 2 breaks the ties.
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
        // system() waits for the command to finish, so the time includes starting the shell and
        // reading and writing the files.
        int rc = std::system(command.c_str());
        s.ms["GNU sort -f -u (LC_ALL=C)"] = watch.Ms();
        if (rc != 0)
            state.SkipWithError("sort failed");
        // Same sort under the inherited locale, where comparing may cost more than in the C
        // locale; it overwrites the first output.
        std::string commandLocale = "sort -f -u '" + s.emailFile + "' -o '" + out + "'";
        Stopwatch watch2;
        std::system(commandLocale.c_str());
        s.ms["GNU sort -f -u (environment locale)"] = watch2.Ms();
    }
}

// One iteration per stage: a second build would add its bytes to emailBytes again, and later
// stages would start from a list they had already changed.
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
    // Baseline taken before any text is generated. The later figures are printed whole, without
    // subtracting it.
    S().rssStart = CurrentRssMb();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Shared& s = S();
    double rss = PeakRssMb();
    std::printf("\n%zu recipients, %.1f MB as text (e-mail column %.1f MB), %d distinct addresses\n", RowCount,
                double(s.textBytes) / 1048576.0, double(s.emailBytes) / 1048576.0, s.keys);
    for (const auto& [name, ms] : s.ms)
        std::printf("  %-38s %9.1f ms\n", name.c_str(), ms);
    // Indexing the map with a label that was never recorded inserts 0, so a stage left out by a
    // run filter counts as 0 ms here. The table above is already printed, so such entries do not
    // appear in it.
    double keyAndTag = s.ms["SetKey e-mail"] + s.ms["tag duplicates"];
    std::printf("  %-38s %9.1f ms\n", "SetKey + tag duplicates", keyAndTag);
    double gnu = s.ms["GNU sort -f -u (LC_ALL=C)"];
    // Skips the ratio when the sort was not timed, which avoids a division by zero. With 300 ms
    // for the key, 200 ms for tagging and 1,000 ms for the sort it prints 0.50.
    if (gnu > 0)
        std::printf("  %-38s %9.2f (below 1: faster than GNU sort)\n", "SetKey + tag / GNU sort (LC_ALL=C)", keyAndTag / gnu);
    std::printf("  duplicates tagged: %d (sorted view: %d, same flags on every row: %s); rows kept by the filter: %d\n",
                s.duplicates, s.sortedDuplicates, s.sameFlags ? "yes" : "NO", s.filtered);
    double text = double(s.textBytes) / 1048576.0;
    std::printf("  resident before the list:       %7.1f MB\n", s.rssStart);
    std::printf("  resident with the rows split:   %7.1f MB (%.2f x the text)\n", s.rssRows, s.rssRows / text);
    std::printf("  resident with the e-mail keys:  %7.1f MB (%.2f x the text)\n", s.rssKeys, s.rssKeys / text);
    std::printf("  peak up to SetKey + tag:         %7.1f MB (%.2f x the text)\n", s.rssPeakKeyAndTag,
                s.rssPeakKeyAndTag / text);
    std::printf("  peak resident memory:           %7.1f MB (%.2f x the text)\n", rss, rss / text);
    // Frees the rows here instead of during static destruction after main.
    s.list.reset();
    benchmark::Shutdown();
    return 0;
}
