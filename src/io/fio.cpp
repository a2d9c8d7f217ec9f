// libf2c bridge: translates the C++ items of fio.h into libf2c transfer calls. This is the only
// file that includes <f2c.h>; every control list is set to return errors (cierr, ciend) instead
// of aborting, and the set of connected units is tracked here so that no transfer ever reaches
// a unit that is not open. Output files write through large stream buffers (see "buffered
// output files" below). The text inputs (whole files held in memory behind a unit number) are
// read here too, by libf2c reads on internal files over their text.
#include "io/fio.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/stat.h>

#include <f2c.h>
#undef abs
#undef dabs
#undef min
#undef max
#undef dmin
#undef dmax
#undef bit_test
#undef bit_clear
#undef bit_set

extern "C" {
integer s_wsfe(cilist*);
integer do_fio(ftnint*, char*, ftnlen);
integer e_wsfe(void);
integer s_rsfe(cilist*);
integer e_rsfe(void);
integer s_wsle(cilist*);
integer do_lio(ftnint*, ftnint*, char*, ftnlen);
integer e_wsle(void);
integer s_rsle(cilist*);
integer e_rsle(void);
integer s_rsne(cilist*);
integer s_wsfi(icilist*);
integer e_wsfi(void);
integer s_rsfi(icilist*);
integer e_rsfi(void);
integer s_rsli(icilist*);
integer e_rsli(void);
integer s_rsni(icilist*);
integer f_open(olist*);
integer f_clos(cllist*);
integer f_inqu(inlist*);
integer f_rew(alist*);
integer f_back(alist*);
void f_init(void);
void f_exit(void);
// Where an internal read stopped: the next character of the internal file, and the number of
// records it went through (a format that ends moves on to the next record).
extern char* f__icptr;
extern int f__icnum;
// What a read does with its record when it fails (a file passes over the rest of the line).
extern int (*f__doend)(void);
// libf2c's table of units (MXUNIT entries, each beginning with the FILE pointer of its stream).
extern unsigned char f__units[];
}

namespace fio {
namespace {

// libf2c type codes of list-directed and namelist items.
constexpr ftnint kTyLong = 3;
constexpr ftnint kTyDReal = 5;
constexpr ftnint kTyChar = 9;

// libf2c keeps MXUNIT (100) units.
constexpr int kMaxUnit = 100;
std::array<bool, kMaxUnit> g_open{};
bool g_initialised = false;

void find_unit_stride();

void ensure_init() {
  if (g_initialised) return;
  g_initialised = true;
  f_init();
  g_open[0] = g_open[5] = g_open[6] = true;
  // While the three preconnected units are as f_init left them: a text input on stream 5 closes
  // libf2c's connection to stdin.
  find_unit_stride();
  std::atexit(f_exit);
}

bool valid_unit(int unit) { return unit >= 0 && unit < kMaxUnit; }

// A name handed to the system must not be empty, and a control byte (a NUL above all) would
// cut or garble it.
bool usable_file_name(std::string_view name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 32 || c == 127;
  });
}

// libf2c's internal list-directed and namelist readers look every byte up in tables of 128
// entries: a byte above 127 is taken for another kind of character, and a run of them overruns
// the reader's buffer. Such a byte reaches them as DEL, which both take for an invalid one.
constexpr char kInvalidByte = 127;

bool holds_high_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) > 127; });
}

std::string with_high_bytes_invalid(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) > 127) c = kInvalidByte;
  return out;
}

// A file held in memory behind a unit number, read from a cursor as libf2c reads a sequential
// formatted file: `pos` is the first character not yet read, `at_end` records that a read met
// the end of the text (as libf2c's end-of-file flag, which the next backspace clears first).
// `listed` is the text as the list-directed and namelist readers get it, when it differs.
//
// A file is mapped into memory rather than copied, and the pages the cursor has left behind are
// given back now and then (a private mapping of a file reads them again from the file should a
// backspace return to them), so that the memory a run holds does not grow with its input.
struct TextInput {
  std::string owned;       // a text handed over, or a file that cannot be mapped
  void* mapped = nullptr;  // the mapping of the file
  std::size_t mapped_size = 0;
  std::string_view text;  // the text read: `owned` or the mapping
  std::string listed;
  std::size_t pos = 0;
  bool at_end = false;
  std::size_t released = 0;  // the pages of the mapping before this offset were given back

  TextInput() = default;
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;
  ~TextInput() {
    if (mapped != nullptr) munmap(mapped, mapped_size);
  }
  std::string_view list_text() const { return listed.empty() ? text : std::string_view(listed); }
};

std::array<std::unique_ptr<TextInput>, kMaxUnit> g_text;

// Gives back the pages of a mapped text that lie more than kKeptBehind before the cursor,
// once kReleaseStep of them have gathered.
void release_read_text(TextInput& t) {
  constexpr std::size_t kKeptBehind = std::size_t{1} << 20;
  constexpr std::size_t kReleaseStep = std::size_t{4} << 20;
  if (t.mapped == nullptr || t.pos < t.released + kKeptBehind + kReleaseStep) return;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t upto = (t.pos - kKeptBehind) / page * page;
  if (upto <= t.released) return;
  madvise(static_cast<char*>(t.mapped) + t.released, upto - t.released, MADV_DONTNEED);
  t.released = upto;
}

TextInput* text_input(int unit) { return valid_unit(unit) ? g_text[unit].get() : nullptr; }

