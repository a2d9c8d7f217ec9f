// The series loop: reading the next series, modelling it (parameters and checks of the pass,
// then the modelling dispatcher), abandoning it on an input error inside the series, skipping
// it, closing the pass and ending the run, in the four run modes chosen by ITER.
#include "run/series_driver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <span>
#include <vector>

#include "io/fio.h"
#include "modelling/main_driver.h"
#include "run/consistency_rules.h"
#include "report/duvak_file.h"
#include "report/quality_list.h"
#include "modelling/results_record.h"
#include "report/run_summary.h"
#include "run/pass_stages.h"

namespace virex {

double seconds_of_day() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
      1000;
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ms / 1000.0;
}

namespace {

// Local date and time as "YYYY-MM-DD HH:MM:SS".
std::string date_time_text() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

// Opens a file by its exact name (the input file is not lower-cased).
int open_file(std::string_view path, int unit, int check) {
  if (check == 1 && !fio::file_exists(path)) return 2;
  return fio::open(unit, path, "UNKNOWN") == 0 ? 0 : 1;
}

// Trimmed, lower-cased path of output entry `number`, as it is opened.
std::string output_path(const OutputFileTable& table, int number) {
  std::string path(kNameLen, ' ');
  if (!build_output_name(table, number, path)) return {};
  lower_case_path(path);
  return path.substr(0, static_cast<std::size_t>(last_nonblank(path)));
}

// The list file of the model lines is named after the title of the first series. A one-word
// title gives it the name of that series' report (the title is also the report's short name):
// the two would then share one file and overwrite each other, so the list file takes the title
// with ".LST" instead.
void open_list_file(OutputFileTable& files, const std::string& title) {
  files.title = title;
  const std::string list = output_path(files, 3);
  const bool shares_report = fio::is_open(stream::kReport) &&
                             (list == output_path(files, 10) || list == output_path(files, 11) ||
                              list == output_path(files, 13));
  if (!shares_report) {
    open_output_file(files, 3, stream::kListFile);
    return;
  }
  open_output_path(list.substr(0, list.size() - 4) + ".lst", stream::kListFile);
}

bool starts_namelist(const std::string& line) {
  const auto pos = line.find_first_not_of(' ');
  return pos != std::string::npos && (line[pos] == '&' || line[pos] == '$');
}

}  // namespace

int open_named_file(std::string_view path, int unit, int check) {
  std::string lowered(path);
  lower_case_path(lowered);
  return open_file(lowered, unit, check);
}

void parse_command_line(int argc, const char* const* argv, std::string& input_name,
                        std::string& duvak_name) {
  input_name = "serie";
  duvak_name = "duvak.itr";
  if (argc != 5) return;
  const auto keep = [](const char* s) { return std::string(s).substr(0, kNameLen - 1); };
  if (std::string_view(argv[1]) == "-i") input_name = keep(argv[2]);
  if (std::string_view(argv[3]) == "-k") duvak_name = keep(argv[4]);
}

void SeriesDriver::set_status(int code, std::string_view text) {
  ctx_.status = code;
  ctx_.message = fixed_width(text, kNameLen);
}

void SeriesDriver::start_run(int console_quiet, int single_report, std::string_view duvak_name,
                             int component_export, std::string_view input_name,
                             std::string_view output_root, int& status, std::string& message) {
  // 1-2. Run state, kept names and their copies.
  ctx_ = RunContext{};
  pass_ = Pass{};
  restored_namelist_.reset();
  ctx_.console_quiet = console_quiet;
  ctx_.single_report = ctx_.single_report_copy = single_report;
  ctx_.component_export = component_export;
  ctx_.output_root = ctx_.output_root_copy = fixed_width(output_root, kNameLen);
  ctx_.duvak_name = ctx_.duvak_name_copy = fixed_width(duvak_name, kNameLen);
  ctx_.input_name = fixed_width(input_name, kNameLen);
  ctx_.output_dir = ctx_.output_dir_copy = fixed_width("output", kNameLen);
  ctx_.graph_dir = ctx_.graph_dir_copy = fixed_width("graph", kNameLen);
  ctx_.output_dir_len = last_nonblank(ctx_.output_dir);
  ctx_.graph_dir_len = last_nonblank(ctx_.graph_dir);
  set_output_roots(ctx_.files, ctx_.output_dir, ctx_.graph_dir);
  if (!report_root_.empty()) virex::set_output_roots(ctx_.files, report_root_, graph_root_);
  // The caller's output root names the report shared by all series of a single_report run.
  set_shared_report_name(ctx_.files, ctx_.output_root);
  // 3. Start time.
  ctx_.start_time = seconds_of_day();
  fio::clear_output_failures();
  // 4. The input file on stream 5, held in memory and read from there. A missing input file is
  // an input error of the run.
  const std::string name = ctx_.input_name.substr(0, last_nonblank(ctx_.input_name));
  const std::string source = input_source_.empty() ? name : input_source_;
  if (name.empty() || fio::open_text_input(stream::kInput, source) != 0) {
    set_status(1, "Input file " + name + " cannot be opened.");
    ctx_.fatal_input_error = true;
    status = ctx_.status;
    message = ctx_.message;
    return;
  }
  run_loop(Step::ReadNextSeries);
  status = ctx_.status;
  message = ctx_.message;
}

