// The report as a map of the folder: the tree's totals against the listing at every level, selecting
// and searching together, the keyboard, the types, the treemap's areas, printing, and names that
// look like markup staying text.
//
// Usage: node map.test.mjs PATH-TO-VINDRA
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { launch, open, shownRows } from './browser.mjs';

const vindra = path.resolve(process.argv[2] || process.env.VINDRA || '');
const env = { ...process.env, LC_ALL: 'en_US.UTF-8', TZ: 'UTC' };
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vindra-map-'));
const base = path.join(work, 'tree');
const hostile = '<img src=x onerror="window.hit=1">';

// Each file below the base and its size.
const files = [
  ['a/1.jpg', 100],
  ['a/2.txt', 50],
  ['a/deep/x.mp3', 1000],
  ['a/deep/deeper/y.bin', 7],
  [`${hostile}/z.PNG`, 20],
  ['line\nbreak/q', 3],
  ['top.pdf', 500],
  ['b/c/d/e/far.txt', 2],
];
const total = files.reduce((s, [, size]) => s + size, 0);

async function setSearch(page, query) {
  await page.$eval('#search', (input, q) => {
    input.value = q;
    input.dispatchEvent(new Event('input'));
  }, query);
}

function makeTree() {
  for (const [name, size] of files) {
    const file = path.join(base, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, '');
    fs.truncateSync(file, size);
  }
}

function write(name, ...args) {
  const out = path.join(work, name);
  execFileSync(vindra, [...args, '-r', '--format', 'html', '-o', out, base], { env });
  return out;
}

// The files and bytes in each folder and below, by its path ("" for the base), from the sizes above.
function expectedTotals() {
  const totals = new Map([['', [0, 0]]]);
  for (const [name, size] of files) {
    const parts = name.split('/').slice(0, -1);
    for (let k = 0; k <= parts.length; ++k) {
      const folder = parts.slice(0, k).join('/');
      const t = totals.get(folder) || [0, 0];
      totals.set(folder, [t[0] + 1, t[1] + size]);
    }
  }
  return totals;
}

// Opens every folder in the tree, then gives each item's path, files and exact bytes.
async function wholeTree(page) {
  await page.evaluate(() => {
    for (;;) {
      const closed = document.querySelector('#tree [aria-expanded="false"] > .node .twist');
      if (!closed) break;
      closed.click();
    }
  });
  return page.$$eval('#tree [role="treeitem"]', (items) =>
    items.map((li) => {
      const meta = li.querySelector(':scope > .node .meta');
      return [li.dataset.path, Number(meta.textContent.split(' #')[0].replace(/,/g, '')),
        Number(meta.title.replace(/[^0-9]/g, ''))];
    }),
  );
}

