// The bridge to libf2c: numbered streams, FORMAT-driven and list-directed transfers, namelist
// groups and internal files. libf2c executes every FORMAT text exactly as written; this header
// only maps C++ arguments to its transfer items.
//
// Every call returns libf2c's I/O status: 0 success, a negative value end of file, a positive
// value an error. No call aborts the process, and no transfer is ever made on a stream that is
// not open (libf2c would otherwise create a file fort.N): such a transfer returns kNotOpen.
//
// A stream can also hold a text input: a whole input file kept in memory and read with a
// cursor, by libf2c reads on internal files over its text (see open_text_input).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace fio {

inline constexpr int kNotOpen = 114;   // transfer on a stream that is not open
inline constexpr int kBadFileName = 115;  // open of an empty name or one with a control byte
inline constexpr int kConsole = 6;     // stdout, preconnected
inline constexpr int kInputUnit = 5;   // preconnected to stdin until an input file is opened
inline constexpr int kCannotRead = 116;   // a text input whose file cannot be read
inline constexpr int kNotAFile = 117;     // open of a directory as a file
inline constexpr int kWriteFailed = 118;  // a write to a file whose earlier write failed

enum class ItemKind { Int, Double, Text };

// One transfer item: `count` elements of `kind` at `addr`; `len` is the length of one text.
struct Item {
  ItemKind kind;
  void* addr;
  int count;
  int len;
};

namespace detail {
inline Item item(const int& v) { return {ItemKind::Int, const_cast<int*>(&v), 1, 4}; }
inline Item item(const double& v) { return {ItemKind::Double, const_cast<double*>(&v), 1, 8}; }
inline Item item(std::string_view s) {
  return {ItemKind::Text, const_cast<char*>(s.data()), 1, static_cast<int>(s.size())};
}
inline Item item(const std::string& s) { return item(std::string_view(s)); }
inline Item item(const char* s) { return item(std::string_view(s)); }
inline Item item(std::span<const int> v) {
  return {ItemKind::Int, const_cast<int*>(v.data()), static_cast<int>(v.size()), 4};
}
inline Item item(std::span<const double> v) {
  return {ItemKind::Double, const_cast<double*>(v.data()), static_cast<int>(v.size()), 8};
}
inline Item item(std::span<int> v) { return item(std::span<const int>(v)); }
inline Item item(std::span<double> v) { return item(std::span<const double>(v)); }

// Read items: the text of a std::string is read into its current length.
inline Item ritem(int& v) { return {ItemKind::Int, &v, 1, 4}; }
inline Item ritem(double& v) { return {ItemKind::Double, &v, 1, 8}; }
inline Item ritem(std::string& s) {
  return {ItemKind::Text, s.data(), 1, static_cast<int>(s.size())};
}
inline Item ritem(std::span<int> v) {
  return {ItemKind::Int, v.data(), static_cast<int>(v.size()), 4};
}
inline Item ritem(std::span<double> v) {
  return {ItemKind::Double, v.data(), static_cast<int>(v.size()), 8};
}
}  // namespace detail

// ---- streams --------------------------------------------------------------------------------

