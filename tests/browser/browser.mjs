// Opening a report in Debian's chromium, headless, and watching it: console errors, page errors and
// every request the page makes.
import puppeteer from 'puppeteer-core';
import { existsSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

export const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

export async function launch() {
  if (!existsSync(chromiumPath)) throw new Error(`no browser at ${chromiumPath} (apt-get install chromium)`);
  return puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    // Root has no sandbox; CI runs as root.
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-extensions', '--lang=en-US'],
  });
}

// The page with what it did wrong collected in problems and every request but its own in requests.
export async function open(browser, file, { width = 1000, height = 700, timezone = 'UTC' } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  await page.emulateTimezone(timezone);
  const url = pathToFileURL(file).href;
  const problems = [];
  const requests = [];
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') problems.push(`console ${m.type()}: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  await page.setRequestInterception(true);
  page.on('request', (r) => {
    if (r.url() === url) {
      r.continue();
    } else {
      requests.push(r.url());
      r.abort();
    }
  });
  await page.goto(url, { waitUntil: 'load' });
  // Every row read, not only the first ones shown.
  await page.waitForFunction(() => window.vindraTimes && window.vindraTimes.ready !== undefined, {
    timeout: 60000,
  });
  return { page, problems, requests };
}

// The rows shown, each as its cells' texts.
export function shownRows(page) {
  return page.$$eval('#list tbody tr:not(.pad)', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
}
