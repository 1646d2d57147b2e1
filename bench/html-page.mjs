// Opens a report in headless chromium and prints the page's own marks: parse, first rows, and the
// time one search takes. Run by bench/html.sh.
import { launch, open } from '../tests/browser/browser.mjs';

const file = process.argv[2];
const browser = await launch();
try {
  const opened = Date.now();
  const { page, problems } = await open(browser, file, { width: 1200, height: 800 });
  const loaded = Date.now() - opened;
  const marks = await page.evaluate(() => window.vindraTimes);
  const first = marks.firstRows; // since navigation started
  const searches = [];
  for (const query of ['a', 'ab', 'zq', '.txt']) {
    await page.$eval('#search', (input) => (input.value = ''));
    await page.type('#search', query, { delay: 0 });
    searches.push([query, await page.evaluate(() => window.vindraTimes.searched)]);
  }
  const fold = await page.evaluate(() => {
    const started = performance.now();
    document.getElementById('fold').click();
    return performance.now() - started;
  });
  const rows = await page.$eval('#list', (t) => Number(t.getAttribute('aria-rowcount')) - 1);
  await page.evaluate(() => document.getElementById('fold').click());
  await page.$eval('#search', (input) => {
    input.value = '';
    input.dispatchEvent(new Event('input'));
  });
  // The root's treemap, then its largest folder selected from the tree, then the root with the list.
  await page.click('#tab-map');
  const mapped = await page.evaluate(() => window.vindraTimes.mapped);
  await page.click('#tree [aria-level="2"] > .node .name');
  const selected = await page.evaluate(() => window.vindraTimes.selected);
  await page.click('#tab-list');
  await page.click('#tree [aria-level="1"] > .node .name');
  const selectedRoot = await page.evaluate(() => window.vindraTimes.selected);
  console.log(`page: script started at ${marks.start.toFixed(0)} ms, header and folders parsed at ` +
    `${marks.parsed.toFixed(0)} ms, first rows and tree at ${first.toFixed(0)} ms (goal <= 2000 ms), every row ` +
    `read at ${marks.ready.toFixed(0)} ms (${loaded} ms until the test saw them)`);
  for (const [query, ms] of searches) console.log(`search "${query}": ${ms.toFixed(0)} ms (goal <= 150 ms)`);
  console.log(`show folders: ${fold.toFixed(0)} ms, ${rows} folder rows`);
  console.log(`treemap of the root: ${mapped.toFixed(0)} ms (goal <= 1000 ms)`);
  console.log(`selecting the largest folder (with its treemap): ${selected.toFixed(0)} ms, the root again (list): ` +
    `${selectedRoot.toFixed(0)} ms (goal <= 200 ms)`);
  if (problems.length) console.log('problems:', problems);
} finally {
  await browser.close();
}