void SeriesDriver::mark_current_failed() {
  ctx_.failure = true;
  if (ctx_.keeps_series_list(pass_.params)) store_list_entry(LIST_FAILED);
}

void SeriesDriver::resume_run(int& status, std::string& message) {
  run_loop(Step::ClosePass);
  status = ctx_.status;
  message = ctx_.message;
}

void SeriesDriver::store_list_entry(double result) {
  SeriesListEntry* e = ctx_.list_entry(std::max(ctx_.series_counter, 1));
  if (e == nullptr) return;
  e->title = pass_.series.list_title;
  e->result = result;
}

// The record of the pass in progress: started when a series (or a further model of it) is
// taken up, completed where its outcome is known, handed to the sink when the pass ends.
void SeriesDriver::start_result() {
  if (!result_sink_) return;
  start_series_result(pass_.series, result_);
  result_open_ = true;
}

void SeriesDriver::end_result(ResultStatus status, std::string_view message) {
  if (!result_open_) return;
  result_.status = status;
  const auto last = message.find_last_not_of(' ');
  if (last != std::string_view::npos) result_.message = std::string(message.substr(0, last + 1));
}

void SeriesDriver::emit_result() {
  if (!result_open_) return;
  result_open_ = false;
  if (!models_pass_) return;
  result_.index = std::max(ctx_.series_counter, 1);
  result_sink_(result_);
}

// A pass is taken up by the first step of its series (or of a further model of an ITER=1 run);
// the hooks learn its number and whether this process models it.
void SeriesDriver::begin_pass_if_new() {
  if (pass_in_progress_) return;
  pass_in_progress_ = true;
  pass_not_modelled_ = false;
  models_pass_ = hooks_.pass_started ? hooks_.pass_started(ctx_.series_counter + 1) : true;
}

SeriesDriver::Step SeriesDriver::run_loop(Step step) {
  while (step != Step::Done) {
    if (step == Step::ReadNextSeries || step == Step::ModelSeries) begin_pass_if_new();
    if ((step == Step::EndRun || step == Step::EndRunAtEndMark) && hooks_.run_ending)
      hooks_.run_ending(ctx_.series_counter + (pass_in_progress_ ? 1 : 0));
    try {
      switch (step) {
        case Step::ReadNextSeries:
          step = read_next_series();
          break;
        case Step::ModelSeries:
          step = model_series();
          break;
        case Step::AbandonSeries:
          step = abandon_series();
          break;
        case Step::SkipSeries:
          step = skip_series();
          break;
        case Step::ClosePass:
          step = close_pass();
          pass_in_progress_ = false;
          if (hooks_.pass_closed) hooks_.pass_closed(ctx_.series_counter);
          break;
        case Step::EndRun:
          end_run(true);
          step = Step::Done;
          break;
        case Step::EndRunAtEndMark:
          end_run(false);
          step = Step::Done;
          break;
        case Step::Done:
          break;
      }
    } catch (const std::exception& fault) {
      // A fault inside the processing of one series costs only that series; a fault while the
      // run is being closed ends it, one in the bookkeeping of a pass still closes the run.
      if (step == Step::EndRun || step == Step::EndRunAtEndMark) return Step::Done;
      end_result(ResultStatus::Failed, std::string("Run-time exception: ") + fault.what());
      if (step == Step::ClosePass) {
        step = Step::EndRun;
        continue;
      }
      if (!ctx_.pass_counted) {
        ++ctx_.series_counter;
        ctx_.pass_counted = true;
      }
      mark_current_failed();
      step = Step::ClosePass;
    }
  }
  return Step::Done;
}

