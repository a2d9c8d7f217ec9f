// Reading the REG namelist.
#include "run/regression_input.h"

namespace virex {

std::vector<fio::NamelistVar> reg_namelist_items(RegNamelist& r) {
  return {{"IUSER", &r.IUSER, false, 1},   {"ILONG", &r.ILONG, false, 1},
          {"NSER", &r.NSER, false, 1},     {"ISEQ", &r.ISEQ, false, 1},
          {"DELTA", &r.DELTA, true, 1},    {"DELTAS", &r.DELTAS, true, 1},
          {"ID1DS", &r.ID1DS, false, 1},   {"REGEFF", &r.REGEFF, false, 1}};
}

void read_reg_namelist(int unit, RegNamelist& r, int& status) {
  r = RegNamelist{};
  const std::vector<fio::NamelistVar> items = reg_namelist_items(r);
  status = fio::read_namelist(unit, "REG", items) == 0 ? 0 : 1;
}

}  // namespace virex
