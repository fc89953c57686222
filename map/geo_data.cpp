#include "map/geo_data.h"

#include "platform/special_folders.h"

#include <QDebug>
#include <QFile>
#include <set>

namespace {

std::string PathIn(const std::string& folder, const char* name) {
    return special_folders::FindNoCase(QString::fromStdString(folder), QString::fromLatin1(name)).toStdString();
}

// Every position in `positions` must be a record start of `starts`.
bool AllIn(const std::vector<int64_t>& positions, const std::set<int64_t>& starts) {
    for (int64_t p : positions)
        if (!starts.count(p)) return false;
    return true;
}

bool ParseInt32(const std::string& s, int32_t& out) {
    if (s.empty() || s.size() > 11) return false;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size() || !AllDigits(std::string_view(s).substr(i))) return false;
    long long v = std::stoll(s);
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = int32_t(v);
    return true;
}

}  // namespace

std::vector<TUserTown> TGeoData::ParseUserTowns(const std::string& text) {
    std::vector<TUserTown> towns;
    size_t start = 0;
    int lineNo = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        ++lineNo;
        if (line.empty()) continue;
        TUserTown t;
        t.Line = line;
        std::string x, y;
        bool ok = GetField(line, '\t', 0, t.Id) && GetField(line, '\t', 1, t.Code) &&
                  GetField(line, '\t', 3, t.Name) && GetField(line, '\t', 4, x) && GetField(line, '\t', 5, y) &&
                  ParseInt32(x, t.Point.X) && ParseInt32(y, t.Point.Y);
        if (!ok) {
            qWarning("UserTowns.Datas: line %d skipped (fields 0 to 5 expected, X and Y as integers)", lineNo);
            continue;
        }
        if (int(towns.size()) >= kMaxUserTowns) {
            qWarning("UserTowns.Datas: more than %d towns, the rest skipped", kMaxUserTowns);
            break;
        }
        t.Code = t.Code.substr(0, 3);
        towns.push_back(std::move(t));
    }
    return towns;
}

bool TGeoData::Load(const std::string& folder, std::string& error) {
    TFiles files;
    struct Item {
        const char* name;
        std::vector<uint8_t>* bytes;
    } items[] = {{"France.Datas", &files.France},
                 {"Departements.Datas", &files.Departements},
                 {"Communes.Datas", &files.Communes},
                 {"Regions.Datas", &files.Regions},
                 {"Grid.Datas", &files.Grid}};
    for (auto& it : items) {
        QFile f(QString::fromStdString(PathIn(folder, it.name)));
        if (!f.open(QIODevice::ReadOnly)) {
            error = std::string(it.name) + ": cannot be read";
            return false;
        }
        QByteArray data = f.readAll();
        it.bytes->assign(data.begin(), data.end());
    }
    QFile users(QString::fromStdString(PathIn(folder, "UserTowns.Datas")));
    if (users.open(QIODevice::ReadOnly)) {
        QByteArray data = users.readAll();
        files.UserTowns.assign(data.constData(), size_t(data.size()));
    }
    return LoadFiles(std::move(files), error);
}

bool TGeoData::LoadFiles(TFiles files, std::string& error) {
    TGeoData next;
    if (!LoadFranceOutline(files.France, next.France)) {
        error = "France.Datas: malformed outline";
        return false;
    }
    next.Departements.LoadFromBytes(std::move(files.Departements));
    next.Communes.LoadFromBytes(std::move(files.Communes));
    next.Regions.LoadFromBytes(std::move(files.Regions));
    next.Grid.LoadFromBytes(std::move(files.Grid));
    struct Item {
        const char* name;
        TPathoraStream* stream;
    } items[] = {{"Departements.Datas", &next.Departements},
                 {"Communes.Datas", &next.Communes},
                 {"Regions.Datas", &next.Regions},
                 {"Grid.Datas", &next.Grid}};
    for (auto& it : items) {
        std::string v = it.stream->Validate();
        if (!v.empty()) {
            error = std::string(it.name) + ": " + v;
            return false;
        }
    }
    // Links between the files: region and town positions must be record starts.
    std::set<int64_t> deptStarts, regionStarts;
    next.Departements.First();
    while (next.Departements.Next()) {
        deptStarts.insert(next.Departements.CurrentPos);
        const auto& d = next.Departements.Current;
        next.DptIndex.push_back({next.Departements.CurrentPos, d.Code, d.Name});
    }
    next.Regions.First();
    while (next.Regions.Next()) {
        regionStarts.insert(next.Regions.CurrentPos);
        if (!AllIn(next.Regions.Current.Departements, deptStarts)) {
            error = "Regions.Datas: a region lists a departement that is not in Departements.Datas";
            return false;
        }
    }
    next.Departements.First();
    while (next.Departements.Next()) {
        int64_t rp = next.Departements.Current.RegionPos;
        if (rp != -1 && !regionStarts.count(rp)) {
            error = "Departements.Datas: a departement names a region that is not in Regions.Datas";
            return false;
        }
    }
    int64_t cells = int64_t(next.GridRows()) * next.GridCols();
    if (next.Grid.RecordCount() < cells) {
        error = "Grid.Datas: fewer cells than the bounding box needs";
        return false;
    }
    next.Grid.First();
    while (next.Grid.Next()) {
        for (const auto& t : next.Grid.Current.Towns) {
            if (t.Position < kFirstRecord || t.Position > next.Communes.Size() - 12 ||
                (t.Position - kFirstRecord) % 12 != 0) {
                error = "Grid.Datas: a cell refers to a town that is not in Communes.Datas";
                return false;
            }
        }
    }
    next.Versions.BddDepartements = next.Departements.Version();
    next.Versions.BddCommunes = next.Communes.Version();
    next.Versions.BddRegions = next.Regions.Version();
    next.Versions.BddGrille = next.Grid.Version();
    next.Versions.BddFrance = next.France.Version;
    next.UserTowns = ParseUserTowns(files.UserTowns);
    bool useArrnd = Communes.UseArrnd;
    TTownDB* db = Communes.TownDB;
    *this = std::move(next);
    Communes.UseArrnd = useArrnd;
    Communes.TownDB = db;
    for (TPathoraStream* s : {(TPathoraStream*)&Departements, (TPathoraStream*)&Communes,
                              (TPathoraStream*)&Regions, (TPathoraStream*)&Grid})
        s->Navigator.Stream = s;
    return true;
}

void TGeoData::Unload() {
    Departements.Clear();
    Communes.Clear();
    Regions.Clear();
    Grid.Clear();
    France = {};
    DptIndex.clear();
    UserTowns.clear();
    Versions = {};
}

int TGeoData::GridCols() const {
    int64_t w = Departements.MapWidth();
    return w > 0 ? int((w + kCellSize - 1) / kCellSize) : 0;
}

int TGeoData::GridRows() const {
    int64_t h = Departements.MapHeight();
    return h > 0 ? int((h + kCellSize - 1) / kCellSize) : 0;
}