// The next series of the input file: its header, title and observations.
SeriesDriver::Step SeriesDriver::read_next_series() {
  SeriesRecord& s = pass_.series;
  ctx_.pass_counted = false;
  std::string title;
  int nzin = -1, year = 0, period = 0, freq = 0;
  const int hst = read_series_header(stream::kInput, title, nzin, year, period, freq);
  if (hst == static_cast<int>(HeaderStatus::End)) {
    // An input file that ends before its first series holds nothing to model: an empty file,
    // a title alone, or lines that end in carriage returns only (one line without a header).
    if (ctx_.series_counter == 0) {
      const std::string name = ctx_.input_name.substr(0, last_nonblank(ctx_.input_name));
      set_status(1, "Input file " + name + " holds no series.");
      ctx_.fatal_input_error = true;
    }
    return Step::EndRun;
  }
  s = SeriesRecord{};
  s.NZIN = nzin;
  s.start_year = year;
  s.start_period = period;
  s.frequency = freq;
  // 2. Folded title; the list title keeps the dots.
  fold_title(title);
  s.list_title = fixed_width(title, kTitleLen);
  std::replace(title.begin(), title.end(), '.', '_');
  s.title = fixed_width(title, kTitleLen);
  start_result();
  // A header that cannot be read, or whose frequency, start period or start year cannot be
  // modelled. In a batch of series with their own namelists only this series fails.
  if (hst != static_cast<int>(HeaderStatus::Read)) {
    const std::string detail =
        hst == static_cast<int>(HeaderStatus::OutOfRange) ? header_range_problem(year, period, freq)
                                                          : std::string();
    if (pass_.params.ITER == 3) {
      fail_series_input("Error in GetSerie", detail);
      pass_over_damaged_series(stream::kInput);
      return Step::AbandonSeries;
    }
    if (!detail.empty()) fio::write(stream::kConsole, "(A)", detail);
    set_status(1, "Error in GetSerie");
    ctx_.fatal_input_error = true;
    return Step::EndRun;
  }
  // 3. Title of the next series in a shared report.
  if (ctx_.single_report == 1 && ctx_.model_counter >= 2)
    fio::write(stream::kReport, "(///,A,///)", s.title);
  // 4. A title beginning with "***" ends the run.
  if (s.title.compare(0, 3, "***") == 0) return Step::EndRunAtEndMark;
  // 5-6. Observations; a series longer than the arrays hold is rejected.
  int count = 0;
  read_series_values(stream::kInput, std::span<double>(s.values.data(), kMaxObs + 1), count);
  if (s.NZIN > kMaxObs || count > kMaxObs) {
    const std::string detail = s.NZIN > kMaxObs
                                   ? " THE SERIES HEADER GIVES NZ=" + std::to_string(s.NZIN) +
                                         ", MORE THAN " + std::to_string(kMaxObs) + " OBSERVATIONS"
                                   : " THE SERIES HOLDS " + std::to_string(count) +
                                         " OBSERVATIONS, MORE THAN " + std::to_string(kMaxObs);
    fail_series_input("Series LENGTH should not be > 600.", detail);
    consume_rejected_series();
    return Step::AbandonSeries;
  }
  // 7. Trailing missing or zero values, missing marks, the as-read copy.
  s.NZ = trim_trailing(s.values, count, s.trailing_dropped);
  s.missing_count = mark_missing(s.values, s.NZ);
  std::copy(s.values.begin(), s.values.begin() + kMaxObs + 1, s.as_read.begin());
  s.as_read_nz = s.NZ;
  s.read_count = count;
  ++ctx_.series_read;
  return Step::ModelSeries;
}

// A rejected series leaves its INPUT namelist unread: it is read (and saved in an ITER=2 run)
// so that the next series starts at its own title.
void SeriesDriver::consume_rejected_series() {
  std::string line(kNameLen, ' ');
  if (fio::read(stream::kInput, "(A)", line) != 0) return;
  fio::backspace(stream::kInput);
  if (!starts_namelist(line)) return;
  if (pass_.params.ITER == 2 && ctx_.namelist_saved) return;
  RunParameters p = pass_.params;
  int st = 0;
  read_run_parameters(p, 0, static_cast<int>(ParameterMode::Defaults), st);
  read_run_parameters(p, 0, static_cast<int>(ParameterMode::ReadInput), st);
  if (st != 0) return;
  pass_.params.ITER = p.ITER;
  if (p.ITER == 2 && !ctx_.namelist_saved) {
    read_run_parameters(p, 0, static_cast<int>(ParameterMode::Save), st);
    ctx_.namelist_saved = true;
  }
}

// One pass: its parameters, the files of the run, the report, the data checks, the
// consistency rules with the regression input, then the modelling dispatcher.
SeriesDriver::Step SeriesDriver::model_series() {
  const bool first_pass = !ctx_.first_series_done;
  ctx_.pass_counted = false;
  start_result();
  if (auto end = read_pass_parameters()) return *end;
  if (auto end = open_run_files(first_pass)) return *end;
  if (auto end = check_parameter_ranges()) return *end;
  open_series_report(first_pass);
  if (auto end = check_series_data()) return *end;
  if (auto end = apply_pass_rules()) return *end;
  if (auto end = check_value_magnitudes()) return *end;
  return run_modelling();
}