int backspace_text(TextInput& t);
int read_text_formatted(TextInput& t, std::string_view fmt, std::span<const Item> items);
int read_text_list(TextInput& t, std::span<const Item> items);

std::string trimmed(std::string_view s) {
  const auto end = s.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1));
}

ftnint lio_type(ItemKind kind) {
  switch (kind) {
    case ItemKind::Int:
      return kTyLong;
    case ItemKind::Double:
      return kTyDReal;
    case ItemKind::Text:
      return kTyChar;
  }
  return kTyChar;
}

int put_items_fio(std::span<const Item> items) {
  for (const Item& it : items) {
    ftnint n = it.count;
    if (n <= 0) continue;
    const integer st = do_fio(&n, static_cast<char*>(it.addr), it.len);
    if (st != 0) return st;
  }
  return 0;
}

int put_items_lio(std::span<const Item> items) {
  for (const Item& it : items) {
    ftnint n = it.count;
    if (n <= 0) continue;
    ftnint type = lio_type(it.kind);
    const integer st = do_lio(&type, &n, static_cast<char*>(it.addr), it.len);
    if (st != 0) return st;
  }
  return 0;
}

cilist make_cilist(int unit, char* fmt) {
  cilist c{};
  c.cierr = 1;
  c.ciunit = unit;
  c.ciend = 1;
  c.cifmt = fmt;
  c.cirec = 0;
  return c;
}

// A format text as the NUL-terminated copy that libf2c parses: on the stack for up to 511
// characters (every format of the reports), on the heap beyond.
class FormatText {
 public:
  explicit FormatText(std::string_view fmt) {
    if (fmt.size() < sizeof short_) {
      std::memcpy(short_, fmt.data(), fmt.size());
      short_[fmt.size()] = '\0';
      text_ = short_;
    } else {
      long_.assign(fmt);
      text_ = long_.data();
    }
  }
  FormatText(const FormatText&) = delete;
  FormatText& operator=(const FormatText&) = delete;
  char* data() { return text_; }

 private:
  char short_[512];
  std::string long_;
  char* text_;
};

// ---- buffered output files ---------------------------------------------------------------
//
// libf2c builds each formatted record in its own record buffer and hands it with one fputs to
// the stdio stream of the unit, whose default buffer (the file system's block, 4 KiB) reaches
// the file in 4 KiB system writes: nine for the report of a series. The output files get a
// buffer of kOutputBuffer bytes instead, so that a report reaches its file in one system write
// when it is closed, and a run-level file (batch matrices, DUVAK file) in one per 64 KiB. The
// stream of a unit is taken from libf2c's unit table, whose stride is found from the three
// preconnected units (0 stderr, 5 stdin, 6 stdout) when libf2c is initialised; should
// that fail, the streams keep their default buffers and nothing else changes. Everything libf2c
// does with the stream (flushing before a rewind or a read, closing) is unchanged.
//
// What is still in a buffer when the process dies on a signal that can be caught (a crash, an
// abort, a termination request) is written out first (flush_before_dying); only a process
// killed by SIGKILL loses what the buffers held, at most kOutputBuffer bytes per open output
// file (with the default buffers: 4 KiB).
constexpr std::size_t kOutputBuffer = 64 * 1024;

std::size_t g_unit_stride = 0;  // bytes between units in f__units; 0: unknown
bool g_unit_stride_known = false;
std::array<char*, kMaxUnit> g_buffer{};       // one buffer per unit, kept for the next file
std::array<FILE*, kMaxUnit> g_buffered{};     // the stream of the unit that uses it, or null
volatile std::sig_atomic_t g_unit_busy = -1;  // the unit libf2c is working on, or -1

FILE* stream_in_table(std::size_t offset) {
  FILE* fp = nullptr;
  std::memcpy(&fp, f__units + offset, sizeof fp);
  return fp;
}

// Stride of libf2c's unit table, from the preconnected units (libf2c's f_init sets them); found
// once, at the start.
void find_unit_stride() {
  if (g_unit_stride_known) return;
  g_unit_stride_known = true;
  for (std::size_t stride = sizeof(FILE*); stride <= 256; stride += alignof(FILE*)) {
    if (stream_in_table(0) == stderr && stream_in_table(5 * stride) == stdin &&
        stream_in_table(6 * stride) == stdout) {
      g_unit_stride = stride;
      return;
    }
  }
}

constexpr int kFlushSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
                                 SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int kFlushSignalCount = sizeof kFlushSignals / sizeof kFlushSignals[0];
std::array<struct sigaction, kFlushSignalCount> g_previous_action{};
volatile std::sig_atomic_t g_deferred_signal = 0;  // a signal waiting for a transfer to end

// Writes out every buffered stream but the one libf2c may be halfway through updating.
void flush_buffered_streams() {
  const int busy = g_unit_busy;
  for (int u = 0; u < kMaxUnit; ++u) {
    if (g_buffered[u] != nullptr && u != busy) std::fflush(g_buffered[u]);
  }
  if (busy != kConsole) std::fflush(stdout);
}

// Handler of the signals that end the process: the buffered streams are written out, then the
// signal takes its previous course. A fault of the program (SIGSEGV, SIGBUS, SIGFPE, SIGILL
// raised by the hardware) recurs when the handler returns; a signal sent to the process (kill,
// abort) is raised again. One sent in the middle of a transfer waits for its end (BusyUnit),
// except an abort, which does not return to it.
void flush_before_dying(int sig, siginfo_t* info, void*) {
  const bool sent = info == nullptr || info->si_code <= 0;
  if (sent && sig != SIGABRT && g_unit_busy >= 0 && g_deferred_signal == 0) {
    g_deferred_signal = sig;
    return;
  }
  flush_buffered_streams();
  for (int i = 0; i < kFlushSignalCount; ++i) {
    if (kFlushSignals[i] == sig) sigaction(sig, &g_previous_action[i], nullptr);
  }
  if (sent) raise(sig);
}

