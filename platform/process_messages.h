#pragma once
// Long operations on the UI thread call ProcessMessages between steps so the
// window stays alive. The default runs the Qt event loop once; a program or a
// test may install another hook.
#include <functional>

void ProcessMessages();
// Installs `hook` (an empty function restores the default); returns the old one.
std::function<void()> SetProcessMessagesHook(std::function<void()> hook);
