// The merge: the manifests and pass records of the directories are read and checked, a plan of
// byte ranges is made for every file of the output tree, and only then is anything written.
#include "run/merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "io/fio.h"
#include "series/output_files.h"
#include "report/quality_list.h"
#include "report/run_summary.h"
#include "run/series_driver.h"
#include "run/slices.h"

namespace virex {

namespace fs = std::filesystem;

namespace {

// What one pass wrote, as its process recorded it.
struct PassRange {
  std::string path;  // relative to the directory: output/..., graph/..., duvak.itr, @console
  long start = 0, end = 0;
};
struct PassRecord {
  int pass = 0;
  bool partial = false;  // the pass in progress when the run ended
  std::vector<std::string> opened;
  std::vector<std::string> closed;  // files it opened and closed again
  std::vector<PassRange> ranges;
  std::vector<SeriesSummary> summaries;
  int tally_entries = 0, tally_processed = 0;  // what it added to the series-list tally
  std::vector<SeriesListEntry> named;          // and the entries the quality list names
};

// One directory of the merge.
struct SliceDir {
  std::string dir;
  SliceManifest manifest;
  PassShare share;
  std::vector<PassRecord> records;
  std::string name() const {
    return "slice " + std::to_string(manifest.part) + " of " + std::to_string(manifest.parts) +
           " (" + dir + ")";
  }
};

// A path of a record names a file of the directory's output tree, its DUVAK file or its
// console, and nothing else: no absolute path, no step up, no other directory.
bool safe_record_path(const std::string& path) {
  if (path == "@console" || path == kSliceDuvak) return true;
  if (path.rfind("output/", 0) != 0 && path.rfind("graph/", 0) != 0) return false;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    const std::size_t next = std::min(path.find('/', pos), path.size());
    const std::string part = path.substr(pos, next - pos);
    if (part.empty() || part == "." || part == "..") return false;
    pos = next + 1;
  }
  return path.find('\0') == std::string::npos;
}

bool parse_record_line(const std::string& key, std::istringstream& in, PassRecord& r) {
  if (key == "open" || key == "closed") {
    std::string p;
    if (!(in >> p) || !safe_record_path(p)) return false;
    (key == "open" ? r.opened : r.closed).push_back(p);
    return true;
  }
  if (key == "range") {
    PassRange range;
    if (!(in >> range.path >> range.start >> range.end) || !safe_record_path(range.path) ||
        range.start < 0 || range.end < range.start)
      return false;
    r.ranges.push_back(range);
    return true;
  }
  std::string rest;
  std::getline(in, rest);
  if (key == "summary") {
    SeriesSummary s;
    if (!parse_summary(rest, s)) return false;
    r.summaries.push_back(s);
    return true;
  }
  if (key == "named") {
    SeriesListEntry e;
    int index = 0;
    if (!parse_list_entry(rest, index, e)) return false;
    r.named.push_back(e);
    return true;
  }
  if (key == "tally") {
    std::istringstream counts(rest);
    return static_cast<bool>(counts >> r.tally_entries >> r.tally_processed);
  }
  return false;
}

// Takes the lines of a passes file one by one and keeps its complete records; a record cut
// short (a process that died while it wrote it) is left out.
class PassRecordReader {
 public:
  // False when the line is not one of a passes file.
  bool take(const std::string& line) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "pass" || key == "partial") {
      current_ = PassRecord{};
      current_->partial = key == "partial";
      if (!(fields >> current_->pass) || current_->pass < 1) return false;
    } else if (key == "end" && current_) {
      int pass = 0;
      if (fields >> pass && pass == current_->pass) records_.push_back(std::move(*current_));
      current_.reset();
    } else if (!current_ || !parse_record_line(key, fields, *current_)) {
      return false;
    }
    return true;
  }
  std::vector<PassRecord>& records() { return records_; }

 private:
  std::optional<PassRecord> current_;
  std::vector<PassRecord> records_;
};