// Opens `path` (trailing blanks ignored) on `unit` for formatted sequential use. `status` is a
// Fortran open status: "OLD", "NEW", "UNKNOWN" or "SCRATCH" (path ignored for scratch). A
// directory is never opened (kNotAFile): libf2c would connect it for reading and lose the
// stream at the first write.
int open(int unit, std::string_view path, std::string_view status = "UNKNOWN");
int open_scratch(int unit);
// Opens the output file `path`; when that fails the console is flushed, one warning goes to
// stderr and the unit is pointed at /dev/null, so later writes go nowhere. The stream writes
// through a 64 KiB buffer (a report reaches its file in one system write, at its close);
// what it holds is written out by close, flush_all, the end of the process and a signal that
// ends it, only SIGKILL excepted. Returns the status of the first open.
int open_or_null(int unit, std::string_view path);
// Closes a stream (or drops its text input); closing a stream that is not open does nothing. A
// scratch stream is deleted.
int close(int unit);
int rewind(int unit);
int backspace(int unit);
bool is_open(int unit);
bool file_exists(std::string_view path);
// Flushes every open stream (libf2c buffers its output); a file whose buffer cannot be written
// out is recorded (output_failures).
void flush_all();
// Position in its file, in bytes, of what has been written to the open output stream `unit`
// (buffered bytes included); -1 when the unit is not open on a file.
long tell(int unit);
// The file name `unit` was opened with (trailing blanks dropped); empty for a scratch stream, a
// text input or a unit that is not open.
std::string opened_path(int unit);
// Receives every output file that open_or_null is about to open, with its unit, for a run that
// keeps track of the files it writes. When it returns false the file is not opened and the unit
// writes nowhere (/dev/null), without a warning and without formatting what it is given, until
// it is opened again. An empty function removes the observer.
void set_open_observer(std::function<bool(std::string_view path, int unit)> observer);

// An output file that could not be opened, or whose data could not all be written (a full disk,
// a stream that libf2c lost at its first write). The first failure of a file puts one warning
// naming it on stderr; a file whose write failed takes no further transfer (kWriteFailed), so
// that libf2c never opens a file fort.N in its place.
struct OutputFailure {
  std::string name;
  bool at_open = false;  // the open failed (the output went to /dev/null); else a write failed
};
// The failures recorded since the last clear_output_failures, in the order they happened.
const std::vector<OutputFailure>& output_failures();
void clear_output_failures();

// A text (a file name, a title) as it can be shown on the console: control bytes become '?'.
std::string printable(std::string text);

// ---- formatted transfers --------------------------------------------------------------------

int write_items(int unit, std::string_view fmt, std::span<const Item> items);
int read_items(int unit, std::string_view fmt, std::span<const Item> items);
int write_list_items(int unit, std::span<const Item> items);
int read_list_items(int unit, std::span<const Item> items);
// Internal files: `record` is the text (its size is the record length).
int write_internal_items(std::string& record, std::string_view fmt, std::span<const Item> items);
int read_internal_items(std::string_view record, std::string_view fmt,
                        std::span<const Item> items);
int read_internal_list_items(std::string_view record, std::span<const Item> items);

// write(7, "(1X,A,I2,9X,G11.5)", "MA1 ", 1, estimate)
template <class... Args>
int write(int unit, std::string_view fmt, const Args&... args) {
  const Item items[] = {detail::item(args)..., Item{ItemKind::Int, nullptr, 0, 0}};
  return write_items(unit, fmt, std::span<const Item>(items, sizeof...(Args)));
}

// A run of records of one format written by one statement: libf2c parses the format once and,
// each time a record's items have used up the format, ends that record and starts the next from
// the beginning of the format. The records are those of as many separate writes provided each
// record's items take exactly one pass through the format and the format holds no inner
// parenthesised group (from which the format would start again). The statement begins with the
// first record and ends with finish() or the end of the run; while it is open nothing else may
// be transferred. Statuses are those of write_items; after a failure the run writes nothing more.
class RecordRun {
 public:
  RecordRun(int unit, std::string_view fmt);
  ~RecordRun();
  RecordRun(const RecordRun&) = delete;
  RecordRun& operator=(const RecordRun&) = delete;

  template <class... Args>
  int record(const Args&... args) {
    const Item items[] = {detail::item(args)..., Item{ItemKind::Int, nullptr, 0, 0}};
    return put(std::span<const Item>(items, sizeof...(Args)));
  }
  int finish();

 private:
  int put(std::span<const Item> items);
  int unit_;
  std::string fmt_;  // NUL-terminated by std::string, as libf2c reads it
  bool open_ = false;
  int status_ = 0;
};

template <class... Args>
int read(int unit, std::string_view fmt, Args&... args) {
  const Item items[] = {detail::ritem(args)..., Item{ItemKind::Int, nullptr, 0, 0}};
  return read_items(unit, fmt, std::span<const Item>(items, sizeof...(Args)));
}