let browser;
let report;
let folders;
let swedish;
before(async () => {
  assert.ok(fs.existsSync(vindra), `no vindra at "${vindra}"; pass its path`);
  makeTree();
  report = write('map.html', '--bytes');
  folders = write('map-folders.html', '--folders', '--bytes');
  swedish = write('map-sv.html', '/SWEDISH');
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

test('the tree holds every folder once, with the files and bytes below it, in files and folder listings', async () => {
  const expected = expectedTotals();
  for (const file of [report, folders]) {
    const { page, problems } = await open(browser, file);
    const items = await wholeTree(page);
    assert.deepEqual(
      items.map(([p]) => p).sort(),
      [...expected.keys()].sort(),
      file,
    );
    for (const [p, count, bytes] of items) assert.deepEqual([count, bytes], expected.get(p), `${file}: ${JSON.stringify(p)}`);
    // Children largest first, with ARIA levels and positions.
    const level2 = await page.$$eval('#tree [aria-level="2"]', (l) =>
      l.map((li) => [li.dataset.path, li.getAttribute('aria-posinset'), li.getAttribute('aria-setsize')]),
    );
    assert.deepEqual(level2, [
      ['a', '1', '4'],
      [hostile, '2', '4'],
      ['line\nbreak', '3', '4'],
      ['b', '4', '4'],
    ]);
    assert.equal(await page.$eval('#tree', (t) => t.getAttribute('role')), 'tree');
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('names that look like markup stay text in the tree, the path line, the list and the types', async () => {
  const { page, problems } = await open(browser, report);
  await wholeTree(page);
  await page.click(`#tree [aria-level="2"][aria-posinset="2"] > .node .name`);
  assert.equal(await page.$eval(`#tree [aria-selected="true"] > .node .name`, (n) => n.textContent), hostile);
  assert.equal(await page.$eval('#crumbs [aria-current]', (n) => n.textContent), hostile);
  assert.deepEqual((await shownRows(page)).map((r) => r[0]), [`${hostile}/z.PNG`]);
  await page.click('#tab-types');
  assert.deepEqual(await page.$$eval('#types tbody tr', (r) => r.map((x) => x.dataset.type)), ['.png']);
  await page.click('#tree [aria-level="2"][aria-posinset="3"] > .node .name');
  assert.equal(await page.$eval('#crumbs [aria-current]', (n) => n.textContent), 'line?break');
  assert.equal(await page.$$eval('img, b, i', (e) => e.length), 0);
  assert.equal(await page.evaluate(() => window.hit), undefined);
  assert.deepEqual(problems, []);
  await page.close();
});

test('selecting a folder scopes the list, the count and the search; the path line climbs back', async () => {
  const { page } = await open(browser, report);
  const count = () => page.$eval('#count', (p) => p.textContent);
  await page.click('#tree [aria-level="2"][aria-posinset="1"] > .node .name'); // a
  assert.deepEqual((await shownRows(page)).map((r) => r[0]).sort(), ['a/1.jpg', 'a/2.txt', 'a/deep/deeper/y.bin', 'a/deep/x.mp3']);
  assert.equal(await count(), '4 of 4 files \u00b7 1,157 B');
  assert.deepEqual(await page.$$eval('#crumbs button, #crumbs [aria-current]', (c) => c.map((x) => x.textContent)), [base, 'a']);
  await setSearch(page, 'y');
  assert.deepEqual((await shownRows(page)).map((r) => r[0]), ['a/deep/deeper/y.bin']);
  assert.equal(await count(), '1 of 4 files \u00b7 7 B');
  await setSearch(page, '.txt');
  assert.deepEqual((await shownRows(page)).map((r) => r[0]), ['a/2.txt'], 'b/c/d/e/far.txt is outside a');
  await page.click('#fold');
  assert.deepEqual((await shownRows(page)).map((r) => [r[0], r[1]]), [['a', '1 #']]);
  await setSearch(page, '');
  assert.deepEqual((await shownRows(page)).map((r) => [r[0], r[1]]), [['a', '4 #'], ['a/deep', '2 #'], ['a/deep/deeper', '1 #']]);
  await page.click('#crumbs button');
  assert.equal(await count(), `10 of 10 folders \u00b7 ${total.toLocaleString('en-US')} B`);
  await page.close();
});

test('the keyboard: arrows move and open, Enter selects, Backspace climbs, "/" searches', async () => {
  const { page } = await open(browser, report);
  const focused = () => page.evaluate(() => document.activeElement.dataset.path ?? document.activeElement.id);
  const selected = () => page.$eval('#tree [aria-selected="true"]', (li) => li.dataset.path);
  await page.focus('#tree [aria-level="1"]');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'a');
  await page.keyboard.press('Enter');
  assert.equal(await selected(), 'a');
  assert.equal(await page.$eval('#count', (p) => p.textContent), '4 of 4 files \u00b7 1,157 B');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.$eval('#tree [data-path="a"]', (li) => li.getAttribute('aria-expanded')), 'true');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focused(), 'a/deep');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await focused(), 'a');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.$eval('#tree [data-path="a"]', (li) => li.getAttribute('aria-expanded')), 'false');
  await page.keyboard.press('End');
  assert.equal(await focused(), 'b');
  await page.keyboard.press('Home');
  assert.equal(await focused(), '');
  await page.focus('#tree [data-path="a"]');
  await page.keyboard.press('Backspace');
  assert.equal(await selected(), '');
  assert.equal(await focused(), '');
  await page.keyboard.press('/');
  assert.equal(await focused(), 'search');
  assert.equal(await page.$eval('#search', (s) => s.value), '');
  await page.close();
});

