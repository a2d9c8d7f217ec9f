// The script of the HTML pages of a VIREX run. The index is a sortable, filterable table with
// one row per series and a small chart of each series, drawn when its row scrolls into view;
// the page of a series holds its results record and draws six charts from it: (a) the series
// with the linearised series, the interpolations and the outliers, (b) the last years with the
// forecasts and their 95 % band, (c) the residuals, (d) their autocorrelations, (e) the
// histogram of the standardized residuals with the normal density and (f) the outlier and
// calendar effects; beside them the model, the estimates and the diagnostics as text.
// Every value comes from JSON embedded in the page; the charts are Vega-Lite specifications
// drawn by vega-embed from assets/. Nothing is fetched.
(function () {
  'use strict';

  const VirexPages = {};
  window.VirexPages = VirexPages;

  // ----- Helpers -----

  function readJson(id) {
    const node = document.getElementById(id);
    return node ? JSON.parse(node.textContent) : null;
  }

  // An element with attributes and children; strings become text nodes (never markup).
  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attrs || {})) {
      if (value !== null && value !== undefined && value !== false) node.setAttribute(key, value);
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined) continue;
      node.append(typeof child === 'string' || typeof child === 'number' ? String(child) : child);
    }
    return node;
  }

  const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  function esc(value) {
    return String(value === null || value === undefined ? '' : value).replace(/[&<>"']/g,
      (c) => HTML_ESCAPES[c]);
  }

  function isNumber(x) {
    return typeof x === 'number' && Number.isFinite(x);
  }

  // A number for a table: `digits` significant digits, '–' when absent.
  function num(x, digits) {
    if (!isNumber(x)) return '–';
    if (x === 0) return '0';
    const a = Math.abs(x);
    if (a >= 1e-3 && a < 1e7) return Number(x.toPrecision(digits || 5)).toString();
    return x.toExponential((digits || 5) - 1);
  }

  function fixed(x, decimals) {
    return isNumber(x) ? x.toFixed(decimals) : '–';
  }

  // Time in milliseconds (UTC) of a date of the results: "YYYY-MM", "YYYY-Qn", "YYYY" or
  // "YYYY-Pnn" (period nn of `frequency` periods a year).
  function dateTime(date, frequency) {
    const text = String(date);
    let m = /^(-?\d+)-(\d\d)$/.exec(text);
    if (m) return Date.UTC(+m[1], +m[2] - 1, 1);
    m = /^(-?\d+)-Q(\d)$/.exec(text);
    if (m) return Date.UTC(+m[1], (+m[2] - 1) * 3, 1);
    m = /^(-?\d+)-P(\d+)$/.exec(text);
    if (m) {
      const start = Date.UTC(+m[1], 0, 1);
      const year = Date.UTC(+m[1] + 1, 0, 1) - start;
      return start + year * (+m[2] - 1) / Math.max(1, frequency || 1);
    }
    m = /^(-?\d+)$/.exec(text);
    if (m) return Date.UTC(+m[1], 0, 1);
    return NaN;
  }

  function chartsAvailable() {
    return typeof window.vegaEmbed === 'function' && typeof window.vega === 'object' &&
      typeof window.vegaLite === 'object';
  }

  const MISSING_LIBRARY = 'The charts need assets/vega.min.js, vega-lite.min.js and ' +
    'vega-embed.min.js, which were not found when the pages were written.';

  const STATUS_TEXT = { modelled: 'modelled', skipped: 'skipped', failed: 'failed' };

  // ----- The page of one series -----

  const OUTLIER_SHAPES = { AO: 'circle', TC: 'triangle-up', LS: 'square', IO: 'diamond' };
  const COLORS = { data: '#1f4e79', linearised: '#e07b00', interpolated: '#2e8b57',
    forecast: '#b22222', outlier: '#c00000', calendar: '#6a3d9a' };

  function baseSpec(title, height) {
    return {
      $schema: 'https://vega.github.io/schema/vega-lite/v6.json',
      title: { text: title, anchor: 'start', fontSize: 13 },
      width: 'container', height: height || 220,
      config: { view: { stroke: null }, axis: { labelFontSize: 11, titleFontSize: 11 } },
    };
  }

  const timeAxis = { field: 'time', type: 'temporal', title: null };

  // (a) The series with the linearised series, the interpolated values and the outliers.
  function seriesChart(r) {
    const s = r.series || {};
    const dates = s.dates || [];
    const times = dates.map((d) => dateTime(d, r.frequency));
    const rows = [];
    dates.forEach((d, i) => {
      rows.push({ time: times[i], date: d, curve: 'data', value: (s.data || [])[i] });
    });
    const curves = Array.isArray(s.linearised) && s.linearised.length ? ['data', 'linearised']
      : ['data'];
    const layers = [{
      name: 'series_line',
      data: { values: rows },
      mark: { type: 'line', strokeWidth: 1.5, invalid: 'break-paths-show-domains' },
      encoding: {
        x: timeAxis, y: { field: 'value', type: 'quantitative', scale: { zero: false },
          title: null },
        color: { field: 'curve', type: 'nominal', title: null,
          scale: { domain: curves, range: curves.map((c) => COLORS[c]) } },
      },
    }];
    if (curves.includes('linearised')) {
      const lin = s.linearised.map((v, i) => ({ time: times[i], date: dates[i],
        curve: 'linearised', value: v }));
      layers.push({
        name: 'linearised_line',
        data: { values: lin },
        mark: { type: 'line', strokeWidth: 1, strokeDash: [4, 2],
          invalid: 'break-paths-show-domains' },
        encoding: { x: timeAxis, y: { field: 'value', type: 'quantitative' },
          color: { field: 'curve', type: 'nominal' } },
      });
    }
    const interpolations = (r.interpolations || []).filter((p) => isNumber(p.value));
    if (interpolations.length) {
      layers.push({
        name: 'interpolated_points',
        data: { values: interpolations.map((p) => ({ time: dateTime(p.date, r.frequency),
          date: p.date, value: p.value, se: p.se })) },
        mark: { type: 'point', filled: true, size: 45, color: COLORS.interpolated },
        encoding: { x: timeAxis, y: { field: 'value', type: 'quantitative' },
          tooltip: [{ field: 'date', title: 'interpolated' }, { field: 'value', format: '.5~g' },
            { field: 'se', format: '.4~g', title: 'standard error' }] },
      });
    }
    const outliers = (r.outliers || []).map((o) => {
      const i = o.position - 1;
      const at = isNumber((s.data || [])[i]) ? s.data[i] : (s.linearised || [])[i];
      return { time: dateTime(o.date, r.frequency), date: o.date, type: o.type,
        estimate: o.value, t: o.t, value: isNumber(at) ? at : null };
    }).filter((o) => isNumber(o.value));
    if (outliers.length) {
      layers.push({
        name: 'outlier_points',
        data: { values: outliers },
        mark: { type: 'point', filled: false, size: 110, strokeWidth: 2, color: COLORS.outlier },
        encoding: { x: timeAxis, y: { field: 'value', type: 'quantitative' },
          shape: { field: 'type', type: 'nominal', title: 'outlier',
            scale: { domain: Object.keys(OUTLIER_SHAPES), range: Object.values(OUTLIER_SHAPES) } },
          tooltip: [{ field: 'date' }, { field: 'type' },
            { field: 'estimate', title: 'value', format: '.4~g' }, { field: 't', format: '.2f' }] },
      });
    }
    return Object.assign(baseSpec('(a) The series on the scale of the data', 260),
      { layer: layers, resolve: { scale: { color: 'shared' } } });
  }

  // (b) The last years of the series, the forecasts and their 95 % band.
  function forecastChart(r) {
    const s = r.series || {};
    const forecasts = (r.forecasts || []).filter((f) => isNumber(f.value_data));
    if (!forecasts.length) return null;
    const dates = s.dates || [];
    const tail = Math.min(dates.length, Math.max(3 * (r.frequency || 1), 12));
    const history = [];
    for (let i = dates.length - tail; i < dates.length; ++i) {
      history.push({ time: dateTime(dates[i], r.frequency), date: dates[i],
        value: (s.data || [])[i] });
    }
    const band = forecasts.map((f) => ({ time: dateTime(f.date, r.frequency), date: f.date,
      horizon: f.horizon, value: f.value_data, lower: f.lower_data, upper: f.upper_data }));
    const y = { field: 'value', type: 'quantitative', scale: { zero: false }, title: null };
    return Object.assign(baseSpec('(b) The last years and the forecasts with their 95 % band'), {
      layer: [
        { name: 'forecast_band', data: { values: band },
          mark: { type: 'area', opacity: 0.25, color: COLORS.forecast },
          encoding: { x: timeAxis, y: { field: 'lower', type: 'quantitative', title: null },
            y2: { field: 'upper' } } },
        { name: 'recent_line', data: { values: history },
          mark: { type: 'line', color: COLORS.data, invalid: 'break-paths-show-domains' },
          encoding: { x: timeAxis, y } },
        { name: 'forecast_line', data: { values: band },
          mark: { type: 'line', color: COLORS.forecast, point: { size: 18 } },
          encoding: { x: timeAxis, y,
            tooltip: [{ field: 'date' }, { field: 'horizon' },
              { field: 'value', title: 'forecast', format: '.5~g' },
              { field: 'lower', format: '.5~g' }, { field: 'upper', format: '.5~g' }] } },
      ],
    });
  }

  function residualRows(r) {
    const s = r.series || {};
    const dates = s.dates || [];
    return (s.residuals || []).map((e, i) => ({ time: dateTime(dates[i], r.frequency),
      date: dates[i], value: e })).filter((row) => isNumber(row.value));
  }

  // (c) The residuals over time with their ±2 standard-error lines.
  function residualChart(r) {
    const rows = residualRows(r);
    if (!rows.length) return null;
    const se = r.residuals && isNumber(r.residuals.se) ? r.residuals.se : null;
    const layers = [
      { name: 'residual_bars', data: { values: rows },
        mark: { type: 'bar', color: COLORS.data, width: { band: 0.8 } },
        encoding: { x: Object.assign({}, timeAxis), y: { field: 'value', type: 'quantitative',
          title: null }, tooltip: [{ field: 'date' }, { field: 'value', format: '.4~g' }] } },
    ];
    if (se !== null) {
      layers.push({ name: 'residual_bounds', data: { values: [{ y: 2 * se }, { y: -2 * se }] },
        mark: { type: 'rule', strokeDash: [4, 3], color: '#888' },
        encoding: { y: { field: 'y', type: 'quantitative' } } });
    }
    return Object.assign(baseSpec('(c) The residuals'), { layer: layers });
  }

  // (d) The residual autocorrelations with their ±2 standard-error bounds.
  function acfChart(r) {
    const res = r.residuals;
    if (!res || !Array.isArray(res.acf) || !res.acf.length) return null;
    const rows = res.acf.map((v, k) => ({ lag: k + 1, acf: v,
      upper: 2 * ((res.acf_se || [])[k] || 0), lower: -2 * ((res.acf_se || [])[k] || 0) }));
    const lb = res.ljung_box || {};
    const title = isNumber(lb.q)
      ? `(d) Residual autocorrelations. Ljung-Box Q(${lb.df + (r.arma || []).length}) = ` +
        `${fixed(lb.q, 2)}, ${lb.df} degrees of freedom, p = ${fixed(lb.p, 3)}`
      : '(d) Residual autocorrelations';
    const x = { field: 'lag', type: 'quantitative', title: 'lag', axis: { tickMinStep: 1 } };
    // A symmetric scale that holds the largest autocorrelation and bound.
    const reach = 1.1 * Math.max(0.2, ...rows.map((row) => Math.max(Math.abs(row.acf), row.upper)));
    const domain = [-Math.min(1, reach), Math.min(1, reach)];
    return Object.assign(baseSpec(title), {
      data: { values: rows },
      layer: [
        { name: 'acf_bounds', mark: { type: 'area', opacity: 0.15, color: '#1f77b4' },
          encoding: { x, y: { field: 'lower', type: 'quantitative', title: null },
            y2: { field: 'upper' } } },
        { name: 'acf_bars', mark: { type: 'bar', color: COLORS.data, width: 3 },
          encoding: { x, y: { field: 'acf', type: 'quantitative', scale: { domain } },
            tooltip: [{ field: 'lag' }, { field: 'acf', format: '.4f' },
              { field: 'upper', title: '2 SE', format: '.4f' }] } },
      ],
    });
  }

  // The standard normal density.
  function phi(x) {
    return Math.exp(-0.5 * x * x) / Math.sqrt(2 * Math.PI);
  }

  // (e) The histogram of the standardized residuals with the normal density.
  function histogramChart(r) {
    const se = r.residuals && r.residuals.se;
    const rows = residualRows(r);
    if (!isNumber(se) || se <= 0 || !rows.length) return null;
    const z = rows.map((row) => ({ z: row.value / se }));
    const width = 0.5;
    const density = [];
    for (let x = -4; x <= 4.0001; x += 0.1) {
      density.push({ z: x, count: rows.length * width * phi(x) });
    }
    return Object.assign(baseSpec('(e) Standardized residuals and the normal density'), {
      layer: [
        { name: 'histogram_bars', data: { values: z },
          mark: { type: 'bar', color: COLORS.data, opacity: 0.75 },
          encoding: { x: { field: 'z', bin: { step: width, extent: [-5, 5] }, type: 'quantitative',
            title: 'residual / standard error' },
          y: { aggregate: 'count', type: 'quantitative', title: 'count' } } },
        { name: 'normal_density', data: { values: density },
          mark: { type: 'line', color: COLORS.forecast },
          encoding: { x: { field: 'z', type: 'quantitative' },
            y: { field: 'count', type: 'quantitative' } } },
      ],
    });
  }

  function hasEffect(values) {
    return Array.isArray(values) && values.some(isNumber);
  }

  // (f) The outlier and calendar effects over time, when the model has any: on the scale of the
  // data, factors for a model of the logarithms and amounts for one of the levels.
  function effectsChart(r) {
    const s = r.series || {};
    const effects = s.effects;
    if (!effects || !(hasEffect(effects.outliers) || hasEffect(effects.calendar))) return null;
    const dates = s.dates || [];
    const rows = [];
    const drawn = ['outliers', 'calendar'].filter((key) => hasEffect(effects[key]));
    for (const key of drawn) {
      effects[key].forEach((v, i) => rows.push({ time: dateTime(dates[i], r.frequency),
        date: dates[i], effect: key, value: v }));
    }
    const title = r.transformation === 'log'
      ? '(f) Outlier and calendar effects, as factors of the data'
      : '(f) Outlier and calendar effects on the scale of the data';
    return Object.assign(baseSpec(title), {
      data: { values: rows },
      mark: { type: 'line', invalid: 'break-paths-show-domains' },
      name: 'effect_lines',
      encoding: { x: timeAxis, y: { field: 'value', type: 'quantitative', title: null,
        scale: { zero: false } },
        color: { field: 'effect', type: 'nominal', title: null,
          scale: { domain: drawn,
            range: drawn.map((e) => (e === 'outliers' ? COLORS.outlier : COLORS.calendar)) } },
        tooltip: [{ field: 'date' }, { field: 'effect' }, { field: 'value', format: '.4~g' }] },
    });
  }

  const CHARTS = [
    ['a', seriesChart, 'No observations to draw.'],
    ['b', forecastChart, 'No forecasts.'],
    ['c', residualChart, 'No residuals.'],
    ['d', acfChart, 'No residual autocorrelations.'],
    ['e', histogramChart, 'No residuals.'],
    ['f', effectsChart, 'No outlier or calendar effects in the model.'],
  ];

  function table(head, rows) {
    return el('table', { class: 'numbers' },
      el('thead', null, el('tr', null, head.map((h) => el('th', null, h)))),
      el('tbody', null, rows.map((row) => el('tr', null, row.map((c) => el('td', null, c))))));
  }

  function modelText(r) {
    const m = r.model;
    if (!m) return 'No model.';
    const scale = r.transformation === 'log' ? 'on the logarithms' : 'on the levels';
    return `${m.text}${m.period > 1 ? m.period : ''} ${scale}, ${m.mean ? 'with' : 'without'} mean`;
  }

  function estimatesSection(r) {
    const parts = [el('h2', null, 'Model'), el('p', { class: 'model' }, modelText(r))];
    if ((r.arma || []).length) {
      parts.push(el('h3', null, 'ARMA parameters'), table(['parameter', 'lag', 'estimate',
        'std. error', 't'], r.arma.map((a) => [a.name, String(a.lag), num(a.value),
        num(a.se, 4), fixed(a.t, 2)])));
    }
    if ((r.regression || []).length) {
      parts.push(el('h3', null, 'Regression effects'), table(['kind', 'name', 'estimate',
        'std. error', 't'], r.regression.map((g) => [g.kind.replace('_', ' '), g.name,
        num(g.value), num(g.se, 4), fixed(g.t, 2)])));
    }
    if ((r.outliers || []).length) {
      parts.push(el('h3', null, 'Outliers'), table(['type', 'date', 'obs.', 'estimate',
        'std. error', 't'], r.outliers.map((o) => [o.type, o.date, String(o.position),
        num(o.value), num(o.se, 4), fixed(o.t, 2)])));
    }
    return parts;
  }

  function diagnosticsSection(r) {
    const d = r.residuals;
    if (!d) return [];
    const lb = d.ljung_box || {};
    const nt = d.normality || {};
    const rows = [
      ['residuals', String(d.n)],
      ['standard error', num(d.se)],
      ['mean (t)', `${num(d.mean, 4)} (${fixed(d.mean_t, 2)})`],
      ['Ljung-Box Q (df), p', `${fixed(lb.q, 2)} (${lb.df}), ${fixed(lb.p, 3)}`],
      ['seasonal Q', fixed(d.seasonal_q, 2)],
      ['Q of squared residuals', fixed(d.q_squared, 2)],
      ['normality N, p', `${fixed(nt.n, 2)}, ${fixed(nt.p, 3)}`],
      ['skewness (t)', `${fixed(d.skewness, 4)} (${fixed(d.skewness_t, 2)})`],
      ['kurtosis (t)', `${fixed(d.kurtosis, 4)} (${fixed(d.kurtosis_t, 2)})`],
      ['Durbin-Watson', fixed(d.durbin_watson, 4)],
      ['runs test t', fixed(d.runs_t, 2)],
      ['AIC', fixed(d.aic, 3)],
      ['BIC', fixed(d.bic, 4)],
    ];
    return [el('h2', null, 'Diagnostics of the residuals'), table(['statistic', 'value'], rows)];
  }

  function forecastSection(r) {
    const parts = [];
    if ((r.forecasts || []).length) {
      parts.push(el('h2', null, 'Forecasts'), table(['date', 'h', 'forecast', 'std. error',
        '95 % band'], r.forecasts.map((f) => [f.date, String(f.horizon), num(f.value_data, 6),
        num(f.se_data, 4), `${num(f.lower_data, 5)} – ${num(f.upper_data, 5)}`])));
    }
    if ((r.interpolations || []).length) {
      parts.push(el('h2', null, 'Interpolated values'), table(['date', 'obs.', 'value',
        'std. error'], r.interpolations.map((p) => [p.date, String(p.position), num(p.value, 6),
        num(p.se, 4)])));
    }
    const notes = (r.history && r.history.notes) || [];
    if (notes.length) parts.push(el('h2', null, 'Notes'), el('ul', null, notes.map((n) => el('li', null, String(n)))));
    return parts;
  }

  function seriesHeader(r) {
    const dates = (r.series && r.series.dates) || [];
    const span = r.start && r.start.date ? `${r.start.date} to ${dates[dates.length - 1] || '?'}` : '';
    return el('header', null,
      el('p', { class: 'back' }, el('a', { href: 'index.html' }, '← all series of the run')),
      el('h1', null, r.title || r.name || 'series'),
      el('p', { class: 'facts' },
        el('span', { class: `status ${esc(r.status)}` }, STATUS_TEXT[r.status] || String(r.status)),
        ` series ${r.index}, ${r.nobs} observations, ${r.frequency} a year, ${span}`),
      r.message ? el('p', { class: 'message' }, String(r.message)) : null);
  }

  // Draws the page of the series whose record is in <script id="record">. Resolves when every
  // chart is drawn; the views are kept in VirexPages.views by chart letter.
  VirexPages.seriesPage = function () {
    const record = readJson('record');
    const page = document.getElementById('page');
    const charts = el('div', { class: 'charts' });
    const text = el('aside', { class: 'text' }, estimatesSection(record),
      diagnosticsSection(record), forecastSection(record));
    page.append(seriesHeader(record), el('div', { class: 'layout' }, charts, text));
    VirexPages.views = {};
    const drawn = [];
    for (const [letter, build, empty] of CHARTS) {
      const chart = build(record);
      const box = el('div', { class: 'chart', id: `chart-${letter}` });
      charts.append(el('section', { class: 'chart-box' }, box));
      if (!chart) {
        box.append(el('p', { class: 'empty' }, `(${letter}) ${empty}`));
        continue;
      }
      if (!chartsAvailable()) {
        box.append(el('p', { class: 'empty' }, MISSING_LIBRARY));
        continue;
      }
      drawn.push(window.vegaEmbed(box, chart, { actions: false, renderer: 'svg' })
        .then((result) => { VirexPages.views[letter] = result.view; }));
    }
    VirexPages.ready = Promise.all(drawn).then(() => {
      document.documentElement.dataset.ready = 'true';
    }, (error) => {
      console.error('VIREX page: a chart could not be drawn:', error);
      throw error;
    });
    return VirexPages.ready;
  };

  // ----- The index -----

  const COLUMNS = [
    { key: 'index', label: '#', type: 'number' },
    { key: 'spark', label: 'series', sortable: false },
    { key: 'title', label: 'title', type: 'text' },
    { key: 'frequency', label: 'freq.', type: 'number' },
    { key: 'start', label: 'span', type: 'text' },
    { key: 'nobs', label: 'obs.', type: 'number' },
    { key: 'transformation', label: 'transf.', type: 'text' },
    { key: 'model', label: 'model', type: 'text' },
    { key: 'mean', label: 'mean', type: 'flag' },
    { key: 'trading_day', label: 'TD', type: 'flag' },
    { key: 'easter', label: 'Easter', type: 'flag' },
    { key: 'AO', label: 'AO', type: 'outliers' },
    { key: 'TC', label: 'TC', type: 'outliers' },
    { key: 'LS', label: 'LS', type: 'outliers' },
    { key: 'IO', label: 'IO', type: 'outliers' },
    { key: 'ljung_box_p', label: 'LB p', type: 'number' },
    { key: 'status', label: 'status', type: 'text' },
    { key: 'message', label: 'message', type: 'text' },
  ];

  function sortValue(row, column) {
    if (column.type === 'outliers') return row.outliers ? row.outliers[column.key] : null;
    const v = row[column.key];
    if (column.type === 'flag') return v === true ? 1 : v === false ? 0 : null;
    return v;
  }

  // One row of the index: a grid of cells, so that the browser lays out and paints only the
  // rows on the screen (content-visibility), however many series the run has.
  function rowHtml(row, i) {
    const flag = (v) => (v === true ? 'yes' : v === false ? 'no' : '–');
    const count = (k) => (row.outliers && row.outliers[k] ? String(row.outliers[k]) : '');
    const span = row.start ? `${esc(row.start)} – ${esc(row.end || '')}` : '';
    const cell = (cls, html) => `<span class="c${cls ? ` ${cls}` : ''}" role="cell">${html}</span>`;
    return `<div class="row ${esc(row.status)}" role="row" data-i="${i}">` +
      cell('n', esc(row.index)) + `<span class="c spark" role="cell" data-i="${i}"></span>` +
      cell('title', `<a href="${esc(row.page)}" title="${esc(row.title)}">` +
        `${esc(row.title || '(no title)')}</a>`) +
      cell('n', esc(row.frequency)) + cell('', span) + cell('n', esc(row.nobs)) +
      cell('', esc(row.transformation || '–')) + cell('', esc(row.model || '–')) +
      cell('', flag(row.mean)) + cell('', flag(row.trading_day)) + cell('', flag(row.easter)) +
      cell('n', count('AO')) + cell('n', count('TC')) + cell('n', count('LS')) +
      cell('n', count('IO')) + cell('n', esc(fixed(row.ljung_box_p, 3))) +
      cell('', `<span class="status ${esc(row.status)}">${esc(row.status)}</span>`) +
      cell('msg', esc(row.message || '')) + '</div>';
  }

  function runHeader(run) {
    const counts = [
      ['series', run.series], ['modelled', run.modelled], ['skipped', run.skipped],
      ['failed', run.failed], ['with outliers', run.with_outliers],
      ['with calendar effects', run.with_calendar],
    ];
    return el('header', null, el('h1', null, `VIREX run of ${run.input}`),
      el('ul', { class: 'counts' }, counts.map(([label, n]) =>
        el('li', null, el('strong', null, String(n)), ` ${label}`))),
      run.charts ? null : el('p', { class: 'message' }, MISSING_LIBRARY));
  }

  // The small charts: one chart parsed once; each row that scrolls into view gets its own view
  // of it with the row's values, drawn in batches of `batch` per animation frame.
  function sparklines(rows, batch) {
    if (!chartsAvailable()) return { observe() {}, drawn: Promise.resolve() };
    // Written in Vega's own grammar, so that it is parsed once without a compile step: a line
    // over the observation number, broken where a value is missing.
    const vegaChart = {
      width: 120, height: 22, padding: 1,
      data: [{ name: 'points' }],
      scales: [
        { name: 'x', type: 'linear', range: 'width', zero: false,
          domain: { data: 'points', field: 'x' } },
        { name: 'y', type: 'linear', range: 'height', zero: false, nice: false,
          domain: { data: 'points', field: 'y' } },
      ],
      marks: [{
        type: 'line', from: { data: 'points' },
        encode: { enter: {
          x: { scale: 'x', field: 'x' }, y: { scale: 'y', field: 'y' },
          stroke: { value: COLORS.data }, strokeWidth: { value: 1 },
          defined: { signal: 'isValid(datum.y) && isFinite(datum.y)' },
        } },
      }],
    };
    const runtime = window.vega.parse(vegaChart);
    const queue = [];
    let scheduled = false;
    let settle = null;
    const firstDrawn = new Promise((resolve) => { settle = resolve; });
    const views = new Map();
    function drawBatch() {
      scheduled = false;
      const work = queue.splice(0, batch).map((cell) => {
        const row = rows[+cell.dataset.i];
        const values = (row.y || []).map((y, x) => ({ x, y }));
        const view = new window.vega.View(runtime, { renderer: 'canvas', container: cell });
        views.set(+cell.dataset.i, view);
        return view.data('points', values).runAsync();
      });
      Promise.all(work).then(() => {
        if (queue.length) schedule(); else settle();
      }, (error) => console.error('VIREX index: a small chart could not be drawn:', error));
    }
    function schedule() {
      if (!scheduled) { scheduled = true; requestAnimationFrame(drawBatch); }
    }
    const observer = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        observer.unobserve(entry.target);
        queue.push(entry.target);
      }
      if (queue.length) schedule();
    }, { rootMargin: '300px 0px' });
    return { observe: (cell) => observer.observe(cell), drawn: firstDrawn, views };
  }

  function compare(column, direction) {
    return (a, b) => {
      const x = sortValue(a.row, column);
      const y = sortValue(b.row, column);
      if (x === y) return a.i - b.i;
      if (x === null || x === undefined || x === '') return 1;
      if (y === null || y === undefined || y === '') return -1;
      const order = typeof x === 'number' && typeof y === 'number' ? x - y
        : String(x).localeCompare(String(y));
      return direction * order || a.i - b.i;
    };
  }

  // Draws the index from <script id="rows"> and <script id="run">. VirexPages.indexReady holds
  // the time in milliseconds from the start of the page to the table in place, and resolves when
  // the small charts of the first screen are drawn.
  VirexPages.indexPage = function () {
    const rows = readJson('rows');
    const run = readJson('run');
    const page = document.getElementById('page');
    const filter = el('input', { type: 'search', placeholder: 'filter: title, model, message',
      id: 'filter', size: 40 });
    const status = el('select', { id: 'status-filter' }, ['all', 'modelled', 'skipped', 'failed']
      .map((s) => el('option', { value: s }, s === 'all' ? 'every status' : s)));
    const shown = el('span', { id: 'shown' });
    const thead = el('div', { class: 'row head', role: 'row' }, COLUMNS.map((c, k) =>
      el('span', { 'data-k': k, role: 'columnheader',
        class: c.sortable === false ? 'c' : 'c sortable' }, c.label)));
    const tbody = el('div', { class: 'rows', role: 'rowgroup' });
    tbody.innerHTML = rows.map(rowHtml).join('');
    page.append(runHeader(run), el('p', { class: 'tools' }, filter, ' ', status, ' ', shown),
      el('div', { class: 'series-table', role: 'table' }, thead, tbody));
    const entries = Array.from(tbody.children, (tr, i) => ({ tr, row: rows[i], i,
      text: `${rows[i].title} ${rows[i].model || ''} ${rows[i].message || ''} ${rows[i].page}`
        .toLowerCase() }));
    const tableMs = performance.now();

    function applyFilter() {
      const words = filter.value.toLowerCase().split(/\s+/).filter(Boolean);
      const wanted = status.value;
      let count = 0;
      for (const e of entries) {
        const visible = (wanted === 'all' || e.row.status === wanted) &&
          words.every((w) => e.text.includes(w));
        e.tr.hidden = !visible;
        count += visible;
      }
      shown.textContent = `${count} of ${entries.length} series shown`;
    }
    let sorted = { k: 0, direction: 1 };
    thead.addEventListener('click', (event) => {
      const th = event.target.closest('.sortable');
      if (!th) return;
      const k = +th.dataset.k;
      sorted = { k, direction: sorted.k === k ? -sorted.direction : 1 };
      for (const h of thead.children) h.removeAttribute('aria-sort');
      th.setAttribute('aria-sort', sorted.direction > 0 ? 'ascending' : 'descending');
      const fragment = document.createDocumentFragment();
      entries.slice().sort(compare(COLUMNS[k], sorted.direction))
        .forEach((e) => fragment.append(e.tr));
      tbody.append(fragment);
    });
    filter.addEventListener('input', applyFilter);
    status.addEventListener('change', applyFilter);
    applyFilter();

    const small = sparklines(rows, 40);
    for (const cell of tbody.querySelectorAll('.spark')) small.observe(cell);
    VirexPages.sparklineViews = small.views;
    VirexPages.indexReady = (rows.length ? small.drawn : Promise.resolve()).then(() => {
      document.documentElement.dataset.ready = 'true';
      return { tableMs, chartsMs: performance.now(), rows: rows.length };
    });
    return VirexPages.indexReady;
  };
})();
