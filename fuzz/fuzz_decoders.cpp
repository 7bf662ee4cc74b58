// libFuzzer entry point; the body lives in target_decoders.cpp.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzRecordDecoders(data, size); }
