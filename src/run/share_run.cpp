// The run of one share of the passes (a slice or a worker of --jobs) into its own directory:
// the driver goes through every pass with its output roots, DUVAK file and console moved into
// the directory, models only the passes of the share, and after each of them records what the
// pass wrote: the files it opened and the byte range it added to every file it wrote to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "io/fio.h"
#include "report/batch_matrices.h"
#include "modelling/main_driver.h"
#include "series/output_files.h"
#include "report/quality_list.h"
#include "report/results_files.h"
#include "report/run_summary.h"
#include "run/progress.h"
#include "run/sha256.h"
#include "run/slices.h"

namespace virex {

namespace fs = std::filesystem;

namespace {

// Size of a file, -1 when it cannot be read.
long file_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

// Follows the output files of the run and writes the record of every pass of the share.
class PassRecorder {
 public:
  PassRecorder(const ShareRunOptions& o, std::FILE* passes, const SeriesDriver& driver)
      : options_(o),
        prefix_(o.dir + "/"),
        passes_(passes),
        driver_(driver),
        progress_(o.share.kind == PassShare::Kind::Contiguous ? own_pass_estimate(o.share) : 0,
                  o.progress_line) {
    // A test of the failure path names a pass whose worker then dies as a killed one would.
    if (const char* fault = std::getenv("VIREX_WORKER_FAULT")) fault_pass_ = std::atoi(fault);
  }

  // The observer of every output file opened: files outside the directory are never written,
  // nor the report of a pass another process models.
  bool on_open(std::string_view path, int unit) {
    std::string name(path);
    name.erase(name.find_last_not_of(' ') + 1);
    if (name.compare(0, prefix_.size(), prefix_) != 0) return false;
    if (!modelling_ && unit == kReportUnit) return false;
    tracked_[unit] = name;
    if (modelling_) opened_.push_back(name);
    return true;
  }

  bool pass_started(int pass) {
    current_ = pass;
    modelling_ = options_.share.models(pass);
    if (!modelling_) return false;
    if (pass == fault_pass_) {
      fio::flush_all();
      std::raise(SIGKILL);
    }
    // Where every file still open on its unit stands when the pass starts.
    starts_.clear();
    opened_.clear();
    for (auto it = tracked_.begin(); it != tracked_.end();) {
      if (fio::opened_path(it->first) != it->second) {
        it = tracked_.erase(it);
        continue;
      }
      starts_[it->second] = fio::tell(it->first);
      ++it;
    }
    console_start_ = std::ftell(stdout);
    const RunContext& ctx = driver_.context();
    summary_count_ = ctx.summary ? ctx.summary->count : 0;
    tally_start_ = ctx.list_tally ? *ctx.list_tally : SeriesListTally{};
    return true;
  }

  void pass_closed(int pass) {
    if (!modelling_ || pass != current_) return;
    write_record(pass, "pass");
    modelling_ = false;
  }

  // The pass in progress when the run ends (the end of the input, or an input error that ends
  // the run) is recorded by its own process, with what it wrote before the end-of-run files.
  void run_ending(int pass) {
    if (modelling_ && pass == current_) write_record(pass, "partial");
    modelling_ = false;
    last_pass_ = pass;
  }

  int modelled() const { return modelled_; }
  int last_pass() const { return last_pass_; }
  bool write_failed() const { return write_failed_; }

 private:
  static int own_pass_estimate(const PassShare& s) {
    int n = 0;
    for (int p = 1; p <= s.expected_passes; ++p) n += s.models(p) ? 1 : 0;
    return n;
  }

  std::string relative(const std::string& name) const { return name.substr(prefix_.size()); }

  // Whether a unit still writes `name`: a file the pass opened and closed is complete, and only
  // a later pass that opens it again can change it.
  bool still_open(const std::string& name) const {
    for (const auto& [unit, path] : tracked_)
      if (path == name && fio::opened_path(unit) == name) return true;
    return false;
  }

  void write_record(int pass, const char* kind) {
    fio::flush_all();
    std::string text = std::string(kind) + " " + std::to_string(pass) + "\n";
    for (const std::string& name : opened_) {
      text += "open " + relative(name) + "\n";
      if (!still_open(name)) text += "closed " + relative(name) + "\n";
    }
    std::map<std::string, long> ends;
    for (const auto& [name, start] : starts_) ends[name] = file_size(name);
    for (const std::string& name : opened_) ends[name] = file_size(name);
    for (const auto& [name, end] : ends) {
      const auto s = starts_.find(name);
      const bool opened = std::find(opened_.begin(), opened_.end(), name) != opened_.end();
      const long start = opened || s == starts_.end() ? 0 : s->second;
      if (end < 0 || (end <= start && !opened)) continue;
      text += "range " + relative(name) + " " + std::to_string(start) + " " + std::to_string(end) +
              "\n";
    }
    const long console_end = std::ftell(stdout);
    if (console_end > console_start_)
      text += "range @console " + std::to_string(console_start_) + " " +
              std::to_string(console_end) + "\n";
    append_series_records(pass, text);
    text += "end " + std::to_string(pass) + "\n";
    if (std::fputs(text.c_str(), passes_) < 0 || std::fflush(passes_) != 0) write_failed_ = true;
    ++modelled_;
    if (options_.progress_fd >= 0) {
      const char tick = 1;
      if (::write(options_.progress_fd, &tick, 1) < 0) options_.progress_fd = -1;
    }
    progress_.update(modelled_);
  }

