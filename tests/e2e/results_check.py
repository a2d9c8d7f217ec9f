#!/usr/bin/env python3
"""Reads the results files of a run as a user would (json and csv of the standard library) and
checks them against what the run printed.

  results_check.py report WORK RES   every number of each modelled record against its report
                                     (WORK/output/NAME.out) and the batch matrices, to the
                                     digits printed; prints "compared N"
  results_check.py history WORK RES  the history of each modelled record against its report,
                                     which must be a report with every detail (OUT=-1): each
                                     note in the words of the report appears in it, in order,
                                     and every change the report announces has its note; the
                                     pretest outcomes, the identified orders and the effects of
                                     the final model; prints "compared N"
  results_check.py csv RES           the CSV tables hold the values of results.jsonl; "rows N"
  results_check.py schema RES FILE   every record validates against the JSON Schema; "valid N"
  results_check.py field RES FILE INDEX COLUMN
                                     prints one cell of a CSV table (FILE series.csv, ...) for
                                     the series INDEX, as csv reads it
Exit status 0 when everything agrees; each disagreement is printed on its own line.
"""
import csv
import json
import math
import os
import re
import sys

failures = []
compared = 0


def fail(text):
    failures.append(text)


def printed_tolerance(text):
    """Half a unit of the last digit printed in `text` (F, E, D or G output of the report)."""
    t = text.strip().upper().replace("D", "E")
    mantissa, _, exponent = t.partition("E")
    decimals = len(mantissa.split(".")[1]) if "." in mantissa else 0
    scale = 10.0 ** int(exponent) if exponent else 1.0
    return 0.5 * 10.0 ** (-decimals) * scale


def as_number(text):
    return float(text.strip().upper().replace("D", "E"))


def agrees(what, value, text):
    """The full-precision value rounds to the report's text."""
    global compared
    compared += 1
    if "*" in text:
        return
    if value is None:
        fail(f"{what}: null in the record, {text} in the report")
        return
    printed = as_number(text)
    tol = printed_tolerance(text) * (1 + 1e-9) + 1e-300
    if abs(value - printed) > tol:
        fail(f"{what}: record {value!r}, report {text}")


def records(res):
    with open(os.path.join(res, "results.jsonl"), encoding="utf-8") as f:
        return [json.loads(line) for line in f]


# ---- the report ---------------------------------------------------------------------------

NUM = r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[EeDd][-+]?\d+)?"
PARAM = re.compile(r"^ (AR1|AR2|MA1|MA2|MU|TRAD|EAST|OUT|REG) ?\s*(\d*)\s+(" + NUM + r")(?:\s+("
                   + NUM + r")\s+(" + NUM + r"))?(?:\s+(\d+))?\s*$")
CONCENTRATED = re.compile(r"^ (MU|TRAD|EAST|OUT|REG)\s*(\d*)\s+(?:\(\s*\d+\)\s+)?(" + NUM +
                          r")\s+\(\s*(" + NUM + r")\)\s+(" + NUM + r")")


def last_index(lines, predicate, start=0, end=None):
    found = -1
    for i in range(start, len(lines) if end is None else end):
        if predicate(lines[i]):
            found = i
    return found


def parameter_table(lines):
    """The rows of the last estimation table: name -> (value, se, t, lag) texts."""
    head = last_index(lines, lambda l: l.startswith(" PARAMETER     ESTIMATE"))
    rows = {}
    if head < 0:
        return head, rows
    for line in lines[head + 1:]:
        m = PARAM.match(line)
        if not m:
            break
        label, index, value, se, t, lag = m.groups()
        rows[label + (" " + index if index else "")] = (value, se, t, lag)
    return head, rows


def concentrated_table(lines, after):
    head = last_index(lines, lambda l: l.startswith(" ESTIMATES OF REGRESSION PARAMETERS"))
    rows = {}
    if head < after:
        return rows
    for line in lines[head + 3:]:
        m = CONCENTRATED.match(line)
        if m:
            label, index, value, se, t = m.groups()
            rows[label + (" " + index if index else "")] = (value, se, t, None)
        elif line.strip() and not line.startswith(" IEV") and not line.startswith(" INTERP"):
            if not line.strip().startswith("PARAMETER"):
                break
    return rows


