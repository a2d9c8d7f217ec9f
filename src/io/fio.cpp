// libf2c bridge: translates the C++ items of fio.h into libf2c transfer calls. This is the only
// file that includes <f2c.h>; every control list is set to return errors (cierr, ciend) instead
// of aborting, and the set of connected units is tracked here so that no transfer ever reaches
// a unit that is not open.
#include "io/fio.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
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
  const integer st = f_open(&o);
  g_open[unit] = (st == 0);
  return st;
}

int open_scratch(int unit) { return open(unit, "", "SCRATCH"); }

int open_or_null(int unit, std::string_view path) {
  const int st = open(unit, path, "UNKNOWN");
  if (st == 0) return 0;
  std::string name = trimmed(path);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  std::fprintf(stderr, "WARNING: cannot open %s; its output is discarded\n", name.c_str());
  open(unit, "/dev/null", "UNKNOWN");
  return st;
}

int close(int unit) {
  ensure_init();
  if (!valid_unit(unit) || !g_open[unit]) return 0;
  cllist c{};
  c.cerr = 1;
  c.cunit = unit;
  c.csta = nullptr;
  const integer st = f_clos(&c);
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
  std::string f(fmt);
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
  std::string f(fmt);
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