template <class... Args>
int write_list(int unit, const Args&... args) {
  const Item items[] = {detail::item(args)..., Item{ItemKind::Int, nullptr, 0, 0}};
  return write_list_items(unit, std::span<const Item>(items, sizeof...(Args)));
}

template <class... Args>
int read_list(int unit, Args&... args) {
  const Item items[] = {detail::ritem(args)..., Item{ItemKind::Int, nullptr, 0, 0}};
  return read_list_items(unit, std::span<const Item>(items, sizeof...(Args)));
}

// Formats into a blank record of `record.size()` characters (an internal write).
template <class... Args>
int format_into(std::string& record, std::string_view fmt, const Args&... args) {
  const Item items[] = {detail::item(args)..., Item{ItemKind::Int, nullptr, 0, 0}};
  return write_internal_items(record, fmt, std::span<const Item>(items, sizeof...(Args)));
}

// Formats one record of at most 1280 characters and returns it without trailing blanks.
template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
  std::string record(1280, ' ');
  format_into(record, fmt, args...);
  const auto end = record.find_last_not_of(' ');
  record.resize(end == std::string::npos ? 0 : end + 1);
  return record;
}

template <class... Args>
int read_text(std::string_view record, std::string_view fmt, Args&... args) {
  const Item items[] = {detail::ritem(args)..., Item{ItemKind::Int, nullptr, 0, 0}};
  return read_internal_items(record, fmt, std::span<const Item>(items, sizeof...(Args)));
}

template <class... Args>
int read_text_list(std::string_view record, Args&... args) {
  const Item items[] = {detail::ritem(args)..., Item{ItemKind::Int, nullptr, 0, 0}};
  return read_internal_list_items(record, std::span<const Item>(items, sizeof...(Args)));
}

// ---- namelist groups ------------------------------------------------------------------------

// One namelist item: `count` integers or doubles at `addr` (count > 1 makes an array).
struct NamelistVar {
  const char* name;  // upper-case key
  void* addr;
  bool is_double;
  int count;
};

// Reads the next group `group` from `unit` (groups of other names are skipped). Keys absent from
// the text keep their values; on failure no variable is changed.
int read_namelist(int unit, std::string_view group, std::span<const NamelistVar> vars);
// Writes the group with every variable in the given order, arrays in full.
int write_namelist(int unit, std::string_view group, std::span<const NamelistVar> vars);
// Reads the group `group` from `text` (lines separated by newlines) as an internal file, with
// the same rules as read_namelist.
int read_text_namelist(std::string_view text, std::string_view group,
                       std::span<const NamelistVar> vars);

// ---- text inputs ----------------------------------------------------------------------------
//
// A text input holds a whole file in memory behind a stream number and reads it as a sequential
// formatted file is read, from a cursor: read, read_list and read_namelist are libf2c reads on
// internal files over the text, backspace, rewind and close work as on a file, and read_line
// hands back one line as it stands. A record is a line: it ends at a newline or at the end of
// the text, so a line may be of any length and the last line counts whether a newline ends it
// or not. A transfer that succeeds leaves the cursor at the start of the line after the one in
// which it ended (the rest of that line is passed over, as on a file); one that fails leaves it
// where the reader stopped. Nothing is ever written to a text input: a write returns kNotOpen.
// The list-directed and namelist readers (here and in read_text_list, read_text_namelist) take a
// byte above 127 for an invalid character; the formatted reads and read_line hand it over.

// Loads the file `path` (trailing blanks ignored) and connects it to `unit`, in place of what
// the unit held. 0 on success; kBadFileName for an empty name or one with a control byte,
// kCannotRead when the file cannot be read (the unit is then not open).
int open_text_input(int unit, std::string_view path);
// Connects `text` to `unit` as a text input, in place of what the unit held.
void open_text(int unit, std::string text);
// The next line of the text input on `unit`, without its newline, in `line`. 0 read; a negative
// value at the end of the text (then `line` is empty); kNotOpen when `unit` holds no text input.
int read_line(int unit, std::string& line);

}  // namespace fio
