// The HTML pages in a real browser. write_pages writes the pages of tests/data/pages/records.jsonl
// (the airline passengers with six outliers found by the automatic procedure, a series with
// trading-day and Easter effects, the airline passengers with three missing values, and a
// failed series whose title holds HTML and "</script>"); headless Chromium, driven by
// puppeteer-core, opens the index and every series page from file:// URLs and checks that
//   - no request leaves the machine (every request that is not a file:// URL is aborted and
//     fails the test), no file is missing, and the page logs no error;
//   - every chart drew its marks: the series line has one point per observation, the forecast
//     band one per forecast, the outliers, interpolations, residuals, autocorrelations and
//     histogram counts are those of the record, and the effects are drawn where there are any;
//   - titles and messages appear as text, never as markup;
//   - the index has one row per series, its counts, its small charts, sorting and filtering.
// Screenshots of every page go to OUT/screenshots. RECORDS (default the fixture above) runs the
// same checks on the pages of another results.jsonl, such as one that virex --results wrote.
//   node tests/browser/pages_test.mjs WRITE_PAGES OUT [RECORDS]
// Exit code 77 (skipped) when Chromium or the node modules are missing, unless CI is set.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { findChromium, launchChromium } from './chromium.mjs';

const SKIP = 77;
const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.resolve(here, '..', '..');
const [writePages, outDir, recordsArg] = process.argv.slice(2);
if (!writePages || !outDir) {
  console.error('usage: node pages_test.mjs WRITE_PAGES OUT');
  process.exit(2);
}

function skip(reason) {
  if (process.env.CI) {
    console.error(`FAIL: ${reason}; CI installs it with scripts/install-deps.sh`);
    process.exit(1);
  }
  console.log(`SKIP: ${reason} (scripts/install-deps.sh installs it)`);
  process.exit(SKIP);
}

const chromium = findChromium();
if (!chromium) skip('Chromium was not found (VIREX_CHROMIUM or chromium on PATH)');
let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch {
  skip(`puppeteer-core is not installed in ${path.join(top, 'node_modules')}`);
}
for (const file of ['vega/build/vega.min.js', 'vega-lite/build/vega-lite.min.js',
  'vega-embed/build/vega-embed.min.js']) {
  if (!fs.existsSync(path.join(top, 'node_modules', file))) skip(`node_modules/${file} is missing`);
}

