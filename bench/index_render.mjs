// Opens an index.html of the HTML pages in headless Chromium RUNS times (a new page each time)
// and prints, from the start of the navigation, the time to the table in place and to the small
// charts of the first screen drawn, as the page reports them (VirexPages.indexReady).
//   node bench/index_render.mjs INDEX.html [RUNS]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const [index, runsText] = process.argv.slice(2);
const runs = Number(runsText || 3);
const chromium = process.env.VIREX_CHROMIUM || '/usr/bin/chromium';
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'virex-chromium-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, headless: true,
  userDataDir: profile, args });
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
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