def check_coefficients(r, lines):
    head, table = parameter_table(lines)
    if head < 0:
        # Fixed parameters are not estimated: the report has no estimation table for them.
        if any(c["se"] is not None for c in r["arma"]):
            fail(f"{r['name']}: no estimation table")
        return
    table.update(concentrated_table(lines, head))
    arma_rows = [k for k in table if k.split()[0] in ("AR1", "AR2", "MA1", "MA2")]
    if len(arma_rows) != len(r["arma"]):
        fail(f"{r['name']}: {len(arma_rows)} ARMA rows in the report, {len(r['arma'])} in the record")
    for c in r["arma"] + r["regression"]:
        row = table.get(c["name"])
        if row is None:
            if c in r["arma"]:
                fail(f"{r['name']}: {c['name']} not in the report's table")
            continue
        value, se, t, lag = row
        agrees(f"{r['name']} {c['name']} estimate", c["value"], value)
        if se is not None:
            agrees(f"{r['name']} {c['name']} se", c["se"], se)
            agrees(f"{r['name']} {c['name']} t", c["t"], t)
        if lag is not None and int(lag) != c.get("lag"):
            fail(f"{r['name']} {c['name']}: lag {c.get('lag')} in the record, {lag} in the report")


def number_after(lines, start, label):
    for i in range(start, len(lines)):
        if label in lines[i]:
            rest = lines[i].split(label, 1)[1].split()
            return rest[0] if rest else None
    return None


def correlogram_rows(lines, head):
    """The values and standard errors of the correlogram whose heading is line `head`."""
    values, errors = [], []
    for line in lines[head + 2:]:
        if line.startswith(" SE"):
            errors += line.split()[1:]
            continue
        if line.startswith(" Q ") or line.startswith(" PV"):
            continue
        if not line.startswith("   ") or not line.strip():
            break
        values += line.split()
    return values, errors


def check_fixed_parameter_residuals(r, lines):
    """With fixed parameters the report prints the correlograms of the residuals and of their
    squares alone: the autocorrelations with their standard errors and both Ljung-Box lines."""
    res = r["residuals"]
    squared = last_index(lines, lambda l: l.startswith(" SQUARED RESIDUALS:"))
    if squared < 0:
        return
    head = last_index(lines, lambda l: l.startswith(" AUTOCORRELATIONS"), 0, squared)
    values, errors = correlogram_rows(lines, head)
    if len(values) != len(res["acf"]) or len(errors) != len(res["acf_se"]):
        fail(f"{r['name']}: {len(values)} autocorrelations in the report, {len(res['acf'])} in the record")
    for k, (text, se) in enumerate(zip(values, errors)):
        if k < len(res["acf"]):
            agrees(f"{r['name']} acf {k + 1}", res["acf"][k], text)
            agrees(f"{r['name']} acf se {k + 1}", res["acf_se"][k], se)
    q_lines = [l for l in lines[head:] if "LJUNG-BOX Q VALUE OF ORDER" in l]
    if len(q_lines) != 2:
        fail(f"{r['name']}: {len(q_lines)} Ljung-Box lines after the residual correlogram")
        return
    m = re.search(r"ORDER\s*(\d+) IS\s*(\S+) .*CHI-SQUARED\(\s*(\d+)\)", q_lines[0])
    agrees(f"{r['name']} ljung_box q", res["ljung_box"]["q"], m.group(2))
    if int(m.group(1)) != res["ljung_box"]["order"] or int(m.group(3)) != res["ljung_box"]["df"]:
        fail(f"{r['name']}: Ljung-Box order/df {m.group(1)}/{m.group(3)} in the report")
    agrees(f"{r['name']} q_squared", res["q_squared"], re.search(r"IS\s*(\S+) ", q_lines[1]).group(1))