bool read_pass_records(const std::string& path, std::vector<PassRecord>& records,
                       std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "has no pass records (" + path + ")";
    return false;
  }
  PassRecordReader reader;
  std::string line;
  while (std::getline(in, line)) {
    if (!reader.take(line)) {
      error = "has damaged pass records (" + path + ": \"" + line.substr(0, 60) + "\")";
      return false;
    }
  }
  records = std::move(reader.records());
  return true;
}

PassShare share_of(const SliceManifest& m) {
  PassShare s;
  s.kind =
      m.share_kind == "interleaved" ? PassShare::Kind::Interleaved : PassShare::Kind::Contiguous;
  s.part = m.part;
  s.parts = m.parts;
  s.expected_passes = m.expected_passes;
  return s;
}

std::optional<SliceDir> load_dir(const std::string& dir, std::string& error) {
  SliceDir s;
  s.dir = dir;
  std::string why;
  const auto m = read_manifest(dir + "/" + kSliceManifest, why);
  if (!m) {
    error = dir + " " + why;
    return std::nullopt;
  }
  s.manifest = *m;
  s.share = share_of(s.manifest);
  if (!read_pass_records(dir + "/" + kSlicePasses, s.records, why)) {
    error = s.name() + " " + why;
    return std::nullopt;
  }
  return s;
}

// ---- the checks -------------------------------------------------------------------------------

std::string pass_list(const std::vector<int>& passes) {
  std::string text;
  for (std::size_t i = 0; i < passes.size() && i < 20; ++i)
    text += (i ? ", " : "") + std::to_string(passes[i]);
  if (passes.size() > 20) text += " and " + std::to_string(passes.size() - 20) + " more";
  return text;
}

// Every slice of one input and one cut, each once, none failed.
std::string check_slice_set(const std::vector<SliceDir>& dirs, const MergeOptions& o) {
  const SliceDir& first = dirs.front();
  std::map<int, const SliceDir*> seen;
  for (const SliceDir& d : dirs) {
    const SliceManifest& m = d.manifest;
    if (!o.input_sha256.empty() && m.input_sha256 != o.input_sha256)
      return d.name() + " was run on another input (SHA-256 " + m.input_sha256 +
             ", the input given has " + o.input_sha256 + ")";
    if (m.input_sha256 != first.manifest.input_sha256)
      return d.name() + " was run on another input than " + first.name() + " (SHA-256 " +
             m.input_sha256 + " against " + first.manifest.input_sha256 + ")";
    if (m.parts != first.manifest.parts || m.share_kind != first.manifest.share_kind ||
        m.expected_passes != first.manifest.expected_passes)
      return d.name() + " belongs to another cut of the input than " + first.name();
    if (auto [it, fresh] = seen.emplace(m.part, &d); !fresh)
      return "slice " + std::to_string(m.part) + " of " + std::to_string(m.parts) +
             " is given twice: " + it->second->dir + " and " + d.dir;
    if (m.status == "running" && !o.accept_lost)
      return d.name() + " did not finish (its manifest says it is still running)";
    if (m.status == "failed" && !o.accept_lost) return d.name() + " failed";
  }
  if (o.accept_lost) return {};
  std::vector<int> missing;
  for (int k = 1; k <= first.manifest.parts; ++k)
    if (!seen.count(k)) missing.push_back(k);
  if (!missing.empty())
    return std::string(missing.size() == 1 ? "slice " : "slices ") + pass_list(missing) + " of " +
           std::to_string(first.manifest.parts) + (missing.size() == 1 ? " is" : " are") +
           " missing";
  return {};
}

// The passes of the run: those the finished processes went through, all agreeing.
std::string count_passes(const std::vector<SliceDir>& dirs, int& passes, int& last_pass) {
  passes = -1;
  last_pass = 0;
  for (const SliceDir& d : dirs) {
    if (d.manifest.status != "complete") continue;
    if (passes >= 0 && (d.manifest.passes_closed != passes || d.manifest.last_pass != last_pass))
      return d.name() + " went through " + std::to_string(d.manifest.passes_closed) +
             " passes, another slice through " + std::to_string(passes);
    passes = d.manifest.passes_closed;
    last_pass = d.manifest.last_pass;
  }
  if (passes < 0) return "no slice finished";
  return {};
}

