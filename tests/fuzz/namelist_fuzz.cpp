// libFuzzer target of the namelist readers: one INPUT group read as a pass reads it (stream 5,
// over the defaults of a 144-value series), then the REG groups that follow it. Besides the
// sanitizers, it checks what the readers promise: a failed read changes no parameter, the copy
// saved for the series of an ITER=2 run reads back to the same parameters, and a failed REG
// read leaves the reset values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_scratch.h"
#include "run/regression_input.h"
#include "run/run_parameters.h"

namespace {

using virex::fuzz::require;

constexpr int kSeriesLength = 144;
constexpr int kMaxRegGroups = 4;

bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Element-wise equality of two records given by their namelist items in the same order; the
// first differing key is named on stderr.
bool same_items(const std::vector<fio::NamelistVar>& a, const std::vector<fio::NamelistVar>& b) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    for (int i = 0; i < a[k].count; ++i) {
      const bool equal =
          a[k].is_double
              ? same_value(static_cast<double*>(a[k].addr)[i], static_cast<double*>(b[k].addr)[i])
              : static_cast<int*>(a[k].addr)[i] == static_cast<int*>(b[k].addr)[i];
      if (!equal) {
        std::fprintf(stderr, "fuzz: %s(%d) differs\n", a[k].name, i + 1);
        return false;
      }
    }
  }
  return true;
}

bool same_parameters(virex::RunParameters a, virex::RunParameters b) {
  double smtr_a = a.SMTR, smtr_b = b.SMTR;
  return same_items(virex::namelist_items(a, smtr_a), virex::namelist_items(b, smtr_b));
}

bool same_reg(virex::RegNamelist a, virex::RegNamelist b) {
  return same_items(virex::reg_namelist_items(a), virex::reg_namelist_items(b));
}

int run_mode(virex::RunParameters& p, virex::ParameterMode mode) {
  int status = -1;
  virex::read_run_parameters(p, kSeriesLength, static_cast<int>(mode), status);
  return status;
}

void read_input_group() {
  virex::RunParameters p;
  run_mode(p, virex::ParameterMode::Defaults);
  const virex::RunParameters before = p;
  const int status = run_mode(p, virex::ParameterMode::ReadInput);
  require(status >= 0 && status <= 2, "the INPUT read returned an unknown status");
  if (status != 0) {
    require(same_parameters(p, before), "a failed INPUT read changed the parameters");
    return;
  }
  // The copy saved for the later series of an ITER=2 run must read back unchanged.
  run_mode(p, virex::ParameterMode::Save);
  virex::RunParameters restored = before;
  require(run_mode(restored, virex::ParameterMode::Restore) == 0,
          "the saved INPUT group does not read back");
  require(same_parameters(restored, p), "the saved INPUT group reads back different values");
}

void read_reg_groups() {
  for (int k = 0; k < kMaxRegGroups; ++k) {
    virex::RegNamelist r;
    int status = -1;
    virex::read_reg_namelist(fio::kInputUnit, r, status);
    require(status == 0 || status == 1, "the REG read returned an unknown status");
    if (status != 0) {
      require(same_reg(r, virex::RegNamelist{}), "a failed REG read left values set");
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const virex::fuzz::ScratchDir scratch("virex-namelist-fuzz");
  virex::fuzz::open_input(fio::kInputUnit, scratch.path() / "input", data, size);
  read_input_group();
  read_reg_groups();
  virex::fuzz::close_all_streams();
  return 0;
}
