// libFuzzer target of a whole run: the input bytes are the input file `serie` of a run of the
// series loop, made as the command line makes it, in a scratch working directory (whole_run.h:
// the run must not leave a file fort.N, write outside its working directory or end with a status
// other than 0, 1 or 100).
#include <cstddef>
#include <cstdint>

#include "whole_run.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  virex::fuzz::enter_work_dir(argc, argv, "virex-run-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  virex::fuzz::run_whole_input(data, size);
  return 0;
}
