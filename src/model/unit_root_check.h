// Autoregressive unit roots met during the estimation. When the switch is on (IROOT = 2 when
// the final estimation begins), every objective evaluation from the third one on looks at the
// AR blocks of the parameter vector: a real positive inverse root of modulus UBP or more in the
// regular block becomes one more regular difference (while D < 2), one in the seasonal block
// the seasonal difference (while BD = 0). The AR order falls by one, the evaluation stops and
// estimate_model returns status 2; the drivers then restart the estimation on the new model.
#pragma once

#include <span>

#include "model/likelihood.h"
#include "model/outlier_list.h"

namespace virex {

// What the check needs beyond the likelihood of the model: the outliers whose columns it may
// remove, the series record whose differenced count follows the orders, and the settings of
// the series.
struct UnitRootCheck {
  LikelihoodModel* model = nullptr;
  SeriesData* data = nullptr;   // the data of `model`, writable: NW follows DFULL
  OutlierList* outliers = nullptr;
  double UBP = 0.96;  // modulus from which a real positive inverse root counts as a unit root
  int INT1 = 1;       // first observation of the outlier span
  int nrows = 0;      // rows of the regression columns (observations and forecast horizon)
  int out = 0;        // 1: the changes are announced in the series report
  ParameterMoves moves;  // where the parameters of x went at the last change
};

// Position `at` leaves the parameter vector x[1..length] and its fixed mask; the positions
// behind it move up by one and position `length` is cleared.
void remove_parameter(std::span<double> x, FixedMask& mask, int at, int length);

// Turns the unit roots of the AR blocks of x (1-based, the parameter vector being evaluated)
// into differences. Per changed block: D or BD rises, P or BP falls, the block's last
// coefficient leaves x (the positions behind it move up by one) with its fixed flag, the fixed
// flags of the rest of the block are cleared, and the change is announced. After a change the
// degrees and delta(B) follow the new orders, the mean column is rebuilt for them, the
// innovational outliers that now fall inside the initial stretch of DFULL observations leave
// the model (each announced), and, without fixed-lag smoothing and skipped observations, the
// regression coefficients get new starting values. Returns the number of blocks changed (0, 1
// or 2); with 0 nothing is touched.
int unit_root_to_difference(UnitRootCheck& check, std::span<double> x);

// The check as the hook of evaluate_objective: context is a UnitRootCheck. The changed vector
// is also copied to the model's own parameter vector, which the drivers restart from.
int unit_root_hook(void* context, std::span<double> x);

// Before the final estimation: with IROOT = 2 the check is switched on in `options` (hooked to
// `check`) and IROOT becomes 1 for the rest of the series. Returns true when it was switched on.
bool switch_on_unit_root_check(int& IROOT, LikelihoodOptions& options, UnitRootCheck& check);

}  // namespace virex
