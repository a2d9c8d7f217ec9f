// Unit roots of the AR blocks turned into differences during the estimation.
#include "model/unit_root_check.h"

#include <algorithm>

#include "io/fio.h"
#include "model/initial_estimates.h"
#include "model/regression_columns.h"
#include "model/roots.h"

namespace virex {

namespace {

constexpr int kReport = 7;

// The AR block `block` (0 regular, 1 seasonal) of x[1..length] loses its last coefficient and
// its order falls by one; the parameters behind it move up. The flags of the rest of the block
// are cleared, so the restarted estimation moves the whole block. `moves` follows the change.
void shorten_ar_block(ArimaSpec& arima, std::span<double> x, int block, int length,
                      ParameterMoves& moves) {
  const ArmaLayout from = arma_layout(arima);
  ArmaLayout to = from;
  int& order = block == 0 ? to.P : to.BP;
  --order;
  ParameterMoves change;
  relayout_parameters(x, arima.mask, from, to, length - from.N(), 0.0, &change);
  moves.then(change);
  const int first = block == 0 ? 1 : to.P + 1;
  for (int i = first; i < first + order; ++i) arima.mask.flag[i] = 0;
  int nfix = 0;
  for (int i = 1; i < length; ++i) nfix += arima.mask.flag[i];
  arima.mask.NFIX = nfix;
  arima.P = to.P;
  arima.BP = to.BP;
}

// True when the AR block x[first .. first + n - 1] has a real positive inverse root of modulus
// threshold or more.
bool has_unit_root(std::span<const double> x, int first, int n, double threshold) {
  if (n <= 0) return false;
  return count_unit_roots(x.subspan(first - 1), n, threshold).count > 0;
}

// The innovational outliers at positions 1..DFULL cannot be estimated once those observations
// start the differenced series: they leave the list and the regression, each announced; the
// other types stay. With nothing concentrated their coefficients leave x as well.
void drop_initial_io_outliers(UnitRootCheck& c, std::span<double> x, int length) {
  OutlierList& list = *c.outliers;
  ArimaSpec& arima = c.model->arima;
  RegressionSet& reg = c.model->reg;
  if (list.count == 0 || list.io_count == 0 || c.INT1 > arima.DFULL) return;
  for (int k = list.count; k >= 1; --k) {
    if (list.type[k] != OutlierType::IO || list.position[k] > arima.DFULL) continue;
    if (c.out == 1)
      fio::write(kReport, "(/A,1X,I3,1X,A,A/)", "OUTLIER ", list.position[k], "IO", " OMITTED");
    if (k > reg.n_outlier) {
      list.remove(k);
      continue;
    }
    const int col = reg.first_outlier_column() + k - 1;
    if (reg.NCONC == 0) {
      ParameterMoves change;
      change.stay(length);
      change.to[arima.N + col] = 0;
      for (int i = arima.N + col + 1; i <= length; ++i) change.to[i] = i - 1;
      c.moves.then(change);
      remove_parameter(x, arima.mask, arima.N + col, length--);
    }
    remove_regression_column(reg, col);
    --reg.n_outlier;
    reg.update_count();
    reg.NCONC = std::clamp(reg.NCONC - 1, 0, reg.NREG);
    list.remove(k);
  }
}

}  // namespace

void remove_parameter(std::span<double> x, FixedMask& mask, int at, int length) {
  if (at < 1 || at > length) return;
  for (int i = at; i < length; ++i) {
    x[i] = x[i + 1];
    mask.flag[i] = mask.flag[i + 1];
    mask.value[i] = mask.value[i + 1];
  }
  x[length] = 0.0;
  mask.flag[length] = 0;
  mask.value[length] = 0.0;
}

int unit_root_to_difference(UnitRootCheck& c, std::span<double> x) {
  LikelihoodModel& model = *c.model;
  ArimaSpec& arima = model.arima;
  int length = parameter_count(arima, model.reg, model.data.missing);
  int changes = 0;
  c.moves.stay(length);

  // Regular block: positions 1..P.
  if (arima.D < 2 && has_unit_root(x, 1, arima.P, c.UBP)) {
    shorten_ar_block(arima, x, 0, length--, c.moves);
    ++arima.D;
    ++changes;
    if (c.out == 1)
      fio::write(kReport,
                 "(/,' UNIT ROOT IN REGULAR AR PART: ',/,' D CHANGED TO ',I5,/,' P CHANGED TO "
                 "',I5)",
                 arima.D, arima.P);
  }
  // Seasonal block: positions P+1..P+BP of the (possibly shortened) vector.
  if (arima.BD < 1 && has_unit_root(x, arima.P + 1, arima.BP, c.UBP)) {
    shorten_ar_block(arima, x, 1, length--, c.moves);
    arima.BD = 1;
    ++changes;
    if (c.out == 1)
      fio::write(kReport,
                 "(/,' UNIT ROOT IN SEASONAL AR PART: ',/,' BD CHANGED TO ',I5,/,' BP CHANGED "
                 "TO ',I5)",
                 arima.BD, arima.BP);
  }
  if (changes == 0) return 0;

  // The model with its new orders: degrees, delta(B), the differenced count and the mean column.
  const int kind = model.options.IFILT;
  recompute_degrees(arima, kind);
  build_differencing(arima);
  if (c.data != nullptr) c.data->NW = c.data->NZ - arima.DFULL;
  rebuild_mean_column(arima, c.nrows, model.reg);
  if (c.outliers != nullptr) drop_initial_io_outliers(c, x, length);
  // New starting values of the regression; with skipped observations the driver's initial
  // analysis on the filled series gives them.
  const bool skipped = model.data.missing.count > 0 && model.data.missing.as_outliers == 0;
  if (arima.NLAG == 0 && !skipped && model.reg.NREG > 0) initial_regression(model, x, false);
  return changes;
}

int unit_root_hook(void* context, std::span<double> x) {
  auto& c = *static_cast<UnitRootCheck*>(context);
  const int changes = unit_root_to_difference(c, x);
  if (changes > 0 && x.data() != c.model->arima.x.data())
    std::copy(x.begin(), x.begin() + std::min<std::size_t>(x.size(), c.model->arima.x.size()),
              c.model->arima.x.begin());
  return changes;
}

bool switch_on_unit_root_check(int& IROOT, LikelihoodOptions& options, UnitRootCheck& check) {
  if (IROOT != 2) return false;
  IROOT = 1;
  options.UNIT_ROOT_CHECK = 1;
  options.unit_root.check = unit_root_hook;
  options.unit_root.context = &check;
  options.unit_root.moves = &check.moves;
  return true;
}

}  // namespace virex
