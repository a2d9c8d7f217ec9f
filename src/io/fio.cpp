// libf2c bridge: translates the C++ items of fio.h into libf2c transfer calls. This is the only
// file that includes <f2c.h>; every control list is set to return errors (cierr, ciend) instead
// of aborting, and the set of connected units is tracked here so that no transfer ever reaches
// a unit that is not open. Output files write through large stream buffers (see "buffered
// output files" below).
#include "io/fio.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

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
integer f_open(olist*);
integer f_clos(cllist*);
integer f_inqu(inlist*);
integer f_rew(alist*);
integer f_back(alist*);
void f_init(void);
void f_exit(void);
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

void ensure_init() {
  if (g_initialised) return;
  g_initialised = true;
  f_init();
  g_open[0] = g_open[5] = g_open[6] = true;
  std::atexit(f_exit);
}

bool valid_unit(int unit) { return unit >= 0 && unit < kMaxUnit; }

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
// preconnected units (0 stderr, 5 stdin, 6 stdout) when the first file is connected; should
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

// Stride of libf2c's unit table, from the preconnected units (libf2c's f_init sets them).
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

// Marks `unit` as the one libf2c works on while the scope lasts (see flush_before_dying).
struct BusyUnit {
  explicit BusyUnit(int unit) { g_unit_busy = unit; }
  ~BusyUnit() {
    g_unit_busy = -1;
    if (g_deferred_signal != 0) {
      const int sig = g_deferred_signal;
      g_deferred_signal = 0;
      raise(sig);
    }
  }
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

}  // namespace

int open(int unit, std::string_view path, std::string_view status) {
  ensure_init();
  if (!valid_unit(unit)) return kNotOpen;
  std::string name = trimmed(path);
  // libf2c names a file without a name fort.N, and a control byte (a NUL above all) would cut
  // or garble the name handed to the system: only a scratch stream opens without a name.
  const bool scratch = status == "SCRATCH";
  const bool bad_name =
      std::any_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
  if (!scratch && (name.empty() || bad_name)) return kBadFileName;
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
  return st;
}

int open_scratch(int unit) { return open(unit, "", "SCRATCH"); }

int open_or_null(int unit, std::string_view path) {
  const int st = open(unit, path, "UNKNOWN");
  if (st == 0) {
    buffer_output_stream(unit);
    return 0;
  }
  std::string name = trimmed(path);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  // The console first, so that the warning follows what the run wrote before it.
  std::fflush(stdout);
  std::fprintf(stderr, "WARNING: cannot open %s; its output is discarded\n", name.c_str());
  if (open(unit, "/dev/null", "UNKNOWN") == 0) buffer_output_stream(unit);
  return st;
}

int close(int unit) {
  ensure_init();
  if (!valid_unit(unit) || !g_open[unit]) return 0;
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
  return st;
}

int rewind(int unit) {
  ensure_init();
  if (!valid_unit(unit) || !g_open[unit]) return kNotOpen;
  alist a{1, unit};
  return f_rew(&a);
}

int backspace(int unit) {
  ensure_init();
  if (!valid_unit(unit) || !g_open[unit]) return kNotOpen;
  alist a{1, unit};
  return f_back(&a);
}

bool is_open(int unit) {
  ensure_init();
  return valid_unit(unit) && g_open[unit];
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
  std::fflush(nullptr);
}

int write_items(int unit, std::string_view fmt, std::span<const Item> items) {
  ensure_init();
  if (!valid_unit(unit) || !g_open[unit]) return kNotOpen;
  FormatText f(fmt);
  const BusyUnit busy(unit);
  cilist c = make_cilist(unit, f.data());
  integer st = s_wsfe(&c);
  if (st != 0) return st;
  st = put_items_fio(items);
  if (st != 0) return st;
  return e_wsfe();
}

int read_items(int unit, std::string_view fmt, std::span<const Item> items) {
  ensure_init();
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
  const BusyUnit busy(unit);
  cilist c = make_cilist(unit, nullptr);
  integer st = s_wsle(&c);
  if (st != 0) return st;
  st = put_items_lio(items);
  if (st != 0) return st;
  return e_wsle();
}

int read_list_items(int unit, std::span<const Item> items) {
  ensure_init();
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

int read_internal_items(std::string_view record, std::string_view fmt,
                        std::span<const Item> items) {
  ensure_init();
  std::string buf = record.empty() ? std::string(1, ' ') : std::string(record);
  std::string f(fmt);
  icilist c{};
  c.icierr = 1;
  c.iciunit = buf.data();
  c.iciend = 1;
  c.icifmt = f.data();
  c.icirlen = static_cast<ftnint>(buf.size());
  c.icirnum = 1;
  integer st = s_rsfi(&c);
  if (st != 0) return st;
  st = put_items_fio(items);
  if (st != 0) return st;
  return e_rsfi();
}

int read_internal_list_items(std::string_view record, std::span<const Item> items) {
  ensure_init();
  std::string buf = record.empty() ? std::string(1, ' ') : std::string(record);
  icilist c{};
  c.icierr = 1;
  c.iciunit = buf.data();
  c.iciend = 1;
  c.icifmt = nullptr;
  c.icirlen = static_cast<ftnint>(buf.size());
  c.icirnum = 1;
  integer st = s_rsli(&c);
  if (st != 0) return st;
  st = put_items_lio(items);
  if (st != 0) return st;
  return e_rsli();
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

}  // namespace

int read_namelist(int unit, std::string_view group, std::span<const NamelistVar> vars) {
  ensure_init();
  if (!valid_unit(unit) || !g_open[unit]) return kNotOpen;
  NamelistImage& image = namelist_image(group, vars);
  // The reader works on shadow copies; the caller's variables change only on success.
  std::vector<std::vector<unsigned char>> shadow(vars.size());
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const std::size_t bytes = static_cast<std::size_t>(vars[i].count) * (vars[i].is_double ? 8 : 4);
    const auto* from = static_cast<const unsigned char*>(vars[i].addr);
    shadow[i].assign(from, from + bytes);
    image.descs[i].addr = reinterpret_cast<char*>(shadow[i].data());
  }
  cilist c = make_cilist(unit, reinterpret_cast<char*>(&image.nl));
  const integer st = s_rsne(&c);
  for (std::size_t i = 0; i < vars.size(); ++i) {
    if (st == 0) std::memcpy(vars[i].addr, shadow[i].data(), shadow[i].size());
    image.descs[i].addr = nullptr;
  }
  return st;
}

// libf2c's own namelist output keeps only nine significant digits of a double; the group is
// written here with seventeen, so that reading it back restores every value exactly.
int write_namelist(int unit, std::string_view group, std::span<const NamelistVar> vars) {
  ensure_init();
  if (!valid_unit(unit) || !g_open[unit]) return kNotOpen;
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

}  // namespace fio