// ---- the plan ---------------------------------------------------------------------------------

// A byte range of a file of one directory.
struct Segment {
  const SliceDir* dir = nullptr;
  std::string path;
  long start = 0, end = 0;
  int pass = 0;
  bool closed = false;  // the pass opened the file and closed it again
  std::string source() const { return dir->dir + "/" + path; }
};

struct MergePlan {
  std::map<int, std::pair<const SliceDir*, const PassRecord*>> by_pass;
  std::map<std::string, std::vector<Segment>> files;  // by path in the directories
  std::vector<Segment> console;
  std::vector<int> lost;
  const SliceDir* end_owner = nullptr;
};

// Which directory holds each pass: the one whose share models it, and only that one.
std::string assign_passes(const std::vector<SliceDir>& dirs, MergePlan& plan) {
  for (const SliceDir& d : dirs) {
    for (const PassRecord& r : d.records) {
      if (!d.share.models(r.pass))
        return d.name() + " holds a record of pass " + std::to_string(r.pass) +
               ", which is not in its share";
      if (auto [it, fresh] = plan.by_pass.emplace(r.pass, std::make_pair(&d, &r)); !fresh)
        return "pass " + std::to_string(r.pass) + " is recorded by both " +
               it->second.first->name() + " and " + d.name();
    }
  }
  return {};
}

// The ranges of every file in the order of the passes; a file a pass opened starts again there.
std::string plan_files(int passes, int last_pass, bool accept_lost, MergePlan& plan) {
  for (int pass = 1; pass <= std::max(passes, last_pass); ++pass) {
    const auto it = plan.by_pass.find(pass);
    if (it == plan.by_pass.end()) {
      if (pass > passes) continue;
      if (!accept_lost) return "pass " + std::to_string(pass) + " is recorded by no slice";
      plan.lost.push_back(pass);
      continue;
    }
    const auto& [dir, record] = it->second;
    for (const std::string& path : record->opened) plan.files[path].clear();
    for (const PassRange& r : record->ranges) {
      if (r.end == r.start &&
          std::find(record->opened.begin(), record->opened.end(), r.path) == record->opened.end())
        continue;
      const bool closed =
          std::find(record->closed.begin(), record->closed.end(), r.path) != record->closed.end();
      Segment s{dir, r.path, r.start, r.end, pass, closed};
      (r.path == "@console" ? plan.console : plan.files[r.path]).push_back(s);
    }
  }
  return {};
}

long size_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long>(st.st_size);
}

// The file of the directory that a segment is a range of.
std::string segment_file(const Segment& s) {
  return s.path == "@console" ? s.dir->dir + "/" + kSliceConsole : s.source();
}

// The files of the directories as the merge reads them: each is looked at once, and a file
// that gives ranges to a merged file is read whole once, then dropped.
class SourceFiles {
 public:
  long size(const std::string& path) {
    const auto it = sizes_.find(path);
    if (it != sizes_.end()) return it->second;
    return sizes_[path] = size_of(path);
  }
  const std::string* content(const std::string& path) {
    const auto it = contents_.find(path);
    if (it != contents_.end()) return &it->second;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return &(contents_[path] = std::move(text));
  }
  void forget(const std::string& path) { contents_.erase(path); }
  // Whether `path` is a regular file, from one listing of its directory.
  bool exists(const std::string& path) {
    const fs::path file(path);
    const std::string dir = file.parent_path().string();
    auto it = listings_.find(dir);
    if (it == listings_.end()) {
      std::set<std::string> names;
      std::error_code ec;
      for (fs::directory_iterator e(dir.empty() ? "." : dir, ec), end; !ec && e != end;
           e.increment(ec))
        if (e->is_regular_file(ec)) names.insert(e->path().filename().string());
      it = listings_.emplace(dir, std::move(names)).first;
    }
    return it->second.count(file.filename().string()) > 0;
  }
  // Makes the parent directories of `file` once.
  void make_parent(const std::string& file) {
    const fs::path parent = fs::path(file).parent_path();
    if (parent.empty() || !made_.insert(parent.string()).second) return;
    std::error_code ec;
    fs::create_directories(parent, ec);
  }

