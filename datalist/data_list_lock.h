#pragma once
// Scoped holds on a data list's update lock and progress, released on every
// exit path. Used by the engine's own sources only.
#include "datalist/data_list.h"

struct TDataListUpdateLock {
    TCustomDataList& list;
    explicit TDataListUpdateLock(TCustomDataList& l) : list(l) { list.BeginUpdate(); }
    ~TDataListUpdateLock() { list.EndUpdate(); }
};

struct TDataListProgressScope {
    TCustomDataList& list;
    explicit TDataListProgressScope(TCustomDataList& l) : list(l) { list.BeginProgress(); }
    ~TDataListProgressScope() { list.EndProgress(); }
};