def check_residuals(r, lines):
    res = r["residuals"]
    start = last_index(lines, lambda l: l.startswith(" TEST-STATISTICS ON RESIDUALS"))
    if start < 0:
        check_fixed_parameter_residuals(r, lines)
        return
    labels = [("mean", "MEAN="), ("mean_t", "T-VALUE="), ("skewness", "SKEWNESS="),
              ("kurtosis", "KURTOSIS="), ("durbin_watson", "DURBIN-WATSON="),
              ("se", "STANDARD ERROR=")]
    for key, label in labels:
        text = number_after(lines, start, label)
        if text is None:
            fail(f"{r['name']}: no {label} in the report")
            continue
        agrees(f"{r['name']} {key}", res[key], text)
    agrees(f"{r['name']} normality", res["normality"]["n"], number_after(lines, start, "NORMALITY TEST="))
    runs = last_index(lines, lambda l: "APPROXIMATE TEST OF RUNS" in l, start)
    if runs > 0:
        agrees(f"{r['name']} runs_t", res["runs_t"], number_after(lines, runs, "T-VALUE="))
    q_lines = [l for l in lines[start:] if "LJUNG-BOX Q VALUE OF ORDER" in l]
    if q_lines:
        m = re.search(r"ORDER\s*(\d+) IS\s*(\S+) .*CHI-SQUARED\(\s*(\d+)\)", q_lines[0])
        agrees(f"{r['name']} ljung_box q", res["ljung_box"]["q"], m.group(2))
        if int(m.group(1)) != res["ljung_box"]["order"] or int(m.group(3)) != res["ljung_box"]["df"]:
            fail(f"{r['name']}: Ljung-Box order/df {m.group(1)}/{m.group(3)} in the report")
    if len(q_lines) > 1:
        m = re.search(r"IS\s*(\S+) ", q_lines[1])
        agrees(f"{r['name']} q_squared", res["q_squared"], m.group(1))
    acf_head = last_index(lines, lambda l: l.startswith(" AUTOCORRELATIONS"), start,
                          runs if runs > 0 else None)
    if acf_head > 0:
        k = 0
        for line in lines[acf_head + 2:]:
            if line.startswith(" SE") or line.startswith(" Q ") or line.startswith(" PV"):
                continue
            if not line.startswith("   ") or not line.strip():
                break
            for text in line.split():
                if k < len(res["acf"]):
                    agrees(f"{r['name']} acf {k + 1}", res["acf"][k], text)
                k += 1
        if k != len(res["acf"]):
            fail(f"{r['name']}: {k} autocorrelations in the report, {len(res['acf'])} in the record")
    head, _ = parameter_table(lines)
    for key, label in (("aic", "AIC "), ("bic", "BIC ")):
        i = last_index(lines, lambda l: l.startswith(label), head, start)
        if i > 0:
            agrees(f"{r['name']} {key}", res[key], lines[i].split()[1])


def check_forecasts(r, lines):
    head = last_index(lines, lambda l: l.startswith(" FORECASTS:"))
    by_position = {f["position"]: f for f in r["forecasts"]}
    if head < 0:
        if r["forecasts"]:
            fail(f"{r['name']}: forecasts in the record, none in the report")
        return
    seen = 0
    for line in lines[head + 1:]:
        fields = line.split()
        if len(fields) not in (5, 7) or not fields[0].isdigit():
            if seen:
                break
            continue
        f = by_position.get(int(fields[0]))
        if f is None:
            fail(f"{r['name']}: forecast {fields[0]} not in the record")
            continue
        seen += 1
        agrees(f"{r['name']} forecast {f['date']}", f["value"], fields[1])
        agrees(f"{r['name']} forecast se {f['date']}", f["se"], fields[2])
        agrees(f"{r['name']} forecast data {f['date']}", f["value_data"], fields[-2])
        agrees(f"{r['name']} forecast se data {f['date']}", f["se_data"], fields[-1])
    if seen != len(r["forecasts"]):
        fail(f"{r['name']}: {seen} forecast rows in the report, {len(r['forecasts'])} in the record")