// The per-series reset and the parameters of the pass: the defaults, then the INPUT namelist
// (or the saved one of an ITER=2 run). The run ends when no namelist can be read.
std::optional<SeriesDriver::Step> SeriesDriver::read_pass_parameters() {
  RunParameters& p = pass_.params;
  SeriesRecord& s = pass_.series;
  // 1. Per-series reset.
  pass_.reset();
  s.scale_exponent = 0;
  // 2. Defaults, for the series as read (a further model of an ITER=1 run starts again from
  // the observations as read, whatever the previous model held back).
  if (p.ITER == 1) {
    s.NZ = s.as_read_nz;
    std::copy(s.as_read.begin(), s.as_read.end(), s.values.begin());
  }
  int st = 0;
  read_run_parameters(p, s.NZ, static_cast<int>(ParameterMode::Defaults), st);
  // 3. Parameters of the pass.
  const int batch_mode = p.ITER;
  bool from_input = true;
  if (p.ITER == 1) {
    read_run_parameters(p, s.NZ, static_cast<int>(ParameterMode::ReadInput), st);
  } else if (p.ITER == 2 && ctx_.namelist_saved) {
    restore_saved_namelist(p, s.NZ, st);
    if (p.INT2 >= 1) p.INT2 = s.NZ;
    from_input = false;
  } else if (p.ITER == 3) {
    read_run_parameters(p, s.NZ, static_cast<int>(ParameterMode::ReadInput), st);
  } else {
    p.ITER = 0;
    read_run_parameters(p, s.NZ, static_cast<int>(ParameterMode::ReadInput), st);
  }
  if (st == 1) return Step::EndRun;
  if (st == 2) {
    // In a batch where every series (ITER = 3) or model (ITER = 1) has its own namelist, only
    // this pass fails: the reader stands after its group, or at the next series when the group
    // is missing.
    if (from_input && (p.ITER == 1 || p.ITER == 3)) {
      fail_series_input("Error in Model Specification", "");
      return Step::AbandonSeries;
    }
    set_status(1, "Error in Model Specification");
    ctx_.fatal_input_error = true;
    return Step::EndRun;
  }
  // A series of a batch whose namelist asks for a run mode that does not exist fails alone;
  // the batch goes on in its own mode.
  if (from_input && (batch_mode == 1 || batch_mode == 3) && (p.ITER < 0 || p.ITER > 3)) {
    const std::string detail = " ITER=" + std::to_string(p.ITER) + " IS NOT 0, 1, 2 OR 3";
    p.ITER = batch_mode;
    fail_series_input("Bad Parameters Specification", detail);
    return Step::AbandonSeries;
  }
  if (from_input && p.INT2 == 0) p.INT2 = s.NZ;
  return std::nullopt;
}

// The saved namelist of an ITER=2 run holds every key, so it reads back the same for every
// series: it is read from ParameterStore once, and its values are copied over the defaults of
// the later series, as a read of the same text would set them.
void SeriesDriver::restore_saved_namelist(RunParameters& p, int nz, int& status) {
  if (!restored_namelist_) {
    read_run_parameters(p, nz, static_cast<int>(ParameterMode::Restore), status);
    if (status == 0) restored_namelist_ = p;
    return;
  }
  RunParameters saved = *restored_namelist_;
  double saved_smtr = saved.SMTR, smtr = p.SMTR;
  const std::vector<fio::NamelistVar> from = namelist_items(saved, saved_smtr);
  const std::vector<fio::NamelistVar> to = namelist_items(p, smtr);
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (from[i].addr == &saved_smtr) continue;
    const std::size_t bytes = static_cast<std::size_t>(from[i].count) *
                              (from[i].is_double ? sizeof(double) : sizeof(int));
    std::memcpy(to[i].addr, from[i].addr, bytes);
  }
  p.SMTR = saved.SMTR;
  status = 0;
}

