// Support of the fuzz targets that run the whole series loop: the process works in a scratch
// working directory, each input becomes the input file `serie` of one run made as the command
// line makes it, and after each run every stream is closed and the output tree removed, so that
// runs are independent.
//
// Besides the sanitizers, a run is checked for what it must never do: leave a file fort.N
// (libf2c's name for a stream written before it was opened), write outside its working
// directory, or end with a status other than 0, 1 or 100.
//
// The process changes into its scratch directory once, at start-up. libFuzzer keeps the paths
// of its command line (corpus directories, dictionary, artifact prefix) as given, so the
// relative ones are made absolute first, and crash files go to the directory the fuzzer was
// started in unless -artifact_prefix says otherwise.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_scratch.h"
#include "run/series_driver.h"

namespace virex::fuzz {

namespace whole_run_detail {

namespace fs = std::filesystem;

// The working directory is one level below the scratch root: a file that a run writes outside
// its working directory shows up beside it.
inline constexpr const char* kWorkName = "work";

// Flags whose value is a path.
inline constexpr std::string_view kPathFlags[] = {
    "-artifact_prefix=", "-exact_artifact_path=", "-dict=",      "-merge_control_file=",
    "-features_dir=",    "-data_flow_trace=",     "-stop_file=", "-mutation_graph_file="};

inline std::string absolute_text(std::string_view path, bool keep_trailing_slash) {
  std::string out = fs::absolute(fs::path(path)).lexically_normal().string();
  if (keep_trailing_slash && !path.empty() && path.back() == '/' && out.back() != '/') out += '/';
  return out;
}

// The command line with every relative path made absolute, and an artifact prefix in the
// starting directory when none is given. The strings live for the whole process.
inline std::vector<std::string>& absolute_arguments(int argc, char** argv) {
  static std::vector<std::string> args;
  bool has_prefix = false;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (i > 0 && !arg.empty() && arg.front() != '-') {
      arg = absolute_text(arg, false);
    } else {
      for (std::string_view flag : kPathFlags) {
        if (arg.compare(0, flag.size(), flag) != 0) continue;
        // The artifact prefix is a prefix of file names: "dir/" and "dir/crash-" both occur.
        arg =
            std::string(flag) + absolute_text(arg.substr(flag.size()), flag == "-artifact_prefix=");
        has_prefix = has_prefix || flag == "-artifact_prefix=";
      }
    }
    args.push_back(arg);
  }
  if (!has_prefix) args.push_back("-artifact_prefix=" + fs::current_path().string() + "/");
  return args;
}

// The scratch directory of the process, named after the target by the first call.
inline const ScratchDir& scratch(const char* target = "virex-run-fuzz") {
  static const ScratchDir dir(target);
  return dir;
}

inline fs::path work_dir() { return scratch().path() / kWorkName; }

// The checks of the output tree after a run.
inline void check_output_tree() {
  for (const auto& entry : fs::directory_iterator(scratch().path()))
    require(entry.path().filename() == kWorkName, "the run wrote outside its working directory");
  for (const auto& entry : fs::recursive_directory_iterator(work_dir())) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, 5, "fort.") == 0) {
      std::fprintf(stderr, "fuzz: the run wrote %s\n", entry.path().c_str());
      require(false, "the run wrote a file fort.N");
    }
  }
}

}  // namespace whole_run_detail

// For LLVMFuzzerInitialize: the command line made absolute and the process moved into the
// working directory below its scratch directory `target`-pid. A process started with -jobs
// only starts the fuzzing processes and writes their logs fuzz-N.log into its working
// directory: it stays where it was started, so that the logs outlive it.
inline void enter_work_dir(int* argc, char*** argv, const char* target) {
  using namespace whole_run_detail;
  std::vector<std::string>& args = absolute_arguments(*argc, *argv);
  static std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();
  for (const std::string& a : args)
    if (a.compare(0, 6, "-jobs=") == 0 && std::atoi(a.c_str() + 6) > 0) return;
  scratch(target);
  fs::create_directories(work_dir());
  require(::chdir(work_dir().c_str()) == 0, "cannot change into the scratch directory");
}

// Writes `data` as the input file `serie` and runs the series loop on it as the command line
// without arguments does; then the checks of the output tree. `inspect` (when given) reads the
// output tree before it is removed. Returns the run status.
template <typename Inspect>
int run_whole_input(const uint8_t* data, size_t size, Inspect&& inspect) {
  using namespace whole_run_detail;
  write_file("serie", data, size);
  int status = 0;
  std::string message;
  {
    // As in main: the driver holds every work array of a pass and lives on the heap.
    auto driver = std::make_unique<SeriesDriver>();
    driver->start_run(0, 0, "duvak.itr", 0, "serie", "", status, message);
  }
  close_all_streams();
  require(status == 0 || status == 1 || status == 100, "the run ended with an unknown status");
  check_output_tree();
  inspect(status);
  for (const auto& entry : fs::directory_iterator(work_dir())) fs::remove_all(entry.path());
  return status;
}

inline int run_whole_input(const uint8_t* data, size_t size) {
  return run_whole_input(data, size, [](int) {});
}

}  // namespace virex::fuzz