 private:
  std::map<std::string, long> sizes_;
  std::map<std::string, std::string> contents_;
  std::map<std::string, std::set<std::string>> listings_;
  std::set<std::string> made_;
};

// A file that one pass wrote whole: the pass opened it, no later pass wrote to it, and the
// file ends where the pass left it (the end-of-run files of a process go on after the range).
bool is_whole(const std::vector<Segment>& segments, SourceFiles& sources) {
  if (segments.size() != 1 || segments[0].start != 0 || segments[0].path == "@console")
    return false;
  // A file the pass closed is complete as it lies: one listing of its directory finds it.
  const Segment& s = segments[0];
  return s.closed ? sources.exists(s.source()) : sources.size(s.source()) == s.end;
}

// A file that was moved into the tree while the workers ran, and that no later pass changed.
bool placed_early(const std::vector<Segment>& segments, const MergeOptions& o) {
  return o.placed != nullptr && segments.size() == 1 &&
         o.placed->count({segments[0].pass, segments[0].path}) > 0;
}

// Every range lies inside a regular file of its directory.
std::string check_sources(const MergePlan& plan, SourceFiles& sources, const MergeOptions& o) {
  const auto check = [&sources](const Segment& s) -> std::string {
    const std::string file = segment_file(s);
    const long size = sources.size(file);
    if (size < s.end)
      return s.dir->name() + " lacks what its records name: " + file +
             (size < 0 ? " is missing" : " is shorter than recorded");
    return {};
  };
  for (const auto& [path, segments] : plan.files) {
    if (placed_early(segments, o)) continue;
    if (segments.size() == 1 && segments[0].closed && segments[0].start == 0) {
      if (!sources.exists(segments[0].source()))
        return segments[0].dir->name() + " lacks what its records name: " + segments[0].source() +
               " is missing";
      continue;
    }
    for (const Segment& s : segments)
      if (std::string e = check(s); !e.empty()) return e;
  }
  for (const Segment& s : plan.console)
    if (std::string e = check(s); !e.empty()) return e;
  return {};
}

// ---- the writing ------------------------------------------------------------------------------

// The ranges of `segments`, from the files read whole, to `out`.
bool write_segments(const std::vector<Segment>& segments, SourceFiles& sources, std::FILE* out) {
  bool ok = true;
  for (const Segment& s : segments) {
    const std::string* text = sources.content(segment_file(s));
    ok = ok && text != nullptr && s.end <= static_cast<long>(text->size()) &&
         std::fwrite(text->data() + s.start, 1, static_cast<std::size_t>(s.end - s.start), out) ==
             static_cast<std::size_t>(s.end - s.start);
  }
  for (const Segment& s : segments) sources.forget(segment_file(s));
  return ok;
}

bool append_range(const std::string& source, long start, long end, std::FILE* out) {
  std::FILE* in = std::fopen(source.c_str(), "rb");
  if (in == nullptr) return false;
  bool ok = std::fseek(in, start, SEEK_SET) == 0;
  std::vector<char> buffer(1 << 16);
  for (long left = end - start; ok && left > 0;) {
    const std::size_t want = static_cast<std::size_t>(std::min<long>(left, 1 << 16));
    const std::size_t got = std::fread(buffer.data(), 1, want, in);
    ok = got == want && std::fwrite(buffer.data(), 1, got, out) == got;
    left -= static_cast<long>(got);
  }
  std::fclose(in);
  return ok;
}