def check_outliers(r, lines):
    head = last_index(lines, lambda l: l.strip() == "OUTLIERS")
    listed = []
    if head >= 0:
        for line in lines[head + 2:]:
            m = re.match(r"^\s*(\d+) (AO|LS|TC|IO)\s+\(", line)
            if not m:
                break
            listed.append((int(m.group(1)), m.group(2)))
    if head >= 0 or r["outliers"]:
        mine = [(o["position"], o["type"]) for o in r["outliers"]]
        global compared
        compared += 1
        if head >= 0 and listed != mine:
            fail(f"{r['name']}: outliers {listed} in the report, {mine} in the record")


def check_interpolations(r, lines):
    head = last_index(lines, lambda l: l.strip() == "INTERPOLATED VALUES")
    if head < 0:
        if r["interpolations"] and not any(l.startswith(" IEV") for l in lines):
            fail(f"{r['name']}: interpolations in the record, none in the report")
        return
    by_position = {i["position"]: i for i in r["interpolations"]}
    # The skipping approach lists value and standard error (and the value of the data for
    # logs); missing observations as additive outliers list the values only.
    with_se = "STD ERROR" in lines[head + 2]
    logs = r["transformation"] == "log"
    rows = 0
    for line in lines[head + 3:]:
        fields = line.split()
        if not fields or not fields[0].isdigit():
            if rows or "SERIES)" not in line:
                break
            continue
        i = by_position.get(int(fields[0]))
        rows += 1
        if i is None:
            fail(f"{r['name']}: interpolation {fields[0]} not in the record")
            continue
        agrees(f"{r['name']} interpolation {i['date']}", i["value_transformed"], fields[1])
        if with_se:
            agrees(f"{r['name']} interpolation se {i['date']}", i["se_transformed"], fields[2])
        if logs:
            agrees(f"{r['name']} interpolation data {i['date']}", i["value"], fields[-1])
    for line in lines:
        m = re.match(r"^ IEV\s*(\d+)\s+(" + NUM + r")\s+\(\s*(" + NUM + r")\)\s+(" + NUM + r")", line)
        if m and int(m.group(1)) in by_position:
            i = by_position[int(m.group(1))]
            agrees(f"{r['name']} IEV {i['date']}", i["value_transformed"], m.group(2))
            agrees(f"{r['name']} IEV se {i['date']}", i["se_transformed"], m.group(3))
            agrees(f"{r['name']} IEV data {i['date']}", i["value"], m.group(4))
    if rows != len(r["interpolations"]):
        fail(f"{r['name']}: {rows} interpolations in the report, {len(r['interpolations'])} in the record")


# ---- the batch matrices -------------------------------------------------------------------

def matrix_rows(path):
    rows = {}
    if not os.path.exists(path):
        return rows
    with open(path, encoding="latin-1") as f:
        for line in f:
            fields = line.split()
            if fields and fields[0].isdigit():
                rows[int(fields[0])] = line.rstrip("\n")
    return rows


def cells(line):
    """The (estimate, t) cells of a VARMAPAR.M or VCALEND.M row, '-' for an empty slot."""
    return re.findall(r"(\S+) \((\s*\S+?)\)", line)


def check_slots(what, line, estimates):
    found = cells(line)
    if len(found) != 8:
        fail(f"{what}: {len(found)} cells in the row {line!r}")
        return
    for slot, (value, t) in enumerate(found):
        c = estimates.get(slot)
        if c is None:
            if value != "-":
                fail(f"{what} slot {slot + 1}: {value} in the matrix, nothing in the record")
            continue
        agrees(f"{what} slot {slot + 1}", c["value"], value)
        if t.strip() != "-" and c["t"] is not None and abs(c["t"]) < 99.99:
            agrees(f"{what} slot {slot + 1} t", c["t"], t)


