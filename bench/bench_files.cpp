// List files over a million generated recipients separated by ";": loading
// with format detection and recognition of the e-mail column, then saving and
// reloading as a list file, plain and compressed, each step with the peak
// resident memory. `wc -l` and Python's csv module read the same file in the
// same run as the references. Also an ini file of 10,000 to 40,000 entries,
// written as a campaign's lists are.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/recipient_generator.h"
#include "datalist/content_kinds.h"
#include "datalist/dico.h"
#include "datalist/list_file.h"
#include "platform/profile_ini.h"
#include "platform/special_folders.h"

namespace {

constexpr size_t RowCount = 1000000;

struct Step {
    std::string Name;
    double Ms;
    double PeakMb;
    long Faults;   // page faults during the step: fresh memory costs one each
};

struct Shared {
    QTemporaryDir dir;
    QString source;
    size_t bytes = 0;
    std::vector<Step> steps;
    int emailField = -2;
    int rows = 0;
    std::string error;
    std::string kinds;
};

Shared& S()
{
    static Shared s;
    return s;
}

double PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

struct Stopwatch {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    long faults = MinorFaults();
    double Ms() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

void Record(const std::string& name, double ms, long faults = -1) { S().steps.push_back({name, ms, PeakRssMb(), faults}); }
void Record(const std::string& name, const Stopwatch& watch) { Record(name, watch.Ms(), MinorFaults() - watch.faults); }

void MakeSource()
{
    Shared& s = S();
    std::string text = recipient_generator::Generate(RowCount, 42, true);
    std::replace(text.begin(), text.end(), '\t', ';');
    s.bytes = text.size();
    s.source = s.dir.filePath("recipients.csv");
    std::ofstream(s.source.toStdString(), std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

std::unique_ptr<TDataList> NewList()
{
    auto list = std::make_unique<TDataList>();
    list->TimerParsing = false;
    return list;
}

void BM_LoadDetectRecognise(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        auto list = NewList();
        Stopwatch watch;
        bool ok = LoadFromFile(*list, s.source, {}, 0, 0, &s.error);
        Record("load .csv (detect + recognise)", watch);
        if (!ok)
            state.SkipWithError(s.error.c_str());
        s.emailField = list->FindContentField(ckEmail);
        s.rows = list->GetRowCount();
        for (int f = 0; f < list->GetFieldCount(); ++f)
            s.kinds += (f ? ", " : "") + list->Fields().GetFieldDef(f)->Name + "=" +
                       list->Fields().GetFieldDef(f)->GetContentText();

        // The list file forms: embedded definition, plain and compressed.
        QString plain = s.dir.filePath("recipients.txt");
        QString packed = s.dir.filePath("recipients_z.txt");
        SetSpecMode(*list, smEmbedded);
        Stopwatch save;
        SaveToFile(*list, plain, false, nullptr, &s.error);
        Record("save list file (plain)", save);
        list->Format().Flags |= dfCompressed;
        list->SetModified(true);
        Stopwatch savez;
        SaveToFile(*list, packed, false, nullptr, &s.error);
        Record("save list file (zlib)", savez);
        list.reset();

        auto back = NewList();
        Stopwatch load;
        LoadFromFile(*back, plain);
        Record("load list file (plain)", load);
        back = NewList();
        Stopwatch loadz;
        LoadFromFile(*back, packed);
        Record("load list file (zlib)", loadz);
        if (back->GetRowCount() != s.rows)
            state.SkipWithError("the reloaded list lost rows");
        // The same .csv again: the first load of a process also pays for the
        // fresh memory of a million rows.
        back = NewList();
        Stopwatch again;
        LoadFromFile(*back, s.source);
        Record("load .csv again (same process)", again);
        std::printf("  sizes: csv %.1f MB, list file %.1f MB, compressed %.1f MB\n", double(s.bytes) / 1048576.0,
                    double(QFileInfo(plain).size()) / 1048576.0, double(QFileInfo(packed).size()) / 1048576.0);
    }
    state.counters["rows"] = s.rows;
}

double TimeCommand(const std::string& command)
{
    Stopwatch watch;
    int rc = std::system(command.c_str());
    double ms = watch.Ms();
    return rc == 0 ? ms : -1;
}

void BM_Peers(benchmark::State& state)
{
    Shared& s = S();
    const std::string file = s.source.toStdString();
    for (auto _ : state) {
        // Warm the cache the same way for every reader.
        TimeCommand("cat '" + file + "' > /dev/null");
        Record("peer: wc -l", TimeCommand("wc -l '" + file + "' > /dev/null"));
        Record("peer: python3 csv.reader",
               TimeCommand("python3 -c \"import csv,sys; n=sum(1 for _ in csv.reader(open(sys.argv[1], newline='', "
                           "encoding='cp1252'), delimiter=';')); print(n)\" '" + file + "' > /dev/null"));
    }
}

// A campaign's lists of included files as its save writes them: a section of
// `range(0)` entries "N0", "N1"..., written key by key, then the file.
// Doubling the entries should double the time.
void BM_IniEntries(benchmark::State& state)
{
    Shared& s = S();
    const int n = int(state.range(0));
    for (auto _ : state) {
        ProfileIni ini(s.dir.filePath("Included.ini"));
        ini.SetAutoSave(false);
        ini.WriteInteger("General", "FileCount", n);
        ini.EraseSection("FileEntries");
        for (int i = 0; i < n; ++i)
            ini.WriteString("FileEntries", "N" + std::to_string(i), "/home/u/Campagnes/Printemps/Attached/tarif-" +
                                                                       std::to_string(i) + ".pdf");
        ini.UpdateFile();
    }
    state.counters["entries"] = n;
}

BENCHMARK(BM_LoadDetectRecognise)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniEntries)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    InstallDataListFiles();
    // The dictionaries as the build lays them out (build/bin/Datas).
    special_folders::SetProgramFolder(QCoreApplication::applicationDirPath() + "/../bin");
    MakeSource();
    benchmark::RunSpecifiedBenchmarks();
    Shared& s = S();
    std::printf("\n%zu recipients, %.1f MB, separator \";\"; e-mail column found: %d; rows loaded: %d\n", RowCount,
                double(s.bytes) / 1048576.0, s.emailField, s.rows);
    std::printf("  columns: %s\n", s.kinds.c_str());
    std::printf("  %-34s %10s %14s %12s\n", "step", "ms", "peak RSS (MB)", "page faults");
    double first = 0, again = 0, wc = 0, py = 0;
    for (const Step& st : s.steps) {
        if (st.Faults >= 0)
            std::printf("  %-34s %10.1f %14.1f %12ld\n", st.Name.c_str(), st.Ms, st.PeakMb, st.Faults);
        else
            std::printf("  %-34s %10.1f %14.1f\n", st.Name.c_str(), st.Ms, st.PeakMb);
        if (st.Name == "load .csv (detect + recognise)")
            first = st.Ms;
        else if (st.Name == "load .csv again (same process)")
            again = st.Ms;
        else if (st.Name == "peer: wc -l")
            wc = st.Ms;
        else if (st.Name == "peer: python3 csv.reader")
            py = st.Ms;
    }
    if (first > 0 && again > 0 && wc > 0 && py > 0) {
        std::printf("  first load: %.1fx faster than python csv, %.1fx the time of wc -l\n", py / first, first / wc);
        std::printf("  second load: %.1fx faster than python csv, %.1fx the time of wc -l\n", py / again, again / wc);
    }
    FreeDictionaryList();
    benchmark::Shutdown();
    return 0;
}