// The frequency of the series, then the files the run opens once: the model summary, the
// summary file or the batch matrices, the quality-control list; the parameter echo in the
// matrix files and the saved namelist of an ITER=2 run.
std::optional<SeriesDriver::Step> SeriesDriver::open_run_files(bool first_pass) {
  RunParameters& p = pass_.params;
  SeriesRecord& s = pass_.series;
  int st = 0;
  // 4-5.
  p.MQ = s.frequency;
  if (p.PROBEX == 1) p.MODELSUMM = 1;
  // 6. Model summary file, once per run.
  if (!ctx_.modelsumm_opened && p.MODELSUMM == 1 && (p.PROBEX == 1 || p.ITER == 2)) {
    ctx_.modelsumm_opened = true;
    if (p.PROBEX == 1 && p.INT2 == s.NZ) p.INT2 = -3;
    fio::close(stream::kModelSummary);
    open_output_file(ctx_.files, 44, stream::kModelSummary);
    // The name field in full, 180 characters.
    fio::write(stream::kModelSummary, "(2X,'Input File : ',A)", ctx_.input_name);
    fio::write(stream::kModelSummary, "(2x,'DATE : ',A)", date_time_text());
    fio::write(stream::kModelSummary, "(2x,'Input Parameters :')");
    echo_changed_parameters(p, stream::kModelSummary, s.NZ, 0);
    clear_run_summary(ctx_);
  }
  // 7.
  if (p.PROBEX == 1) p.ITER = 2;
  // 8. Summary file or batch matrices on the first pass.
  if (first_pass && (p.PROBEX == 0 || p.NMATRIX == 1)) {
    if (p.ITER == 0) {
      open_summary_file(ctx_, pass_);
    } else {
      ctx_.matrices_opened = true;
      if (!open_batch_matrices(ctx_, pass_)) return Step::EndRun;
    }
  }
  // 9. Quality-control mode.
  if (p.PROBEX == 1) {
    if (p.INT2 == s.NZ) p.INT2 = -3;
    if (!ctx_.probex_opened) {
      ctx_.probex_opened = true;
      fio::close(stream::kQualityList);
      open_output_file(ctx_.files, 14, stream::kQualityList);
      fio::write(stream::kQualityList, "(2X,'Input File : ',A)", ctx_.input_name);
      fio::write(stream::kQualityList, "(2X,A,/)", "Probex ZEB Series List");
      fio::write(stream::kQualityList, "(2x,'DATE : ',A)", date_time_text());
      fio::write(stream::kQualityList, "(2x,'Input Parameters :')");
      echo_changed_parameters(p, stream::kQualityList, s.NZ, 0);
    }
    p.LAM = -1;
    p.IDIF = 3;
    p.IATIP = 1;
    p.INIC = 3;
    p.NBACK = -1;
    p.ITER = 2;
    p.OUT = 3;
    p.PG = 1;
    p.RSA = 0;
  }
  // 10. Parameter echo in the matrix files.
  if (p.ITER >= 1 && (p.ITER != 2 || first_pass)) echo_parameters_to_matrices(ctx_, pass_);
  // 11. Save the namelist of the first series of an ITER=2 run.
  if (p.ITER == 2 && !ctx_.namelist_saved) {
    read_run_parameters(p, s.NZ, static_cast<int>(ParameterMode::Save), st);
    ctx_.namelist_saved = true;
  }
  return std::nullopt;
}

// Every integer parameter within the range the program computes with, before any rule
// combines them: a value outside it is the series' own input error.
std::optional<SeriesDriver::Step> SeriesDriver::check_parameter_ranges() {
  const std::string problem = parameter_range_problem(pass_.params);
  if (problem.empty()) return std::nullopt;
  fail_series_input("Error in Input parameters.", problem);
  return Step::AbandonSeries;
}

// Sentinel values and presets, the files of the first series, the output mode, the report of
// the series with its banner and the title on the console.
void SeriesDriver::open_series_report(bool first_pass) {
  SeriesRecord& s = pass_.series;
  // 12. Sentinel values and presets.
  resolve_sentinel_values(pass_);
  // 13. Files opened while the first series is processed.
  if (first_pass) {
    if (ctx_.component_export == 1) {
      fio::close(stream::kComponentExport);
      open_output_file(ctx_.files, 2, stream::kComponentExport);
    }
  }
  // 14. Output mode, the report and the banner.
  apply_output_mode(pass_, ctx_.single_report, ctx_.single_report_copy);
  const bool continuation = open_series_outputs(ctx_, pass_);
  if (result_open_) result_.name = result_file_name(ctx_.files.SeriesShortName);
  if (ctx_.series_read == 1 && pass_.rules.list_file == 1 && !fio::is_open(stream::kListFile))
    open_list_file(ctx_.files, s.title);
  ctx_.first_series_done = true;
  if (ctx_.console_quiet == 0)
    fio::write(stream::kConsole, "(a)", s.list_title);
  if (!continuation) {
    fio::write(stream::kReport, "(A)", "");
    fio::write(stream::kReport, "(A)", "");
    fio::write(stream::kReport, "(A)", " VIREX");
    fio::write(stream::kReport, "(A)", std::string(31, ' ') + " BETA VERSION");
    fio::write(stream::kReport, "(A)", "");
  }
}

// Enough observations, the units, and not too many zeros.
std::optional<SeriesDriver::Step> SeriesDriver::check_series_data() {
  RunParameters& p = pass_.params;
  SeriesRecord& s = pass_.series;
  // 15. Data checks.
  if (s.NZ < 12) {
    set_status(1, "Too few observations (Min. 12).");
    return Step::SkipSeries;
  }
  s.scale_exponent = p.UNITS == 1 ? rescale_units(s.values, s.NZ) : 0;
  if (check_enough_data(s.values, s.NZ, p.MQ) != 1) {
    set_status(100, "Insufficient number of Observations or Too Much Zero.");
    return Step::SkipSeries;
  }
  write_data_check_lines(s, stream::kReport);
  return std::nullopt;
}

