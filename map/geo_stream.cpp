#include "map/geo_stream.h"

#include <cstring>
#include <limits>

namespace {

// Walks a byte range for validation; every step checks what is left.
struct Walker {
    const std::vector<uint8_t>& b;
    int64_t pos;
    int64_t end;
    bool ok = true;
    bool Need(int64_t n) {
        if (!ok || n < 0 || pos > end || n > end - pos) ok = false;
        return ok;
    }
    int32_t Int() {
        if (!Need(4)) return 0;
        int32_t v;
        std::memcpy(&v, b.data() + pos, 4);
        pos += 4;
        return v;
    }
    void Skip(int64_t n) {
        if (Need(n)) pos += n;
    }
    void String() {
        int32_t n = Int();
        if (n < 0) ok = false;
        Skip(n);
    }
    void Polygons() {
        int32_t p = Int();
        if (p < 0 || (ok && p > (end - pos) / 4)) ok = false;
        for (int32_t i = 0; ok && i < p; ++i) {
            int32_t n = Int();
            if (n < 0 || (ok && n > (end - pos) / 8)) ok = false;
            Skip(int64_t(n) * 8);
        }
    }
};

// The record from `w.pos`: its length, checked against the bytes left.
bool RecordBounds(Walker& w, int64_t& recordEnd) {
    int64_t start = w.pos;
    int32_t len = w.Int();
    if (!w.ok || len < 4 || len > w.end - start) return false;
    recordEnd = start + len;
    w.pos = start;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- stream
void THLMemoryStream::LoadFromBytes(std::vector<uint8_t> bytes) {
    Bytes = std::move(bytes);
    Position = 0;
}

void THLMemoryStream::Clear() {
    Bytes.clear();
    Position = 0;
}

bool THLMemoryStream::SetPos(int64_t pos) {
    if (pos < 0 || pos > Size()) return false;
    Position = pos;
    return true;
}

int32_t THLMemoryStream::ReadInt() {
    if (!CanRead(4)) {
        Position = Size();
        return 0;
    }
    int32_t v;
    std::memcpy(&v, Bytes.data() + Position, 4);
    Position += 4;
    return v;
}

uint32_t THLMemoryStream::ReadKey() { return uint32_t(ReadInt()); }

uint8_t THLMemoryStream::ReadByte() {
    if (!CanRead(1)) return 0;
    return Bytes[Position++];
}

int64_t THLMemoryStream::ReadPosition() {
    if (!CanRead(8)) {
        Position = Size();
        return 0;
    }
    int64_t v;
    std::memcpy(&v, Bytes.data() + Position, 8);
    Position += 8;
    return v;
}

std::string THLMemoryStream::ReadString() {
    int32_t n = ReadInt();
    if (n <= 0) return {};
    if (!CanRead(n)) {
        Position = Size();
        return {};
    }
    std::string s(reinterpret_cast<const char*>(Bytes.data() + Position), size_t(n));
    Position += n;
    return s;
}

void THLMemoryStream::ReadPolygons(TGeoPolygonsArray& polygons) {
    polygons.clear();
    int32_t p = ReadInt();
    if (p <= 0 || p > (Size() - Position) / 4) return;
    polygons.resize(size_t(p));
    for (auto& poly : polygons) {
        int32_t n = ReadInt();
        if (n <= 0) continue;
        if (n > (Size() - Position) / 8) {
            Position = Size();
            return;
        }
        poly.resize(size_t(n));
        for (auto& pt : poly) {
            pt.X = ReadInt();
            pt.Y = ReadInt();
        }
    }
}

// ---------------------------------------------------------------- navigation
int64_t TStreamNavigator::Seek(int64_t n) {
    if (!Stream || !Stream->SetPos(kFirstRecord)) return -1;
    if (FixedSize) {
        int64_t pos = kFirstRecord + (n - 1) * RecordSize;
        return Stream->SetPos(pos) ? pos : -1;
    }
    for (int64_t i = 0; i < n; ++i) {
        int64_t at = Stream->GetPos();
        if (!Stream->CanRead(4)) return -1;
        int32_t len = Stream->ReadInt();
        if (len < 4 || !Stream->SetPos(at + len)) return -1;
    }
    return Stream->GetPos();
}

TPathoraStream::TPathoraStream(bool fixedSize, int recordSize) {
    Navigator.Stream = this;
    Navigator.FixedSize = fixedSize;
    Navigator.RecordSize = recordSize;
}

std::string TPathoraStream::Version() const {
    Walker w{Bytes, 0, Size()};
    int32_t n = w.Int();
    if (!w.ok || n <= 0 || n > Size() - 4) return {};
    return std::string(reinterpret_cast<const char*>(Bytes.data() + 4), size_t(n));
}

bool TPathoraStream::CheckVersion(std::string& error) const {
    Walker w{Bytes, 0, Size()};
    int32_t n = w.Int();
    if (!w.ok || n != 3 || Size() < kFirstRecord) {
        error = "bad version header";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- grid
bool TGeoGrid::Next() {
    if (GetPos() >= Size()) return false;
    CurrentPos = GetPos();
    Current.Towns.clear();
    ReadInt();
    Current.Spare = ReadInt();
    int32_t count = ReadInt();
    if (count > 0 && count <= (Size() - GetPos()) / 16) {
        Current.Towns.resize(size_t(count));
        for (auto& t : Current.Towns) {
            t.Position = ReadPosition();
            t.X = ReadInt();
            t.Y = ReadInt();
        }
    }
    return true;
}

bool TGeoGrid::ReadCell(int64_t n) {
    if (SeekRecord(n) < 0) {
        Current.Towns.clear();
        return false;
    }
    return Next();
}

int64_t TGeoGrid::RecordCount() const {
    Walker w{Bytes, kFirstRecord, Size()};
    int64_t n = 0;
    while (w.pos < w.end) {
        int64_t end;
        if (!RecordBounds(w, end)) break;
        w.pos = end;
        ++n;
    }
    return n;
}

std::string TGeoGrid::Validate() const {
    std::string error;
    if (!CheckVersion(error)) return error;
    Walker w{Bytes, kFirstRecord, Size()};
    while (w.pos < w.end) {
        int64_t end;
        if (!RecordBounds(w, end)) return "grid cell length out of range at byte " + std::to_string(w.pos);
        Walker r{Bytes, w.pos, end};
        r.Int();
        r.Int();
        int32_t count = r.Int();
        if (count > 0) {
            if (count > (end - r.pos) / 16) return "grid cell count beyond its record";
            r.Skip(int64_t(count) * 16);
        }
        if (!r.ok || r.pos != end) return "grid cell length does not match its towns";
        w.pos = end;
    }
    return {};
}

// ---------------------------------------------------------------- departements
int32_t TGeoDepartements::Trailer(int i) const {
    if (Size() < kFirstRecord + 16) return 0;
    int32_t v;
    std::memcpy(&v, Bytes.data() + Size() - 16 + 4 * i, 4);
    return v;
}

bool TGeoDepartements::Next() {
    if (GetPos() >= RecordsEnd()) return false;
    CurrentPos = GetPos();
    Current.Polygons.clear();
    ReadInt();
    Current.Number = ReadInt();
    Current.Code = ReadString().substr(0, 3);
    Current.Name = ReadString();
    Current.LabelX = ReadInt();
    Current.LabelY = ReadInt();
    Current.RegionNumber = ReadByte();
    Current.RegionPos = ReadPosition();
    Current.Spare = ReadInt();
    ReadPolygons(Current.Polygons);
    return true;
}

std::string TGeoDepartements::Validate() const {
    std::string error;
    if (!CheckVersion(error)) return error;
    if (Size() < kFirstRecord + 16) return "file too short for its trailer";
    if (MapWidth() <= 0 || MapHeight() <= 0) return "empty bounding box in the trailer";
    if (MapWidth() > INT32_MAX || MapHeight() > INT32_MAX) return "bounding box out of range in the trailer";
    Walker w{Bytes, kFirstRecord, RecordsEnd()};
    int n = 0;
    while (w.pos < w.end) {
        int64_t end;
        if (!RecordBounds(w, end)) return "departement record length out of range at byte " + std::to_string(w.pos);
        Walker r{Bytes, w.pos, end};
        r.Int();
        r.Int();
        r.String();
        r.String();
        r.Skip(4 + 4 + 1 + 8 + 4);
        r.Polygons();
        if (!r.ok || r.pos != end) return "departement record " + std::to_string(n + 1) + " does not fit its length";
        w.pos = end;
        ++n;
    }
    if (n == 0) return "no departement";
    return {};
}

// ---------------------------------------------------------------- towns
bool TGeoCommunes::Next() {
    if (!CanRead(12)) return false;
    CurrentPos = GetPos();
    Current.Key = ReadKey();
    Current.X = ReadInt();
    Current.Y = ReadInt();
    return true;
}

std::string TGeoCommunes::Validate() const {
    std::string error;
    if (!CheckVersion(error)) return error;
    if ((Size() - kFirstRecord) % 12 != 0) return "town file is not made of whole records";
    uint32_t last = 0;
    for (int64_t p = kFirstRecord; p < Size(); p += 12) {
        uint32_t key;
        std::memcpy(&key, Bytes.data() + p, 4);
        if (p > kFirstRecord && key <= last) return "town keys out of order at byte " + std::to_string(p);
        last = key;
    }
    if (Size() == kFirstRecord) return "no town";
    return {};
}

int64_t TGeoCommunes::FindByKey(uint32_t key) {
    int64_t lo = 0, hi = (Size() - 1) / 12;
    while (lo <= hi) {
        int64_t mid = (lo + hi) / 2;
        uint32_t probe = 0;
        if (mid >= 1 && SeekRecord(mid) >= 0 && Next()) probe = Current.Key;
        if (probe < key) lo = mid + 1;
        else if (probe > key) hi = mid - 1;
        else return mid >= 1 ? kFirstRecord + (mid - 1) * 12 : -1;
    }
    return -1;
}

int TGeoCommunes::ArrondissementKind(uint32_t key) {
    if (key >= 0x75101 && key <= 0x75120) return 1;
    if (key >= 0x69381 && key <= 0x69389) return 2;
    if (key >= 0x13201 && key <= 0x13216) return 3;
    return -1;
}

int TGeoCommunes::ArrondissementKindAt(int64_t pos) {
    if (!ReadAt(pos)) return -1;
    return ArrondissementKind(Current.Key);
}

int32_t TGeoCommunes::PopulationAt(int64_t pos) {
    if (!TownDB || !ReadAt(pos)) return 0;
    TTownInfo info;
    return TownDB->GetTown(Current.Key, info) ? info.Population : 0;
}

TCellQuery TCellQuery::Parse(const std::string& query) {
    TCellQuery q;
    std::string u = UpperAZ(query);
    auto number = [&](const char* token, int64_t& out) {
        size_t p = u.find(token);
        if (p == std::string::npos) return;
        try {
            out = NumberAt(p + 3, u);
        } catch (const EConvertError&) {
            out = -1;
        }
    };
    number("K<", q.Radius);
    number("P>", q.PopAtLeast);
    number("P<", q.PopBelow);
    q.Turn = u.find("TURN") != std::string::npos;
    return q;
}

int TGeoCommunes::SearchCell(TGeoPoint point, const TGeoGridItem& cell,
                             const std::function<void(int64_t)>& callback, const std::string& query) {
    TCellQuery q = TCellQuery::Parse(query);
    int64_t best = std::numeric_limits<int32_t>::max();
    int result = -1;
    bool popTest = q.PopAtLeast >= 0 || q.PopBelow >= 0;
    for (size_t i = 0; i < cell.Towns.size(); ++i) {
        const TGeoGridTown& t = cell.Towns[i];
        if (!UseArrnd && ArrondissementKindAt(t.Position) != -1) continue;
        int64_t d = Distance(point, {t.X, t.Y});
        bool competes = q.Radius < 0 ? d < best : (d < q.Radius && callback);
        if (!competes) continue;
        if (popTest) {
            int32_t pop = PopulationAt(t.Position);
            if (pop <= 0) continue;
            if (q.PopAtLeast >= 0 && pop < q.PopAtLeast) continue;
            if (q.PopBelow >= 0 && pop >= q.PopBelow) continue;
        }
        best = d;
        result = int(i);
        if (callback) callback(int64_t(int32_t(t.Position)));
    }
    return result;
}

// ---------------------------------------------------------------- regions
bool TGeoRegions::Next() {
    if (GetPos() >= Size()) return false;
    CurrentPos = GetPos();
    Current.Departements.clear();
    Current.Codes.clear();
    Current.Polygons.clear();
    ReadInt();
    Current.Number = ReadByte();
    int k = ReadByte() + 1;
    for (int i = 0; i < k && CanRead(8); ++i) Current.Departements.push_back(ReadPosition());
    for (int i = 0; i < k && CanRead(4); ++i) Current.Codes.push_back(ReadString().substr(0, 3));
    Current.Name = ReadString();
    Current.LabelX = ReadInt();
    Current.LabelY = ReadInt();
    ReadPolygons(Current.Polygons);
    return true;
}

std::string TGeoRegions::Validate() const {
    std::string error;
    if (!CheckVersion(error)) return error;
    Walker w{Bytes, kFirstRecord, Size()};
    int n = 0;
    while (w.pos < w.end) {
        int64_t end;
        if (!RecordBounds(w, end)) return "region record length out of range at byte " + std::to_string(w.pos);
        Walker r{Bytes, w.pos, end};
        r.Int();
        r.Skip(1);
        int k = r.Need(1) ? Bytes[size_t(r.pos)] + 1 : 0;
        r.Skip(1);
        r.Skip(int64_t(k) * 8);
        for (int i = 0; i < k; ++i) r.String();
        r.String();
        r.Skip(8);
        r.Polygons();
        if (!r.ok || r.pos != end) return "region record " + std::to_string(n + 1) + " does not fit its length";
        w.pos = end;
        ++n;
    }
    if (n == 0) return "no region";
    return {};
}

int TGeoRegions::DepartementOrdinal(std::string_view code) {
    std::string c = UpperAZ(code);
    if (c == "2A") return 29;
    if (c == "2B") return 30;
    if (c.empty() || c.size() > 3 || !AllDigits(c)) return 0;
    int n = std::stoi(c);
    if (n >= 971 && n <= 976) return n - 874;
    if (n >= 21 && n <= 29) return n - 1;
    if (n >= 30 && n <= 95) return n + 1;
    return n;
}

// ---------------------------------------------------------------- outline
bool LoadFranceOutline(const std::vector<uint8_t>& bytes, TGeoFrance& france) {
    Walker w{bytes, 0, int64_t(bytes.size())};
    int32_t n = w.Int();
    if (n < 0) return false;
    w.Skip(n);
    w.Skip(32);
    w.Polygons();
    if (!w.ok || w.pos != w.end) return false;
    THLMemoryStream s;
    s.LoadFromBytes(bytes);
    france.Version = s.ReadString().substr(0, 3);
    for (auto& p : france.Points) {
        p.X = s.ReadInt();
        p.Y = s.ReadInt();
    }
    s.ReadPolygons(france.Polygons);
    return true;
}