// Marks `unit` as the one libf2c works on until the transfer ends (see flush_before_dying); a
// signal that waited for its end is raised then.
void start_busy(int unit) { g_unit_busy = unit; }
void end_busy() {
  g_unit_busy = -1;
  if (g_deferred_signal != 0) {
    const int sig = g_deferred_signal;
    g_deferred_signal = 0;
    raise(sig);
  }
}

// The same for the duration of a scope.
struct BusyUnit {
  explicit BusyUnit(int unit) { start_busy(unit); }
  ~BusyUnit() { end_busy(); }
  BusyUnit(const BusyUnit&) = delete;
  BusyUnit& operator=(const BusyUnit&) = delete;
};

// At exit libf2c closes every unit; from then on no stream is ours to flush.
void forget_buffered_streams() {
  for (FILE*& fp : g_buffered) fp = nullptr;
}

void install_flush_on_signals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_sigaction = flush_before_dying;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  for (int i = 0; i < kFlushSignalCount; ++i) {
    sigaction(kFlushSignals[i], &action, &g_previous_action[i]);
    // A signal the process ignores (SIGHUP under nohup) stays ignored.
    if ((g_previous_action[i].sa_flags & SA_SIGINFO) == 0 &&
        g_previous_action[i].sa_handler == SIG_IGN) {
      sigaction(kFlushSignals[i], &g_previous_action[i], nullptr);
    }
  }
  // Registered after libf2c's f_exit, so it runs before it.
  std::atexit(forget_buffered_streams);
}

// Gives the stream just connected to `unit` (an output file) the unit's large buffer.
void buffer_output_stream(int unit) {
  find_unit_stride();
  if (g_unit_stride == 0 || unit == kConsole || unit == kInputUnit || unit == 0) return;
  FILE* fp = stream_in_table(static_cast<std::size_t>(unit) * g_unit_stride);
  if (fp == nullptr) return;
  if (g_buffer[unit] == nullptr) g_buffer[unit] = new char[kOutputBuffer];
  if (setvbuf(fp, g_buffer[unit], _IOFBF, kOutputBuffer) != 0) return;
  install_flush_on_signals();
  g_buffered[unit] = fp;
}

// ---- failures of output files ------------------------------------------------------------
//
// libf2c connects a file for reading and reconnects it for writing at its first write; when that
// fails it drops the stream and answers the next write by opening a file fort.N. Its close does
// not report a buffer that cannot be written out (a full disk). So every transfer to a named
// output file is checked here: before it, that the unit still has its stream; after it and at
// the close, that the stream met no write error. A failed file is recorded once and takes no
// further transfer.
std::array<std::string, kMaxUnit> g_file_name{};  // the file of a named output unit, else empty
std::array<bool, kMaxUnit> g_write_failed{};
std::vector<OutputFailure> g_failures;


// The stdio stream libf2c holds for `unit`; null when it has none or the table is unknown.
FILE* unit_stream(int unit) {
  if (g_unit_stride == 0) return nullptr;
  return stream_in_table(static_cast<std::size_t>(unit) * g_unit_stride);
}

bool watched_output(int unit) {
  return valid_unit(unit) && g_open[unit] && !g_file_name[unit].empty() && g_unit_stride != 0;
}

void note_write_failure(int unit) {
  if (g_write_failed[unit]) return;
  g_write_failed[unit] = true;
  const std::string name = printable(g_file_name[unit]);
  g_failures.push_back({name, false});
  std::fflush(stdout);
  std::fprintf(stderr, "WARNING: cannot write %s; its output is incomplete\n", name.c_str());
}

// Before a transfer to `unit`: false (recorded) when the file has lost its stream or failed.
bool output_usable(int unit) {
  if (!watched_output(unit)) return true;
  if (!g_write_failed[unit] && unit_stream(unit) == nullptr) note_write_failure(unit);
  return !g_write_failed[unit];
}

// After a transfer, or with `flush` before a close: a write error of the stream is recorded.
void check_written(int unit, bool flush) {
  if (!watched_output(unit) || g_write_failed[unit]) return;
  FILE* fp = unit_stream(unit);
  if (fp == nullptr || (flush && std::fflush(fp) != 0) || std::ferror(fp) != 0)
    note_write_failure(unit);
}

// A directory is not a file that a stream can be connected to, but libf2c opens it for reading
// and loses it at the first write.
bool names_a_directory(const std::string& name) {
  struct stat sb {};
  return ::stat(name.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

}  // namespace

const std::vector<OutputFailure>& output_failures() { return g_failures; }

std::string printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return text;
}
void clear_output_failures() { g_failures.clear(); }

namespace {
// The observer of the output files a run opens, and the name each unit was opened with.
std::function<bool(std::string_view, int)> g_open_observer;
std::array<std::string, kMaxUnit> g_opened_path{};
// Units whose file the observer declined: their writes are passed over before any formatting.
std::array<bool, kMaxUnit> g_discarded{};
}  // namespace

