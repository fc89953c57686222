#pragma once
// The program's outermost routine: the single-instance decision and the
// hand-over, the language files, the editor check, the splash program, the
// windows, the message loop, and after it the pending installer or the
// restart after a change of interface language.
#include <QString>
#include <QLocale>
#include <string>

// The installation language: "InstallLng" of the product key, the machine's
// first, else the user's; when neither holds one (a first start), the language
// of the system's locale.
std::string ReadInstallLanguage();
// "FR" for a French locale (France, Belgium, Canada...), "US" for any other.
std::string InstallLanguageOfLocale(const QLocale& locale);
// The interface language: "Lng" of the product key, the user's first, else the
// machine's (the user's choice wins over an installation default).
std::string ReadInterfaceLanguage();
// Stores the interface language for the next start, in the user's key.
void WriteInterfaceLanguage(const std::string& code);

// The splash program beside the program file, started and stopped by the
// program; a missing or broken splash is ignored.
void StartSplash();
void StopSplash();
bool SplashRunning();

int RunProgram(int argc, char** argv);
