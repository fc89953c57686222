#pragma once
// The texts of the objects grid and the attachments grid, and the attachment
// commands, kept apart from the grids so that tests drive them directly.
#include "content/content_model.h"

#include <string>
#include <vector>

class TObjectsTable {
public:
    explicit TObjectsTable(TContentModel& model) : FModel(model) {}
    int RowCount() const { return static_cast<int>(FModel.Objects().size()); }
    // Columns: 0 embedded, 1 file, 2 location, 3 size.
    std::string CellText(int col, int row) const;
    bool IsLocal(int row) const;

private:
    TContentModel& FModel;
};

class TAttachmentsTable {
public:
    explicit TAttachmentsTable(TContentModel& model) : FModel(model) {}
    int RowCount() const { return static_cast<int>(FModel.Attachments.size()); }
    // Columns: 0 name, 1 folder, 2 size (looked up once, the first time
    // it is asked for while the file exists).
    std::string CellText(int col, int row);
    // Copies each file into the campaign's "Attached/" folder (or lists it
    // by its own path without a campaign); answers the number added.
    int AddFiles(const std::vector<std::string>& files);
    // Removes the entry; its file is deleted only when it is the campaign's
    // own copy inside "Attached/". Answers the row to select next (-1: none).
    int Delete(int row);
    // The path to open for a preview; "" out of range.
    std::string PathAt(int row) const;

private:
    TContentModel& FModel;
};

// Writes a built message into `folder` + `fileName` ("preview.txt",
// "preview.eml", "preview.mhtml"); false with `error` set when it failed.
bool WritePreviewFile(const std::string& bytes, const std::string& folder, const std::string& fileName,
                      std::string& error);
