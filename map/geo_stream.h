#pragma once
// The map's geographic data files held whole in memory and walked by record
// position. Every reader sits on a bounds-checked little-endian reader:
// reading past the end yields 0 or an empty text and never touches memory
// outside the file. `Validate` checks a whole file once at load (counts
// against remaining bytes, record lengths, key order, trailer) so the walk
// afterwards can trust the layout; callers refuse a file that fails it.
#include "map/geo_helpers.h"

#include <functional>
#include <string>
#include <vector>

// A town reference: >= 0 the position of a town record, -1 .. -9999 user town
// (line -1 - value), anything at or below -10000 no town.
constexpr int64_t kNoTown = -10000;
inline bool IsTownRecord(int64_t town) { return town >= 0; }
inline bool IsUserTown(int64_t town) { return town < 0 && town > kNoTown; }
inline int UserTownLine(int64_t town) { return int(-1 - town); }

constexpr int32_t kCellSize = 3000000;
constexpr int kFirstRecord = 7;

class THLMemoryStream {
public:
    virtual ~THLMemoryStream() = default;
    void LoadFromBytes(std::vector<uint8_t> bytes);
    void Clear();
    int64_t Size() const { return int64_t(Bytes.size()); }
    int64_t GetPos() const { return Position; }
    bool SetPos(int64_t pos);
    bool CanRead(int64_t n) const { return n >= 0 && Position <= Size() && n <= Size() - Position; }
    int32_t ReadInt();
    uint32_t ReadKey();
    uint8_t ReadByte();
    int64_t ReadPosition();
    std::string ReadString();
    void ReadPolygons(TGeoPolygonsArray& polygons);
    const std::vector<uint8_t>& Data() const { return Bytes; }

protected:
    std::vector<uint8_t> Bytes;
    int64_t Position = 0;
};

class TStreamNavigator {
public:
    THLMemoryStream* Stream = nullptr;
    bool FixedSize = false;
    int RecordSize = 0;
    int64_t Seek(int64_t n);
};

class TPathoraStream : public THLMemoryStream {
public:
    TPathoraStream(bool fixedSize, int recordSize);
    void Locate(int64_t pos) { SetPos(pos == 0 ? kFirstRecord : pos); }
    int64_t SeekRecord(int64_t n) { return Navigator.Seek(n); }
    void First() { Locate(0); CurrentPos = kFirstRecord; }
    virtual bool Next() { return false; }
    // Empty when the whole file has the layout the readers expect.
    virtual std::string Validate() const = 0;
    std::string Version() const;
    int64_t CurrentPos = kFirstRecord;
    TStreamNavigator Navigator;

protected:
    // Common checks of the 3-character version; the reader's offset after it.
    bool CheckVersion(std::string& error) const;
};

struct TGeoGridTown {
    int64_t Position = 0;
    int32_t X = 0, Y = 0;
};
struct TGeoGridItem {
    int32_t Spare = 0;
    std::vector<TGeoGridTown> Towns;
};

class TGeoGrid : public TPathoraStream {
public:
    TGeoGrid() : TPathoraStream(false, 0) {}
    bool Next() override;
    std::string Validate() const override;
    bool ReadCell(int64_t n);
    bool ReadCellAt(int row, int col, int cols) { return ReadCell(row <= 0 ? col : col + int64_t(row) * cols); }
    int64_t RecordCount() const;
    TGeoGridItem Current;
};

struct TGeoDepartement {
    int32_t Number = 0, Spare = 0;
    std::string Code, Name;
    int32_t LabelX = 0, LabelY = 0;
    uint8_t RegionNumber = 0;
    int64_t RegionPos = -1;
    TGeoPolygonsArray Polygons;
};