// The remaining consistency rules, the regression input and the calendar regressors.
std::optional<SeriesDriver::Step> SeriesDriver::apply_pass_rules() {
  RunParameters& p = pass_.params;
  // 16. Remaining rules, regression input, calendar regressors.
  RuleOutcome outcome = check_model_and_missing(pass_, ctx_.status, ctx_.message);
  bool regression_read = false;
  if (outcome == RuleOutcome::AbandonSeries) {
    // The only series the rules abandon: more observations and forecasts than the arrays hold.
    fail_series_input(ctx_.message.substr(0, last_nonblank(ctx_.message)),
                      " SERIES LENGTH PLUS NPRED, " + std::to_string(pass_.series.NZ + p.NPRED) +
                          ", IS GREATER THAN " + std::to_string(kMaxObsPred));
  } else if (outcome == RuleOutcome::Continue) {
    regression_read = true;
    outcome = read_regression_input(ctx_, pass_, ctx_.status, ctx_.message);
    // A REG group that cannot be taken fails this series alone, like its other input errors.
    if (outcome == RuleOutcome::AbandonSeries && !pass_.reg_input.problem.empty())
      fail_series_input(ctx_.message.substr(0, last_nonblank(ctx_.message)),
                        pass_.reg_input.problem);
  }
  int holidays = 0;
  if (outcome == RuleOutcome::Continue) {
    holidays = build_calendar_regressors(pass_);
    outcome = check_regression_capacity(pass_, holidays);
  }
  if (outcome == RuleOutcome::Continue) {
    if (p.IEAST == 1) {
      write_easter_dates_header(pass_);
      build_easter_regressor(pass_);
    }
    outcome = place_fixed_outliers(pass_);
  }
  if (outcome == RuleOutcome::Continue) {
    place_missing_impulses(pass_);
    settle_pass_parameters(pass_);
  }
  switch (outcome) {
    case RuleOutcome::Continue:
      return std::nullopt;
    case RuleOutcome::AbandonSeries:
      return Step::AbandonSeries;
    case RuleOutcome::SkipSeries:
      return Step::SkipSeries;
    case RuleOutcome::EndRun:
      // In a batch where every series or model has its own namelist, parameters that the rules
      // cannot repair cost only this pass; the rest of its REG text is passed over.
      if (p.ITER == 1 || p.ITER == 3) {
        fail_series_input("Bad Parameters Specification",
                          regression_read ? pass_.reg_input.problem
                                          : ctx_.message.substr(0, last_nonblank(ctx_.message)));
        if (regression_read) pass_over_regression_text(stream::kInput, true);
        return Step::AbandonSeries;
      }
      set_status(1, "Bad Parameters Specification");
      ctx_.fatal_input_error = true;
      return Step::EndRun;
  }
  return std::nullopt;
}

// Values so large that their squares and fourth powers, which the likelihood, the regression
// and the residual tests sum over at most 689 (differenced) values, would overflow: infinity and
// NaN would stand in the report for every result. In levels (LAM 1, and LAM -1, whose pretest
// fits the levels too) such a series, or a user regression variable of that size, fails.
std::optional<SeriesDriver::Step> SeriesDriver::check_value_magnitudes() {
  constexpr double kMaxModelledMagnitude = 1e70;
  const RunParameters& p = pass_.params;
  const SeriesRecord& s = pass_.series;
  const RegressionSet& reg = pass_.regression;
  const auto too_large = [](double v) { return !(std::fabs(v) < kMaxModelledMagnitude); };
  double largest = 0.0;
  std::string what;
  if (p.LAM != 0) {
    for (int t = 1; t <= s.NZ && what.empty(); ++t) {
      if (s.values[t] == MISSING_CODE || !too_large(s.values[t])) continue;
      largest = s.values[t];
      what = "THE SERIES";
    }
  }
  const int rows = std::min(s.NZ + std::max(p.NPRED, 0), kRegRows);
  for (int k = 1; k <= reg.n_user && what.empty(); ++k) {
    for (int t = 1; t <= rows && what.empty(); ++t) {
      if (!too_large(reg.at(t, reg.n_mean + k))) continue;
      largest = reg.at(t, reg.n_mean + k);
      what = "REGRESSION VARIABLE " + std::to_string(k);
    }
  }
  if (what.empty()) return std::nullopt;
  fail_series_input("Values too large to be modelled (overflow).",
                    " THE VALUE " + fio::format("(1P,E10.3E3)", largest) + " OF " + what +
                        " IS NOT BELOW 1.0E+70 IN ABSOLUTE VALUE");
  return Step::AbandonSeries;
}

