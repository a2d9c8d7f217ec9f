#!/usr/bin/env python3
"""Writes records.jsonl, the fixture of the HTML pages: one results record per series, in the
JSON layout of results.jsonl, for the three inputs beside this script (the airline passengers
with the automatic procedure and its six outliers, a monthly series with trading-day and Easter
effects, the airline passengers with three missing values), and a fourth record by hand: a
series whose modelling failed, with a title that holds HTML and "</script>".

The numbers are copied from what virex writes for those inputs: the data from the input file,
the estimates, the forecasts and the interpolations from the report's tables, the residuals,
their autocorrelations, the linearised series and the effects from the graph files, and the
statistics from output/summary.txt and the report (the effects as factors of the data, the
exponentials of the graph files' totals, since the models are of the logarithms). Where the report prints no standard error of
an outlier, it is the estimate divided by the summary's t value; an outlier's estimate is read
off the total outlier effect (the log of its factor change at the outlier's date). p values are
the chi-squared tail of the printed statistics.

    python3 tests/data/pages/make_records.py build/virex > tests/data/pages/records.jsonl
"""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = ["airline_outliers_serie", "calendar_serie", "missing_serie"]


def chi2_tail(q, df):
    """1 - P(df/2, q/2), the regularised upper incomplete gamma function, by its series."""
    a, x = df / 2.0, q / 2.0
    term = total = 1.0 / a
    k = 1
    while abs(term) > 1e-15 * abs(total):
        term *= x / (a + k)
        total += term
        k += 1
    lower = total * math.exp(-x + a * math.log(x) - math.lgamma(a))
    return 1.0 - lower


def number(text):
    return float(text.replace("D", "E"))


def graph_values(path):
    """The values of a graph file after its six header lines (or None when it is missing)."""
    if not os.path.exists(path):
        return None
    with open(path) as f:
        lines = f.read().splitlines()
    return [number(v) for line in lines[6:] for v in line.split()]


def date_of(year, period, freq, pos):
    t = (period - 1) + (pos - 1)
    y, p = year + t // freq, t % freq + 1
    if freq == 12:
        return f"{y}-{p:02d}"
    if freq == 4:
        return f"{y}-Q{p}"
    if freq == 1:
        return f"{y}"
    return f"{y}-P{p:02d}"


def read_input(path):
    with open(path) as f:
        lines = f.read().splitlines()
    title = lines[0][:80].rstrip()
    nobs, year, period, freq = (int(v) for v in lines[1].split()[:4])
    values = []
    for line in lines[2:]:
        if "$INPUT" in line:
            break
        values += [float(v) for v in line.split()]
    data = [None if v == -99999 else v for v in values[:nobs]]
    return title, nobs, year, period, freq, data


def estimates(report, freq):
    """ARMA and regression rows of the last estimates table of the report."""
    block = report.split(" PARAMETER     ESTIMATE")[-1].split("\n")[1:]
    arma, regression = [], []
    for line in block:
        m = re.match(r"^ (AR|MA)([12])\s+(\d+)\s+(\S+)\s+(\S+)\s+(\S+)", line)
        c = re.match(r"^ (TRAD|EAST|MEAN)\s*(\d*)\s+(\S+)\s+(\S+)\s+(\S+)", line)
        if m:
            kind, part, k = m.group(1).lower(), m.group(2), int(m.group(3))
            prefix = {"ar": "PHI", "ma": "TH"}[kind]
            name = (prefix if part == "1" else "B" + prefix) + str(k)
            lag = k if part == "1" else k * freq
            arma.append({"name": name, "kind": kind, "lag": lag, "value": number(m.group(4)),
                         "se": number(m.group(5)), "t": number(m.group(6))})
        elif c:
            kind = {"TRAD": "trading_day", "EAST": "easter", "MEAN": "mean"}[c.group(1)]
            name = {"TRAD": "TD", "EAST": "EE", "MEAN": "MEAN"}[c.group(1)] + c.group(2)
            regression.append({"kind": kind, "name": name, "value": number(c.group(3)),
                               "se": number(c.group(4)), "t": number(c.group(5))})
        elif line.strip() == "" or line.startswith("  CORRELATIONS"):
            break
    return arma, regression


