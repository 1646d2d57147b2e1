// Saves a picture of a report as the browser shows it: node screenshot.mjs REPORT.html OUT.png [TAB]
// where TAB (list, types or map) is the view shown beside the tree.
import { launch, open } from './browser.mjs';

const [file, out, tab] = process.argv.slice(2);
const browser = await launch();
try {
  const { page, problems } = await open(browser, file, { width: 760, height: 440 });
  if (tab) await page.click(`#tab-${tab}`);
  if (problems.length) throw new Error(problems.join('\n'));
  await page.screenshot({ path: out });
} finally {
  await browser.close();
}