// A file written whole by one pass, linked (or moved) in place; false when that cannot be done
// (another file system, say) and the file is to be copied.
bool link_whole_file(const std::string& from, const std::string& destination, bool move_files) {
  if (move_files) return ::rename(from.c_str(), destination.c_str()) == 0;
  if (::link(from.c_str(), destination.c_str()) == 0) return true;
  return errno == EEXIST && ::unlink(destination.c_str()) == 0 &&
         ::link(from.c_str(), destination.c_str()) == 0;
}

// A file put together from the ranges of its segments.
bool assemble_file(const std::string& destination, const std::vector<Segment>& segments,
                   SourceFiles& sources) {
  std::FILE* out = std::fopen(destination.c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = write_segments(segments, sources, out);
  return std::fclose(out) == 0 && ok;
}

std::string lower_cased(std::string path) {
  lower_case_path(path);
  return path;
}

// Every file of the plan: the whole ones linked (or moved), the others (and those that could
// not be linked) put together.
bool write_files(const MergePlan& plan, const MergeOptions& o, SourceFiles& sources) {
  struct Placement {
    std::string destination;
    const std::vector<Segment>* segments;
  };
  std::vector<Placement> whole, ranged;
  for (const auto& [path, segments] : plan.files) {
    if (segments.empty() || placed_early(segments, o)) continue;
    Placement p{path == kSliceDuvak ? lower_cased(o.duvak_name) : path, &segments};
    sources.make_parent(p.destination);
    (is_whole(segments, sources) ? whole : ranged).push_back(std::move(p));
  }
  for (Placement& p : whole)
    if (!link_whole_file(p.segments->front().source(), p.destination, o.move_files))
      ranged.push_back(p);
  bool ok = true;
  for (const Placement& p : ranged) {
    const std::string& destination = p.destination;
    if (!assemble_file(destination, *p.segments, sources)) {
      std::fflush(stdout);
      std::fprintf(stderr, "WARNING: cannot open %s; its output is discarded\n",
                   destination.c_str());
      ok = false;
    }
  }
  return ok;
}

void replay_console(const MergePlan& plan, SourceFiles& sources) {
  std::fflush(stdout);
  write_segments(plan.console, sources, stdout);
  std::fflush(stdout);
}

// Trimmed, lower-cased path of output entry `number` of the merged tree.
std::string tree_path(const OutputFileTable& table, int number) {
  std::string path(kNameLen, ' ');
  if (!build_output_name(table, number, path)) return {};
  lower_case_path(path);
  return path.substr(0, static_cast<std::size_t>(last_nonblank(path)));
}

// Appends `from` to `to`. A `to` linked to a file of a slice directory is first made a file of
// its own, so that the slice's file stays as it was.
bool append_file(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::stat(to.c_str(), &st) == 0 && st.st_nlink > 1) {
    std::ifstream in(to, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(to.c_str());
    std::ofstream(to, std::ios::binary) << text;
  }
  std::FILE* out = std::fopen(to.c_str(), "ab");
  if (out == nullptr) return false;
  const long size = size_of(from);
  const bool ok = size <= 0 || append_range(from, 0, size, out);
  return std::fclose(out) == 0 && ok;
}

// The end-of-run files from the series-list entries and summary records of every pass, with
// the parameters of the run's last pass. The lists of streams 22 and 66 are written to
// temporary files and put after what the passes wrote to them.
void write_end_files(const MergePlan& plan) {
  RunContext ctx;
  ctx.summary = std::make_shared<RunSummary>();
  ctx.list_tally = std::make_shared<SeriesListTally>();
  Pass pass;
  apply_parameter_lines(plan.end_owner->manifest.end_parameters, pass.params);
  pass.series.NZ = plan.end_owner->manifest.end_nz;
  // In the order of the passes, as the serial run adds them up.
  for (const auto& [number, held] : plan.by_pass) {
    const PassRecord& r = *held.second;
    ctx.list_tally->entries += r.tally_entries;
    ctx.list_tally->processed += r.tally_processed;
    ctx.list_tally->named.insert(ctx.list_tally->named.end(), r.named.begin(), r.named.end());
    for (const SeriesSummary& s : r.summaries) ctx.summary->add(s);
  }
  ctx.series_list_folded = ctx.list_tally->entries;
  const RunParameters& p = pass.params;
  struct Tail {
    int unit, entry;
    bool wanted;
    std::string temp;
  };
  Tail tails[] = {{stream::kQualityList, output_file::kRunList, p.PROBEX == 1, {}},
                  {stream::kModelSummary,
                   output_file::kModelSummary,
                   p.MODELSUMM == 1 && (p.PROBEX == 1 || p.ITER == 2),
                   {}}};
  for (Tail& t : tails) {
    if (!t.wanted) continue;
    char name[] = "/tmp/virex-merge-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) continue;
    ::close(fd);
    t.temp = name;
    fio::open(t.unit, t.temp, "UNKNOWN");
  }
  write_run_end_files(ctx, pass);
  for (Tail& t : tails) {
    if (t.temp.empty()) continue;
    fio::close(t.unit);
    append_file(t.temp, tree_path(ctx.files, t.entry));
    ::unlink(t.temp.c_str());
  }
  fio::flush_all();
}

// ---- the results files ------------------------------------------------------------------------

// Number of the pass a line of a results file belongs to: the leading field of a CSV row, the
// "index" of a JSON record.
long line_pass(const std::string& line, bool json) {
  std::size_t pos = 0;
  if (json) {
    pos = line.find("\"index\":");
    if (pos == std::string::npos) return 0;
    pos += 8;
  }
  return std::strtol(line.c_str() + pos, nullptr, 10);
}

bool merge_results(const std::vector<SliceDir>& dirs, const std::string& out_dir) {
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  bool ok = !ec;
  for (const char* file : {"results.jsonl", "series.csv", "coefficients.csv", "outliers.csv",
                           "forecasts.csv", "interpolations.csv"}) {
    const bool json = std::string(file) == "results.jsonl";
    std::string header;
    std::vector<std::pair<long, std::string>> lines;
    for (const SliceDir& d : dirs) {
      std::ifstream in(d.dir + "/" + kSliceResults + "/" + file, std::ios::binary);
      std::string line;
      for (bool first = true; std::getline(in, line); first = false) {
        if (first && !json) {
          header = line + "\n";
          continue;
        }
        lines.emplace_back(line_pass(line, json), line + "\n");
      }
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::ofstream out(out_dir + "/" + file, std::ios::binary | std::ios::trunc);
    out << header;
    for (const auto& l : lines) out << l.second;
    ok = ok && static_cast<bool>(out.flush());
  }
  return ok;
}

// The checks and the plan; empty when the merge may go ahead.
std::string prepare(const MergeOptions& o, std::vector<SliceDir>& dirs, MergePlan& plan,
                    SourceFiles& sources) {
  if (o.dirs.empty()) return "no slice directory given";
  for (const std::string& dir : o.dirs) {
    std::string error;
    auto d = load_dir(dir, error);
    if (!d) return error;
    dirs.push_back(std::move(*d));
  }
  if (std::string e = check_slice_set(dirs, o); !e.empty()) return e;
  int passes = 0, last_pass = 0;
  if (std::string e = count_passes(dirs, passes, last_pass); !e.empty()) return e;
  if (std::string e = assign_passes(dirs, plan); !e.empty()) return e;
  if (std::string e = plan_files(passes, last_pass, o.accept_lost, plan); !e.empty()) return e;
  if (std::string e = check_sources(plan, sources, o); !e.empty()) return e;
  for (const SliceDir& d : dirs) {
    if (d.manifest.status != "complete") continue;
    if (plan.end_owner == nullptr || d.share.models(last_pass)) plan.end_owner = &d;
  }
  return {};
}

}  // namespace

// ---- the files moved while the workers run ---------------------------------------------------

struct EarlyPlacement::State {
  struct Source {
    std::string dir;
    int fd = -1;
    std::string pending;  // the start of a line not yet ended
    PassRecordReader reader;
  };
  std::vector<Source> sources;
  std::map<int, std::pair<std::size_t, PassRecord>> ready;  // pass -> worker, record
  int next_pass = 1;
  std::set<std::pair<int, std::string>> placed;
  std::set<std::string> made;

  void read_new_records(std::size_t k) {
    Source& s = sources[k];
    if (s.fd < 0) s.fd = ::open((s.dir + "/" + kSlicePasses).c_str(), O_RDONLY);
    if (s.fd < 0) return;
    char buf[1 << 16];
    for (ssize_t n; (n = ::read(s.fd, buf, sizeof buf)) > 0;) s.pending.append(buf, n);
    std::size_t start = 0;
    for (std::size_t end; (end = s.pending.find('\n', start)) != std::string::npos; start = end + 1)
      s.reader.take(s.pending.substr(start, end - start));
    s.pending.erase(0, start);
    for (PassRecord& r : s.reader.records()) ready[r.pass] = {k, std::move(r)};
    s.reader.records().clear();
  }

  // The files pass `pass` opened, wrote whole and closed, moved into the tree.
  void place(const Source& s, const PassRecord& r) {
    for (const std::string& path : r.closed) {
      if (path == kSliceDuvak) continue;
      const auto range = std::find_if(r.ranges.begin(), r.ranges.end(),
                                      [&](const PassRange& x) { return x.path == path; });
      if (range == r.ranges.end() || range->start != 0) continue;
      const std::string from = s.dir + "/" + path;
      if (size_of(from) != range->end) continue;
      const std::string parent = fs::path(path).parent_path().string();
      if (made.insert(parent).second) {
        std::error_code ec;
        fs::create_directories(parent, ec);
      }
      if (::rename(from.c_str(), path.c_str()) == 0) placed.insert({r.pass, path});
    }
  }
};

EarlyPlacement::EarlyPlacement(const std::vector<std::string>& dirs)
    : state_(std::make_unique<State>()) {
  state_->sources.resize(dirs.size());
  for (std::size_t k = 0; k < dirs.size(); ++k) state_->sources[k].dir = dirs[k];
}

EarlyPlacement::~EarlyPlacement() {
  for (State::Source& s : state_->sources)
    if (s.fd >= 0) ::close(s.fd);
}

void EarlyPlacement::advance() {
  for (std::size_t k = 0; k < state_->sources.size(); ++k) state_->read_new_records(k);
  for (auto it = state_->ready.find(state_->next_pass); it != state_->ready.end();
       it = state_->ready.find(++state_->next_pass)) {
    state_->place(state_->sources[it->second.first], it->second.second);
    state_->ready.erase(it);
  }
}

const std::set<std::pair<int, std::string>>& EarlyPlacement::placed() const {
  return state_->placed;
}

MergeOutcome merge_slices(const MergeOptions& o) {
  MergeOutcome outcome;
  std::vector<SliceDir> dirs;
  dirs.reserve(o.dirs.size());
  MergePlan plan;
  SourceFiles sources;
  outcome.refusal = prepare(o, dirs, plan, sources);
  if (!outcome.refusal.empty()) return outcome;
  const bool files_ok = write_files(plan, o, sources);
  replay_console(plan, sources);
  write_end_files(plan);
  if (!o.results_dir.empty() && !merge_results(dirs, o.results_dir))
    std::fprintf(stderr, "virex: Results files in %s could not be written.\n",
                 o.results_dir.c_str());
  outcome.merged = true;
  outcome.lost_passes = plan.lost;
  outcome.status = plan.end_owner->manifest.exit_status;
  outcome.message = plan.end_owner->manifest.message;
  if (!files_ok && outcome.status == 0) outcome.status = 1;
  return outcome;
}

}  // namespace virex
