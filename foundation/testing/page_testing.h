// Helpers for tests that drive interface pages in a real browser engine: the
// engine answers asynchronously, so a test lets the event loop run until the
// answer is there or a deadline passes.
#pragma once

#include <QString>

#include <functional>

class TPageHost;

// Runs the event loop until `done` holds or `ms` pass; answers `done()`.
bool WaitFor(const std::function<bool()>& done, int ms = 60000);

// Runs a script in the host's page and answers its result as text (empty
// when the page did not answer in time).
QString Eval(TPageHost& host, const QString& script);