// The modelling dispatcher and the record of its result in the series list.
SeriesDriver::Step SeriesDriver::run_modelling() {
  RunParameters& p = pass_.params;
  SeriesRecord& s = pass_.series;
  // 17-18. The modelling dispatcher.
  ++ctx_.series_counter;
  ctx_.pass_counted = true;
  // A pass modelled by another process of a shared run ends here: its results, rows and
  // DUVAK block come from that process.
  if (!models_pass_) {
    pass_not_modelled_ = true;
    // The pass keeps its place in the series list; its entry is the other process's.
    if (ctx_.keeps_series_list(pass_.params)) store_list_entry(0.0);
    return Step::ClosePass;
  }
  const int pending = pass_.rules.initial_missing + pass_.rules.noninitial_missing;
  begin_series_record(ctx_);
  const int result = dispatch_modelling(ctx_, pass_, pending);
  if (result_open_ && result == 0)
    fill_series_result(ctx_, pass_, *ctx_.modelling, pending > 0, result_);
  // A driver that ended before a final model (identification only, memory limits) leaves the
  // orders it reached; its estimates are not those of a final model.
  if (result_open_ && result < 0) {
    fill_series_orders(pass_, result_);
    result_.message = "The modelling ended without a final model.";
  }
  if (result > 0) end_result(ResultStatus::Failed, ctx_.modelling->record.failure);
  if (result <= 0) {
    if (ctx_.keeps_series_list(p)) {
      store_list_entry(0.0);
      if (SeriesListEntry* e = ctx_.list_entry(ctx_.series_counter))
        e->end_date_code = end_period(s.NZ, s.start_period, s.start_year, p.MQ) * 10000 +
                           end_year(s.NZ, s.start_period, s.start_year, p.MQ);
      record_release_test(ctx_, pass_);
    }
    write_batch_rows(ctx_, pass_);
    if (p.INTERP == 1 && s.missing_count == 0) p.INTERP = 0;
    if (result == 0) write_duvak_block(ctx_, pass_);
  } else {
    if (ctx_.keeps_series_list(p)) store_list_entry(LIST_FAILED);
    ctx_.failure = true;
  }
  return Step::ClosePass;
}

// An input error of the series in progress that costs only this series: the status and the
// message are set, the console (and the report, when one is open) get the message with the
// title and the line that names the bad value, and the first such error of a batch is kept
// for the end of the run.
void SeriesDriver::fail_series_input(std::string_view message, std::string_view detail) {
  set_status(1, message);
  if (ctx_.batch_input_status == 0) {
    ctx_.batch_input_status = 1;
    ctx_.batch_input_message = ctx_.message;
  }
  // A damaged title may hold control bytes: they are not sent to a terminal.
  const std::string title =
      fio::printable(pass_.series.list_title.substr(0, last_nonblank(pass_.series.list_title)));
  const std::string text = std::string(message) + ": " + title;
  for (int unit : {static_cast<int>(stream::kConsole), static_cast<int>(stream::kReport)}) {
    if (unit == stream::kReport && !fio::is_open(unit)) continue;
    fio::write(unit, "(1X,A)", text);
    if (!detail.empty()) fio::write(unit, "(A)", detail);
  }
}

// An input error inside the series; the status is set already.
SeriesDriver::Step SeriesDriver::abandon_series() {
  end_result(ResultStatus::Skipped, ctx_.message);
  ++ctx_.series_counter;
  ctx_.pass_counted = true;
  // Not modelled: it counts with the skipped series in the batch outputs.
  ctx_.skipped = true;
  return Step::ClosePass;
}

// The series is skipped: its report gets the message unless a notice was written already.
SeriesDriver::Step SeriesDriver::skip_series() {
  end_result(ResultStatus::Skipped, ctx_.message);
  if (pass_.rules.skip_notice_written == 0)
    fio::write(stream::kReport, "(//,A,//)", ctx_.message);
  ++ctx_.series_counter;
  ctx_.pass_counted = true;
  ctx_.skipped = true;
  return Step::ClosePass;
}

void SeriesDriver::close_report_between_passes() {
  if (ctx_.single_report == 0) {
    fio::close(stream::kReport);
    return;
  }
  if (pass_.rules.output_mode == 3) {
    fio::close(stream::kReport);
    fio::close(stream::kShared);
    fio::open_scratch(stream::kReport);
    fio::open_scratch(stream::kShared);
  }
}