def check_matrices(r, work):
    out = os.path.join(work, "output")
    n = r["index"]
    fit = matrix_rows(os.path.join(out, "vfit.m")).get(n)
    if fit is not None and r["residuals"]:
        f = fit.split()
        res = r["residuals"]
        qs = res["seasonal_q"] if res["seasonal_q"] is not None else 0.0
        pairs = [(res["se"], f[10]), (res["bic"], f[11]), (res["ljung_box"]["q"], f[12]),
                 (res["normality"]["n"], f[13]), (res["skewness_t"], f[14]),
                 (res["kurtosis_t"], f[15]), (qs, f[16]), (res["q_squared"], f[17]),
                 (res["runs_t"], f[18])]
        for k, (value, text) in enumerate(pairs):
            agrees(f"{r['name']} VFIT.M column {k + 11}", value, text)
    arma = matrix_rows(os.path.join(out, "varmapar.m")).get(n)
    if arma is not None:
        slots = {}
        for c in r["arma"]:
            base = {"ar": 0, "seasonal_ar": 3, "ma": 4, "seasonal_ma": 7}[c["kind"]]
            k = int(c["name"].split()[1]) - 1
            if c["kind"] in ("seasonal_ar", "seasonal_ma"):
                if k == 0:
                    slots[base] = c
            elif k < 3:
                slots[base + k] = c
        check_slots(f"{r['name']} VARMAPAR.M", arma, slots)
    calendar = matrix_rows(os.path.join(out, "vcalend.m")).get(n)
    if calendar is not None:
        slots = {}
        for c in r["regression"]:
            if c["kind"] == "trading_day":
                slots[int(c["name"].split()[1]) - 1] = c
            elif c["kind"] == "leap_year":
                slots[6] = c
            elif c["kind"] == "easter":
                slots[7] = c
        check_slots(f"{r['name']} VCALEND.M", calendar, slots)
    outliers = matrix_rows(os.path.join(out, "voutlier.m")).get(n)
    if outliers is not None:
        found = re.findall(r"(AO|TC|LS)\d\d\((\d\d)(\d\d),\s*(\S+)\);", outliers)
        mine = [o for o in r["outliers"] if o["type"] in ("AO", "TC", "LS")]
        if len(found) != len(mine):
            fail(f"{r['name']}: {len(found)} outliers in VOUTLIER.M, {len(mine)} in the record")
        by_type = {}
        for o in mine:
            by_type.setdefault(o["type"], []).append(o)
        seen = {}
        for kind, period, year, t in found:
            k = seen.get(kind, 0)
            seen[kind] = k + 1
            if k >= len(by_type.get(kind, [])):
                continue
            o = by_type[kind][k]
            if o["date"][2:4] != year or (r["frequency"] == 12 and o["date"][5:7] != period):
                fail(f"{r['name']}: outlier {kind} {period}{year} in VOUTLIER.M, {o['date']} in the record")
            agrees(f"{r['name']} VOUTLIER.M {kind} t", o["t"], t)


def check_report(work, res):
    for r in records(res):
        if r["status"] != "modelled":
            continue
        path = os.path.join(work, "output", r["name"] + ".out")
        if not os.path.exists(path):
            fail(f"{r['name']}: no report {path}")
            continue
        with open(path, encoding="latin-1") as f:
            lines = f.read().split("\n")
        check_coefficients(r, lines)
        check_residuals(r, lines)
        check_forecasts(r, lines)
        check_outliers(r, lines)
        check_interpolations(r, lines)
        check_matrices(r, work)
    print(f"compared {compared}")


# ---- the history ----------------------------------------------------------------------------

# Notes in words of the record's own (the report has no line for these changes).
OWN_NOTES = ("OUTLIER SEARCH ", "INSIGNIFICANT COEFFICIENT ", "MODEL REVIEW: BACK TO ",
             "MODEL REVIEW: FALLBACK MODEL ", "THERE IS A PAIR OF COMPLEX UNIT ROOTS:")