int open(int unit, std::string_view path, std::string_view status) {
  ensure_init();
  if (!valid_unit(unit)) return kNotOpen;
  std::string name = trimmed(path);
  // libf2c names a file without a name fort.N: only a scratch stream opens without a name.
  const bool scratch = status == "SCRATCH";
  if (!scratch && !usable_file_name(name)) return kBadFileName;
  if (!scratch && names_a_directory(name)) return kNotAFile;
  g_text[unit].reset();
  std::string sta(status);
  std::string acc = "SEQUENTIAL";
  std::string form = "FORMATTED";
  olist o{};
  o.oerr = 1;
  o.ounit = unit;
  o.ofnm = name.empty() ? nullptr : name.data();
  o.ofnmlen = static_cast<ftnlen>(name.size());
  o.osta = sta.data();
  o.oacc = acc.data();
  o.ofm = form.data();
  o.orl = 0;
  o.oblnk = nullptr;
  find_unit_stride();
  // libf2c closes the unit's stream when another file is connected to it.
  g_buffered[unit] = nullptr;
  const BusyUnit busy(unit);
  const integer st = f_open(&o);
  g_open[unit] = (st == 0);
  g_write_failed[unit] = false;
  g_file_name[unit] = st == 0 && !scratch ? name : std::string();
  g_opened_path[unit] = scratch ? std::string() : name;
  g_discarded[unit] = false;
  return st;
}

int open_scratch(int unit) { return open(unit, "", "SCRATCH"); }

std::string opened_path(int unit) {
  if (!valid_unit(unit) || !g_open[unit]) return {};
  return g_opened_path[unit];
}

void set_open_observer(std::function<bool(std::string_view path, int unit)> observer) {
  g_open_observer = std::move(observer);
}

long tell(int unit) {
  ensure_init();
  if (!valid_unit(unit) || !g_open[unit]) return -1;
  find_unit_stride();
  if (g_unit_stride == 0) return -1;
  FILE* fp = stream_in_table(static_cast<std::size_t>(unit) * g_unit_stride);
  return fp == nullptr ? -1 : std::ftell(fp);
}

int open_or_null(int unit, std::string_view path) {
  if (g_open_observer && !g_open_observer(path, unit)) {
    const int null_st = open(unit, "/dev/null", "UNKNOWN");
    if (null_st == 0) buffer_output_stream(unit);
    g_discarded[unit] = null_st == 0;
    return null_st;
  }
  const int st = open(unit, path, "UNKNOWN");
  if (st == 0) {
    buffer_output_stream(unit);
    return 0;
  }
  const std::string name = printable(trimmed(path));
  g_failures.push_back({name, true});
  // The console first, so that the warning follows what the run wrote before it.
  std::fflush(stdout);
  std::fprintf(stderr, "WARNING: cannot open %s; its output is discarded\n", name.c_str());
  if (open(unit, "/dev/null", "UNKNOWN") == 0) buffer_output_stream(unit);
  return st;
}

int close(int unit) {
  ensure_init();
  if (valid_unit(unit)) g_text[unit].reset();
  if (!valid_unit(unit) || !g_open[unit]) return 0;
  check_written(unit, true);
  const bool failed = g_write_failed[unit];
  cllist c{};
  c.cerr = 1;
  c.cunit = unit;
  c.csta = nullptr;
  integer st = 0;
  {
    const BusyUnit busy(unit);
    st = f_clos(&c);
    g_buffered[unit] = nullptr;
  }
  g_open[unit] = false;
  g_file_name[unit].clear();
  g_write_failed[unit] = false;
  return failed ? kWriteFailed : st;
}

int rewind(int unit) {
  ensure_init();
  if (TextInput* t = text_input(unit)) {
    t->pos = 0;
    t->at_end = false;
    return 0;
  }
  if (!valid_unit(unit) || !g_open[unit]) return kNotOpen;
  alist a{1, unit};
  return f_rew(&a);
}

int backspace(int unit) {
  ensure_init();
  if (TextInput* t = text_input(unit)) return backspace_text(*t);
  if (!valid_unit(unit) || !g_open[unit]) return kNotOpen;
  alist a{1, unit};
  return f_back(&a);
}

bool is_open(int unit) {
  ensure_init();
  return valid_unit(unit) && (g_open[unit] || g_text[unit]);
}

bool file_exists(std::string_view path) {
  ensure_init();
  std::string name = trimmed(path);
  if (name.empty()) return false;
  ftnint exists = 0;
  inlist q{};
  q.inerr = 1;
  q.inunit = -1;
  q.infile = name.data();
  q.infilen = static_cast<ftnlen>(name.size());
  q.inex = &exists;
  if (f_inqu(&q) != 0) return false;
  return exists != 0;
}

void flush_all() {
  ensure_init();
  for (int u = 0; u < kMaxUnit; ++u) check_written(u, true);
  std::fflush(nullptr);
}

int write_items(int unit, std::string_view fmt, std::span<const Item> items) {
  ensure_init();
  if (!valid_unit(unit) || !g_open[unit]) return kNotOpen;
  if (g_discarded[unit]) return 0;
  if (!output_usable(unit)) return kWriteFailed;
  FormatText f(fmt);
  integer st = 0;
  {
    const BusyUnit busy(unit);
    cilist c = make_cilist(unit, f.data());
    st = s_wsfe(&c);
    if (st == 0) st = put_items_fio(items);
    if (st == 0) st = e_wsfe();
  }
  check_written(unit, false);
  return st;
}

namespace {
// The control list of the open record run: libf2c refers to it until the statement ends.
cilist g_record_run_control{};
}  // namespace