def summary_row(summary):
    lines = summary.splitlines()
    i = next(k for k, l in enumerate(lines) if l.strip().startswith("Nz Lam Mean"))
    v = lines[i + 1].split()
    keys = ["nz", "lam", "mean", "p", "d", "q", "bp", "bd", "bq", "se", "bic", "q", "n", "sk_t",
            "kur_t", "qs", "q2", "runs"]
    return dict(zip(keys[:9], (int(x) for x in v[:9]))) | dict(
        zip(["se", "bic", "lb_q", "n", "sk_t", "kur_t", "qs", "q2", "runs"],
            (number(x) for x in v[9:18])))


def outliers_of(report, summary, title, year, period, freq, total_effect):
    listed = re.findall(r"^\s+(\d+) (AO|TC|LS|IO)\s+\(", report.split(" OUTLIERS \n")[1]
                        if " OUTLIERS \n" in report else "", re.M)
    t_values = [number(t) for t in re.findall(r"(?:AO|TC|LS|IO)\d\d\(\d{4},\s*(\S+)\)", summary)]
    result = []
    for (pos, kind), t in zip(listed, t_values):
        pos = int(pos)
        before = total_effect[pos - 2] if pos > 1 else 0.0
        value = total_effect[pos - 1] - (before if kind in ("LS", "TC") else 0.0)
        if kind == "AO":
            value = total_effect[pos - 1] - 0.5 * ((total_effect[pos - 2] if pos > 1 else 0.0) +
                                                   (total_effect[pos] if pos < len(total_effect)
                                                    else 0.0))
        result.append({"type": kind, "position": pos, "date": date_of(year, period, freq, pos),
                       "value": value, "se": abs(value / t), "t": t})
    return result


def residual_block(report, summary_values, acf, nres, df_text):
    tests = report.split("TEST-STATISTICS ON RESIDUALS")[-1]

    def stat(label):
        m = re.search(r"^\s*" + label + r"\s*=\s*(\S+)", tests, re.M)
        return number(m.group(1)) if m else None

    q, df = summary_values["lb_q"], int(df_text)
    n = summary_values["n"]
    qs = summary_values["qs"]
    aic = re.search(r"^AIC\s+(\S+)", report, re.M)
    return {
        "n": nres, "se": summary_values["se"], "mean": stat("MEAN"), "mean_t": stat("T-VALUE"),
        "ljung_box": {"q": q, "df": df, "p": chi2_tail(q, df)},
        "seasonal_q": None if qs == -99.99 else qs, "q_squared": summary_values["q2"],
        "normality": {"n": n, "p": math.exp(-n / 2.0)},
        "skewness": stat("SKEWNESS"), "skewness_t": summary_values["sk_t"],
        "kurtosis": stat("KURTOSIS"), "kurtosis_t": summary_values["kur_t"],
        "durbin_watson": stat("DURBIN-WATSON"), "runs_t": summary_values["runs"],
        "aic": number(aic.group(1)) if aic else None, "bic": summary_values["bic"],
        "acf": acf, "acf_se": [1.0 / math.sqrt(nres)] * len(acf),
    }


def forecasts_of(report, year, period, freq, nobs, log):
    m = re.search(r"ORIGIN:\s+(\d+) NUMBER:\s+(\d+)", report)
    count = int(m.group(2))
    rows = re.findall(r"^\s+(\d+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s*$", report[m.end():], re.M)
    result = []
    for obs, value, se, value_data, se_data in rows[:count]:
        value, se = number(value), number(se)
        lower = math.exp(value - 1.96 * se) if log else number(value_data) - 1.96 * number(se_data)
        upper = math.exp(value + 1.96 * se) if log else number(value_data) + 1.96 * number(se_data)
        result.append({"date": date_of(year, period, freq, int(obs)), "horizon": int(obs) - nobs,
                       "value": value, "se": se, "value_data": number(value_data),
                       "se_data": number(se_data), "lower_data": lower, "upper_data": upper})
    return result


def interpolations_of(report, year, period, freq):
    if "INTERPOLATED VALUES" not in report:
        return []
    block = report.split("INTERPOLATED VALUES")[1]
    rows = re.findall(r"^\s+(\d+)\s+(\S+)\s+(\S+)\s+(\S+)\s*$", block.split(" INTERPOLATED SERIES")[0],
                      re.M)
    result = []
    for obs, value, se, value_data in rows:
        # The standard error on the scale of the data, by the delta method of the logarithm.
        result.append({"position": int(obs), "date": date_of(year, period, freq, int(obs)),
                       "value": number(value_data), "se": number(value_data) * number(se)})
    return result


