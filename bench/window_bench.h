// What a benchmark that drives the real main window (offscreen) sets up: its
// environment before the application is made, the program's folder and
// dictionary after, and a wait on the window's state.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>

#include "content/editor/html_editor.h"
#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"

namespace window_bench {

// Before the application: the offscreen platform, the browser engine without
// its sandbox and GPU, and a home of its own (the window writes its settings
// at close).
inline void PrepareEnvironment(const QTemporaryDir& home)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit().constData(), 1);
    setenv("WINREG_HKCU", (home.path() + "/HKCU.ini").toLocal8Bit().constData(), 1);
    RegisterResScheme();
    RegisterEditorScheme();
}

// After the application: the program folder as the build lays it out
// (build/bin), its pages, and the dictionary in English.
inline void OpenProgram()
{
    const QString bin = QCoreApplication::applicationDirPath() + "/../bin";
    special_folders::SetProgramFolder(bin);
    SetPageLibraryRoot(bin + "/Datas/Loc");
    OpenLanguageFiles();
    SetLanguage("us");
}

inline bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

}  // namespace window_bench
