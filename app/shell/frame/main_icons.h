#pragma once
// The program's own icons: "Datas/Icons/16" and "24" of the program folder.
#include <QIcon>
#include <QPixmap>

// Both sizes of one icon, with a greyed picture for a disabled entry; a null
// icon when the program has none of that name.
QIcon ProgramIcon(const char* name);
// A picture of an icon as a disabled entry shows it: light grey.
QPixmap GreyedIconPixmap(const QPixmap& pixmap);
