// libFuzzer target of a whole run: the input bytes are the input file `serie` of a run of the
// series loop, made as the command line makes it, in a scratch working directory. After each
// run every stream is closed and the output tree removed, so that runs are independent.
//
// Besides the sanitizers, it checks what a run must never do: leave a file fort.N (libf2c's name
// for a stream written before it was opened), write outside its working directory, or end with
// a status other than 0, 1 or 100.
//
// The process changes into its scratch directory once, at start-up. libFuzzer keeps the paths
// of its command line (corpus directories, dictionary, artifact prefix) as given, so the
// relative ones are made absolute first, and crash files go to the directory the fuzzer was
// started in unless -artifact_prefix says otherwise.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_scratch.h"
#include "run/series_driver.h"

namespace {

namespace fs = std::filesystem;
using virex::fuzz::require;

// The working directory is one level below the scratch root: a file that a run writes outside
// its working directory shows up beside it.
constexpr const char* kWorkName = "work";

// Flags whose value is a path.
constexpr std::string_view kPathFlags[] = {
    "-artifact_prefix=", "-exact_artifact_path=", "-dict=",      "-merge_control_file=",
    "-features_dir=",    "-data_flow_trace=",     "-stop_file=", "-mutation_graph_file="};

std::string absolute_text(std::string_view path, bool keep_trailing_slash) {
  std::string out = fs::absolute(fs::path(path)).lexically_normal().string();
  if (keep_trailing_slash && !path.empty() && path.back() == '/' && out.back() != '/') out += '/';
  return out;
}

// The command line with every relative path made absolute, and an artifact prefix in the
// starting directory when none is given. The strings live for the whole process.
std::vector<std::string>& absolute_arguments(int argc, char** argv) {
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

const virex::fuzz::ScratchDir& scratch() {
  static const virex::fuzz::ScratchDir dir("virex-run-fuzz");
  return dir;
}

fs::path work_dir() { return scratch().path() / kWorkName; }

// The checks of the output tree after a run.
void check_output_tree() {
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

void clear_work_dir() {
  for (const auto& entry : fs::directory_iterator(work_dir())) fs::remove_all(entry.path());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  std::vector<std::string>& args = absolute_arguments(*argc, *argv);
  static std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();
  fs::create_directories(work_dir());
  require(::chdir(work_dir().c_str()) == 0, "cannot change into the scratch directory");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  virex::fuzz::write_file("serie", data, size);
  int status = 0;
  std::string message;
  {
    // As in main: the driver holds every work array of a pass and lives on the heap.
    auto driver = std::make_unique<virex::SeriesDriver>();
    driver->start_run(0, 0, "duvak.itr", 0, "serie", "", status, message);
  }
  virex::fuzz::close_all_streams();
  require(status == 0 || status == 1 || status == 100, "the run ended with an unknown status");
  check_output_tree();
  clear_work_dir();
  return 0;
}
