#pragma once
// The template folders that the gallery reads and the export writes.
//
// A root holds theme folders; a theme holds "Icon.png", a "[ Thumbnails ]"
// folder with one PNG per template, and one folder per template holding its
// page (named after the folder, ".html" or ".htm") and a "Files" folder with
// the page's objects, referred to as "Files/<name>". The program's themes lie
// in "Datas/Templates/" of the program folder; the user's own templates in
// "My Templates" there (portable mode, or when it exists), else in
// Documents + "Kestrap 2/My Templates/". Paths end with "/".
#include <QImage>
#include <QString>
#include <QStringList>
#include <string>

namespace templates {

inline constexpr const char* kThumbnails = "[ Thumbnails ]";
inline constexpr const char* kMyTemplates = "My Templates";

QString ProgramRoot();
QString DocumentsRoot();  // Documents + "Kestrap 2/"
// The folder of the user's templates (not created).
QString UserFolder(bool portable);
// The root of the template product, from the registry; empty when not set.
QString ProductRoot();
// Legacy names: "Modèles" -> "Templates" beside it, "Mes Modèles" -> "My
// Templates" inside it.
void ApplyRootRenames(const QString& templatesParent);
// Inside a theme: "Icone.png" -> "Icon.png", "[ Vignettes ]" -> "[ Thumbnails ]".
void ApplyThemeRenames(const QString& theme);
// The program's default theme icon; written as "Icon.png" when the theme has none.
QImage DefaultIcon();
void EnsureThemeIcon(const QString& theme);

// "My Templates" shows the translation of "qsMyTemplates"; another theme the
// translation of "qsTplnl_" + its name (blanks as "_"), else its name.
QString ThemeDisplayName(const QString& folderName);
// A template of a shipped theme by "qsTplnl_" + theme + "_" + name.
QString TemplateDisplayName(const QString& theme, const QString& name);
bool IsMyTemplates(const QString& themePath);
// The thumbnail file name of a page: page name + ".png", prefixed with the
// language code and "_" outside "My Templates".
QString ThumbnailName(const QString& pageFile, const QString& language, bool myTemplates);
// The template name of a thumbnail: its base name, without its first three
// characters when the third is "_".
QString TemplateOfThumbnail(const QString& thumbnailFile);
// The page of a template folder: name.html, else name.htm, else the first
// "*.htm*" file; empty when none.
QString TemplatePage(const QString& templateFolder);
// The template folders of a theme (those with a page), sorted.
QStringList TemplatesOfTheme(const QString& theme);
// A template name is usable as a folder name: not blank, no "/" or "\", no
// control character, not "." nor "..", no leading or trailing dot or blank.
bool IsValidTemplateName(const QString& name);

}  // namespace templates
