// The libFuzzer entry of one target; QUARN_FUZZ_TARGET names its function in fuzz_targets.h.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quarn::fuzz::QUARN_FUZZ_TARGET({data, size});
  return 0;
}