# The texts with which the report announces a change of the model: each occurrence in the
# report has its note.
ANNOUNCED = ("ITRADCHANGEDTO0", "IEASTCHANGEDTO0", "IMEANCHANGEDTO", "MODELCHANGEDTO",
             "VACHANGEDTO:", "MODELREVIEWSTOPPED:", "UNITROOTIN", "INICCHANGEDTO",
             "IDIFCHANGEDTO", "IATIPCHANGEDTO", "ITRADSETTO0")


def squeezed(text):
    return re.sub(r"\s+", "", text)


def orders_after(lines, i, count):
    """The integers of the `count` lines after line i ("( 0, 1, 1)")."""
    return [int(v) for l in lines[i + 1:i + 1 + count] for v in re.findall(r"-?\d+", l)]


def check_notes(r, lines):
    global compared
    h = r["history"]
    # The modelling starts after the echo of the run parameters (the notices of the parameter
    # rules before it change the input, not the model).
    echo = next((i for i, l in enumerate(lines) if "IMEAN=" in l), 0)
    report = squeezed("".join(lines[echo:]))
    at = 0
    for note in h["notes"]:
        if note.startswith(OWN_NOTES):
            continue
        compared += 1
        found = report.find(squeezed(note), at)
        if found < 0:
            fail(f"{r['name']}: note {note!r} not in the report (after position {at})")
        else:
            at = found + 1
    notes = squeezed("".join(h["notes"]))
    for text in ANNOUNCED:
        compared += 1
        if report.count(text) != notes.count(text):
            fail(f"{r['name']}: {text} {report.count(text)} times in the report, "
                 f"{notes.count(text)} in the notes")
    searches = [n for n in h["notes"] if n.startswith("OUTLIER SEARCH ")]
    compared += 1
    if [n.split(":")[0] for n in searches] != [f"OUTLIER SEARCH {k}" for k in
                                               range(1, h["outlier_passes"] + 1)]:
        fail(f"{r['name']}: {len(searches)} outlier-search notes, {h['outlier_passes']} passes")


def check_pretests(r, lines):
    """The verdicts of the report's calendar pretests: the first before the identification, a
    second one on the identified model."""
    global compared
    h = r["history"]
    for key, label in (("trading_day", "TRADING DAY CORRECTION IS"), ("easter", "EASTER CORRECTION IS")):
        verdicts = [not l.strip().startswith(label + " NOT") for l in lines
                    if l.strip().startswith(label)]
        mine = [p[key] for p in (h["pretests"], h["identified_model_pretests"] or {})
                if p.get(key) is not None]
        compared += 1
        if verdicts != mine:
            fail(f"{r['name']}: {key} pretests {verdicts} in the report, {mine} in the record")


def check_identified(r, lines):
    global compared
    ident = r["history"]["identified"]
    diff = last_index(lines, lambda l: l.strip() == "DIFFERENCE ORDERS ARE")
    arma = last_index(lines, lambda l: l.strip() == "MODEL IS")
    if ident is None:
        if diff >= 0 or arma >= 0:
            fail(f"{r['name']}: the report identified orders, the record has none")
        return
    if arma > diff:
        p, d, q, bp, bd, bq = orders_after(lines, arma, 2)
        expected = {"p": p, "d": d, "q": q, "bp": bp, "bd": bd, "bq": bq}
    elif diff >= 0:
        d, bd = orders_after(lines, diff, 1)
        expected = {"d": d, "bd": bd}
    else:
        fail(f"{r['name']}: identified orders in the record, none in the report")
        return
    compared += 1
    mine = {k: ident[k] for k in expected}
    if mine != expected:
        fail(f"{r['name']}: identified {expected} in the report, {mine} in the record")


