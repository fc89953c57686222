// The main window's state bits the send and its pages read.
#pragma once

enum : int { sbAbort = 1, sbPaused = 2, sbSending = 3, sbTestSession = 6 };