test('types: count and size per extension of the selected folder; a click filters the list', async () => {
  const { page } = await open(browser, report);
  await page.click('#tab-types');
  const typeRows = () =>
    page.$$eval('#types tbody tr', (rows) =>
      rows.map((r) => [r.dataset.type, r.cells[1].textContent, Number(r.cells[2].title.replace(/[^0-9]/g, ''))]),
    );
  const expected = new Map();
  for (const [name, size] of files) {
    const leaf = name.split('/').pop();
    const dot = leaf.lastIndexOf('.');
    const type = dot > 0 ? leaf.slice(dot).toLowerCase() : '';
    const t = expected.get(type) || [0, 0];
    expected.set(type, [t[0] + 1, t[1] + size]);
  }
  const rows = await typeRows();
  assert.deepEqual(
    rows,
    [...expected].map(([type, [c, b]]) => [type, `${c} #`, b]).sort((x, y) => y[2] - x[2]),
  );
  assert.equal(await page.$eval('#types tbody tr:last-child button', (b) => b.textContent), '(none)');
  await page.click('#types tbody tr[data-type=".txt"] button');
  assert.equal(await page.$eval('#tab-list', (t) => t.getAttribute('aria-selected')), 'true');
  assert.deepEqual((await shownRows(page)).map((r) => r[0]).sort(), ['a/2.txt', 'b/c/d/e/far.txt']);
  assert.equal(await page.$eval('#count', (p) => p.textContent), '2 of 8 files \u00b7 52 B');
  // With a folder selected, its types only; the filter holds.
  await page.click('#tree [data-path="a"] > .node .name');
  assert.deepEqual((await shownRows(page)).map((r) => r[0]), ['a/2.txt']);
  await page.click('#tab-types');
  assert.deepEqual((await typeRows()).map((r) => r[0]), ['.mp3', '.jpg', '.txt', '.bin']);
  await page.click('#type-filter');
  assert.equal(await page.$eval('#type-filter', (b) => b.hidden), true);
  await page.click('#tab-list');
  assert.equal((await shownRows(page)).length, 4);

  const fo = await open(browser, folders);
  await fo.page.click('#tab-types');
  assert.equal(await fo.page.$eval('#panel-types', (p) => p.textContent), 'A folder listing has no file names.');
  await fo.page.close();
  await page.close();
});

test('the treemap: areas in proportion to sizes, inside the canvas, and a click selects the folder', async () => {
  for (const file of [report, folders]) {
    const { page, problems } = await open(browser, file);
    await page.click('#tab-map');
    const { rects, area } = await page.$eval('#map', (c) => ({ rects: c.vindraRects, area: c.vindraArea }));
    assert.equal(area.bytes, total);
    const outer = rects.filter((r) => r.depth === 0);
    assert.equal(outer.reduce((s, r) => s + r.bytes, 0), total);
    for (const r of outer) {
      assert.ok(Math.abs((r.w * r.h) / (area.width * area.height) - r.bytes / total) < 1e-9, JSON.stringify(r));
      assert.ok(r.x >= -1e-9 && r.y >= -1e-9 && r.x + r.w <= area.width + 1e-6 && r.y + r.h <= area.height + 1e-6);
    }
    for (const a of outer)
      for (const b of outer) {
        if (a === b) continue;
        const apart = a.x + a.w <= b.x + 1e-6 || b.x + b.w <= a.x + 1e-6 || a.y + a.h <= b.y + 1e-6 || b.y + b.h <= a.y + 1e-6;
        assert.ok(apart, 'rectangles do not overlap');
      }
    // A folder's inner rectangles share its bytes, summed ones included.
    const inner = rects.filter((r) => r.depth === 1);
    assert.ok(inner.length > 0);
    const a = outer.find((r) => r.kind === 'folder' && r.bytes === 1157);
    const box = await page.$eval('#map', (c) => c.getBoundingClientRect().toJSON());
    await page.mouse.click(box.x + a.x + a.w / 2, box.y + a.y + 4);
    assert.equal(await page.$eval('#tree [aria-selected="true"]', (li) => li.dataset.path), 'a');
    const legend = await page.$$eval('#legend li', (l) => l.map((x) => x.textContent));
    assert.ok(legend.includes('Folder'), legend.join());
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('Swedish words, and printing keeps the header, the totals and the tree\u2019s first levels', async () => {
  const sv = await open(browser, swedish);
  assert.deepEqual(await sv.page.$$eval('[role="tab"]', (t) => t.map((x) => x.textContent)), ['Filer', 'Typer', 'Karta']);
  assert.equal(await sv.page.$eval('#tree', (t) => t.getAttribute('aria-label')), 'Kataloger');
  await sv.page.close();

  const { page } = await open(browser, report);
  await wholeTree(page);
  await page.emulateMediaType('print');
  const visible = (selector) => page.$$eval(selector, (e) => e.filter((x) => x.getClientRects().length > 0).length);
  assert.equal(await visible('.tools, .tabs, #view, #map'), 0);
  assert.equal(await visible('#summary'), 1);
  assert.equal(await visible('#tree [aria-level="1"], #tree [aria-level="2"]'), 5);
  assert.equal(await visible('#tree [aria-level="3"]'), 0);
  await page.close();
});