def check_effects(r, lines):
    global compared
    effects = r["history"]["effects"]
    head, table = parameter_table(lines)
    table.update(concentrated_table(lines, head))
    labels = {k.split()[0] for k in table}
    notes = " ".join(r["history"]["notes"])
    for key, label, gone in (("trading_day", "TRAD", "ITRAD"), ("easter", "EAST", "IEAST")):
        compared += 1
        if effects[key] is True and label not in labels:
            fail(f"{r['name']}: {key} in the record's final model, no {label} in the report")
        if effects[key] is not True and label in labels:
            fail(f"{r['name']}: {label} in the report, {key} {effects[key]} in the record")
        taken_out = gone + " CHANGED TO 0" in notes or gone + " SET TO 0" in notes
        if effects[key] is False and not taken_out:
            fail(f"{r['name']}: {key} false without a note that takes it out")
    compared += 1
    if effects["mean"] != ("MU" in labels):
        fail(f"{r['name']}: mean {effects['mean']} in the record, MU row {'MU' in labels}")


def check_history(work, res):
    for r in records(res):
        if r["status"] != "modelled":
            continue
        with open(os.path.join(work, "output", r["name"] + ".out"), encoding="latin-1") as f:
            lines = f.read().split("\n")
        check_notes(r, lines)
        check_pretests(r, lines)
        check_identified(r, lines)
        check_effects(r, lines)
    print(f"compared {compared}")


# ---- the CSV tables -----------------------------------------------------------------------

