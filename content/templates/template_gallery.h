#pragma once
// What the gallery shows, without the window: the themes of the template
// roots, the thumbnails of a theme, the pages whose thumbnails are missing,
// the choice of a thumbnail as a page to import or as the buy page.
#include "content/templates/thumbnail_renderer.h"

#include <QString>
#include <QStringList>
#include <vector>

struct TGalleryTheme {
    QString Path;  // with "/"
    QString Name;  // display name
    QString Icon;  // "Icon.png" or empty for the default icon
};

struct TGalleryScan {
    std::vector<TGalleryTheme> Themes;  // sorted by display name
    std::vector<TThumbnailRenderer::TJob> Queue;
};

// `programRoot` first; the user's folder in the documents when the program
// root has no "My Templates"; the template product's root when set and
// different. Regeneration queues every template of every theme, else only
// the user's templates without a thumbnail.
TGalleryScan ScanThemes(const QString& programRoot, const QString& documentsRoot, const QString& productRoot,
                        const QString& language, bool regenerate);

struct TGalleryThumb {
    QString File;  // full path
    QString Text;
};
// The thumbnails of a theme as the list shows them: pictures only; outside
// "My Templates" one per template (the interface language's when there is
// one), by display name.
std::vector<TGalleryThumb> ListThumbnails(const QString& themePath, const QString& language);

// The page of a chosen thumbnail, or, when it is absent, the buy address
// ("" in "My Templates").
struct TGalleryChoice {
    QString Page;
    QString BuyUrl;
};
TGalleryChoice ChooseThumbnail(const QString& thumbnailFile, const QString& buyAddress, const QString& language);
