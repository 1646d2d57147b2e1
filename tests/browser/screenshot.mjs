// Saves a picture of a report as the browser shows it: node screenshot.mjs REPORT.html OUT.png
import { launch, open } from './browser.mjs';

const [file, out] = process.argv.slice(2);
const browser = await launch();
try {
  const { page, problems } = await open(browser, file, { width: 760, height: 440 });
  if (problems.length) throw new Error(problems.join('\n'));
  await page.screenshot({ path: out });
} finally {
  await browser.close();
}