// Bookkeeping at the end of a pass and the continuation chosen by ITER.
SeriesDriver::Step SeriesDriver::close_pass() {
  RunParameters& p = pass_.params;
  const bool failed = ctx_.failure;
  const bool skipped = ctx_.skipped;
  emit_result();
  // 1. A failed series: the run state is restored.
  if (failed) {
    if (p.ITER == 0) {
      for (int unit : {7, 8, 23, 39, 18, 77, 21, 13, 14, 3, 44, 5, 17, 27, 10, 62, 63, 64, 65, 9})
        fio::close(unit);
    }
    ctx_.status = 0;
    ctx_.failure = false;
    ctx_.output_dir = ctx_.output_dir_copy;
    ctx_.graph_dir = ctx_.graph_dir_copy;
    ctx_.output_root = ctx_.output_root_copy;
    ctx_.duvak_name = ctx_.duvak_name_copy;
    ctx_.single_report = ctx_.single_report_copy;
    ctx_.message = std::string(kNameLen, ' ');
  }
  // 2. The series list and the summary accumulators; the entries of the series list are then
  // complete and go into its tally.
  const bool modelled = !failed && !skipped && !pass_not_modelled_;
  if (ctx_.keeps_series_list(p)) {
    if (skipped) store_list_entry(LIST_SKIPPED);
    else if (modelled) accumulate_run_summary(ctx_, pass_);
  }
  fold_series_list(ctx_, p);
  // 3. Matrix rows of a failed or skipped series, and the list file.
  if (failed || skipped) write_failed_series_rows(ctx_, pass_);
  if (pass_.rules.list_file == 1 && modelled) write_list_file_lines(ctx_, pass_);
  // 4. Component table.
  if (ctx_.component_export == 1 && modelled) write_component_table(ctx_, pass_);
  // 5. Units warning.
  const int k = pass_.series.scale_exponent;
  if (p.UNITS == 1 && k != 0) {
    fio::write(stream::kReport, "(/,4x,A,A)", "WARNING : To recover the units of the ",
               " original input file");
    fio::write(stream::kReport, "(4x,A,A,i2,A)", "the series should be divided by ", "10**",
               3 * k, ".");
  }
  ctx_.skipped = false;
  // 6. Continuation by ITER. The REG groups of a series that ended before they were read are
  // passed over, so that the next series starts at its title.
  if (p.ITER == 0 && failed) return Step::EndRun;
  if (p.ITER == 2 || p.ITER == 3) pass_over_regression_text(stream::kInput, false);
  switch (p.ITER) {
    case 1:
      ++ctx_.model_counter;
      close_report_between_passes();
      return Step::ModelSeries;
    case 2:
      if (pass_.rules.output_mode == 3) {
        fio::close(stream::kReport);
        fio::open_scratch(stream::kReport);
      }
      ++ctx_.model_counter;
      close_report_between_passes();
      return Step::ReadNextSeries;
    case 3:
      ++ctx_.model_counter;
      close_report_between_passes();
      return Step::ReadNextSeries;
    default:
      fio::close(kParameterStoreUnit);
      return Step::EndRun;
  }
}

void write_run_end_files(RunContext& ctx, Pass& pass) {
  RunParameters& p = pass.params;
  if (p.PROBEX == 1) {
    if (p.INT2 == pass.series.NZ) p.INT2 = -3;
    write_quality_list(ctx, pass);
  }
  if (p.MODELSUMM == 1 && (p.PROBEX == 1 || p.ITER == 2)) write_summary_tables(ctx, pass);
}

// The end of the run; a run ended by the "***" title has no elapsed-time line.
void SeriesDriver::end_run(bool elapsed_line) {
  RunParameters& p = pass_.params;
  // A series that the run could not take up because of its input ends the run with its record.
  if (ctx_.fatal_input_error && result_open_) {
    end_result(ResultStatus::Skipped, ctx_.message);
    ++ctx_.series_counter;
    emit_result();
    --ctx_.series_counter;
  }
  result_open_ = false;
  if (elapsed_line && p.ITER == 0 && fio::is_open(stream::kReport)) {
    fio::write(stream::kReport, "(A)", "");
    fio::write(stream::kReport, "(2X,A,F12.4,1X,A)", "ELAPSED TIME IS ",
               seconds_of_day() - ctx_.start_time, "\"");
    fio::close(stream::kReport);
  }
  if (ctx_.single_report == 1) {
    fio::close(stream::kReport);
    fio::close(stream::kShared);
  } else if (p.ITER != 0) {
    fio::close(17);
    fio::close(27);
  }
  if (ctx_.component_export == 1) fio::close(stream::kComponentExport);
  write_run_end_files(ctx_, pass_);
  if (p.SIMUL == 1)
    for (int unit : {13, 14, 21, 62, 63, 64, 65}) fio::close(unit);
  fio::close(stream::kReport);
  if (p.ITER >= 1 && !ctx_.fatal_input_error) {
    ctx_.status = 0;
    ctx_.message = std::string(kNameLen, ' ');
  }
  // A batch in which single series failed on their input is never reported as a success.
  if (ctx_.batch_input_status != 0 && !ctx_.fatal_input_error) {
    ctx_.status = ctx_.batch_input_status;
    ctx_.message = ctx_.batch_input_message;
  }
  fio::close(kParameterStoreUnit);
  fio::close(kDuvakUnit);
  fio::close(stream::kInput);
  fio::flush_all();
  report_output_failures();
}

// An output file that could not be opened or written (each was named on the console when it
// failed) ends the run with status 1, unless an input error has set the status already.
void SeriesDriver::report_output_failures() {
  const std::vector<fio::OutputFailure>& failures = fio::output_failures();
  if (failures.empty() || ctx_.status != 0) return;
  const fio::OutputFailure& first = failures.front();
  set_status(1, "Output file " + first.name +
                    (first.at_open ? " cannot be opened." : " cannot be written."));
}

}  // namespace virex