let passed = 0;
let failed = 0;
function check(ok, what) {
  if (ok) {
    passed += 1;
  } else {
    failed += 1;
    console.error(`FAILED: ${what}`);
  }
}
function checkEqual(actual, expected, what) {
  check(JSON.stringify(actual) === JSON.stringify(expected),
    `${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
}

// The pages.
const pagesDir = path.join(outDir, 'pages');
const shots = path.join(outDir, 'screenshots');
fs.rmSync(outDir, { recursive: true, force: true });
fs.mkdirSync(shots, { recursive: true });
const fixture = path.join(top, 'tests', 'data', 'pages', 'records.jsonl');
const recordsFile = recordsArg ? path.resolve(recordsArg) : fixture;
execFileSync(writePages, [pagesDir, 'serie', recordsFile], { stdio: 'inherit' });
const records = fs.readFileSync(recordsFile, 'utf8').split('\n').filter(Boolean)
  .map((line) => JSON.parse(line));

const chrome = await launchChromium(puppeteer, chromium);
const { browser } = chrome;

// Opens `file` and waits for its charts; returns the page and what it logged and requested.
async function open(file) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  const log = { errors: [], outside: [], failedFiles: [] };
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url().startsWith('file://')) {
      request.continue();
    } else {
      log.outside.push(request.url());
      request.abort();
    }
  });
  page.on('requestfailed', (request) => {
    if (request.url().startsWith('file://')) log.failedFiles.push(request.url());
  });
  page.on('console', (message) => {
    if (message.type() === 'error') log.errors.push(message.text());
  });
  page.on('pageerror', (error) => log.errors.push(error.message));
  await page.goto(pathToFileURL(path.join(pagesDir, file)).href, { waitUntil: 'load' });
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true',
    { timeout: 60000 });
  return { page, log };
}

function checkLog(log, file) {
  checkEqual(log.errors, [], `${file}: errors logged`);
  checkEqual(log.outside, [], `${file}: requests that leave the machine`);
  checkEqual(log.failedFiles, [], `${file}: files that could not be read`);
}

// Items of every named mark of each chart, and the data of some of them.
async function chartMarks(page) {
  return page.evaluate(() => {
    const charts = {};
    for (const [letter, view] of Object.entries(window.VirexPages.views)) {
      const marks = {};
      const walk = (node) => {
        if (node.marktype && node.name) {
          const items = node.items || [];
          marks[node.name.replace(/_marks$/, '')] = {
            count: items.length,
            data: items.map((item) => {
              const d = item.datum || {};
              return { date: d.date, type: d.type, count: d.__count };
            }),
          };
        }
        for (const item of node.items || []) if (item.items) walk(item);
      };
      walk(view.scenegraph().root);
      charts[letter] = marks;
    }
    return charts;
  });
}

const count = (charts, letter, mark) => charts[letter]?.[mark]?.count ?? 0;

async function checkSeriesPage(file, record) {
  const { page, log } = await open(`${file}.html`);
  checkLog(log, file);
  const charts = await chartMarks(page);
  const s = record.series;
  checkEqual(await page.$eval('h1', (h) => h.textContent), record.title, `${file}: title`);
  check((await page.title()).startsWith(record.title), `${file}: document title`);
  checkEqual(count(charts, 'a', 'series_line'), record.nobs, `${file}: points of the series line`);
  checkEqual(count(charts, 'a', 'linearised_line'), s.linearised ? record.nobs : 0,
    `${file}: points of the linearised series`);
  checkEqual(count(charts, 'a', 'interpolated_points'), record.interpolations.length,
    `${file}: interpolated values shown`);
  const shown = (charts.a?.outlier_points?.data ?? []).map((d) => `${d.type} ${d.date}`).sort();
  checkEqual(shown, record.outliers.map((o) => `${o.type} ${o.date}`).sort(),
    `${file}: outliers shown`);
  if (record.status !== 'modelled') {
    checkEqual(Object.keys(charts).sort(), ['a'], `${file}: only the series is drawn`);
    const texts = await page.$$eval('.message, .status', (n) => n.map((x) => x.textContent));
    check(texts.includes(record.message) && texts.includes(record.status),
      `${file}: status and message shown (${JSON.stringify(texts)})`);
    await page.screenshot({ path: path.join(shots, `${file}.png`), fullPage: true });
    await page.close();
    return;
  }
  const npred = record.forecasts.length;
  checkEqual(npred, 12, `${file}: NPRED of the fixture`);
  checkEqual(count(charts, 'b', 'forecast_band'), npred, `${file}: points of the forecast band`);
  checkEqual(count(charts, 'b', 'forecast_line'), npred, `${file}: points of the forecasts`);
  const residuals = s.residuals.filter((e) => e !== null).length;
  checkEqual(residuals, record.residuals.n, `${file}: residuals of the fixture`);
  checkEqual(count(charts, 'c', 'residual_bars'), residuals, `${file}: residual bars`);
  checkEqual(count(charts, 'd', 'acf_bars'), record.residuals.acf.length,
    `${file}: autocorrelation bars`);
  const binned = (charts.e?.histogram_bars?.data ?? []).reduce((n, d) => n + d.count, 0);
  checkEqual(binned, residuals, `${file}: residuals counted by the histogram`);
  check(count(charts, 'e', 'normal_density') > 10, `${file}: the normal density is drawn`);
  const effects = [s.effects?.outliers, s.effects?.calendar]
    .filter((e) => Array.isArray(e) && e.some((v) => v !== null)).length;
  checkEqual(count(charts, 'f', 'effect_lines'), effects * record.nobs,
    `${file}: points of the effect lines`);
  const text = await page.$eval('aside.text', (a) => a.textContent);
  for (const a of record.arma) check(text.includes(a.name), `${file}: estimate ${a.name} listed`);
  check(text.includes(record.model.text), `${file}: model listed`);
  await page.screenshot({ path: path.join(shots, `${file}.png`), fullPage: true });
  await page.close();
}

const calendarKinds = ['trading_day', 'leap_year', 'easter', 'holiday'];
const expectedCounts = [
  `${records.length} series`,
  ...['modelled', 'skipped', 'failed'].map((st) =>
    `${records.filter((r) => r.status === st).length} ${st}`),
  `${records.filter((r) => (r.outliers || []).length > 0).length} with outliers`,
  `${records.filter((r) => (r.regression || []).some((g) => calendarKinds.includes(g.kind)))
    .length} with calendar effects`,
];

// Checks the index; returns the page names its rows link to, in input order.
async function checkIndex() {
  const { page, log } = await open('index.html');
  checkLog(log, 'index');
  const titles = await page.$$eval('.rows .title a', (a) => a.map((x) => x.textContent));
  checkEqual(titles, records.map((r) => r.title), 'index: titles of the rows');
  const links = await page.$$eval('.rows .title a', (a) => a.map((x) => x.getAttribute('href')));
  if (recordsFile === fixture) {
    checkEqual(links, ['airline.html', 'calendar.html', 'airline-2.html', 'shop.html'],
      'index: links to the series pages');
  }
  checkEqual(new Set(links).size, records.length, 'index: one page per series');
  const counts = await page.$$eval('.counts li', (li) => li.map((x) => x.textContent));
  checkEqual(counts, expectedCounts, 'index: counts of the run');
  const messages = await page.$$eval('.rows .msg', (c) => c.map((x) => x.textContent));
  checkEqual(messages, records.map((r) => r.message || ''), 'index: messages');
  const sparks = await page.evaluate(() => Array.from(window.VirexPages.sparklineViews,
    ([i, view]) => [i, view.scenegraph().root.items[0].items.find((m) => m.marktype === 'line')
      .items.length]).sort((x, y) => x[0] - y[0]));
  // The small chart thins a series to at most 160 evenly spaced observations.
  const thinned = records.map((r, i) => {
    const stride = Math.ceil(r.nobs / 160);
    return [i, Math.ceil(r.nobs / stride)];
  });
  checkEqual(sparks, thinned, 'index: points of the small charts');
  await page.screenshot({ path: path.join(shots, 'index.png'), fullPage: true });
  // Sorting by the Ljung-Box p value both ways (series without one last), then filtering by
  // text and by status.
  const order = () => page.$$eval('.rows .row', (r) => r.map((x) => +x.dataset.i));
  const p = records.map((r, i) => [r.residuals?.ljung_box?.p ?? null, i]);
  const byP = (direction) => p.filter(([v]) => v !== null)
    .sort((a, b) => direction * (a[0] - b[0]) || a[1] - b[1]).map(([, i]) => i)
    .concat(p.filter(([v]) => v === null).map(([, i]) => i));
  await page.click('.head [data-k="15"]');
  checkEqual(await order(), byP(1), 'index: rows by ascending Ljung-Box p');
  await page.click('.head [data-k="15"]');
  checkEqual(await order(), byP(-1), 'index: rows by descending Ljung-Box p');
  const word = records[1].title.toLowerCase();
  await page.type('#filter', word);
  const matching = records.filter((r) => r.title.toLowerCase().includes(word)).length;
  checkEqual(await page.$eval('#shown', (s) => s.textContent),
    `${matching} of ${records.length} series shown`, 'index: text filter');
  await page.$eval('#filter', (f) => { f.value = ''; f.dispatchEvent(new Event('input')); });
  await page.select('#status-filter', 'failed');
  const visible = await page.$$eval('.rows .row', (r) => r.filter((x) => !x.hidden)
    .map((x) => +x.dataset.i));
  checkEqual(visible.sort(), records.flatMap((r, i) => (r.status === 'failed' ? [i] : [])),
    'index: status filter');
  await page.close();
  return links.map((link) => link.replace(/\.html$/, ''));
}

try {
  const pageNames = await checkIndex();
  for (const [k, name] of pageNames.entries()) await checkSeriesPage(name, records[k]);
} catch (error) {
  failed += 1;
  console.error(`FAILED: ${error.stack || error}`);
} finally {
  await chrome.close();
}
console.log(`screenshots in ${shots}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