def record(index, case, workspace):
    title, nobs, year, period, freq, data = read_input(os.path.join(workspace, "serie"))
    out = os.path.join(workspace, "output")
    report_name = next(f for f in os.listdir(out) if f.endswith(".out"))
    report = open(os.path.join(out, report_name)).read()
    summary = open(os.path.join(out, "summary.txt")).read()
    s = summary_row(summary)
    graph = lambda *p: graph_values(os.path.join(workspace, "graph", *p))
    residuals = graph("series", "residv.t")
    acf = graph("acf", "auto.t2")
    outlier_effect = graph("regoutse", "outsum.t")
    calendar_effect = graph("regoutse", "etdsum.t")
    log = s["lam"] == 0
    arma, regression = estimates(report, freq)
    outliers = outliers_of(report, summary, title, year, period, freq, outlier_effect or [])
    regression += [{"kind": "outlier", "name": f"{o['type']}{o['position']}", "value": o["value"],
                    "se": o["se"], "t": o["t"]} for o in outliers]
    df_text = re.search(r"LJUNG-BOX Q VALUE .* CHI-SQUARED\((\s*\d+)\)", report).group(1)
    model_text = f"({s['p']},{s['d']},{s['q']})({s['bp']},{s['bd']},{s['bq']})"
    lost = nobs - len(residuals)
    linear = graph("series", "xlin.t")
    # The effects on the scale of the data: factors for a model of the logarithms.
    data_scale = (lambda v: [math.exp(x) for x in v] if log else v)
    effects = None
    if outlier_effect or calendar_effect:
        effects = {"outliers": outlier_effect and data_scale(outlier_effect),
                   "calendar": calendar_effect and data_scale(calendar_effect)}
    return {
        "index": index, "title": title, "name": report_name[:-4], "frequency": freq,
        "start": {"year": year, "period": period, "date": date_of(year, period, freq, 1)},
        "nobs": nobs, "status": "modelled", "message": None,
        "transformation": "log" if log else "levels",
        "model": {"p": s["p"], "d": s["d"], "q": s["q"], "bp": s["bp"], "bd": s["bd"],
                  "bq": s["bq"], "period": freq, "mean": s["mean"] == 1, "text": model_text},
        "arma": arma, "regression": regression, "outliers": outliers,
        "residuals": residual_block(report, s, acf, len(residuals), df_text),
        "forecasts": forecasts_of(report, year, period, freq, nobs, log),
        "interpolations": interpolations_of(report, year, period, freq),
        "series": {"dates": [date_of(year, period, freq, k) for k in range(1, nobs + 1)],
                   "data": data, "linearised": linear,
                   "residuals": [None] * lost + residuals, "effects": effects},
        "history": {"pretests": {"transformation": "log" if log else "levels",
                                 "trading_day": any(r["kind"] == "trading_day" for r in regression),
                                 "easter": any(r["kind"] == "easter" for r in regression)},
                    "identified": None, "outlier_passes": 2 if outliers else 0, "notes": []},
    }


def failed_record(index):
    return {
        "index": index, "title": 'SHOP <b>&</b> "SALES" </script><script>alert(1)</script>',
        "name": "shop", "frequency": 4,
        "start": {"year": 2001, "period": 2, "date": "2001-Q2"}, "nobs": 9, "status": "failed",
        "message": "TOO FEW OBSERVATIONS <9> FOR THE MODEL & ITS FORECASTS",
        "transformation": None, "model": None, "arma": [], "regression": [], "outliers": [],
        "residuals": None, "forecasts": [], "interpolations": [],
        "series": {"dates": [date_of(2001, 2, 4, k) for k in range(1, 10)],
                   "data": [10.5, 11.0, None, 12.25, 11.5, 12.0, 13.5, 12.75, 14.0],
                   "linearised": None, "residuals": None, "effects": None},
        "history": None,
    }


def main():
    virex = os.path.abspath(sys.argv[1])
    for index, case in enumerate(CASES, start=1):
        with tempfile.TemporaryDirectory() as workspace:
            shutil.copy(os.path.join(HERE, case), os.path.join(workspace, "serie"))
            subprocess.run([virex], cwd=workspace, check=True, stdout=subprocess.DEVNULL)
            print(json.dumps(record(index, case, workspace), separators=(",", ":")))
    print(json.dumps(failed_record(len(CASES) + 1), separators=(",", ":")))


if __name__ == "__main__":
    main()