def read_csv(res, name):
    with open(os.path.join(res, name), newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def same(what, json_value, cell):
    global compared
    compared += 1
    if json_value is None or (isinstance(json_value, float) and math.isnan(json_value)):
        if cell != "":
            fail(f"{what}: null in the record, {cell!r} in the CSV")
        return
    if isinstance(json_value, bool):
        ok = cell == ("true" if json_value else "false")
    elif isinstance(json_value, (int, float)):
        ok = cell != "" and float(cell) == float(json_value)
    else:
        ok = cell == json_value
    if not ok:
        fail(f"{what}: {json_value!r} in the record, {cell!r} in the CSV")


def check_csv(res):
    recs = records(res)
    series = read_csv(res, "series.csv")
    if len(series) != len(recs):
        fail(f"{len(series)} rows in series.csv, {len(recs)} records")
    for r, row in zip(recs, series):
        for key in ("index", "title", "name", "frequency", "nobs", "status", "message",
                    "transformation"):
            same(f"series.csv {r['index']} {key}", r[key], row[key])
        same(f"series.csv {r['index']} start", r["start"]["date"], row["start"])
        if r["model"]:
            for key in ("p", "d", "q", "bp", "bd", "bq", "period", "mean"):
                same(f"series.csv {r['index']} {key}", r["model"][key], row[key])
            same(f"series.csv {r['index']} model", r["model"]["text"], row["model"])
        if r["residuals"]:
            res_ = r["residuals"]
            same(f"series.csv {r['index']} ljung_box_q", res_["ljung_box"]["q"], row["ljung_box_q"])
            same(f"series.csv {r['index']} residual_se", res_["se"], row["residual_se"])
            same(f"series.csv {r['index']} bic", res_["bic"], row["bic"])
    coefficients = read_csv(res, "coefficients.csv")
    expected = [(r, c) for r in recs for c in r["arma"] + r["regression"]]
    if len(coefficients) != len(expected):
        fail(f"{len(coefficients)} rows in coefficients.csv, {len(expected)} estimates")
    for (r, c), row in zip(expected, coefficients):
        same("coefficients.csv series", r["index"], row["series"])
        for key in ("kind", "name", "value", "se", "t"):
            same(f"coefficients.csv {r['index']} {c['name']} {key}", c[key], row[key])
    forecasts = read_csv(res, "forecasts.csv")
    expected = [(r, f) for r in recs for f in r["forecasts"]]
    if len(forecasts) != len(expected):
        fail(f"{len(forecasts)} rows in forecasts.csv, {len(expected)} forecasts")
    for (r, f), row in zip(expected, forecasts):
        for key in ("date", "horizon", "value", "se", "value_data", "se_data", "lower_data",
                    "upper_data"):
            same(f"forecasts.csv {r['index']} {f['horizon']} {key}", f[key], row[key])
    outliers = read_csv(res, "outliers.csv")
    expected = [(r, o) for r in recs for o in r["outliers"]]
    if len(outliers) != len(expected):
        fail(f"{len(outliers)} rows in outliers.csv, {len(expected)} outliers")
    for (r, o), row in zip(expected, outliers):
        for key in ("type", "position", "date", "value", "se", "t"):
            same(f"outliers.csv {r['index']} {key}", o[key], row[key])
    interpolations = read_csv(res, "interpolations.csv")
    expected = [(r, i) for r in recs for i in r["interpolations"]]
    if len(interpolations) != len(expected):
        fail(f"{len(interpolations)} rows in interpolations.csv, {len(expected)} interpolations")
    for (r, i), row in zip(expected, interpolations):
        for key in ("position", "date", "value", "se"):
            same(f"interpolations.csv {r['index']} {key}", i[key], row[key])
    print(f"rows {compared}")


# ---- the schema ---------------------------------------------------------------------------

def validate(value, schema, root, path):
    """The keywords of the schema of the record: $ref, type, enum, properties, required,
    additionalProperties, items, minimum, pattern."""
    if "$ref" in schema:
        target = root
        for part in schema["$ref"].lstrip("#/").split("/"):
            target = target[part]
        return validate(value, target, root, path)
    types = schema.get("type")
    if types is not None:
        types = types if isinstance(types, list) else [types]
        kinds = {"object": dict, "array": list, "string": str, "boolean": bool, "null": type(None)}
        ok = False
        for t in types:
            if t == "integer":
                ok |= isinstance(value, int) and not isinstance(value, bool)
            elif t == "number":
                ok |= isinstance(value, (int, float)) and not isinstance(value, bool)
            else:
                ok |= isinstance(value, kinds[t])
        if not ok:
            fail(f"{path}: {value!r} is not of type {types}")
            return
    if "enum" in schema and value not in schema["enum"]:
        fail(f"{path}: {value!r} not one of {schema['enum']}")
    if isinstance(value, dict):
        props = schema.get("properties", {})
        for key in schema.get("required", []):
            if key not in value:
                fail(f"{path}: key {key} missing")
        if schema.get("additionalProperties") is False:
            for key in value:
                if key not in props:
                    fail(f"{path}: key {key} not in the schema")
        order = [k for k in value if k in props]
        if order != [k for k in props if k in value]:
            fail(f"{path}: keys in the order {order}")
        for key, sub in props.items():
            if key in value:
                validate(value[key], sub, root, f"{path}.{key}")
    if isinstance(value, list) and "items" in schema:
        for k, item in enumerate(value):
            validate(item, schema["items"], root, f"{path}[{k}]")
    if isinstance(value, (int, float)) and not isinstance(value, bool) and "minimum" in schema:
        if value < schema["minimum"]:
            fail(f"{path}: {value} below {schema['minimum']}")
    if isinstance(value, str) and "pattern" in schema and not re.search(schema["pattern"], value):
        fail(f"{path}: {value!r} does not match {schema['pattern']}")


def check_schema(res, schema_path):
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    recs = records(res)
    for r in recs:
        validate(r, schema, schema, f"record {r.get('index')}")
    try:  # the reference validator too, where it is installed
        import jsonschema
        for r in recs:
            jsonschema.validate(r, schema, cls=jsonschema.Draft202012Validator)
    except ImportError:
        pass
    except Exception as e:  # a validation error of the reference validator
        fail(f"jsonschema: {e}")
    print(f"valid {len(recs)}")


def main(argv):
    command = argv[1]
    if command == "report":
        check_report(argv[2], argv[3])
    elif command == "history":
        check_history(argv[2], argv[3])
    elif command == "csv":
        check_csv(argv[2])
    elif command == "schema":
        check_schema(argv[2], argv[3])
    elif command == "field":
        rows = read_csv(argv[2], argv[3])
        print(next(row[argv[5]] for row in rows if row.get("index", row.get("series")) == argv[4]))
    for text in failures:
        print(text)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