RecordRun::RecordRun(int unit, std::string_view fmt) : unit_(unit), fmt_(fmt) {}

RecordRun::~RecordRun() { finish(); }

// The statement starts with its first record, so that a run without records writes nothing.
int RecordRun::put(std::span<const Item> items) {
  if (status_ != 0) return status_;
  if (!open_) {
    ensure_init();
    if (!valid_unit(unit_) || !g_open[unit_]) return status_ = kNotOpen;
    if (!output_usable(unit_)) return status_ = kWriteFailed;
    start_busy(unit_);
    // libf2c keeps pointers into the format text (its quoted strings) while the statement is
    // open: fmt_ lives as long as the run.
    g_record_run_control = make_cilist(unit_, fmt_.data());
    open_ = true;
    status_ = s_wsfe(&g_record_run_control);
    if (status_ != 0) {
      open_ = false;
      end_busy();
      return status_;
    }
  }
  status_ = put_items_fio(items);
  return status_;
}

int RecordRun::finish() {
  if (!open_) return status_;
  open_ = false;
  const integer st = e_wsfe();
  end_busy();
  check_written(unit_, false);
  if (status_ == 0) status_ = st;
  return status_;
}

int read_items(int unit, std::string_view fmt, std::span<const Item> items) {
  ensure_init();
  if (TextInput* t = text_input(unit)) {
    const int st = read_text_formatted(*t, fmt, items);
    release_read_text(*t);
    return st;
  }
  if (!valid_unit(unit) || !g_open[unit]) return kNotOpen;
  std::string f(fmt);
  cilist c = make_cilist(unit, f.data());
  integer st = s_rsfe(&c);
  if (st != 0) return st;
  st = put_items_fio(items);
  if (st != 0) return st;
  return e_rsfe();
}

int write_list_items(int unit, std::span<const Item> items) {
  ensure_init();
  if (!valid_unit(unit) || !g_open[unit]) return kNotOpen;
  if (g_discarded[unit]) return 0;
  if (!output_usable(unit)) return kWriteFailed;
  integer st = 0;
  {
    const BusyUnit busy(unit);
    cilist c = make_cilist(unit, nullptr);
    st = s_wsle(&c);
    if (st == 0) st = put_items_lio(items);
    if (st == 0) st = e_wsle();
  }
  check_written(unit, false);
  return st;
}

int read_list_items(int unit, std::span<const Item> items) {
  ensure_init();
  if (TextInput* t = text_input(unit)) {
    const int st = read_text_list(*t, items);
    release_read_text(*t);
    return st;
  }
  if (!valid_unit(unit) || !g_open[unit]) return kNotOpen;
  cilist c = make_cilist(unit, nullptr);
  integer st = s_rsle(&c);
  if (st != 0) return st;
  st = put_items_lio(items);
  if (st != 0) return st;
  return e_rsle();
}

int write_internal_items(std::string& record, std::string_view fmt,
                         std::span<const Item> items) {
  ensure_init();
  if (record.empty()) return kNotOpen;
  FormatText f(fmt);
  icilist c{};
  c.icierr = 1;
  c.iciunit = record.data();
  c.iciend = 1;
  c.icifmt = f.data();
  c.icirlen = static_cast<ftnint>(record.size());
  c.icirnum = 1;
  integer st = s_wsfi(&c);
  if (st != 0) return st;
  st = put_items_fio(items);
  if (st != 0) return st;
  return e_wsfi();
}

namespace {

// The control list of an internal file of `count` records of `length` characters at `base`.
// libf2c only reads through it on input, so the text of a read is handed over in place.
icilist make_icilist(const char* base, std::size_t length, std::size_t count, char* fmt) {
  icilist c{};
  c.icierr = 1;
  c.iciunit = const_cast<char*>(base);
  c.iciend = 1;
  c.icifmt = fmt;
  c.icirlen = static_cast<ftnint>(length);
  c.icirnum = static_cast<ftnint>(count);
  return c;
}

// An empty record is read as one blank.
constexpr char kBlankRecord[] = " ";

// A read that fails ends its record through libf2c's f__doend hook, which the internal
// list-directed and namelist readers leave as the last statement set it: a hook of a file read
// would then run on no file. Those reads set it to this one, which only notes that the record
// was ended.
bool g_record_ended = false;
int note_record_end() {
  g_record_ended = true;
  return 0;
}

int formatted_internal_read(icilist& c, std::span<const Item> items) {
  integer st = s_rsfi(&c);
  if (st != 0) return st;
  st = put_items_fio(items);
  if (st != 0) return st;
  return e_rsfi();
}

int namelist_internal_read(icilist& c) {
  g_record_ended = false;
  f__doend = note_record_end;
  return static_cast<int>(s_rsni(&c));
}

int list_internal_read(icilist& c, std::span<const Item> items) {
  integer st = s_rsli(&c);
  if (st != 0) return st;
  g_record_ended = false;
  f__doend = note_record_end;
  st = put_items_lio(items);
  if (st != 0) return st;
  return e_rsli();
}

}  // namespace

int read_internal_items(std::string_view record, std::string_view fmt,
                        std::span<const Item> items) {
  ensure_init();
  if (record.empty()) record = std::string_view(kBlankRecord, 1);
  std::string f(fmt);
  icilist c = make_icilist(record.data(), record.size(), 1, f.data());
  return formatted_internal_read(c, items);
}

