#include "content/content_lists.h"
#include "platform/safe_file.h"

#include "content/content_refs.h"
#include "foundation/format_size.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "sending/msg_source.h"

using cp1252::FromQString;
using cp1252::ToQString;

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

std::string TObjectsTable::CellText(int col, int row) const {
    if (row < 0 || row >= RowCount()) return {};
    const std::string& ref = FModel.Objects()[static_cast<std::size_t>(row)].Ref;
    const bool internet = IsInternetUrl(ref);
    switch (col) {
    case 0: return Translate(FModel.EmbedList.Contains(ref) ? "qsYes" : "qsNo", false);
    case 1: {
        if (!internet) return LastPathPart(RefToPath(ref));
        const std::size_t slash = ref.rfind('/');
        return ref.substr(slash + 1, 1024);
    }
    case 2: {
        if (internet) return ref.substr(0, ref.rfind('/') + 1);
        const std::string folder = FolderOf(RefToPath(ref));
        if (!FModel.CampaignFolder().empty() && SameNoCase(folder, IncludedFolder(FModel.CampaignFolder())))
            return Translate("qsIncludedFolder", false);
        return folder;
    }
    case 3: {
        if (FModel.CampaignFolder().empty()) {
            const std::string* stream = FModel.GetObjectStream(ref);
            if (stream) return FormatSize(static_cast<std::int64_t>(stream->size()), 2);
        } else {
            const std::string file = FModel.ObjectDataFile(ref);
            if (FileExists(file)) return FormatSize(QFileInfo(cp1252::PathToQString(file)).size(), 2);
        }
        return Translate("qsNotAvailableCaption", false);
    }
    default: return {};
    }
}

bool TObjectsTable::IsLocal(int row) const {
    return row >= 0 && row < RowCount() && !IsInternetUrl(FModel.Objects()[static_cast<std::size_t>(row)].Ref);
}

std::string TAttachmentsTable::CellText(int col, int row) {
    if (row < 0 || row >= RowCount()) return {};
    auto& a = FModel.Attachments[static_cast<std::size_t>(row)];
    switch (col) {
    case 0: return LastPathPart(a.Path);
    case 1: {
        const std::string folder = FolderOf(a.Path);
        if (!FModel.CampaignFolder().empty() && SameNoCase(folder, AttachedFolder(FModel.CampaignFolder())))
            return Translate("qsAttachedFolder", false);
        return folder;
    }
    case 2:
        if (a.Size < 0 && FileExists(a.Path)) a.Size = FileSizeOf(cp1252::PathToQString(a.Path));
        if (a.Size < 0) return " " + Translate("qsNotAvailableCaption", false) + " ";
        return FormatSize(a.Size, 2);
    default: return {};
    }
}

int TAttachmentsTable::AddFiles(const std::vector<std::string>& files) {
    int added = 0;
    const std::string& c = FModel.CampaignFolder();
    for (const std::string& file : files) {
        std::string path = file;
        if (!c.empty()) {
            const std::string name = IncludedFileName(file);
            if (name.empty()) continue;
            path = AttachedFolder(c) + name;
            if (!SameNoCase(cp1252::PathFromQString(QFileInfo(cp1252::PathToQString(file)).canonicalFilePath()),
                            cp1252::PathFromQString(QFileInfo(cp1252::PathToQString(path)).canonicalFilePath())) &&
                !FModel.Services().CopyFile(file, path))
                continue;
        }
        auto& list = FModel.Attachments;
        auto it = std::lower_bound(list.begin(), list.end(), path, [](const auto& a, const std::string& p) {
            return CompareNoCase(a.Path, p) < 0;
        });
        if (it != list.end() && SameNoCase(it->Path, path)) {
            it->Size = -1;  // a new copy over the old one
        } else {
            list.insert(it, TContentModel::TAttachment{path, -1});
        }
        FModel.Services().CampaignModified();
        ++added;
    }
    FModel.ContentChanged();
    return added;
}

int TAttachmentsTable::Delete(int row) {
    if (row < 0 || row >= RowCount()) return -1;
    const std::string path = FModel.Attachments[static_cast<std::size_t>(row)].Path;
    const std::string& c = FModel.CampaignFolder();
    // Only the campaign's own copy is deleted, never the user's file elsewhere.
    if (!c.empty() && IsInsideFolder(path, AttachedFolder(c))) QFile::remove(cp1252::PathToQString(path));
    FModel.Attachments.erase(FModel.Attachments.begin() + row);
    FModel.Services().CampaignModified();
    FModel.ContentChanged();
    if (FModel.Attachments.empty()) return -1;
    return std::min(row, RowCount() - 1);
}

std::string TAttachmentsTable::PathAt(int row) const {
    return row >= 0 && row < RowCount() ? FModel.Attachments[static_cast<std::size_t>(row)].Path : std::string();
}

bool WritePreviewFile(const std::string& bytes, const std::string& folder, const std::string& fileName,
                      std::string& error) {
    const QString path = QDir(ToQString(folder)).filePath(ToQString(fileName));
    QDir().mkpath(ToQString(folder));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !safe_file::Commit(file)) {
        error = FromQString(file.errorString());
        return false;
    }
    return true;
}
