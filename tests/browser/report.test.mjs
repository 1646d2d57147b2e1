// The HTML report in a real browser: it loads without errors or requests, shows every awkward name
// exactly, and its search, sort, folder view and scrolling give the rows they should.
//
// Usage: node report.test.mjs PATH-TO-VINDRA
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { launch, open, shownRows } from './browser.mjs';

const vindra = path.resolve(process.argv[2] || process.env.VINDRA || '');
const env = { ...process.env, LC_ALL: 'en_US.UTF-8', TZ: 'UTC' };
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vindra-report-'));
// The folder's own name needs escaping in the header too.
const base = path.join(work, `t<&"'#`);
const modified = 1700000000; // 2023-11-14 22:13:20 UTC

// Each file: its path's bytes below the base, its size, and the path as the page shows it.
const awkward = [
  ['a "q".txt', 1, 'a "q".txt'],
  ['a&b #1.txt', 22, 'a&b #1.txt'],
  ['lt<gt>.txt', 333, 'lt<gt>.txt'],
  ['cr\rx.txt', 4444, 'cr?x.txt'],
  ['lf\nx.txt', 55555, 'lf?x.txt'],
  ['tab\tx.txt', 666666, 'tab?x.txt'],
  [Buffer.from('x\xff.txt', 'latin1'), 7, 'x\ufffd.txt'],
  ['sub/\u65e5\u672c\u8a9e.txt', 1234567, 'sub/\u65e5\u672c\u8a9e.txt'],
  ['sub/e\u0301.txt', 8, 'sub/e\u0301.txt'],
  ['sub/\u65e5/\u{1f600}.txt', 9, 'sub/\u65e5/\u{1f600}.txt'],
].map(([name, size, shown]) => ({ bytes: Buffer.isBuffer(name) ? name : Buffer.from(name), size, shown }));

function makeTree() {
  for (const f of awkward) {
    const file = Buffer.concat([Buffer.from(base + '/'), f.bytes]);
    fs.mkdirSync(path.dirname(file.toString()), { recursive: true });
    fs.writeFileSync(file, '');
    fs.truncateSync(file, f.size);
    fs.utimesSync(file, modified, modified);
  }
}

function write(name, ...args) {
  const out = path.join(work, name);
  execFileSync(vindra, [...args, '-r', '-o', out, base], { env });
  return out;
}

// The file rows of a data block's blocks, each an array in the order of its columns (then the exact
// path's base64 when its block gives one), with a way to set its size in its block.
function rowsOf(data) {
  const rows = [];
  for (const block of data.blocks) {
    const names = block.name.split('/');
    for (let k = 0; k < block.count; ++k) {
      const row = [block.folder[k], names[k], block.size[k]];
      if (block.modified) row.push(block.modified[k]);
      const exact = (block.path_base64 || []).find(([at]) => at === k);
      if (exact) row.push(exact[1]);
      row.setSize = (size) => (block.size[k] = size);
      rows.push(row);
    }
  }
  return rows;
}

function dataBlock(file) {
  const text = fs.readFileSync(file, 'utf8');
  const start = text.indexOf('<script type="application/json" id="vindra-listing">');
  const end = text.indexOf('</script>', start);
  assert.ok(start >= 0 && end > start, 'the data block is in the page');
  const data = JSON.parse(text.slice(text.indexOf('>', start) + 1, end));
  data.rows = rowsOf(data);
  return data;
}

