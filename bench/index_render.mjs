// Opens an index.html of the HTML pages in headless Chromium RUNS times (a new page each time)
// and prints, from the start of the navigation, the time to the table in place and to the small
// charts of the first screen drawn, as the page reports them (VirexPages.indexReady).
//   node bench/index_render.mjs INDEX.html [RUNS]
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { findChromium, launchChromium } from '../tests/browser/chromium.mjs';

const [index, runsText] = process.argv.slice(2);
const runs = Number(runsText || 3);
const chromium = findChromium();
if (!chromium) throw new Error('Chromium was not found (VIREX_CHROMIUM or chromium on PATH)');
const chrome = await launchChromium(puppeteer, chromium);
const { browser } = chrome;
try {
  for (let k = 1; k <= runs; ++k) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 1000 });
    await page.goto(pathToFileURL(path.resolve(index)).href, { waitUntil: 'load', timeout: 120000 });
    const ready = await page.evaluate(() => window.VirexPages.indexReady);
    console.log(`index render ${k}: ${ready.rows} rows, table in place at ` +
      `${ready.tableMs.toFixed(0)} ms, first screen of small charts at ` +
      `${ready.chartsMs.toFixed(0)} ms`);
    await page.close();
  }
} finally {
  await chrome.close();
}