class TGeoDepartements : public TPathoraStream {
public:
    TGeoDepartements() : TPathoraStream(false, 0) {}
    bool Next() override;
    std::string Validate() const override;
    int64_t RecordsEnd() const { return Size() - 16; }
    // In 64 bits: the corners of a damaged file may lie further apart than an
    // int holds (Validate refuses such a box).
    int64_t MapWidth() const { return int64_t(Trailer(2)) - Trailer(0); }
    int64_t MapHeight() const { return int64_t(Trailer(3)) - Trailer(1); }
    TGeoPoint MapOrigin() const { return {Trailer(0), Trailer(1)}; }
    TGeoPoint MapCorner() const { return {Trailer(2), Trailer(3)}; }
    // Reads the record at `pos` into Current; false when there is none.
    bool ReadAt(int64_t pos) { Locate(pos); return Next(); }
    TGeoDepartement Current;

private:
    int32_t Trailer(int i) const;
};

struct TGeoCommune {
    uint32_t Key = 0;
    int32_t X = 0, Y = 0;
};

struct TTownInfo {
    std::string Name, Dpt;
    std::vector<std::string> PostCodes;
    int32_t Population = 0;
};

// The town lookup the map queries (names, departement codes, postcodes,
// populations by key); implemented over the postcode dictionary.
class TTownDB {
public:
    virtual ~TTownDB() = default;
    // The names of the matching towns with their keys.
    virtual void SearchTowns(const std::string& text, std::vector<std::pair<std::string, uint32_t>>& list,
                             bool arrondissements) = 0;
    virtual bool GetTown(uint32_t key, TTownInfo& info) = 0;
};

class TGeoCommunes : public TPathoraStream {
public:
    TGeoCommunes() : TPathoraStream(true, 12) {}
    bool Next() override;
    std::string Validate() const override;
    bool ReadAt(int64_t pos) { Locate(pos); return Next(); }
    // Position of the record with this key, -1 when no record holds it.
    int64_t FindByKey(uint32_t key);
    static int ArrondissementKind(uint32_t key);
    int ArrondissementKindAt(int64_t pos);
    static bool IsWholeCity(uint32_t key) { return key == 0x75056 || key == 0x69123 || key == 0x13055; }
    // The whole city of an arrondissement of Paris, Lyon or Marseille; any other key as it is.
    static uint32_t CityOf(uint32_t key) {
        static const uint32_t cities[3] = {0x75056, 0x69123, 0x13055};
        const int kind = ArrondissementKind(key);
        return kind >= 1 ? cities[kind - 1] : key;
    }
    int64_t Count() const { return (Size() - kFirstRecord) / 12; }
    // Town search inside one grid cell: the nearest town passing the query's
    // population tests, or with "K<" every town within the radius reported
    // through the callback. Index into the cell's towns, or -1.
    int SearchCell(TGeoPoint point, const TGeoGridItem& cell, const std::function<void(int64_t)>& callback,
                   const std::string& query);
    int32_t PopulationAt(int64_t pos);
    TGeoCommune Current;
    bool UseArrnd = true;
    TTownDB* TownDB = nullptr;
};

struct TGeoRegion {
    uint8_t Number = 0;
    std::vector<int64_t> Departements;
    std::vector<std::string> Codes;
    std::string Name;
    int32_t LabelX = 0, LabelY = 0;
    TGeoPolygonsArray Polygons;
};

class TGeoRegions : public TPathoraStream {
public:
    TGeoRegions() : TPathoraStream(false, 0) {}
    bool Next() override;
    std::string Validate() const override;
    bool ReadAt(int64_t pos) { Locate(pos); return Next(); }
    // Departement code to ordinal: "2A" 29, "2B" 30, 21 .. 29 one less,
    // 30 .. 95 one more, 971 .. 976 as 97 .. 102.
    static int DepartementOrdinal(std::string_view code);
    TGeoRegion Current;
};

struct TGeoFrance {
    std::string Version;
    TGeoPoint Points[4];
    TGeoPolygonsArray Polygons;
};
// Reads the outline from the bytes of "France.Datas" (the folder's loader
// reads the file); false, with `france` untouched, when they are malformed.
bool LoadFranceOutline(const std::vector<uint8_t>& bytes, TGeoFrance& france);

// The query tokens of a cell search: "K<" radius, "P>" and "P<" population.
struct TCellQuery {
    int64_t Radius = -1;   // -1: no "K<"
    int64_t PopAtLeast = -1, PopBelow = -1;
    bool Turn = false;
    static TCellQuery Parse(const std::string& query);
};