int read_internal_list_items(std::string_view record, std::span<const Item> items) {
  ensure_init();
  if (record.empty()) record = std::string_view(kBlankRecord, 1);
  std::string checked;
  if (holds_high_byte(record)) record = checked = with_high_bytes_invalid(record);
  icilist c = make_icilist(record.data(), record.size(), 1, nullptr);
  return list_internal_read(c, items);
}

namespace {

// A namelist group built for libf2c: upper-case names, dimension vectors for the arrays and
// the variable descriptors. libf2c's reader caches the name table of the last group by the
// address of its Namelist record, so every group keeps one image for the whole process: a
// record rebuilt at a reused address would leave the reader with a stale table.
struct NamelistImage {
  std::string group;
  std::vector<std::string> names;
  std::vector<bool> is_double;
  std::vector<int> counts;
  std::vector<std::array<ftnlen, 3>> dims;
  std::vector<Vardesc> descs;
  std::vector<Vardesc*> desc_ptrs;
  Namelist nl{};

  NamelistImage(std::string_view group_name, std::span<const NamelistVar> vars) {
    for (char ch : group_name)
      group += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::size_t n = vars.size();
    dims.resize(n);
    descs.resize(n);
    desc_ptrs.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::string name(vars[i].name);
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      names.push_back(name);
      is_double.push_back(vars[i].is_double);
      counts.push_back(vars[i].count);
    }
    for (std::size_t i = 0; i < n; ++i) {
      dims[i] = {1, static_cast<ftnlen>(counts[i]), 1};
      descs[i].name = names[i].data();
      descs[i].addr = nullptr;
      descs[i].dims = counts[i] > 1 ? dims[i].data() : nullptr;
      descs[i].type = static_cast<int>(is_double[i] ? kTyDReal : kTyLong);
      desc_ptrs[i] = &descs[i];
    }
    nl.name = group.data();
    nl.vars = desc_ptrs.data();
    nl.nvars = static_cast<int>(n);
  }

  bool matches(std::string_view group_name, std::span<const NamelistVar> vars) const {
    if (vars.size() != names.size() || group_name.size() != group.size()) return false;
    for (std::size_t i = 0; i < group.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(group_name[i])) != group[i]) return false;
    for (std::size_t i = 0; i < vars.size(); ++i) {
      if (vars[i].is_double != is_double[i] || vars[i].count != counts[i]) return false;
      const std::string_view a(vars[i].name), b(names[i]);
      if (a.size() != b.size()) return false;
      for (std::size_t k = 0; k < a.size(); ++k)
        if (std::toupper(static_cast<unsigned char>(a[k])) != b[k]) return false;
    }
    return true;
  }
};

std::vector<std::unique_ptr<NamelistImage>> g_namelists;

NamelistImage& namelist_image(std::string_view group, std::span<const NamelistVar> vars) {
  for (auto& image : g_namelists)
    if (image->matches(group, vars)) return *image;
  g_namelists.push_back(std::make_unique<NamelistImage>(group, vars));
  return *g_namelists.back();
}

// Reads one group into `vars` through `start`, which runs libf2c's namelist reader (external or
// internal) on the group record it is given. The reader works on shadow copies; the caller's
// variables change only on success.
template <class StartRead>
int transfer_namelist(std::string_view group, std::span<const NamelistVar> vars, StartRead start) {
  NamelistImage& image = namelist_image(group, vars);
  std::vector<std::vector<unsigned char>> shadow(vars.size());
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const std::size_t bytes = static_cast<std::size_t>(vars[i].count) * (vars[i].is_double ? 8 : 4);
    const auto* from = static_cast<const unsigned char*>(vars[i].addr);
    shadow[i].assign(from, from + bytes);
    image.descs[i].addr = reinterpret_cast<char*>(shadow[i].data());
  }
  const int st = start(reinterpret_cast<char*>(&image.nl));
  for (std::size_t i = 0; i < vars.size(); ++i) {
    if (st == 0) std::memcpy(vars[i].addr, shadow[i].data(), shadow[i].size());
    image.descs[i].addr = nullptr;
  }
  return st;
}

int read_text_unit_namelist(TextInput& t, std::string_view group,
                            std::span<const NamelistVar> vars);

}  // namespace

int read_namelist(int unit, std::string_view group, std::span<const NamelistVar> vars) {
  ensure_init();
  if (TextInput* t = text_input(unit)) {
    const int st = read_text_unit_namelist(*t, group, vars);
    release_read_text(*t);
    return st;
  }
  if (!valid_unit(unit) || !g_open[unit]) return kNotOpen;
  return transfer_namelist(group, vars, [unit](char* nl) {
    cilist c = make_cilist(unit, nl);
    return static_cast<int>(s_rsne(&c));
  });
}

int read_text_namelist(std::string_view text, std::string_view group,
                       std::span<const NamelistVar> vars) {
  ensure_init();
  if (text.empty()) return -1;
  std::string checked;
  if (holds_high_byte(text)) text = checked = with_high_bytes_invalid(text);
  return transfer_namelist(group, vars, [text](char* nl) {
    icilist c = make_icilist(text.data(), text.size(), 1, nl);
    return namelist_internal_read(c);
  });
}

