// Headless Chromium for the pages: the browser test and the index benchmark launch it alike,
// with a new empty profile and nothing that calls home (no sync, no component updates, no
// background networking, no QUIC); the sandbox is left off only when running as root.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// The Chromium binary: VIREX_CHROMIUM when set, otherwise chromium (or chromium-browser) on
// PATH; null when there is none.
export function findChromium() {
  const named = process.env.VIREX_CHROMIUM;
  if (named) return fs.existsSync(named) ? named : null;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  return null;
}

// Launches `executablePath` through puppeteer; close() also removes the profile.
export async function launchChromium(puppeteer, executablePath) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'virex-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath, headless: true, userDataDir: profile,
    args });
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}
