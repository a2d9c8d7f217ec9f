// The REG namelist: one group of user regression variables (values inline or in a file,
// holiday regressors, fixed outliers or an intervention variable) following the INPUT namelist
// of a series.
#pragma once

#include <vector>

#include "io/fio.h"

namespace virex {

// Keys of one REG namelist, at the values every group starts from.
struct RegNamelist {
  int IUSER = 0;    // 1 inline values, -1 file, -2 holiday file, -3 holiday dates, 2 outliers,
                    // 0 intervention variable built from ISEQ spans
  int ILONG = 0;    // values per variable
  int NSER = 0;     // variables of the group (outliers for IUSER = 2)
  int ISEQ = 0;     // (start, length) spans of an intervention variable
  double DELTA = 0.0;   // regular filter coefficient of the intervention variable
  double DELTAS = 0.0;  // seasonal filter coefficient
  int ID1DS = 0;        // positive: the intervention variable is cumulated
  int REGEFF = 999;     // component of the variables in the DUVAK file; 999: by IUSER
};

// The namelist items of `r` in key order.
std::vector<fio::NamelistVar> reg_namelist_items(RegNamelist& r);

// Resets the keys and reads the next REG group from `unit` (stream 5 in a run). Status 0
// read, 1 any failure including the end of the input; on failure `r` holds the reset values.
void read_reg_namelist(int unit, RegNamelist& r, int& status);

}  // namespace virex
