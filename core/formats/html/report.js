'use strict';
// The report's script: reads the listing in the data block and shows it as a folder tree, a list of
// the selected folder's files (only the rows in view are in the document, so a million stay quick),
// its types and a treemap. Every text from the listing reaches the page through textContent.
(function () {
  const marks = (window.vindraTimes = { start: performance.now() });
  const sv = document.documentElement.lang === 'sv';
  const T = sv
    ? { search: 'Sök', folders: 'Visa kataloger', path: 'Sökväg', size: 'Storlek', modified: 'Ändrad', sum: 'Kontrollsumma',
        files: 'Filer', of: ' av ', fileRows: ' filer', folderRows: ' kataloger', list: 'Filer',
        tree: 'Kataloger', where: 'Vald katalog', types: 'Typer', map: 'Karta', type: 'Typ', noType: '(ingen)',
        allTypes: 'Alla typer', here: 'Filer här', noTypes: 'En kataloglista har inga filnamn.',
        kinds: { folder: 'Katalog', image: 'Bild', video: 'Video', audio: 'Ljud', archive: 'Arkiv',
          document: 'Dokument', code: 'Kod', other: 'Annat', rest: 'Resten' } }
    : { search: 'Search', folders: 'Show folders', path: 'Path', size: 'Size', modified: 'Modified', sum: 'Checksum',
        files: 'Files', of: ' of ', fileRows: ' files', folderRows: ' folders', list: 'Files',
        tree: 'Folders', where: 'Selected folder', types: 'Types', map: 'Map', type: 'Type', noType: '(none)',
        allTypes: 'All types', here: 'Files here', noTypes: 'A folder listing has no file names.',
        kinds: { folder: 'Folder', image: 'Image', video: 'Video', audio: 'Audio', archive: 'Archive',
          document: 'Document', code: 'Code', other: 'Other', rest: 'The rest' } };
  const ROW = 24; // px, as the style sheet's --row
  const MAX_HEIGHT = 8000000; // px; browsers stop growing an element not far above this

  const main = document.getElementById('report');
  const thousands = main.dataset.thousands;
  const decimal = main.dataset.decimal;
  const inBytes = main.dataset.bytes === '1';
  // The data block's blocks of rows stand each on a line of its own (a raw line end is only ever
  // between values), so the header, the folders and the totals are read first without them, then the
  // first block, the first rows shown, and the rest read while the page already answers.
  // A data block laid out otherwise (edited by hand, say) is read whole, as are its folders' totals.
  const source = document.getElementById('vindra-listing').textContent;
  const open = source.indexOf('"blocks":[') + 10;
  const byLine = source[open] === '\n' || source[open] === ']';
  const close = source[open] === ']' ? open : source.indexOf('\n]', open);
  const data = JSON.parse(byLine ? source.slice(0, open) + source.slice(close + (close === open ? 0 : 1)) : source);
  const lines = !byLine ? data.blocks : close === open ? [] : source.slice(open + 1, close).split('\n');
  data.blocks = null;
  const dirTotals = byLine ? data.dir_totals : undefined;
  marks.parsed = performance.now();

  const columns = data.columns;
  const folderListing = data.listing === 'folders';
  const hasTime = columns.indexOf('modified') >= 0;
  const hasSum = !folderListing && columns.indexOf('checksum') >= 0;
  // Each line is {"count":N,...} and a comma after all but the last.
  const blockStart = new Float64Array(lines.length + 1);
  for (let b = 0; b < lines.length; ++b)
    blockStart[b + 1] = blockStart[b] + (byLine ? parseInt(lines[b].slice(9), 10) : lines[b].count);
  const n = blockStart[lines.length];

  // The rows column by column, from blocks of them laid out so; their order is the table's collation
  // order. A block's names are one string joined by "/", which no name holds. A size above 2^53 - 1
  // comes as a string: sizes holds it rounded, to sort by, and bigSizes exactly.
  const names = new Array(n);
  const dirOf = new Uint32Array(n);
  const sizes = new Float64Array(n);
  const bigSizes = new Map();
  const counts = new Float64Array(n);
  const times = new Float64Array(n);
  const sums = hasSum ? new Array(n) : null; // lowercase hexadecimal, or null for a file without one
  // A path too long for one string comes in pieces, blocks of no rows before the block whose first
  // row it is; only a folder row shows its path.
  let piece = '';
  function readBlock(b) {
    const line = lines[b];
    const block = !byLine ? line : JSON.parse(line.endsWith(',') ? line.slice(0, -1) : line);
    lines[b] = null;
    if (block.path_piece !== undefined) {
      piece += block.path_piece;
      return;
    }
    const count = block.count;
    const blockNames = folderListing ? block.path : block.name.split('/');
    if (piece && count) {
      if (folderListing) blockNames[0] = piece + blockNames[0];
      piece = '';
    }
    const own = folderListing ? block.files : block.folder;
    const blockSizes = block.size;
    const blockTimes = hasTime ? block.modified : null;
    const blockSums = hasSum ? block.checksum : null;
    for (let k = 0, row = blockStart[b]; k < count; ++k, ++row) {
      names[row] = blockNames[k];
      if (folderListing) counts[row] = own[k];
      else dirOf[row] = own[k];
      const size = blockSizes[k];
      if (typeof size === 'string') {
        sizes[row] = Number(size);
        bigSizes.set(row, BigInt(size));
      } else {
        sizes[row] = size;
      }
      times[row] = blockTimes !== null && blockTimes[k] !== null ? blockTimes[k] : NaN;
      if (blockSums !== null) sums[row] = blockSums[k];
    }
  }
  // A folder listing's tree is made of its rows, so they are all read at once; a file listing's
  // comes from the folders' totals when the data block gives them.
  let blocksRead = 0;
  if (folderListing || !dirTotals) while (blocksRead < lines.length) readBlock(blocksRead++);
  else if (lines.length) readBlock(blocksRead++);
  let loading = blocksRead < lines.length;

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

  // The folder tree. Its nodes are the dirs of a file listing, or the rows of a folder listing (and a
  // base made up for them when the listing has none); each with its files and bytes, all below it.
  let nodeCount = dirCount;
  let nodeParent = dirParent;
  let nodeName = (d) => dirs[d][1];
  let nodePath = (d) => dirPath[d].slice(0, -1);
  let root = 0;
  let nodeFiles;
  let nodeBytes;
  let nodeExact = null; // nodeBytes as BigInt when the base's is above 2^53 - 1
  // Each folder's own files and bytes summed up into its parents: dirs come after their parents.
  function fileTotals(files) {
    const fileCount = new Float64Array(dirCount);
    const bytes = new Float64Array(dirCount);
    for (let k = 0; k < files.length; ++k) {
      const i = files[k];
      fileCount[dirOf[i]] += 1;
      bytes[dirOf[i]] += sizes[i];
    }
    for (let d = dirCount - 1; d > 0; --d) {
      fileCount[dirParent[d]] += fileCount[d];
      bytes[dirParent[d]] += bytes[d];
    }
    let exact = null;
    if (bytes[0] > Number.MAX_SAFE_INTEGER) {
      exact = new Array(dirCount).fill(0n);
      for (let k = 0; k < files.length; ++k) exact[dirOf[files[k]]] += exactOf(files[k]);
      for (let d = dirCount - 1; d > 0; --d) exact[dirParent[d]] += exact[d];
    }
    return { fileCount, bytes, exact };
  }
  if (!folderListing && !dirTotals) {
    const all = new Uint32Array(n);
    for (let i = 0; i < n; ++i) all[i] = i;
    const t = fileTotals(all);
    nodeFiles = t.fileCount;
    nodeBytes = t.bytes;
    nodeExact = t.exact;
  } else if (!folderListing) {
    // Each folder's own files and bytes, summed up into its parents.
    const own = dirTotals;
    nodeFiles = new Float64Array(dirCount);
    nodeBytes = new Float64Array(dirCount);
    for (let d = 0; d < dirCount; ++d) {
      nodeFiles[d] = own[d][0];
      nodeBytes[d] = Number(own[d][1]);
    }
    for (let d = dirCount - 1; d > 0; --d) {
      nodeFiles[dirParent[d]] += nodeFiles[d];
      nodeBytes[dirParent[d]] += nodeBytes[d];
    }
    if (nodeBytes[0] > Number.MAX_SAFE_INTEGER) {
      nodeExact = own.map((t) => BigInt(t[1]));
      for (let d = dirCount - 1; d > 0; --d) nodeExact[dirParent[d]] += nodeExact[d];
    }
  } else {
    // "." is the base, "a/b" a folder below it; a folder whose parent is not listed hangs from the
    // nearest one that is.
    const at = new Map();
    for (let i = 0; i < n; ++i) at.set(names[i], i);
    root = at.has('.') ? at.get('.') : n;
    nodeCount = at.has('.') ? n : n + 1;
    nodeParent = new Int32Array(nodeCount).fill(-1);
    for (let i = 0; i < n; ++i) {
      if (i === root) continue;
      const p = names[i];
      let parent = root;
      for (let cut = p.lastIndexOf('/'); cut > 0; cut = p.lastIndexOf('/', cut - 1)) {
        const found = at.get(p.slice(0, cut));
        if (found !== undefined) {
          parent = found;
          break;
        }
      }
      nodeParent[i] = parent;
    }
    nodeFiles = new Float64Array(nodeCount);
    nodeBytes = new Float64Array(nodeCount);
    for (let i = 0; i < n; ++i) {
      nodeFiles[i] = counts[i];
      nodeBytes[i] = sizes[i];
    }
    const big = bigSizes.size > 0;
    if (big) nodeExact = Array.from({ length: nodeCount }, (_, i) => (i < n ? exactOf(i) : 0n));
    if (root === n) {
      for (let i = 0; i < n; ++i) {
        if (nodeParent[i] !== root) continue;
        nodeFiles[root] += counts[i];
        nodeBytes[root] += sizes[i];
        if (big) nodeExact[root] += exactOf(i);
      }
    }
    nodeName = (d) => {
      if (d === root) return '';
      const p = names[d];
      const parent = nodeParent[d] === root ? '' : names[nodeParent[d]] + '/';
      return p.slice(parent.length);
    };
    nodePath = (d) => (d === root ? '' : names[d]);
  }
  const nodeExactOf = (d) => (nodeExact ? nodeExact[d] : nodeBytes[d]);
  // Children largest first, as arrays of a shared list: where the space is comes first.
  const childStart = new Int32Array(nodeCount + 1);
  const childList = new Int32Array(Math.max(0, nodeCount - 1));
  {
    for (let d = 0; d < nodeCount; ++d) if (d !== root) ++childStart[nodeParent[d] + 1];
    for (let d = 0; d < nodeCount; ++d) childStart[d + 1] += childStart[d];
    const fill = childStart.slice(0, nodeCount);
    for (let d = 0; d < nodeCount; ++d) if (d !== root) childList[fill[nodeParent[d]]++] = d;
    for (let d = 0; d < nodeCount; ++d) {
      if (childStart[d + 1] - childStart[d] > 1)
        childList.subarray(childStart[d], childStart[d + 1]).sort((a, b) => nodeBytes[b] - nodeBytes[a] || a - b);
    }
  }
  const childrenOf = (d) => childList.subarray(childStart[d], childStart[d + 1]);

  // Which folders lie in the selected one's subtree (itself included).
  function scopeOf(selected) {
    const inScope = new Uint8Array(nodeCount);
    const known = new Uint8Array(nodeCount);
    inScope[selected] = 1;
    known[selected] = 1;
    known[root] = 1;
    const trail = [];
    for (let d = 0; d < nodeCount; ++d) {
      let up = d;
      while (!known[up]) {
        trail.push(up);
        up = nodeParent[up];
      }
      const value = inScope[up];
      for (const t of trail) {
        known[t] = 1;
        inScope[t] = value;
      }
      trail.length = 0;
    }
    return inScope;
  }

  // Kinds of file, by extension, for the treemap's colours.
  const KIND_OF = {};
  const KINDS = {
    image: 'jpg jpeg png gif webp bmp tif tiff svg heic heif raw cr2 nef dng ico avif',
    video: 'mp4 mkv avi mov webm m4v mpg mpeg wmv flv ts',
    audio: 'mp3 flac wav ogg oga m4a aac opus wma mid',
    archive: 'zip gz tgz xz bz2 zst 7z rar tar deb rpm iso img jar',
    document: 'pdf doc docx odt xls xlsx ods ppt pptx odp txt md rtf csv epub tex html htm',
    code: 'c h cc cpp hpp py js mjs ts java go rs rb sh json xml css yml yaml toml ini pl php o so a',
  };
  for (const kind in KINDS) for (const e of KINDS[kind].split(' ')) KIND_OF['.' + e] = kind;
  const COLOURS = { folder: '#9aa7b8', image: '#e0a458', video: '#d16d6d', audio: '#a77fd0', archive: '#8c7a5b',
    document: '#5b9bd5', code: '#6cb27a', other: '#b8b8b8', rest: '#d8d8d8' };

  // Each file's type: its extension in lower case ("" when it has none), numbered once when needed.
  let typeOf = null;
  let typeNames = null;
  function types() {
    if (typeOf) return;
    typeOf = new Uint32Array(n);
    typeNames = [''];
    const number = new Map([['', 0]]);
    for (let i = 0; i < n; ++i) {
      const name = names[i];
      const dot = name.lastIndexOf('.');
      const ext = dot > 0 ? name.slice(dot).toLowerCase() : '';
      let t = number.get(ext);
      if (t === undefined) {
        t = typeNames.length;
        typeNames.push(ext);
        number.set(ext, t);
      }
      typeOf[i] = t;
    }
  }
  const typeLabel = (t) => (typeNames[t] === '' ? T.noType : shown(typeNames[t]));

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
  const typeChip = element('button', { type: 'button', id: 'type-filter', hidden: '' });
  tools.append(typeChip);
  const count = element('p', { id: 'count', role: 'status', 'aria-live': 'polite' });
  tools.append(count);

  const panes = element('div', { class: 'panes' });
  const side = element('nav', { class: 'side', 'aria-label': T.tree });
  const tree = element('ul', { role: 'tree', id: 'tree', 'aria-label': T.tree });
  side.append(tree);
  const content = element('div', { class: 'content' });
  const crumbs = element('nav', { id: 'crumbs', 'aria-label': T.where });
  const tabs = element('div', { role: 'tablist', class: 'tabs' });
  const panels = {};
  const tabButtons = {};
  for (const [key, label] of [['list', T.list], ['types', T.types], ['map', T.map]]) {
    const b = element('button', { type: 'button', role: 'tab', id: 'tab-' + key, 'aria-controls': 'panel-' + key,
      'aria-selected': key === 'list' ? 'true' : 'false', tabindex: key === 'list' ? '0' : '-1' }, label);
    b.addEventListener('click', () => showTab(key));
    tabButtons[key] = b;
    tabs.append(b);
  }
  const view = element('div', { class: 'view', id: 'view', tabindex: '0' });
  const table = element('table', { id: 'list', 'aria-label': T.list });
  const colgroup = element('colgroup');
  const thead = element('thead');
  const tbody = element('tbody');
  table.append(colgroup, thead, tbody);
  view.append(table);
  panels.list = element('div', { role: 'tabpanel', id: 'panel-list', 'aria-labelledby': 'tab-list', class: 'panel' });
  panels.list.append(view);
  panels.types = element('div', { role: 'tabpanel', id: 'panel-types', 'aria-labelledby': 'tab-types',
    class: 'panel scroll', hidden: '' });
  panels.map = element('div', { role: 'tabpanel', id: 'panel-map', 'aria-labelledby': 'tab-map', class: 'panel',
    hidden: '' });
  const canvas = element('canvas', { id: 'map', role: 'img', 'aria-label': T.map });
  const mapBox = element('div', { class: 'mapbox' });
  mapBox.append(canvas);
  const legend = element('ul', { id: 'legend' });
  panels.map.append(mapBox, legend);
  content.append(crumbs, tabs, panels.list, panels.types, panels.map);
  panes.append(side, content);
  main.append(tools, panes);

  // What is shown: file rows, or folders (the listing's own or the files' folders with their totals),
  // of the selected folder and below.
  // The list opens in the order the table was asked for (--sort, --reverse); its rows stay by path.
  const firstKey = data.sort === 'size' ? 'size' : data.sort === 'time' && hasTime ? 'time' : 'path';
  const state = { folders: folderListing, key: firstKey, descending: data.reverse === true, query: '', dir: root,
    type: -1, tab: 'list' };
  let scope = scopeOf(root);
  let items = new Uint32Array(0); // indexes of rows, or of folders when collapsed
  let folderFiles = null; // collapsed: matching files in each folder and below
  let folderBytes = null;
  let folderExact = null; // folderBytes as BigInt when the base's is above 2^53 - 1
  let headers = [];
  const waiting = { update: false, tab: false }; // asked for while the rows are read

  function columnsShown() {
    const shownColumns = [{ key: 'path', label: T.path, cls: '' }];
    if (hasTime && !(state.folders && !folderListing)) shownColumns.push({ key: 'time', label: T.modified, cls: 'time' });
    if (state.folders) shownColumns.push({ key: 'files', label: T.files, cls: 'files num' });
    shownColumns.push({ key: 'size', label: T.size, cls: 'size num' });
    if (hasSum && !state.folders) shownColumns.push({ key: 'sum', label: T.sum, cls: 'sum' });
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

  // Substring, letter case ignored; a match may span the folder and the name. The names in lower
  // case are made at the first search, so each search after is a plain substring test.
  let lowerNames = null;
  let lowerDirs = null;
  function lowered() {
    if (lowerNames) return;
    lowerNames = names.map((name) => name.toLowerCase());
    lowerDirs = dirPath.map((p) => p.toLowerCase());
  }

  // The files in the selected folder and below that match the search and the type.
  function filterFiles(query) {
    const out = new Uint32Array(n);
    let m = 0;
    const everywhere = state.dir === root;
    const type = state.type;
    if (!query) {
      for (let i = 0; i < n; ++i) {
        if ((everywhere || scope[dirOf[i]]) && (type < 0 || typeOf[i] === type)) out[m++] = i;
      }
      return out.subarray(0, m);
    }
    lowered();
    const q = query.toLowerCase();
    // Per folder: whether its path holds the query, and the query's ends a name must start with
    // when the folder's path ends with the rest.
    const dirMatch = new Uint8Array(dirCount);
    const starts = new Array(dirCount);
    for (let d = 0; d < dirCount; ++d) {
      if (!scope[d]) continue;
      const p = lowerDirs[d];
      dirMatch[d] = p.includes(q) ? 1 : 0;
      for (let k = 1; k < q.length && k <= p.length; ++k) {
        if (p.endsWith(q.slice(0, k))) (starts[d] || (starts[d] = [])).push(q.slice(k));
      }
    }
    for (let i = 0; i < n; ++i) {
      const d = dirOf[i];
      if (!scope[d] || (type >= 0 && typeOf[i] !== type)) continue;
      let hit = dirMatch[d] || lowerNames[i].includes(q) || (sums !== null && sums[i] !== null && sums[i].includes(q));
      const ends = starts[d];
      if (!hit && ends) for (let k = 0; k < ends.length && !hit; ++k) hit = lowerNames[i].startsWith(ends[k]);
      if (hit) out[m++] = i;
    }
    return out.subarray(0, m);
  }

  function filterPaths(query) {
    const out = new Uint32Array(n);
    let m = 0;
    if (query) lowered();
    const q = query.toLowerCase();
    for (let i = 0; i < n; ++i) if (scope[i] && (!query || lowerNames[i].includes(q))) out[m++] = i;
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

  // The matching files' folders with their totals, each folder counting what is below it.
  function collapse(files) {
    const t = fileTotals(files);
    folderFiles = t.fileCount;
    folderBytes = t.bytes;
    folderExact = t.exact;
    const out = new Uint32Array(dirCount);
    let m = 0;
    for (let d = 0; d < dirCount; ++d) if (folderFiles[d] > 0 && scope[d]) out[m++] = d;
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
    if (state.key === 'sum') {
      const text = (i) => sums[i] || '';
      items = items.slice().sort((a, b) => (text(a) < text(b) ? -1 : text(a) > text(b) ? 1 : a - b));
    } else if (state.key !== 'path') {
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
    // While the rows are read, only the first view (all files of the base) can be shown.
    if (loading && shownFirst >= 0) {
      waiting.update = true;
      return;
    }
    const query = state.query;
    let total = folderListing ? 0 : nodeFiles[state.dir];
    let matched = 0;
    let bytes = 0;
    if (folderListing) {
      items = filterPaths(query);
      for (let i = 0; i < n; ++i) total += scope[i];
      matched = items.length;
      const outer = outermost(items);
      for (let k = 0; k < outer.length; ++k) bytes += sizes[outer[k]];
      bytes = sumOf(outer, bytes);
    } else {
      const files = filterFiles(query);
      matched = files.length;
      if (state.folders) {
        items = collapse(files);
        total = 0;
        for (let d = 0; d < dirCount; ++d) total += scope[d];
      } else {
        items = files;
      }
      if (!query && state.type < 0) {
        // All of the folder's files: its total, known before every row is read.
        bytes = nodeExactOf(state.dir);
      } else {
        for (let k = 0; k < files.length; ++k) bytes += sizes[files[k]];
        bytes = sumOf(files, bytes);
      }
    }
    sortItems();
    const what = state.folders ? T.folderRows : T.fileRows;
    const shownCount = state.folders ? items.length : matched;
    count.textContent = grouped(shownCount) + T.of + grouped(total) + what + ' \u00b7 ' + sizeText(bytes);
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
        for (let c = 0; c < cols.length; ++c) {
          const cls = cols[c].cls.split(' ').pop();
          tr.append(element('td', cls === 'num' || cls === 'sum' ? { class: cls } : {}));
        }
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
    const unread = names[i] === undefined; // scrolled to before its block is read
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
      } else if (key === 'sum') {
        text = sums[i] || '';
        title = text;
      } else {
        const bytes = rowExact(i);
        text = sizeText(bytes);
        title = exactSize(bytes);
      }
      if (unread) text = title = '';
      cell.textContent = text;
      if (title) cell.title = title;
      else cell.removeAttribute('title');
    }
  }

  function sortBy(key) {
    if (state.key === key) state.descending = !state.descending;
    else {
      // People who click a number column want the largest first.
      state.key = key;
      state.descending = key === 'size' || key === 'files';
    }
    buildHead();
    update();
    const th = headers.find((h) => h.dataset.key === key);
    if (th) th.firstChild.focus();
  }

  // The tree: one item per folder, made when its parent is first opened.
  const itemOf = new Map();
  const basePath = typeof data.directory === 'string' ? data.directory : '.';
  const nodeLabel = (d) => (d === root ? shown(basePath) : shown(nodeName(d)));
  function treeItem(d, level, position, siblings) {
    const kids = childStart[d + 1] - childStart[d];
    const li = element('li', { role: 'treeitem', 'aria-level': String(level), 'aria-setsize': String(siblings),
      'aria-posinset': String(position), 'aria-selected': 'false', tabindex: '-1' });
    if (kids) li.setAttribute('aria-expanded', 'false');
    li.dataset.node = String(d);
    li.dataset.path = nodePath(d);
    const row = element('div', { class: 'node' });
    row.style.paddingLeft = (level - 1) * 14 + 4 + 'px';
    const bytes = nodeExactOf(d);
    const meta = element('span', { class: 'meta' }, grouped(nodeFiles[d]) + ' # \u00b7 ' + sizeText(bytes));
    meta.title = exactSize(bytes);
    const bar = element('span', { class: 'bar', 'aria-hidden': 'true' });
    const parent = d === root ? -1 : nodeParent[d];
    const share = parent < 0 ? 1 : nodeBytes[parent] > 0 ? nodeBytes[d] / nodeBytes[parent] : 0;
    bar.style.left = (level - 1) * 14 + 22 + 'px';
    bar.style.width = 'calc((100% - ' + ((level - 1) * 14 + 26) + 'px) * ' + share.toFixed(4) + ')';
    row.append(element('span', { class: 'twist', 'aria-hidden': 'true' }), element('span', { class: 'name' },
      nodeLabel(d)), meta, bar);
    li.append(row);
    itemOf.set(d, li);
    return li;
  }
  function expand(li, open) {
    if (!li.hasAttribute('aria-expanded')) return;
    const d = Number(li.dataset.node);
    let group = li.querySelector(':scope > ul');
    if (open && !group) {
      group = element('ul', { role: 'group' });
      const kids = childrenOf(d);
      const level = Number(li.getAttribute('aria-level')) + 1;
      for (let k = 0; k < kids.length; ++k) group.append(treeItem(kids[k], level, k + 1, kids.length));
      li.append(group);
    }
    if (group) group.hidden = !open;
    li.setAttribute('aria-expanded', open ? 'true' : 'false');
  }
  // Opens the folders above d so that its item exists and shows.
  function reveal(d) {
    const above = [];
    for (let up = d; up !== root; up = nodeParent[up]) above.push(nodeParent[up]);
    for (let k = above.length - 1; k >= 0; --k) expand(itemOf.get(above[k]), true);
    return itemOf.get(d);
  }
  function focusItem(li) {
    for (const other of tree.querySelectorAll('[role="treeitem"][tabindex="0"]')) other.tabIndex = -1;
    li.tabIndex = 0;
    li.focus();
  }
  const visibleItems = () =>
    [...tree.querySelectorAll('[role="treeitem"]')].filter((li) => !li.parentElement.closest('[hidden]'));

  function select(d) {
    const started = performance.now();
    const li = reveal(d);
    for (const other of tree.querySelectorAll('[aria-selected="true"]')) other.setAttribute('aria-selected', 'false');
    li.setAttribute('aria-selected', 'true');
    state.dir = d;
    scope = scopeOf(d);
    buildCrumbs();
    update();
    refreshTab();
    marks.selected = performance.now() - started;
    return li;
  }

  function buildCrumbs() {
    crumbs.textContent = '';
    const path = [];
    for (let up = state.dir; ; up = nodeParent[up]) {
      path.unshift(up);
      if (up === root) break;
    }
    path.forEach((d, k) => {
      if (k > 0) crumbs.append(element('span', { class: 'sep', 'aria-hidden': 'true' }, '/'));
      if (k === path.length - 1) {
        crumbs.append(element('span', { 'aria-current': 'location' }, nodeLabel(d)));
      } else {
        const b = element('button', { type: 'button' }, nodeLabel(d));
        b.addEventListener('click', () => focusItem(select(d)));
        crumbs.append(b);
      }
    });
  }

  tree.addEventListener('click', (event) => {
    const li = event.target.closest('[role="treeitem"]');
    if (!li) return;
    if (event.target.classList.contains('twist')) {
      expand(li, li.getAttribute('aria-expanded') !== 'true');
      focusItem(li);
      return;
    }
    select(Number(li.dataset.node));
    focusItem(li);
  });
  tree.addEventListener('keydown', (event) => {
    const li = event.target.closest('[role="treeitem"]');
    if (!li || event.altKey || event.ctrlKey || event.metaKey) return;
    const d = Number(li.dataset.node);
    const open = li.getAttribute('aria-expanded');
    let handled = true;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp' || event.key === 'Home' || event.key === 'End') {
      const all = visibleItems();
      const at = all.indexOf(li);
      const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: all.length - 1 }[event.key];
      if (to >= 0 && to < all.length) focusItem(all[to]);
    } else if (event.key === 'ArrowRight') {
      if (open === 'false') expand(li, true);
      else if (open === 'true') focusItem(li.querySelector(':scope > ul > [role="treeitem"]'));
    } else if (event.key === 'ArrowLeft') {
      if (open === 'true') expand(li, false);
      else if (d !== root) focusItem(itemOf.get(nodeParent[d]));
    } else if (event.key === 'Enter' || event.key === ' ') {
      select(d);
    } else if (event.key === 'Backspace') {
      if (state.dir !== root) focusItem(select(nodeParent[state.dir]));
    } else {
      handled = false;
    }
    if (handled) event.preventDefault();
  });
  document.addEventListener('keydown', (event) => {
    const typing = event.target instanceof HTMLInputElement || event.target instanceof HTMLTextAreaElement;
    if (event.key === '/' && !typing && !event.ctrlKey && !event.metaKey && !event.altKey) {
      event.preventDefault();
      search.focus();
      search.select();
    }
  });

  // The tabs: the list, the types of the selected folder, and its treemap.
  function showTab(key) {
    state.tab = key;
    for (const k in panels) {
      panels[k].hidden = k !== key;
      tabButtons[k].setAttribute('aria-selected', k === key ? 'true' : 'false');
      tabButtons[k].tabIndex = k === key ? 0 : -1;
    }
    if (key === 'list') render(true);
    refreshTab();
  }
  tabs.addEventListener('keydown', (event) => {
    const keys = ['list', 'types', 'map'];
    const step = event.key === 'ArrowRight' ? 1 : event.key === 'ArrowLeft' ? -1 : 0;
    if (!step) return;
    const next = keys[(keys.indexOf(state.tab) + step + keys.length) % keys.length];
    showTab(next);
    tabButtons[next].focus();
    event.preventDefault();
  });
  function refreshTab() {
    if (loading) {
      waiting.tab = true;
      return;
    }
    if (state.tab === 'types') buildTypes();
    else if (state.tab === 'map') drawMap(false);
  }

  // Types: count and size per extension in the selected folder and below, largest first.
  function buildTypes() {
    panels.types.textContent = '';
    if (folderListing) {
      panels.types.append(element('p', {}, T.noTypes));
      return;
    }
    types();
    const typeCount = new Float64Array(typeNames.length);
    const typeBytes = new Float64Array(typeNames.length);
    const everywhere = state.dir === root;
    for (let i = 0; i < n; ++i) {
      if (!everywhere && !scope[dirOf[i]]) continue;
      typeCount[typeOf[i]] += 1;
      typeBytes[typeOf[i]] += sizes[i];
    }
    const order = [];
    for (let t = 0; t < typeNames.length; ++t) if (typeCount[t] > 0) order.push(t);
    order.sort((a, b) => typeBytes[b] - typeBytes[a] || typeCount[b] - typeCount[a] || (typeNames[a] < typeNames[b] ? -1 : 1));
    const largest = order.length ? typeBytes[order[0]] : 0;
    const t = element('table', { id: 'types', 'aria-label': T.types });
    const head = element('tr');
    for (const [label, cls] of [[T.type, ''], [T.files, 'num'], [T.size, 'num'], ['', 'barcell']])
      head.append(element('th', { scope: 'col', class: cls }, label));
    const body = element('tbody');
    for (const type of order) {
      const tr = element('tr');
      tr.dataset.type = typeNames[type];
      if (type === state.type) tr.setAttribute('aria-current', 'true');
      const name = element('td');
      const b = element('button', { type: 'button' }, typeLabel(type));
      b.addEventListener('click', () => filterType(type === state.type ? -1 : type));
      name.append(b);
      const size = element('td', { class: 'num' }, sizeText(typeBytes[type]));
      size.title = exactSize(typeBytes[type]);
      const barCell = element('td', { class: 'barcell', 'aria-hidden': 'true' });
      const bar = element('span', { class: 'bar' });
      bar.style.width = (largest > 0 ? (100 * typeBytes[type]) / largest : 0).toFixed(2) + '%';
      bar.style.background = COLOURS[KIND_OF[typeNames[type]] || 'other'];
      barCell.append(bar);
      tr.append(name, element('td', { class: 'num' }, grouped(typeCount[type]) + ' #'), size, barCell);
      body.append(tr);
    }
    t.append(element('thead'), body);
    t.tHead.append(head);
    panels.types.append(t);
  }

  function filterType(type) {
    types();
    state.type = type;
    typeChip.hidden = type < 0;
    typeChip.textContent = type < 0 ? '' : T.type + ': ' + typeLabel(type) + ' \u00d7';
    typeChip.title = type < 0 ? '' : T.allTypes;
    if (type >= 0) showTab('list');
    update();
  }
  typeChip.addEventListener('click', () => filterType(-1));

  // The treemap: squarified rectangles by size, a few levels down; what is too small to see is summed.
  let filesStart = null;
  let filesList = null;
  function filesByFolder() {
    if (filesStart || folderListing) return;
    filesStart = new Uint32Array(dirCount + 1);
    for (let i = 0; i < n; ++i) ++filesStart[dirOf[i] + 1];
    for (let d = 0; d < dirCount; ++d) filesStart[d + 1] += filesStart[d];
    const fill = filesStart.slice(0, dirCount);
    filesList = new Uint32Array(n);
    for (let i = 0; i < n; ++i) filesList[fill[dirOf[i]]++] = i;
  }
  const kindOfName = (name) => {
    const dot = name.lastIndexOf('.');
    return (dot > 0 && KIND_OF[name.slice(dot).toLowerCase()]) || 'other';
  };
  // What a folder holds, largest first: its folders, and its own files (a folder listing has only
  // their sum).
  function contentsOf(d) {
    const out = [];
    for (const c of childrenOf(d)) if (nodeBytes[c] > 0) out.push({ node: c, bytes: nodeBytes[c], label: nodeName(c) });
    if (folderListing) {
      let own = nodeBytes[d];
      for (const c of childrenOf(d)) own -= nodeBytes[c];
      if (own > 0) out.push({ bytes: own, label: T.here, kind: 'other' });
    } else {
      for (let k = filesStart[d]; k < filesStart[d + 1]; ++k) {
        const i = filesList[k];
        if (sizes[i] > 0) out.push({ file: i, bytes: sizes[i], label: names[i], kind: kindOfName(names[i]) });
      }
    }
    out.sort((a, b) => b.bytes - a.bytes);
    return out;
  }
  // Rectangles for values largest first, filling x, y, w, h, each row as square as it can be.
  function squarify(values, x, y, w, h) {
    let total = 0;
    for (const v of values) total += v;
    const out = [];
    if (total <= 0 || w <= 0 || h <= 0) return out;
    const scale = (w * h) / total;
    const areas = values.map((v) => v * scale);
    let i = 0;
    while (i < areas.length) {
      const short = Math.min(w, h);
      let j = i;
      let sum = 0;
      let worst = Infinity;
      while (j < areas.length) {
        const s = sum + areas[j];
        const ratio = Math.max((short * short * areas[i]) / (s * s), (s * s) / (short * short * areas[j]));
        if (j > i && ratio > worst) break;
        worst = ratio;
        sum = s;
        ++j;
      }
      if (w >= h) {
        const width = sum / h;
        let top = y;
        for (let k = i; k < j; ++k) {
          const height = areas[k] / width;
          out.push([x, top, width, height]);
          top += height;
        }
        x += width;
        w -= width;
      } else {
        const height = sum / w;
        let left = x;
        for (let k = i; k < j; ++k) {
          const width = areas[k] / height;
          out.push([left, y, width, height]);
          left += width;
        }
        y += height;
        h -= height;
      }
      i = j;
    }
    return out;
  }
  const MAP_LEVELS = 3;
  const MAP_PIECES = 48; // per folder; the rest is summed into one
  let mapRects = [];
  function layOut(d, x, y, w, h, depth, out) {
    let parts = contentsOf(d);
    if (parts.length > MAP_PIECES) {
      let rest = 0;
      for (let k = MAP_PIECES - 1; k < parts.length; ++k) rest += parts[k].bytes;
      parts = parts.slice(0, MAP_PIECES - 1);
      parts.push({ bytes: rest, label: T.kinds.rest, kind: 'rest' });
      parts.sort((a, b) => b.bytes - a.bytes);
    }
    const rects = squarify(parts.map((p) => p.bytes), x, y, w, h);
    rects.forEach(([rx, ry, rw, rh], k) => {
      const part = parts[k];
      const r = { x: rx, y: ry, w: rw, h: rh, depth, bytes: part.bytes, label: part.label,
        kind: part.node !== undefined ? 'folder' : part.kind, node: part.node, file: part.file };
      out.push(r);
      if (part.node !== undefined && depth + 1 < MAP_LEVELS && rw > 36 && rh > 36) {
        r.open = true;
        layOut(part.node, rx + 2, ry + 16, rw - 4, rh - 18, depth + 1, out);
      }
    });
  }
  function drawMap(again) {
    filesByFolder();
    const started = performance.now();
    const width = Math.max(200, mapBox.clientWidth);
    const height = Math.max(160, mapBox.clientHeight);
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    mapRects = [];
    layOut(state.dir, 0, 0, width, height, 0, mapRects);
    canvas.vindraRects = mapRects.map((r) => ({ x: r.x, y: r.y, w: r.w, h: r.h, depth: r.depth, bytes: r.bytes,
      kind: r.kind, node: r.node, file: r.file }));
    canvas.vindraArea = { width, height, bytes: nodeBytes[state.dir] };
    const g = canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    g.font = '12px system-ui, sans-serif';
    g.textBaseline = 'top';
    const used = new Set();
    for (const r of mapRects) {
      used.add(r.kind);
      g.fillStyle = COLOURS[r.kind];
      g.fillRect(r.x, r.y, r.w, r.h);
      g.strokeStyle = 'rgba(0,0,0,0.35)';
      g.lineWidth = 1;
      g.strokeRect(r.x + 0.5, r.y + 0.5, Math.max(0, r.w - 1), Math.max(0, r.h - 1));
      if (r.w > 40 && r.h > 15) {
        const text = shown(r.label) + ' ' + sizeText(r.bytes);
        g.fillStyle = '#111';
        g.save();
        g.beginPath();
        g.rect(r.x + 2, r.y, r.w - 4, r.h);
        g.clip();
        g.fillText(text, r.x + 3, r.y + 2);
        g.restore();
      }
    }
    legend.textContent = '';
    for (const kind of ['folder', 'image', 'video', 'audio', 'archive', 'document', 'code', 'other', 'rest']) {
      if (!used.has(kind)) continue;
      const li = element('li');
      const swatch = element('span', { class: 'swatch', 'aria-hidden': 'true' });
      swatch.style.background = COLOURS[kind];
      li.append(swatch, T.kinds[kind]);
      legend.append(li);
    }
    canvas.setAttribute('aria-label', T.map + ': ' + nodeLabel(state.dir) + ', ' + sizeText(nodeExactOf(state.dir)));
    marks.mapped = performance.now() - started;
    // The legend may take another line than before, and the map the room that is left.
    if (!again && mapBox.clientHeight !== Math.round(height) && mapBox.clientHeight >= 160) drawMap(true);
  }
  // The innermost rectangle under the pointer: a folder selects itself, a file its folder.
  canvas.addEventListener('click', (event) => {
    const box = canvas.getBoundingClientRect();
    const x = event.clientX - box.left;
    const y = event.clientY - box.top;
    let hit = null;
    for (const r of mapRects) if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) hit = r;
    if (!hit) return;
    if (hit.node !== undefined) select(hit.node);
    else if (hit.file !== undefined) select(dirOf[hit.file]);
  });
  canvas.addEventListener('mousemove', (event) => {
    const box = canvas.getBoundingClientRect();
    const x = event.clientX - box.left;
    const y = event.clientY - box.top;
    let hit = null;
    for (const r of mapRects) if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) hit = r;
    canvas.title = hit ? shown(hit.label) + ' \u2013 ' + exactSize(hit.bytes) : '';
  });

  let scheduled = false;
  view.addEventListener('scroll', () => {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(() => {
      scheduled = false;
      render(false);
    });
  });
  window.addEventListener('resize', () => {
    render(true);
    if (state.tab === 'map') refreshTab();
  });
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

  const first = treeItem(root, 1, 1, 1);
  first.tabIndex = 0;
  first.setAttribute('aria-selected', 'true');
  tree.append(first);
  expand(first, true);
  buildCrumbs();
  buildHead();
  update();
  marks.firstRows = performance.now();
  performance.mark('vindra-first-rows');

  // The other blocks, a slice at a time so that the page answers meanwhile; what was asked for in
  // the while is done once they are all read.
  function readRest() {
    const until = performance.now() + 40;
    while (blocksRead < lines.length && performance.now() < until) readBlock(blocksRead++);
    if (blocksRead < lines.length) {
      setTimeout(readRest, 0);
      return;
    }
    loading = false;
    marks.ready = performance.now();
    if (waiting.update) update();
    else render(true);
    if (waiting.tab) refreshTab();
    // The first search need not wait for the names in lower case.
    if (window.requestIdleCallback) requestIdleCallback(lowered, { timeout: 2000 });
  }
  if (loading) setTimeout(readRest, 0);
  else readRest();
})();