// libf2c's own namelist output keeps only nine significant digits of a double; the group is
// written here with seventeen, so that reading it back restores every value exactly.
int write_namelist(int unit, std::string_view group, std::span<const NamelistVar> vars) {
  ensure_init();
  if (!valid_unit(unit) || !g_open[unit]) return kNotOpen;
  if (g_discarded[unit]) return 0;
  std::string head = "&";
  for (char ch : group) head += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  int st = write(unit, "(1X,A)", head);
  constexpr int kPerLine = 3;
  for (const NamelistVar& v : vars) {
    if (st != 0) return st;
    st = write(unit, "(1X,A,' =')", v.name);
    for (int i = 0; i < v.count && st == 0; i += kPerLine) {
      const int n = std::min(kPerLine, v.count - i);
      if (v.is_double) {
        const std::span<const double> vals(static_cast<const double*>(v.addr) + i, n);
        // An infinite value (a literal such as 1E400 overflows to it) is written as a literal
        // that overflows again: the reader does not take libf2c's own "Infinity".
        if (std::any_of(vals.begin(), vals.end(), [](double x) { return std::isinf(x); })) {
          std::string cells;
          for (double x : vals)
            cells += std::isinf(x) ? (x > 0 ? "  1.0E+999," : " -1.0E+999,")
                                   : format("(1X,1P,E25.17E3,',')", x);
          st = write(unit, "(A)", cells);
        } else {
          st = write(unit, "(3(1X,1P,E25.17E3,','))", vals);
        }
      } else {
        const std::span<const int> vals(static_cast<const int*>(v.addr) + i, n);
        st = write(unit, "(3(1X,I11,','))", vals);
      }
    }
  }
  if (st != 0) return st;
  return write(unit, "(1X,A)", "/");
}

// ---- text inputs ----------------------------------------------------------------------------

namespace {

// Position of the newline that ends the line holding `from`, or the end of the text.
std::size_t line_end(std::string_view text, std::size_t from) {
  const std::size_t nl = text.find('\n', from);
  return nl == std::string::npos ? text.size() : nl;
}

// Start of the line after the one holding `at`: where a transfer that ended at `at` leaves the
// cursor, the rest of its record being passed over.
std::size_t next_line_start(std::string_view text, std::size_t at) {
  const std::size_t end = line_end(text, at);
  return end < text.size() ? end + 1 : text.size();
}

int end_of_text(TextInput& t) {
  t.pos = t.text.size();
  t.at_end = true;
  return -1;
}

// The cursor after a list-directed or namelist transfer whose reader stopped at `stop`: past the
// rest of that line on success or after an error that ended the record, at `stop` after another
// error, at the end of the text after an end of file or a reader that went through the whole
// text (a file would then be at its end too).
void finish_transfer(TextInput& t, int status, std::size_t stop) {
  if (status < 0 || stop >= t.text.size()) {
    end_of_text(t);
    return;
  }
  t.pos = status == 0 || g_record_ended ? next_line_start(t.text, stop) : stop;
}

// As on a file: a backspace after the end of the text only clears that condition; otherwise
// the cursor goes back to the start of the line holding the last character read (the line
// before when the cursor stands at the start of a line).
int backspace_text(TextInput& t) {
  if (t.at_end) {
    t.at_end = false;
    return 0;
  }
  if (t.pos == 0) return 0;
  const std::size_t last_read = t.pos - 1;
  const std::size_t nl = last_read == 0 ? std::string::npos : t.text.rfind('\n', last_read - 1);
  t.pos = nl == std::string::npos ? 0 : nl + 1;
  return 0;
}

// The starts of the next `wanted` lines from the cursor (fewer at the end of the text).
std::vector<std::size_t> next_line_starts(const TextInput& t, std::size_t wanted) {
  std::vector<std::size_t> starts;
  for (std::size_t p = t.pos; starts.size() < wanted && p < t.text.size();
       p = next_line_start(t.text, p))
    starts.push_back(p);
  return starts;
}

// The bytes of the items of a transfer, so that a read made again starts from the same values.
std::vector<unsigned char> item_bytes(std::span<const Item> items) {
  std::vector<unsigned char> bytes;
  for (const Item& it : items) {
    const auto* from = static_cast<const unsigned char*>(it.addr);
    if (it.count > 0)
      bytes.insert(bytes.end(), from, from + static_cast<std::size_t>(it.count) * it.len);
  }
  return bytes;
}

void restore_items(std::span<const Item> items, const std::vector<unsigned char>& bytes) {
  std::size_t at = 0;
  for (const Item& it : items) {
    if (it.count <= 0) continue;
    const std::size_t n = static_cast<std::size_t>(it.count) * it.len;
    std::memcpy(it.addr, bytes.data() + at, n);
    at += n;
  }
}

// A formatted read takes its record from the line at the cursor (an empty line is one blank,
// so that a record after it is the end of the text). A format that goes on to further records
// ('/' or a repeat of the format) is read again, from the values the items had, over the next 2,
// 4, 8, ... lines laid out as records of the longest one's length, the shorter ones filled by
// newlines, which the reader takes as the end of the record as it does on a file.
int read_text_formatted(TextInput& t, std::string_view fmt, std::span<const Item> items) {
  if (t.pos >= t.text.size()) return end_of_text(t);
  std::string f(fmt);
  const std::vector<unsigned char> before = item_bytes(items);
  const std::size_t length = line_end(t.text, t.pos) - t.pos;
  icilist c = length == 0 ? make_icilist(kBlankRecord, 1, 1, f.data())
                          : make_icilist(t.text.data() + t.pos, length, 1, f.data());
  f__icnum = 0;
  int st = formatted_internal_read(c, items);
  // A format that ends, or a read that fails, ends its record: the cursor goes past the line.
  // A format that cannot be parsed reads nothing.
  if (st >= 0 && f__icnum <= 1) {
    if (f__icnum == 1) t.pos = next_line_start(t.text, t.pos);
    return st;
  }
  for (std::size_t wanted = 2;; wanted *= 2) {
    const std::vector<std::size_t> starts = next_line_starts(t, wanted);
    const std::size_t n = starts.size();
    const auto line_length = [&](std::size_t i) { return line_end(t.text, starts[i]) - starts[i]; };
    std::size_t width = 1;
    for (std::size_t i = 0; i < n; ++i) width = std::max(width, line_length(i));
    std::string records(n * width, '\n');
    for (std::size_t i = 0; i < n; ++i)
      records.replace(i * width, line_length(i), t.text, starts[i], line_length(i));
    c = make_icilist(records.data(), width, n, f.data());
    restore_items(items, before);
    f__icnum = 0;
    st = formatted_internal_read(c, items);
    const auto through = static_cast<std::size_t>(f__icnum);
    if (st >= 0 && through <= n) {
      t.pos = through < n ? starts[through] : next_line_start(t.text, starts[n - 1]);
      return st;
    }
    if (n < wanted) return end_of_text(t);
  }
}

// A list-directed read goes on over as many lines as its items need: it reads the rest of the
// text as one internal record, in which the newlines separate values as the ends of records do.
int read_text_list(TextInput& t, std::span<const Item> items) {
  if (t.pos >= t.text.size()) return end_of_text(t);
  icilist c = make_icilist(t.list_text().data() + t.pos, t.text.size() - t.pos, 1, nullptr);
  const int st = list_internal_read(c, items);
  finish_transfer(t, st, t.pos + static_cast<std::size_t>(f__icptr - c.iciunit));
  return st;
}

// A namelist read looks for its group from the cursor on, over the rest of the text as one
// internal record. A group of another name met on the way ends the search there: the internal
// reader passes over the rest of its record, here the rest of the text.
int read_text_unit_namelist(TextInput& t, std::string_view group,
                            std::span<const NamelistVar> vars) {
  if (t.pos >= t.text.size()) return end_of_text(t);
  std::size_t stop = t.pos;
  const int st = transfer_namelist(group, vars, [&t, &stop](char* nl) {
    icilist c = make_icilist(t.list_text().data() + t.pos, t.text.size() - t.pos, 1, nl);
    const int status = namelist_internal_read(c);
    stop = t.pos + static_cast<std::size_t>(f__icptr - c.iciunit);
    return status;
  });
  finish_transfer(t, st, stop);
  return st;
}

}  // namespace

