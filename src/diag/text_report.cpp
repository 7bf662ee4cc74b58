#include "diag/text_report.h"

TextReport::TextReport(const char*, uint32_t capacity) : bufferCapacity(capacity ? capacity : kDefaultCapacity) {}
