#pragma once
// An ini file with the rules of Windows profile files: sections and keys found
// without regard to (ASCII) case, the first match wins, values kept verbatim
// (commas and quotes included, surrounding blanks trimmed), CRLF line ends,
// Windows-1252 bytes. Lines it does not understand are kept as they are. A
// file with a byte-order mark (UTF-16 either way, or UTF-8), as an editor
// saving "Unicode" writes it, is read in its letters; it is written back in
// Windows-1252.
// Sections and keys are indexed, so reading or writing a value costs the
// same whatever the size of the file.
//
// Every value keeps to its line: one that no line could hold as it is (a line
// break, a NUL or another control byte) is written escaped, as "\xA4%" and
// the value with those bytes, "%" and its trailing blanks as "%XX", and reads
// back as written, blanks included. Other values are written plainly, as
// Windows does. A value of an older file reads unchanged unless it is
// exactly what this writer makes of a value that needed escaping.
//
// A file read with damaged lines (see DamagedLines) is never written back
// with them: the first write keeps the file as it was beside it, under its
// name followed by ".damaged" (safe_file::KeepAside), and writes the rest
// clean.
#include "error.h"

#include <QString>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class EIniFileError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};

class ProfileIni {
public:
    // Reads the file when it exists; a missing file is an empty profile.
    explicit ProfileIni(QString fileName);

    const QString& FileName() const { return FFileName; }
    // Whether there was something to read: the file existed (even empty) or
    // text was set. A missing file is an empty profile that was not found.
    bool Found() const { return FFound; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // As GetPrivateProfileInt: leading blanks, an optional sign, decimal digits
    // (or "0x" and hexadecimal digits) up to the first other byte; a present
    // value without digits reads 0; a missing key gives the default.
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(std::string_view section) const;        // key names
    std::vector<std::string> ReadSectionValues(std::string_view section) const;  // "key=value"
    // How far a counted list of keys `prefix` + index ("N0", "N1"...) goes:
    // one past the highest index below `count` that the section holds (0
    // when none). A count from a damaged file is believed no further.
    int CountedKeys(std::string_view section, std::string_view prefix, int count) const;
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);

    // Writes go to disk at once unless auto-save is off; then UpdateFile does.
    void SetAutoSave(bool on) { FAutoSave = on; }
    // Replaces the file atomically; raises EIniFileError when it cannot.
    void UpdateFile();
    bool Modified() const { return FModified; }

    // Parse from / serialise to bytes (for tests and in-memory use).
    void SetText(std::string_view bytes);
    std::string Text() const;

    // Lines that no profile file holds: control bytes (a NUL, a stray byte
    // of a binary file), or text that is neither a section, a key, a
    // comment nor blank. A file the program wrote has none.
    int DamagedLines() const;
    // Drops them (a damaged section header with its lines); their count.
    int DropDamagedLines();
    // When the file was read with damaged lines: keeps it as it was beside
    // itself (safe_file::KeepAside) and writes the rest clean in its place.
    // The name of the copy when both were done; empty when the file was
    // sound or either step failed (the file on disk then stays as it was).
    QString SetDamagedAside();

private:
    struct Line {
        std::string text;     // as read, without the line end
        bool isSection = false;
        std::string name;     // section name, or key name of a "key=value" line
        std::string value;    // trimmed value of a key line
        bool isKey = false;
    };
    // A section header and the lines up to the next one (the first section
    // holds the lines before any header and has none).
    struct Section {
        Line header;
        bool hasHeader = false;
        std::vector<Line> lines;
        // Folded key name -> index of its first line, built when first needed.
        mutable std::unordered_map<std::string, int> keys;
        mutable bool keysIndexed = false;
    };
    static Line ParseLine(std::string_view raw);
    static bool IsDamagedLine(const Line& line);
    int DropDamaged();  // DropDamagedLines without the write
    void IndexSections();
    int FindSection(std::string_view section) const;      // index in FSections, -1
    int FindKey(int section, std::string_view key) const;  // index in its lines, -1
    std::vector<std::string> KeyLines(std::string_view section, bool withValues) const;
    void Changed();

    QString FFileName;
    std::vector<Section> FSections = std::vector<Section>(1);
    std::unordered_map<std::string, int> FSectionIndex;  // folded name -> first section
    bool FAutoSave = true;
    bool FModified = false;
    bool FFound = false;
    bool FDamagedOnDisk = false;  // the file was read with damaged lines and not yet set aside
};