namespace {

// Maps a regular file of `size` bytes read-only into t (copy-on-write, never written). False
// when it cannot be mapped; an empty file needs no mapping.
bool map_text(int fd, std::size_t size, TextInput& t) {
  if (size == 0) return true;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return false;
  t.mapped = p;
  t.mapped_size = size;
  t.text = std::string_view(static_cast<const char*>(p), size);
  return true;
}

// Opens a regular file by mapping it; false (nothing changed) when it is not one or cannot be
// mapped, so that the caller reads it.
bool open_mapped_text(int unit, const std::string& name, int& status) {
  const int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // libf2c measures an internal record in a 32-bit length.
  if (static_cast<std::uint64_t>(st.st_size) > static_cast<std::uint64_t>(INT32_MAX)) {
    ::close(fd);
    status = kCannotRead;
    return true;
  }
  auto t = std::make_unique<TextInput>();
  const bool mapped = map_text(fd, static_cast<std::size_t>(st.st_size), *t);
  ::close(fd);
  if (!mapped) return false;
  // The scan for high bytes reads every page: each part is given back once scanned.
  constexpr std::size_t kPart = std::size_t{4} << 20;
  bool high = false;
  for (std::size_t at = 0; at < t->text.size() && !high; at += kPart) {
    const std::size_t n = std::min(kPart, t->text.size() - at);
    high = holds_high_byte(t->text.substr(at, n));
    madvise(static_cast<char*>(t->mapped) + at, n, MADV_DONTNEED);
  }
  if (high) t->listed = with_high_bytes_invalid(t->text);
  g_text[unit] = std::move(t);
  status = 0;
  return true;
}

}  // namespace

int open_text_input(int unit, std::string_view path) {
  ensure_init();
  if (!valid_unit(unit)) return kNotOpen;
  const std::string name = trimmed(path);
  if (!usable_file_name(name)) return kBadFileName;
  close(unit);
  int mapped_status = 0;
  if (open_mapped_text(unit, name, mapped_status)) return mapped_status;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return kCannotRead;
  std::string text;
  char buf[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  // libf2c measures an internal record in a 32-bit length.
  if (failed || text.size() > static_cast<std::size_t>(INT32_MAX)) return kCannotRead;
  open_text(unit, std::move(text));
  return 0;
}

void open_text(int unit, std::string text) {
  ensure_init();
  if (!valid_unit(unit)) return;
  close(unit);
  auto t = std::make_unique<TextInput>();
  if (holds_high_byte(text)) t->listed = with_high_bytes_invalid(text);
  t->owned = std::move(text);
  t->text = t->owned;
  g_text[unit] = std::move(t);
}

int read_line(int unit, std::string& line) {
  ensure_init();
  line.clear();
  TextInput* t = text_input(unit);
  if (t == nullptr) return kNotOpen;
  if (t->pos >= t->text.size()) return end_of_text(*t);
  const std::size_t end = line_end(t->text, t->pos);
  line.assign(t->text, t->pos, end - t->pos);
  t->pos = next_line_start(t->text, t->pos);
  release_read_text(*t);
  return 0;
}

}  // namespace fio
