#pragma once
// A campaign's record of its sends, "Recipients/Received.txt" (one line per
// recipient a real send handled: the address mailed, a TAB and the address
// the blacklists filtered, an empty line for a row without address), and
// what the recipient list in memory already holds of it. The send appends
// the lines; the sent marking applies them. So that no line ever marks a
// row twice, the record keeps:
// - the parts of the file whose marks the list holds (the file once it was
//   applied, lines written there from memory), each known by its place and
//   the checksum of its bytes: applying the file again skips them, and once
//   a saved list holds their marks they leave the file, which goes when
//   nothing else is left;
// - the lines whose marks the list holds and no file of the campaign
//   records yet (the disk refused them, or the file they went to stopped
//   being the campaign's): written to the file as soon as it takes them,
//   unless it already holds them where they were first written (a campaign
//   folder moved away and back).
// The held parts stand for the list in memory: forget them (Reset) when
// that list is given up. Logic only: the store decides when the list is
// saved, the send writes its own lines.
#include "datalist/data_list.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bytes of the record at a place, known by their CRC-32.
struct TRecordPart {
    int64_t Offset = -1;  // -1: nowhere
    int64_t Length = 0;
    uint32_t Crc = 0;
};
TRecordPart RecordPart(std::string_view bytes, int64_t offset);
// `record` holds `part`: the same bytes at the same place.
bool RecordHolds(std::string_view record, const TRecordPart& part);
// `record` without those of `parts` it holds.
std::string RecordWithout(std::string_view record, const std::vector<TRecordPart>& parts);

class TReceivedRecord {
public:
    TReceivedRecord() = default;
    TReceivedRecord(const QString& campaignFolder, const QString& file) { Reset(campaignFolder, file); }
    // The record `file` of the campaign in `campaignFolder`, of which the list holds nothing.
    void Reset(const QString& campaignFolder, const QString& file);
    const QString& File() const { return FFile; }
    const QString& CampaignFolder() const { return FFolder; }

    // The sent marking: each line of the file that the list does not hold
    // yet marks its row (MarkSentAddresses); from then on the whole file is
    // held. False when the file cannot be read: it stays as it is for the
    // next opening, and `note` (the user's language) says why.
    bool Apply(TCustomDataList& recipients, std::string* note = nullptr);

    // Lines (as the send writes them, without their line ends) whose marks
    // the list holds and no file records; `mayBeAt`: where the file may hold
    // them already.
    void KeepUnrecorded(std::vector<std::string> lines, int64_t mayBeAt = -1);
    int UnrecordedCount() const;
    void ForgetUnrecorded() { FUnrecorded.clear(); }
    enum TFlush { flWritten, flNoFolder, flRefused };
    // One try at recording them: found where they were written, or appended.
    // A campaign folder that is gone is not made again for them.
    TFlush Flush();

    // The file applied last was all text.
    bool AllText() const { return !FDamaged; }
    // A save of the list has something to do with the file.
    bool Holds() const { return !FHeld.empty() || !FUnrecorded.empty() || FDamaged; }
    // What the file becomes once a saved list holds every mark held: its
    // bytes without the parts held (empty: it goes). None when it stays as
    // it is: no file, none of its bytes held, or not all text (Saved sets it
    // aside).
    std::optional<std::string> Remaining() const;
    // A saved list holds every mark held, and the save put Remaining in the
    // file's place: nothing is held any more, an emptied file goes, one that
    // was not all text is set aside and `note` says where.
    void Saved(std::string* note = nullptr);
    // Remaining written in the file's place without a save of the campaign
    // (removed when empty), then Saved. False when it could not be written:
    // the parts stay held.
    bool Drop(std::string* note = nullptr);

private:
    struct TUnrecorded {
        std::vector<std::string> Lines;
        TRecordPart MayBeAt;
    };
    std::vector<TRecordPart> FoundParts(std::string_view record) const;

    QString FFolder, FFile;
    std::vector<TRecordPart> FHeld;
    std::vector<TUnrecorded> FUnrecorded;
    bool FDamaged = false;  // applied, but not all text
};
