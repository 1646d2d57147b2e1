'use strict';
// The report's script: reads the listing in the data block and shows only the rows in view, so a
// million rows stay quick. Every text from the listing reaches the page through textContent.
(function () {
  const marks = (window.vindraTimes = { start: performance.now() });
  const sv = document.documentElement.lang === 'sv';
  const T = sv
    ? { search: 'Sök', folders: 'Visa kataloger', path: 'Sökväg', size: 'Storlek', modified: 'Ändrad',
        files: 'Filer', of: ' av ', fileRows: ' filer', folderRows: ' kataloger', list: 'Filer' }
    : { search: 'Search', folders: 'Show folders', path: 'Path', size: 'Size', modified: 'Modified',
        files: 'Files', of: ' of ', fileRows: ' files', folderRows: ' folders', list: 'Files' };
  const ROW = 24; // px, as the style sheet's --row
  const MAX_HEIGHT = 8000000; // px; browsers stop growing an element not far above this

  const main = document.getElementById('report');
  const thousands = main.dataset.thousands;
  const decimal = main.dataset.decimal;
  const inBytes = main.dataset.bytes === '1';
  const data = JSON.parse(document.getElementById('vindra-listing').textContent);
  marks.parsed = performance.now();

  const columns = data.columns;
  const folderListing = data.listing === 'folders';
  const hasTime = columns.indexOf('modified') >= 0;
  const n = data.rows.length;

  // The rows column by column; their order is the table's collation order. A size above 2^53 - 1
  // comes as a string: sizes holds it rounded, to sort by, and bigSizes exactly.
  const names = new Array(n);
  const dirOf = new Uint32Array(n);
  const sizes = new Float64Array(n);
  const bigSizes = new Map();
  const counts = new Float64Array(n);
  const times = new Float64Array(n);
  for (let i = 0; i < n; ++i) {
    const r = data.rows[i];
    if (folderListing) {
      names[i] = r[0];
      counts[i] = r[1];
    } else {
      dirOf[i] = r[0];
      names[i] = r[1];
    }
    sizes[i] = Number(r[2]);
    if (typeof r[2] === 'string') bigSizes.set(i, BigInt(r[2]));
    times[i] = hasTime && r[3] !== null ? r[3] : NaN;
  }
  data.rows = null;

  // Folders, each after its parent: their paths with the closing "/".
  const dirs = data.dirs || [[-1, '']];
  const dirCount = dirs.length;
  const dirParent = new Int32Array(dirCount);
  const dirPath = new Array(dirCount);
  for (let d = 0; d < dirCount; ++d) {
    dirParent[d] = dirs[d][0];
    dirPath[d] = d === 0 ? '' : dirPath[dirs[d][0]] + dirs[d][1] + '/';
  }

  // As the table shows them: control characters as "?".
  const shown = (text) => text.replace(/[\u0000-\u001f\u007f-\u009f]/g, '?');

  function grouped(value) {
    const digits = String(value);
    if (!thousands) return digits;
    let out = '';
    for (let k = 0; k < digits.length; ++k) {
      if (k > 0 && (digits.length - k) % 3 === 0) out += thousands;
      out += digits[k];
    }
    return out;
  }
  const exactSize = (bytes) => grouped(bytes) + ' B';
  // Scaled by 1024 to two decimals, rounded half up, as the table writes a size; a size is a number
  // up to 2^53 - 1, a BigInt above.
  function sizeText(size) {
    if (inBytes) return exactSize(size);
    const bytes = BigInt(size);
    const units = [' B', ' KB', ' MB', ' GB', ' TB'];
    let divisor = 1n;
    let unit = 0;
    while (unit < 4 && bytes >= divisor * 1024n) {
      divisor *= 1024n;
      ++unit;
    }
    if (unit === 0) return grouped(bytes) + units[0];
    const fraction = (bytes % divisor) * 100n;
    let hundredths = (bytes / divisor) * 100n + fraction / divisor;
    if ((fraction % divisor) * 2n >= divisor) ++hundredths;
    const cents = String(hundredths % 100n).padStart(2, '0');
    return grouped(hundredths / 100n) + decimal + cents + units[unit];
  }
  // Sums of whole numbers stay exact as doubles while the sum is at most 2^53 - 1; beyond, they are
  // added again as BigInt.
  const exactOf = (i) => bigSizes.get(i) ?? BigInt(sizes[i]);
  function sumOf(rows, rounded) {
    if (rounded <= Number.MAX_SAFE_INTEGER) return rounded;
    let sum = 0n;
    for (let k = 0; k < rows.length; ++k) sum += exactOf(rows[k]);
    return sum;
  }
  const pad = (v) => String(v).padStart(2, '0');
  function timeText(seconds) {
    if (Number.isNaN(seconds)) return '';
    const t = new Date(seconds * 1000);
    return t.getFullYear() + '-' + pad(t.getMonth() + 1) + '-' + pad(t.getDate()) + ' ' + pad(t.getHours()) + ':' +
      pad(t.getMinutes());
  }

  // The page's parts.
  function element(tag, attributes, text) {
    const e = document.createElement(tag);
    for (const k in attributes) e.setAttribute(k, attributes[k]);
    if (text !== undefined) e.textContent = text;
    return e;
  }
  main.textContent = '';
  const tools = element('div', { class: 'tools' });
  const search = element('input', { type: 'search', id: 'search', autocomplete: 'off', spellcheck: 'false' });
  tools.append(element('label', { for: 'search' }, T.search), search);
  const fold = element('input', { type: 'checkbox', id: 'fold' });
  if (!folderListing) {
    const label = element('label', { for: 'fold' });
    label.append(fold, ' ' + T.folders);
    tools.append(label);
  }
  const count = element('p', { id: 'count', role: 'status', 'aria-live': 'polite' });
  tools.append(count);
  const view = element('div', { class: 'view', id: 'view', tabindex: '0' });
  const table = element('table', { id: 'list', 'aria-label': T.list });
  const colgroup = element('colgroup');
  const thead = element('thead');
  const tbody = element('tbody');
  table.append(colgroup, thead, tbody);
  view.append(table);
  main.append(tools, view);

  // What is shown: file rows, or folders (the listing's own or the files' folders with their totals).
  const state = { folders: folderListing, key: 'path', descending: false, query: '' };
  let items = new Uint32Array(0); // indexes of rows, or of folders when collapsed
  let folderFiles = null; // collapsed: matching files in each folder and below
  let folderBytes = null;
  let folderExact = null; // folderBytes as BigInt when the base's is above 2^53 - 1
  let headers = [];

  function columnsShown() {
    const shownColumns = [{ key: 'path', label: T.path, cls: '' }];
    if (hasTime && !(state.folders && !folderListing)) shownColumns.push({ key: 'time', label: T.modified, cls: 'time' });
    if (state.folders) shownColumns.push({ key: 'files', label: T.files, cls: 'files num' });
    shownColumns.push({ key: 'size', label: T.size, cls: 'size num' });
    return shownColumns;
  }

  function buildHead() {
    const cols = columnsShown();
    // Rows made for other columns would keep their cells' alignment: time and files are both third.
    pool.length = 0;
    colgroup.textContent = '';
    thead.textContent = '';
    const tr = element('tr', { 'aria-rowindex': '1' });
    headers = cols.map((c) => {
      colgroup.append(element('col', { class: c.cls.split(' ')[0] }));
      const th = element('th', { scope: 'col', class: c.cls });
      const button = element('button', { type: 'button' }, c.label);
      button.addEventListener('click', () => sortBy(c.key));
      th.append(button);
      th.dataset.key = c.key;
      tr.append(th);
      return th;
    });
    thead.append(tr);
    if (!cols.some((c) => c.key === state.key)) state.key = 'path';
    for (const th of headers) {
      th.setAttribute('aria-sort', th.dataset.key === state.key ? (state.descending ? 'descending' : 'ascending') : 'none');
    }
  }

  // Substring, letter case ignored; a match may span the folder and the name.
  function matcher(query) {
    const escaped = query.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    return new RegExp(escaped, 'iu');
  }

  function filterFiles(re, query) {
    const out = new Uint32Array(n);
    let m = 0;
    if (!query) {
      for (let i = 0; i < n; ++i) out[i] = i;
      return out;
    }
    const dirMatch = new Uint8Array(dirCount);
    const tails = new Array(dirCount);
    const tail = query.length - 1;
    for (let d = 0; d < dirCount; ++d) {
      dirMatch[d] = re.test(dirPath[d]) ? 1 : 0;
      tails[d] = tail > 0 ? dirPath[d].slice(-tail) : '';
    }
    for (let i = 0; i < n; ++i) {
      const d = dirOf[i];
      if (dirMatch[d] || re.test(names[i]) || (tails[d] && re.test(tails[d] + names[i]))) out[m++] = i;
    }
    return out.subarray(0, m);
  }

  // A folder row counts what is below it, so the rows shown add up only where no shown folder holds
  // another: a folder with a shown ancestor is in that ancestor's total already.
  function outermost(rows) {
    const shownPaths = new Set();
    for (let k = 0; k < rows.length; ++k) shownPaths.add(names[rows[k]]);
    if (shownPaths.has('.')) return rows.filter((i) => names[i] === '.');
    const out = [];
    for (let k = 0; k < rows.length; ++k) {
      const p = names[rows[k]];
      let held = false;
      for (let cut = p.lastIndexOf('/'); cut > 0 && !held; cut = p.lastIndexOf('/', cut - 1))
        held = shownPaths.has(p.slice(0, cut));
      if (!held) out.push(rows[k]);
    }
    return out;
  }

  function filterPaths(re, query) {
    const out = new Uint32Array(n);
    let m = 0;
    for (let i = 0; i < n; ++i) if (!query || re.test(names[i])) out[m++] = i;
    return out.subarray(0, m);
  }

  // The matching files' folders with their totals, each folder counting what is below it.
  function collapse(files) {
    folderFiles = new Float64Array(dirCount);
    folderBytes = new Float64Array(dirCount);
    for (let k = 0; k < files.length; ++k) {
      const i = files[k];
      folderFiles[dirOf[i]] += 1;
      folderBytes[dirOf[i]] += sizes[i];
    }
    for (let d = dirCount - 1; d > 0; --d) {
      folderFiles[dirParent[d]] += folderFiles[d];
      folderBytes[dirParent[d]] += folderBytes[d];
    }
    folderExact = null;
    if (folderBytes[0] > Number.MAX_SAFE_INTEGER) {
      folderExact = new Array(dirCount).fill(0n);
      for (let k = 0; k < files.length; ++k) folderExact[dirOf[files[k]]] += exactOf(files[k]);
      for (let d = dirCount - 1; d > 0; --d) folderExact[dirParent[d]] += folderExact[d];
    }
    const out = new Uint32Array(dirCount);
    let m = 0;
    for (let d = 0; d < dirCount; ++d) if (folderFiles[d] > 0) out[m++] = d;
    return out.subarray(0, m);
  }

  const collapsed = () => state.folders && !folderListing;
  const rowSize = (i) => (collapsed() ? folderBytes[i] : sizes[i]);
  function rowExact(i) {
    if (!collapsed()) return bigSizes.size ? exactOf(i) : sizes[i];
    return folderExact ? folderExact[i] : folderBytes[i];
  }
  const rowFiles = (i) => (collapsed() ? folderFiles[i] : counts[i]);

  function sortItems() {
    if (state.key !== 'path') {
      const key = state.key === 'size' ? rowSize : state.key === 'files' ? rowFiles : (i) => times[i];
      const keys = new Float64Array(items.length);
      const order = new Uint32Array(items.length);
      for (let k = 0; k < items.length; ++k) {
        const v = key(items[k]);
        keys[k] = Number.isNaN(v) ? -Infinity : v;
        order[k] = k;
      }
      // Sizes that round to the same double are told apart exactly; equal keys keep the path order.
      const exact = (a, b) => {
        if (state.key !== 'size' || keys[a] <= Number.MAX_SAFE_INTEGER) return 0;
        const x = rowExact(items[a]);
        const y = rowExact(items[b]);
        return x < y ? -1 : x > y ? 1 : 0;
      };
      order.sort((a, b) => keys[a] - keys[b] || exact(a, b) || a - b);
      const sorted = new Uint32Array(items.length);
      for (let k = 0; k < items.length; ++k) sorted[k] = items[order[k]];
      items = sorted;
    }
    if (state.descending) items.reverse();
  }

  function update() {
    const query = state.query;
    const re = matcher(query);
    let total = n;
    let matched = 0;
    let bytes = 0;
    if (folderListing) {
      items = filterPaths(re, query);
      matched = items.length;
    } else {
      const files = filterFiles(re, query);
      matched = files.length;
      if (state.folders) {
        items = collapse(files);
        total = dirCount;
      } else {
        items = files;
      }
      for (let k = 0; k < files.length; ++k) bytes += sizes[files[k]];
      bytes = sumOf(files, bytes);
    }
    if (folderListing) {
      const outer = outermost(items);
      for (let k = 0; k < outer.length; ++k) bytes += sizes[outer[k]];
      bytes = sumOf(outer, bytes);
    }
    sortItems();
    const what = state.folders ? T.folderRows : T.fileRows;
    const shownCount = state.folders ? items.length : matched;
    count.textContent =
      grouped(shownCount) + T.of + grouped(state.folders && !folderListing ? total : n) + what + ' \u00b7 ' + sizeText(bytes);
    table.setAttribute('aria-rowcount', String(items.length + 1));
    view.scrollTop = 0;
    render(true);
  }

  // Only the rows in view are in the document, between two spacer rows.
  const top = element('tr', { class: 'pad', 'aria-hidden': 'true' });
  const bottom = element('tr', { class: 'pad', 'aria-hidden': 'true' });
  top.append(element('td'));
  bottom.append(element('td'));
  const pool = [];
  let shownFirst = -1;
  let shownCount = -1;

  function render(force) {
    const cols = columnsShown();
    const total = items.length;
    const height = Math.min(total * ROW, MAX_HEIGHT);
    const viewHeight = view.clientHeight || 600;
    const visible = Math.ceil(viewHeight / ROW) + 1;
    const scroll = Math.min(view.scrollTop, Math.max(0, height - viewHeight));
    let first;
    let offset;
    if (total * ROW <= MAX_HEIGHT) {
      first = Math.floor(scroll / ROW);
      offset = first * ROW;
    } else {
      // Too tall to be real: the scroll bar maps onto the rows in proportion.
      const fraction = height > viewHeight ? scroll / (height - viewHeight) : 0;
      first = Math.floor(fraction * Math.max(0, total - visible + 1));
      offset = Math.max(0, Math.min(scroll, height - visible * ROW));
    }
    first = Math.max(0, Math.min(first, Math.max(0, total - 1)));
    const last = Math.min(total, first + visible);
    if (!force && first === shownFirst && last - first === shownCount) return;
    shownFirst = first;
    shownCount = last - first;
    top.firstChild.colSpan = cols.length;
    bottom.firstChild.colSpan = cols.length;
    top.firstChild.style.height = offset + 'px';
    bottom.firstChild.style.height = Math.max(0, height - offset - (last - first) * ROW) + 'px';
    const rows = [top];
    for (let k = first; k < last; ++k) {
      let tr = pool[k - first];
      if (!tr || tr.cells.length !== cols.length) {
        tr = element('tr');
        for (let c = 0; c < cols.length; ++c) tr.append(element('td', cols[c].cls.indexOf('num') >= 0 ? { class: 'num' } : {}));
        pool[k - first] = tr;
      }
      fillRow(tr, items[k], cols);
      tr.setAttribute('aria-rowindex', String(k + 2));
      rows.push(tr);
    }
    rows.push(bottom);
    tbody.replaceChildren(...rows);
  }

  function fillRow(tr, i, cols) {
    for (let c = 0; c < cols.length; ++c) {
      const cell = tr.cells[c];
      const key = cols[c].key;
      let text = '';
      let title = '';
      if (key === 'path') {
        if (collapsed()) text = i === 0 ? '.' : shown(dirPath[i].slice(0, -1));
        else text = folderListing ? shown(names[i]) : shown(dirPath[dirOf[i]] + names[i]);
        title = text;
      } else if (key === 'time') {
        text = timeText(times[i]);
      } else if (key === 'files') {
        text = grouped(rowFiles(i)) + ' #';
      } else {
        const bytes = rowExact(i);
        text = sizeText(bytes);
        title = exactSize(bytes);
      }
      cell.textContent = text;
      if (title) cell.title = title;
      else cell.removeAttribute('title');
    }
  }

  function sortBy(key) {
    if (state.key === key) state.descending = !state.descending;
    else {
      state.key = key;
      state.descending = false;
    }
    buildHead();
    update();
    const th = headers.find((h) => h.dataset.key === key);
    if (th) th.firstChild.focus();
  }

  let scheduled = false;
  view.addEventListener('scroll', () => {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(() => {
      scheduled = false;
      render(false);
    });
  });
  window.addEventListener('resize', () => render(true));
  search.addEventListener('input', () => {
    const started = performance.now();
    state.query = search.value;
    update();
    marks.searched = performance.now() - started;
  });
  fold.addEventListener('change', () => {
    state.folders = fold.checked;
    buildHead();
    update();
  });

  buildHead();
  update();
  marks.firstRows = performance.now();
  performance.mark('vindra-first-rows');
})();
