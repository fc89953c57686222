#pragma once
// The hourglass for the length of a long operation (a campaign saved,
// opened, copied or deleted, a job handed to the relay), shown through the
// registered shell's SetAppCursor. The default cursor comes back when the
// outermost hold ends, on every way out, exceptions included: an operation
// made of others (a save as copies, saves and opens) shows it once, from its
// start to its end. Without a registered shell it does nothing.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    bool FHeld = false;
};