  // What the pass added to the run summary (the record of its final model, made again from
  // the pass as the summary made it) and to the tally of the series list (its counts and the
  // entries the quality list names).
  void append_series_records(int pass, std::string& text) {
    const RunContext& ctx = driver_.context();
    if (ctx.summary && ctx.summary->count > summary_count_ && ctx.modelling)
      text += "summary " +
              summary_text(summary_of(batch_row_of(ctx, driver_.pass(), *ctx.modelling))) + "\n";
    const SeriesListTally now = ctx.list_tally ? *ctx.list_tally : SeriesListTally{};
    if (now.entries != tally_start_.entries || now.processed != tally_start_.processed)
      text += "tally " + std::to_string(now.entries - tally_start_.entries) + " " +
              std::to_string(now.processed - tally_start_.processed) + "\n";
    for (std::size_t i = tally_start_.named.size(); i < now.named.size(); ++i)
      text += "named " + list_entry_text(pass, now.named[i]) + "\n";
  }

  ShareRunOptions options_;
  std::string prefix_;
  std::FILE* passes_;
  const SeriesDriver& driver_;
  ProgressLine progress_;
  std::map<int, std::string> tracked_;  // unit -> file it was opened on
  std::map<std::string, long> starts_;  // file -> its size when the pass started
  std::vector<std::string> opened_;     // files the pass opened
  long console_start_ = 0;
  int summary_count_ = 0;
  SeriesListTally tally_start_;
  int current_ = 0;
  bool modelling_ = false;
  int modelled_ = 0;
  int last_pass_ = 0;
  int fault_pass_ = -1;
  bool write_failed_ = false;
};

SliceManifest starting_manifest(const ShareRunOptions& o, const std::string& sha) {
  SliceManifest m;
  m.input_sha256 = sha;
  m.input_name = o.input_name;
  m.share_kind = o.share.kind == PassShare::Kind::Contiguous ? "contiguous" : "interleaved";
  m.part = o.share.part;
  m.parts = o.share.parts;
  m.expected_passes = o.share.expected_passes;
  m.modelled = o.share.describe();
  m.status = "running";
  return m;
}

// The console of the run goes to the directory's console file.
bool redirect_console(const std::string& path) {
  std::fflush(stdout);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = ::dup2(fd, STDOUT_FILENO) >= 0;
  ::close(fd);
  return ok;
}

}  // namespace

int run_share(const ShareRunOptions& o) {
  std::error_code ec;
  fs::create_directories(o.dir, ec);
  const std::string manifest_path = o.dir + "/" + kSliceManifest;
  const std::string sha = o.fingerprint ? sha256_file_hex(o.input_name).value_or("") : "";
  SliceManifest manifest = starting_manifest(o, sha);
  std::FILE* passes = std::fopen((o.dir + "/" + kSlicePasses).c_str(), "wb");
  ResultsWriter results;
  if (ec || passes == nullptr || !write_manifest(manifest_path, manifest) ||
      !results.open(o.dir + "/" + kSliceResults) ||
      !redirect_console(o.dir + "/" + kSliceConsole)) {
    std::fprintf(stderr, "virex: the directory %s cannot take the slice's files\n", o.dir.c_str());
    if (passes != nullptr) std::fclose(passes);
    return 1;
  }
  auto driver = std::make_unique<SeriesDriver>();
  PassRecorder recorder(o, passes, *driver);
  fio::set_open_observer(
      [&recorder](std::string_view path, int unit) { return recorder.on_open(path, unit); });
  driver->set_tree_roots(o.dir + "/output", o.dir + "/graph");
  driver->set_result_sink([&results](const SeriesResult& r) { results.add(r); });
  SeriesDriver::PassHooks hooks;
  hooks.pass_started = [&recorder](int pass) { return recorder.pass_started(pass); };
  hooks.pass_closed = [&recorder](int pass) { recorder.pass_closed(pass); };
  hooks.run_ending = [&recorder, &manifest, &driver](int pass) {
    recorder.run_ending(pass);
    manifest.end_parameters = parameter_lines(driver->pass().params);
    manifest.end_nz = driver->pass().series.NZ;
  };
  driver->set_pass_hooks(hooks);
  int status = 0;
  std::string message;
  driver->start_run(0, 0, o.dir + "/" + kSliceDuvak, 0, o.input_name, "", status, message);
  fio::flush_all();
  fio::set_open_observer({});
  const bool results_ok = results.close();
  const bool passes_ok = std::fclose(passes) == 0 && !recorder.write_failed();
  manifest.status = results_ok && passes_ok ? "complete" : "failed";
  manifest.passes_closed = driver->context().series_counter;
  manifest.last_pass = recorder.last_pass();
  manifest.exit_status = status;
  const auto len = message.find_last_not_of(' ');
  manifest.message = len == std::string::npos ? "" : message.substr(0, len + 1);
  if (!write_manifest(manifest_path, manifest) || manifest.status != "complete") {
    std::fprintf(stderr, "virex: the records of %s could not be written\n", o.dir.c_str());
    return 1;
  }
  // The run status belongs to the merged run: the merge ends with it.
  return 0;
}

}  // namespace virex
