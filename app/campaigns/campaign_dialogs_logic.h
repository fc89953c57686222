#pragma once
// The logic of the campaign windows, driven by tests without showing them:
// the campaign list window (open and destroy) with its remembered sort, and
// the two-choice window (after deleting the current campaign, and New).
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

class TOpenCampaignList {
public:
    struct Row {
        QString Name;
        QString DateText;  // in the interface language's format
        QDateTime Date;
    };

    // Lists the sub-folders of `folder` with their dates, by name.
    void Fill(const QString& folder, const QString& currentFolder, bool includeCurrent);
    // The rows in their shown order.
    const std::vector<Row>& Rows() const { return FShown; }

    // Sort type 0 none (listing order), 1 by name, 2 by date.
    void SetSort(int type, bool ascending);
    int SortType() const { return FSortType; }
    bool Ascending() const { return FAscending; }
    bool DirectionEnabled() const { return FSortType != 0; }
    // A click on a column header: that column, the other way round when it
    // already sorts the list.
    void SortByColumn(int column);

    bool OkEnabled() const { return !FShown.empty(); }
    // Folder + the row's name + "/"; empty for no row.
    QString ResultFolder(int row) const;
    bool SaveSort(const QString& optionsFile) const;

private:
    void Apply();
    QString FFolder;
    std::vector<Row> FListed, FShown;
    int FSortType = 0;
    bool FAscending = true;
};

class TTwoChoiceLogic {
public:
    // `list`: the campaigns offered, or null for the sub-folders of
    // `campaignsFolder`. Empty texts take the after-delete defaults.
    TTwoChoiceLogic(const QString& campaignsFolder, const QString& currentFolder, const std::string& caption,
                    const std::string& text, const std::string& emptyCaption, const std::string& modelCaption,
                    const QStringList* list, bool includeCurrent);

    QString Caption, Text, EmptyCaption, ModelCaption;
    QStringList Entries;
    bool GivenText = false;  // the picture: new campaign, else destroy
    bool UseModel = false;   // the second button
    int Selected = 0;

    bool ListEnabled() const { return UseModel; }
    // Campaigns folder + the chosen entry + "/", or empty for a new campaign.
    QString ResultFolder(bool accepted) const;

private:
    QString FCampaignsFolder;
};