let browser;
let english;
let swedish;
let folders;
before(async () => {
  assert.ok(fs.existsSync(vindra), `no vindra at "${vindra}"; pass its path`);
  makeTree();
  english = write('en.html', '--time', '--format', 'html');
  swedish = write('sv.HTM', '/SWEDISH');
  folders = write('folders.html', '--folders');
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

test('each page loads with no errors and asks for nothing on the network', async () => {
  for (const file of [english, swedish, folders]) {
    const { page, problems, requests } = await open(browser, file);
    assert.deepEqual(problems, [], file);
    assert.deepEqual(requests, [], file);
    const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
    assert.match(policy, /default-src 'none'/);
    assert.doesNotMatch(policy, /https?:|connect-src|unsafe-eval/);
    await page.close();
  }
});

test('every awkward name shows exactly, in the data block order, and the data keeps the bytes', async () => {
  const { page } = await open(browser, english);
  const data = dataBlock(english);
  const dirs = [];
  data.dirs.forEach(([parent, name], d) => (dirs[d] = d === 0 ? '' : dirs[parent] + name + '/'));
  const inData = data.rows.map((r) => dirs[r[0]] + r[1]);
  // The data is exact: the names themselves, or base64 of the bytes where they are not UTF-8.
  const exact = data.rows.map((r, k) => (r.length > 4 ? Buffer.from(r[4], 'base64') : Buffer.from(inData[k])));
  assert.deepEqual(
    exact.map((b) => b.toString('hex')).sort(),
    awkward.map((f) => f.bytes.toString('hex')).sort(),
  );

  const rows = await shownRows(page);
  const byPath = new Map(awkward.map((f) => [f.shown, f]));
  assert.deepEqual(
    rows.map((r) => r[0]),
    inData.map((p) => p.replace(/[\u0000-\u001f]/g, '?')),
    'the rows come in the listing order, control characters as "?"',
  );
  for (const [shown, time, size] of rows) {
    assert.ok(byPath.has(shown), `unexpected row ${JSON.stringify(shown)}`);
    assert.equal(time, '2023-11-14 22:13');
    if (byPath.get(shown).size === 1234567) assert.equal(size, '1.18 MB');
  }
  const titles = await page.$$eval('#list tbody tr:not(.pad) td.num', (cells) => cells.map((c) => c.title));
  assert.ok(titles.includes('1,234,567 B'), 'the exact size on hover');

  // The header: the folder's name escaped, the table's words.
  const where = await page.$eval('#where', (p) => p.textContent);
  assert.equal(where, `${base}/*.* (Recursive = Yes)`);
  const summary = await page.$eval('#summary', (d) => d.textContent);
  assert.match(summary, /Total - Files10 #/);
  await page.close();
});

test('with --checksum, each file shows its checksum in monospace, and a search finds a file by it', async () => {
  const file = write('sums.html', '--checksum', 'sha256', '--format', 'html');
  const { page, problems } = await open(browser, file);
  assert.deepEqual(problems, []);
  const heads = () => page.$$eval('#list thead th', (ths) => ths.map((t) => t.textContent));
  assert.deepEqual(await heads(), ['Path', 'Size', 'Checksum']);
  // The files are holes: their bytes are zeros.
  const digest = (size) => createHash('sha256').update(Buffer.alloc(size)).digest('hex');
  const byPath = new Map(awkward.map((f) => [f.shown, f]));
  const rows = await shownRows(page);
  assert.equal(rows.length, awkward.length);
  for (const [shown, , sum] of rows) assert.equal(sum, digest(byPath.get(shown).size), shown);
  const font = await page.$eval('#list tbody tr:not(.pad) td:last-child', (td) => getComputedStyle(td).fontFamily);
  assert.match(font, /monospace/);

  await page.type('#search', digest(4444).slice(20, 32).toUpperCase());
  assert.deepEqual((await shownRows(page)).map((r) => r[0]), ['cr?x.txt']);
  // Folder rows have no checksum.
  await page.click('#fold');
  assert.deepEqual(await heads(), ['Path', 'Files', 'Size']);
  await page.close();
});

test('search matches substrings in any letter case, across folder and name, and counts them', async () => {
  const { page } = await open(browser, english);
  const cases = [
    ['A&B', ['a&b #1.txt']],
    ['<GT>', ['lt<gt>.txt']],
    ['sub/\u65e5', ['sub/\u65e5\u672c\u8a9e.txt', 'sub/\u65e5/\u{1f600}.txt']],
    ['\u65e5/\u{1f600}', ['sub/\u65e5/\u{1f600}.txt']],
    ['\ufffd', ['x\ufffd.txt']],
    ['no such name', []],
  ];
  for (const [query, expected] of cases) {
    await page.$eval('#search', (input) => (input.value = ''));
    await page.type('#search', query);
    const rows = await shownRows(page);
    assert.deepEqual(rows.map((r) => r[0]).sort(), [...expected].sort(), query);
    const count = await page.$eval('#count', (p) => p.textContent);
    assert.ok(count.startsWith(`${expected.length} of 10 files`), count);
  }
  assert.equal(await page.$eval('#count', (p) => p.getAttribute('aria-live')), 'polite');
  assert.equal(await page.$eval('label[for="search"]', (l) => l.textContent), 'Search');
  await page.close();
});

test('sorting by size and time from the mouse and the keyboard sets aria-sort', async () => {
  const { page } = await open(browser, english);
  const exactSizes = async () =>
    (await page.$$eval('#list tbody tr:not(.pad) td.num', (c) => c.map((x) => x.title))).map((t) =>
      Number(t.replace(/[^0-9]/g, '')),
    );
  const sizes = awkward.map((f) => f.size);
  // A number column sorts largest first at the first click.
  await page.click('th[data-key="size"] button');
  assert.deepEqual(await exactSizes(), [...sizes].sort((a, b) => b - a));
  assert.equal(await page.$eval('th[data-key="size"]', (t) => t.getAttribute('aria-sort')), 'descending');
  assert.equal(await page.$eval('th[data-key="path"]', (t) => t.getAttribute('aria-sort')), 'none');
  await page.focus('th[data-key="size"] button');
  await page.keyboard.press('Enter');
  assert.deepEqual(await exactSizes(), [...sizes].sort((a, b) => a - b));
  assert.equal(await page.$eval('th[data-key="size"]', (t) => t.getAttribute('aria-sort')), 'ascending');

  // Equal times keep the path order; back on path, the listing's order again.
  const inPathOrder = (await shownRows(page)).length;
  await page.click('th[data-key="time"] button');
  const byTime = (await shownRows(page)).map((r) => r[0]);
  await page.click('th[data-key="path"] button');
  const byPath = (await shownRows(page)).map((r) => r[0]);
  assert.equal(byTime.length, inPathOrder);
  assert.deepEqual(byTime, byPath);
  await page.close();
});

test('a report made with --sort size --reverse opens its list largest first', async () => {
  const { page } = await open(browser, write('sorted.html', '--sort', 'size', '--reverse'));
  const sizes = (await page.$$eval('#list tbody tr:not(.pad) td.num', (c) => c.map((x) => x.title))).map((t) =>
    Number(t.replace(/[^0-9]/g, '')),
  );
  assert.deepEqual(sizes, awkward.map((f) => f.size).sort((a, b) => b - a));
  assert.equal(await page.$eval('th[data-key="size"]', (t) => t.getAttribute('aria-sort')), 'descending');
  await page.close();
});

test('collapsing to folders shows each folder with the files in and below it', async () => {
  const { page } = await open(browser, english);
  await page.click('#fold');
  const total = awkward.reduce((s, f) => s + f.size, 0);
  const sub = awkward.filter((f) => f.shown.startsWith('sub/')).reduce((s, f) => s + f.size, 0);
  const rows = await shownRows(page);
  assert.deepEqual(
    rows.map((r) => [r[0], r[1]]),
    [
      ['.', '10 #'],
      ['sub', '3 #'],
      ['sub/\u65e5', '1 #'],
    ],
  );
  const titles = await page.$$eval('#list tbody tr:not(.pad) td.num[title]', (c) => c.map((x) => x.title));
  assert.deepEqual(titles, [total, sub, 9].map((n) => n.toLocaleString('en-US') + ' B'));
  // The search narrows the folders' totals to the matching files.
  await page.type('#search', '\u{1f600}');
  assert.deepEqual(
    (await shownRows(page)).map((r) => [r[0], r[1]]),
    [
      ['.', '1 #'],
      ['sub', '1 #'],
      ['sub/\u65e5', '1 #'],
    ],
  );
  await page.close();
});

test('the Swedish page and the folder listing speak as the table does', async () => {
  const sv = await open(browser, swedish);
  assert.equal(await sv.page.$eval('html', (h) => h.lang), 'sv');
  assert.equal(await sv.page.$eval('#where', (p) => p.textContent), `${base}/*.* (Rekursivt = Ja)`);
  assert.match(await sv.page.$eval('#summary', (d) => d.textContent), /Totalt - Filer10 #/);
  assert.deepEqual(
    await sv.page.$$eval('thead th', (t) => t.map((x) => x.textContent)),
    ['Sökväg', 'Storlek'],
  );
  assert.match(await sv.page.$eval('#count', (p) => p.textContent), /^10 av 10 filer/);
  await sv.page.close();

  const fo = await open(browser, folders);
  assert.equal(await fo.page.$('#fold'), null);
  assert.deepEqual(
    (await shownRows(fo.page)).map((r) => [r[0], r[1]]),
    [
      ['.', '10 #'],
      ['sub', '3 #'],
      ['sub/\u65e5', '1 #'],
    ],
  );
  await fo.page.close();
});

test('a few thousand files: only the rows in view are in the document, and scrolling reaches the last', async () => {
  const many = path.join(work, 'many');
  for (let d = 0; d < 30; ++d) {
    fs.mkdirSync(path.join(many, `dir ${d}`), { recursive: true });
    for (let f = 0; f < 100; ++f) fs.writeFileSync(path.join(many, `dir ${d}`, `file ${f}.txt`), '');
  }
  const out = path.join(work, 'many.html');
  execFileSync(vindra, ['-r', '--format', 'html', '-o', out, many], { env });
  const { page, problems } = await open(browser, out);
  assert.equal(await page.$eval('#list', (t) => t.getAttribute('aria-rowcount')), '3001');
  const first = await shownRows(page);
  assert.ok(first.length > 10 && first.length < 100, `${first.length} rows in the document`);
  await page.$eval('#view', (v) => (v.scrollTop = v.scrollHeight));
  await page.waitForFunction(
    () => {
      const rows = document.querySelectorAll('#list tbody tr:not(.pad)');
      return rows.length && rows[rows.length - 1].getAttribute('aria-rowindex') === '3001';
    },
    { timeout: 5000 },
  );
  const last = await shownRows(page);
  const data = dataBlock(out);
  const lastRow = data.rows[data.rows.length - 1];
  assert.equal(last[last.length - 1][0], data.dirs[lastRow[0]][1] + '/' + lastRow[1]);
  await page.click('#fold');
  assert.equal(await page.$eval('#list', (t) => t.getAttribute('aria-rowcount')), '32');
  assert.deepEqual(problems, []);
  await page.close();
});

// vindra writes a size above 2^53 - 1 as a string of its digits. No file here is that large, so two
// of the base's rows get such sizes: they round to the same double, the larger comes first by path.
// The page with two sizes above 2^53 - 1 in the base folder, its data block laid out as vindra writes
// it (a block a line, the folders' totals given), or on one line, which the page reads whole.
function withBigSizes(file, oneLine = false) {
  const text = fs.readFileSync(file, 'utf8');
  const open = '<script type="application/json" id="vindra-listing">';
  const start = text.indexOf(open) + open.length;
  const end = text.indexOf('</script>', start);
  const data = JSON.parse(text.slice(start, end));
  const rows = rowsOf(data);
  const [first, second] = rows.filter((r) => r[0] === 0);
  const big = [2n ** 60n + 2n, 2n ** 60n + 1n];
  const others = rows.filter((r) => r !== first && r !== second).reduce((s, r) => s + BigInt(r[2]), 0n);
  const base = data.dir_totals[0];
  base[1] = String(BigInt(base[1]) - BigInt(first[2]) - BigInt(second[2]) + big[0] + big[1]);
  first.setSize(String(big[0]));
  second.setSize(String(big[1]));
  delete data.rows;
  let json = JSON.stringify(data);
  if (!oneLine) {
    const blocks = data.blocks.map((b) => JSON.stringify(b)).join(',\n');
    data.blocks = [];
    json = JSON.stringify(data).replace('"blocks":[]', '"blocks":[\n' + blocks + '\n]');
  }
  const out = file.replace(/\.html$/, oneLine ? '-line.html' : '-big.html');
  fs.writeFileSync(out, text.slice(0, start) + json.replace(/</g, '\\u003c') + text.slice(end));
  return { out, big, total: big[0] + big[1] + others };
}

const commas = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');

test('sizes above 2^53 - 1 show exactly: on hover, sorted, in bytes and in the folder totals', async () => {
  for (const oneLine of [false, true]) {
    const scaled = withBigSizes(english, oneLine);
    const { page, problems } = await open(browser, scaled.out);
    const titles = async () => page.$$eval('#list tbody tr:not(.pad) td.num[title]', (c) => c.map((x) => x.title));
    await page.click('th[data-key="size"] button');
    assert.deepEqual((await titles()).slice(0, 2), [scaled.big[0], scaled.big[1]].map((n) => commas(n) + ' B'));
    await page.click('#fold');
    await page.click('th[data-key="path"] button');
    assert.equal((await titles())[0], commas(scaled.total) + ' B');
    const tree = await page.$eval('#tree [aria-level="1"] > .node .meta', (m) => m.title);
    assert.equal(tree, commas(scaled.total) + ' B', 'the tree adds them exactly too');
    assert.deepEqual(problems, []);
    await page.close();
  }

  const inBytes = withBigSizes(write('bytes.html', '--bytes', '--format', 'html'));
  const shown = await open(browser, inBytes.out);
  const sizes = (await shownRows(shown.page)).map((r) => r[1]);
  for (const n of inBytes.big) assert.ok(sizes.includes(commas(n) + ' B'), `${n} in ${sizes}`);
  const count = await shown.page.$eval('#count', (p) => p.textContent);
  assert.ok(count.endsWith(' \u00b7 ' + commas(inBytes.total) + ' B'), count);
  await shown.page.close();
});

test('a folder listing counts each file once, however its folders nest', async () => {
  const out = write('folders-bytes.html', '--folders', '--bytes', '--format', 'html');
  const { page, problems } = await open(browser, out);
  const total = awkward.reduce((s, f) => s + f.size, 0);
  const sub = awkward.filter((f) => f.shown.startsWith('sub/')).reduce((s, f) => s + f.size, 0);
  const count = () => page.$eval('#count', (p) => p.textContent);
  assert.equal(await count(), `3 of 3 folders \u00b7 ${commas(total)} B`);
  assert.match(await page.$eval('#summary', (d) => d.textContent), new RegExp(`${commas(total)} B`));
  const cases = [
    ['sub', 2, sub], // sub and sub/日: sub holds the other
    ['\u65e5', 1, 9],
  ];
  for (const [query, rows, bytes] of cases) {
    await page.$eval('#search', (input) => (input.value = ''));
    await page.type('#search', query);
    assert.equal(await count(), `${rows} of 3 folders \u00b7 ${commas(bytes)} B`, query);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('every column lines up with its heading, with and without folders shown', async () => {
  const { page } = await open(browser, english);
  const alignments = () =>
    page.$$eval('#list tr:not(.pad)', (rows) =>
      rows.map((r) => [...r.cells].map((c) => getComputedStyle(c).textAlign.replace('start', 'left'))),
    );
  for (const step of ['files', 'folders']) {
    if (step === 'folders') await page.click('#fold');
    const [head, ...rows] = await alignments();
    assert.ok(rows.length > 0);
    for (const row of rows) assert.deepEqual(row, head, step);
    assert.equal(head[head.length - 1], 'right');
  }
  assert.deepEqual(await page.$$eval('thead th', (t) => t.map((x) => x.dataset.key)), ['path', 'files', 'size']);
  await page.close();
});
