#include "app/database_set.h"

// Not written yet: reports failure so the run says so.
bool DatabaseSet::writeQif() { return false; }
