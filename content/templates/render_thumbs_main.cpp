// kestrap-template-thumbs <root>: renders the thumbnails of every shipped
// template below <root> with the program's own renderer, once per template,
// saved for both interface languages ("fr_" and "us_").
#include "content/templates/template_folders.h"
#include "content/templates/thumbnail_renderer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

// Collects one job per template page below the root, leaving out the user's own theme, and hands
// the list to the renderer. The callbacks are set before Start. As each page is reported,
// OnRendered makes the second language's copy and counts failures, and OnDone ends the event loop.
// The exit code is 2 without an argument, 1 when a page was not saved, and 0 otherwise.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kestrap-template-thumbs <templates root>\n");
        return 2;
    }
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + QLatin1Char('/');
    std::vector<TThumbnailRenderer::TJob> jobs;
    for (const QString& theme : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (templates::IsMyTemplates(theme))
            continue;
        for (const QString& folder : templates::TemplatesOfTheme(root + theme)) {
            const QString page = templates::TemplatePage(folder);
            jobs.push_back({page, root + theme + QLatin1Char('/') + QLatin1String(templates::kThumbnails) + QLatin1Char('/') +
                                      templates::ThumbnailName(page, QStringLiteral("fr"), false)});
        }
    }
    TThumbnailRenderer renderer;
    int failures = 0;
    renderer.OnRendered = [&](const QString& page, bool saved) {
        // The callback gives only the page, so its thumbnail path is looked up in the job list.
        for (const auto& job : jobs)
            if (job.Page == page && saved) {
                QString other = job.Thumbnail;
                other.replace(QStringLiteral("/fr_"), QStringLiteral("/us_"));
                // QFile::copy refuses an existing target, so a picture from an earlier run has to
                // go first.
                QFile::remove(other);
                QFile::copy(job.Thumbnail, other);
            }
        failures += saved ? 0 : 1;
        std::printf("%s %s\n", saved ? "ok  " : "FAIL", qPrintable(QFileInfo(page).fileName()));
    };
    renderer.OnDone = [&] { app.exit(failures ? 1 : 0); };
    renderer.Start(jobs);
    return app.exec();
}
