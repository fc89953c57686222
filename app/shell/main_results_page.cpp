#include "app/shell/main_results_page.h"

#include "app/shell/main_form.h"
#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "datalist/grid/data_view.h"
#include "datalist/row.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "map/town_lookup.h"
#include "platform/special_folders.h"
#include "recipients/recipient_list.h"
#include "tracking/hit_detail_form.h"
#include "tracking/results_page.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>
#include <QToolTip>

TResultsPageHost* InstallResultsPage(TMainForm& form) { return new TResultsPageHost(form); }

TResultsPageHost::TResultsPageHost(TMainForm& form) : QObject(&form), FForm(form)
{
    setObjectName(QStringLiteral("ResultsPageHost"));
    TDataView* grid = form.RecipientGrid();
    if (!grid)
        return;
    grid->OnMouseOverCell = [this](TCustomGrille*, int, int, TShiftState, TCol* col, int row) { MouseOverCell(col, row); };
    grid->OnCellClick = [this](TCustomGrille*, TCol* col, int row, TShiftState shift) {
        CellClick(col, row, shift & ssDouble);
    };
    // The results are read again for the next page visit.
    connect(form.Notebook(), &QTabWidget::currentChanged, this, [this](int page) {
        if (page != TMainForm::mpResults) {
            FResults.clear();
            FResultsFile.clear();
            QToolTip::hideText();
            FHintCol = nullptr;
            FHintRow = -1;
        }
    });
}

TResultsPageHost::~TResultsPageHost()
{
    if (TDataView* grid = FForm.RecipientGrid()) {
        grid->OnMouseOverCell = nullptr;
        grid->OnCellClick = nullptr;
    }
}

const std::vector<TResultRow>& TResultsPageHost::Results()
{
    // Read again whenever the file changed (a download merged new hits).
    const QString folder = FForm.CampaignFolder();
    const QString file = folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("Tracking/Results.txt"));
    const QFileInfo info(file);
    if (file != FResultsFile || info.lastModified() != FResultsStamp || info.size() != FResultsSize) {
        FResultsFile = file;
        FResultsStamp = info.lastModified();
        FResultsSize = info.size();
        FResults = file.isEmpty() ? std::vector<TResultRow>() : LoadTrackingResults(file);
    }
    return FResults;
}

QString TResultsPageHost::PlaceOf(const TResultRow& row)
{
    if (!FGeo) {
        const QString datas = special_folders::FindNoCase(special_folders::ProgramFolder(), QStringLiteral("Datas"));
        FGeo = std::make_unique<TGeoNames>();
        FGeo->Load(special_folders::FindNoCase(datas, QStringLiteral("Geo")), QString());
        FTowns = std::make_unique<TCodePostauxDB>();
    }
    return UiText(FGeo->HitPlace(row.CC, row.RC, row.City, FTowns.get(), UILanguage()));
}

THitFormat TResultsPageHost::HitFormat()
{
    THitFormat format;
    format.Language = QString::fromStdString(UILanguage());
    // Places are named in the French set-up only, as the tables are.
    format.ShowPlaces = QString::fromStdString(InstallLanguage()).compare(QLatin1String("FR"), Qt::CaseInsensitive) == 0 &&
                        IsFrenchUI();
    format.PlaceName = [this](const TResultRow& row) { return PlaceOf(row); };
    return format;
}

bool TResultsPageHost::HitCell(TCol* col, int row, std::string& digest, std::string& linkId)
{
    TDataView* grid = FForm.RecipientGrid();
    if (!grid || !col || row < 0 || col->Field < 0)
        return false;
    TDataList& list = FForm.Recipients().List();
    const TFieldDef* def = list.Fields().GetFieldDef(col->Field);
    if (!def || def->ContentKey.Id != ckLinkHits)
        return false;
    TRow* r = grid->DisplayedRow(row);
    const int digestField = list.FindContentField(ckAddressDigest);
    if (!r || digestField < 0)
        return false;
    digest = TrimText(r->GetField(digestField));
    linkId = list.GetFieldCaption(col->Field);
    return true;
}

QString TResultsPageHost::CellHint(TCol* col, int row)
{
    std::string digest, linkId;
    if (!HitCell(col, row, digest, linkId))
        return QString();
    return HitCellHint(Results(), digest, linkId, HitFormat());
}

bool TResultsPageHost::CellHits(TCol* col, int row, QString& email, int32_t& linkId, QStringList& lines)
{
    std::string digest, id;
    if (!HitCell(col, row, digest, id))
        return false;
    int count = 0;
    const QString text = FormatHitDetails(Results(), digest, id, QStringLiteral("\t"), false, count, -1, HitFormat());
    if (count == 0)
        return false;
    TDataList& list = FForm.Recipients().List();
    const int emailField = list.FindContentField(ckEmail);
    TRow* r = FForm.RecipientGrid()->DisplayedRow(row);
    email = emailField >= 0 ? UiText(TrimText(r->GetField(emailField))) : QString();
    bool ok = false;
    linkId = QString::fromStdString(id).toInt(&ok);
    if (!ok)
        return false;
    lines = text.split(QStringLiteral("\r\n"));
    return true;
}

void TResultsPageHost::MouseOverCell(TCol* col, int row)
{
    if (FForm.Notebook()->currentIndex() != TMainForm::mpResults)
        return;
    std::string digest, linkId;
    if (!HitCell(col, row, digest, linkId)) {
        if (FHintCol) {
            QToolTip::hideText();
            FHintCol = nullptr;
            FHintRow = -1;
        }
        return;
    }
    if (col == FHintCol && row == FHintRow)
        return;  // once per cell
    FHintCol = col;
    FHintRow = row;
    QToolTip::showText(QCursor::pos(), CellHint(col, row).replace(QLatin1String("\r\n"), QLatin1String("\n")),
                       FForm.RecipientGrid());
}

void TResultsPageHost::CellClick(TCol* col, int row, bool twice)
{
    if (!twice || FForm.Notebook()->currentIndex() != TMainForm::mpResults)
        return;
    QString email;
    int32_t linkId = 0;
    QStringList lines;
    if (!CellHits(col, row, email, linkId, lines))
        return;
    TTrackedLinks& links = FForm.Store().Data().Lists.Tracked;
    const TTrackedLink* link = nullptr;
    for (int i = 0; i < links.Count(); ++i)
        if (links.At(i).Id == linkId)
            link = &links.At(i);
    if (!link)
        return;
    static const char* const kinds[] = {"", "qsDirectConfirm", "qsIndirectValidConfirm"};
    const int kind = FForm.UnsubscribeKind();
    const QString kindText = kind > 0 && kind < 3 ? TranslateQ(kinds[kind]) : QString();
    QToolTip::hideText();
    ShowHitDetail(*link, email, lines, QString::fromStdString(UILanguage()), kindText, &FForm);
}
