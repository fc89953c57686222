#pragma once
// The program's own icons: "Datas/Icons/16" and "24" of the program folder.
#include <QIcon>

// Both sizes of one icon; a null icon when the program has none of that name.
QIcon ProgramIcon(const char* name);
