// The page around the tool: it picks the databases, runs the tool (the same
// C++ program as the command line, compiled to WebAssembly) on them in the
// browser's memory, shows what the tool says and hands its output files to
// the browser as downloads. Every output byte comes from the tool; the page
// only packs the QIF files into one .zip.
'use strict';

// The databases under the names the command line looks for by default.
const DATABASES = [
  { key: 'accounts', label: 'Accounts', name: 'TallyVale-Accounts.pdb' },
  { key: 'splits', label: 'Splits', name: 'TallyVale-Splits.pdb' },
  { key: 'transactions', label: 'Transactions', name: 'TallyVale-Transactions.pdb' },
];

// The folder of every run on the tool's in-memory file system. The tool runs
// in it without -d, so that it names its files as a command line run in the
// backup's folder does (./TallyVale-Splits.pdb, ./output.txt).
const WORK_DIR = '/backup';
// Where the tool writes every output asked for without -o.
const OUTPUT_NAME = 'output.txt';

// What each export button runs, after the options, and the name of its
// download; listings take the extension of the delimiter.
const EXPORTS = {
  listing: { args: [], file: 'tallyvale-listing', delimited: true },
  verbose: { args: ['-v'], file: 'tallyvale-verbose', delimited: true },
  report: { args: ['-A'], file: 'tallyvale-report', delimited: true },
  transactions: { args: ['-T'], file: 'tallyvale-transactions', delimited: true },
  gnucash: { args: ['-G'], file: 'tallyvale.gnucash' },
  qif: { args: ['-q'], file: 'tallyvale-qif.zip' },
  ledger: { args: ['-L'], file: 'tallyvale.journal' },
  beancount: { args: ['-B'], file: 'tallyvale.beancount' },
};

// The picked databases by key: { path, bytes } (bytes a Uint8Array).
const picked = {};

const page = {
  databases: document.querySelector('[data-role="databases"]'),
  folder: document.querySelector('[data-role="folder"]'),
  drop: document.querySelector('[data-role="drop"]'),
  picked: document.querySelector('[data-role="picked"]'),
  messages: document.querySelector('[data-role="messages"]'),
  version: document.querySelector('[data-role="version"]'),
  utf8: document.querySelector('[data-option="utf8"]'),
  currency: document.querySelector('[data-option="currency"]'),
  delimiter: document.querySelector('[data-option="delimiter"]'),
};

// ---- running the tool

// Runs the tool once with args, on a fresh instance whose folder holds the
// picked databases. Returns { status, lines, files }: the exit status (null
// when the instance itself failed), the lines it wrote as
// { stream: 'out' | 'err', bytes } in the order written, and every file left
// in its folder, by name (each character of a name one byte of it).
function runTool(args) {
  const lines = [];
  const pending = { out: [], err: [] };
  const endLine = (stream) => {
    lines.push({ stream, bytes: Uint8Array.from(pending[stream]) });
    pending[stream] = [];
  };
  const collect = (stream) => (byte) => {
    if (byte === null || byte === undefined) return;
    if (byte === 10) endLine(stream);
    else pending[stream].push(byte);
  };
  const failures = [];
  const tool = {
    stdout: collect('out'),
    stderr: collect('err'),
    print: () => {},
    printErr: (text) => failures.push(text),
    noInitialRun: true,
  };
  let status = null;
  const files = new Map();
  try {
    // Built to compile and start synchronously: the instance is ready on
    // return. A failure is caught below, and not again as a rejected promise.
    createTallyvale(tool).ready.catch(() => {});
    const fs = tool.FS;
    fs.mkdir(WORK_DIR);
    fs.chdir(WORK_DIR);
    for (const db of DATABASES) {
      if (picked[db.key]) fs.writeFile(db.name, picked[db.key].bytes);
    }
    status = tool.callMain(args);
    for (const name of fs.readdir('.')) {
      if (name === '.' || name === '..') continue;
      if (fs.isFile(fs.stat(name).mode)) files.set(name, fs.readFile(name));
    }
  } catch (error) {
    failures.push(String(error && error.message ? error.message : error));
  }
  for (const stream of ['out', 'err']) {
    if (pending[stream].length) endLine(stream);
  }
  return { status, lines, files, failures };
}

// ---- the messages area

function clearMessages() {
  page.messages.replaceChildren();
}

function addMessage(kind, text) {
  const line = document.createElement('div');
  line.className = kind;
  line.textContent = text;
  page.messages.append(line);
  return line;
}

function note(text) {
  addMessage('note', text);
}

// A word of the command line as a POSIX shell would need it typed.
function shellWord(word) {
  return /^[A-Za-z0-9_.,\/=-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
}

// The tool's lines are its bytes: UTF-8 with -U, else the handheld's
// Windows-1252 (the paths are ASCII either way).
function showRun(args, run) {
  addMessage('command', '$ ' + ['tallyvale2csv', ...args].map(shellWord).join(' '));
  const decoder = new TextDecoder(args.includes('-U') ? 'utf-8' : 'windows-1252');
  for (const line of run.lines) addMessage(line.stream, decoder.decode(line.bytes));
  for (const failure of run.failures) addMessage('err', 'The page could not run the tool: ' + failure);
}

function runAndShow(args) {
  const run = runTool(args);
  showRun(args, run);
  return run;
}

// ---- options and exports

function optionArgs() {
  const args = [];
  if (page.utf8.checked) args.push('-U');
  args.push('-C', page.currency.value, '-u', page.delimiter.value);
  return args;
}

function delimitedExtension() {
  const delimiter = page.delimiter.value;
  if (delimiter === ',' || delimiter === ';') return '.csv';
  if (delimiter === '\\t') return '.tsv';
  return '.txt';
}

function formatBytes(count) {
  return count.toLocaleString('en') + (count === 1 ? ' byte' : ' bytes');
}

// Hands bytes to the browser as a download named name. Called within the
// click that asked for it, which browsers require of a download.
function download(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  note('Downloading ' + name + ' (' + formatBytes(bytes.length) + ').');
}

function noteMissingDatabases() {
  const missing = DATABASES.filter((db) => !picked[db.key]).map((db) => db.name);
  if (missing.length) note('Not picked: ' + missing.join(', ') + '.');
}

function runExport(name) {
  clearMessages();
  noteMissingDatabases();
  if (name === 'repair') {
    runRepair();
    return;
  }
  const spec = EXPORTS[name];
  const run = runAndShow([...optionArgs(), ...spec.args]);
  if (run.status !== 0) {
    note('The run failed: nothing to download.');
    return;
  }
  const fileName = spec.file + (spec.delimited ? delimitedExtension() : '');
  if (name === 'qif') {
    const inputs = new Set(DATABASES.map((db) => db.name));
    const members = [...run.files]
      .filter(([member]) => !inputs.has(member))
      .map(([member, data]) => ({ name: Uint8Array.from(member, (c) => c.charCodeAt(0)), data }));
    download(storedZip(members, page.utf8.checked, new Date()), fileName);
    return;
  }
  const output = run.files.get(OUTPUT_NAME);
  if (!output) {
    note('The tool wrote no ' + OUTPUT_NAME + ': nothing to download.');
    return;
  }
  download(output, fileName);
}

// The repair: what -c -n says it would remove, then the splits database as
// -c leaves it, repaired on the in-memory copy.
function runRepair() {
  runAndShow(['-c', '-n']);
  const args = ['-c'];
  const run = runTool(args);
  if (run.status !== 0) {
    showRun(args, run);
    note('The repair failed: nothing to download.');
    return;
  }
  const splits = DATABASES.find((db) => db.key === 'splits').name;
  download(run.files.get(splits), splits);
}

// ---- the stored zip of the QIF files

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A zip archive of members ({ name, data }, both Uint8Array), stored without
// compression, members in the order of their name bytes. utf8Names marks the
// names as UTF-8 (flag bit 11); without it unzip programs take them in their
// own code page, which is what the handheld's bytes need.
function storedZip(members, utf8Names, when) {
  members = [...members].sort((a, b) => compareBytes(a.name, b.name));
  const dosTime = (when.getHours() << 11) | (when.getMinutes() << 5) | (when.getSeconds() >> 1);
  const dosDate = (Math.max(when.getFullYear() - 1980, 0) << 9) | ((when.getMonth() + 1) << 5) | when.getDate();
  const flags = utf8Names ? 0x0800 : 0;
  const parts = [];
  const central = [];
  let offset = 0;
  for (const member of members) {
    const crc = crc32(member.data);
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 20, true);
    local.setUint16(6, flags, true);
    local.setUint16(8, 0, true);
    local.setUint16(10, dosTime, true);
    local.setUint16(12, dosDate, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, member.data.length, true);
    local.setUint32(22, member.data.length, true);
    local.setUint16(26, member.name.length, true);
    local.setUint16(28, 0, true);
    parts.push(new Uint8Array(local.buffer), member.name, member.data);

    const entry = new DataView(new ArrayBuffer(46));
    entry.setUint32(0, 0x02014b50, true);
    entry.setUint16(4, 20, true);
    entry.setUint16(6, 20, true);
    entry.setUint16(8, flags, true);
    entry.setUint16(10, 0, true);
    entry.setUint16(12, dosTime, true);
    entry.setUint16(14, dosDate, true);
    entry.setUint32(16, crc, true);
    entry.setUint32(20, member.data.length, true);
    entry.setUint32(24, member.data.length, true);
    entry.setUint16(28, member.name.length, true);
    entry.setUint32(42, offset, true);
    central.push(new Uint8Array(entry.buffer), member.name);
    offset += 30 + member.name.length + member.data.length;
  }
  const centralSize = central.reduce((sum, part) => sum + part.length, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, members.length, true);
  end.setUint16(10, members.length, true);
  end.setUint32(12, centralSize, true);
  end.setUint32(16, offset, true);
  parts.push(...central, new Uint8Array(end.buffer));

  const zip = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    zip.set(part, at);
    at += part.length;
  }
  return zip;
}

function compareBytes(a, b) {
  for (let i = 0; i < a.length && i < b.length; ++i) {
    if (a[i] !== b[i]) return a[i] - b[i];
  }
  return a.length - b.length;
}

// ---- picking the databases

// Takes the databases out of files ({ file, path }): each is the file whose
// name is a database's name in any case, the one in the fewest folders deep
// when there are several (then the first in path order). The databases found
// replace those picked before; then the tool checks them.
async function takeFiles(files) {
  clearMessages();
  const depth = (path) => path.split('/').length;
  files = [...files].sort((a, b) =>
    depth(a.path) - depth(b.path) || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  const found = new Map();
  const skipped = [];
  for (const entry of files) {
    const db = DATABASES.find((candidate) => candidate.name.toLowerCase() === entry.file.name.toLowerCase());
    if (!db) skipped.push(entry.path);
    else if (found.has(db.key)) note('Also found ' + entry.path + '; using ' + found.get(db.key).path + '.');
    else found.set(db.key, entry);
  }
  for (const [key, entry] of found) {
    try {
      picked[key] = { path: entry.path, bytes: new Uint8Array(await entry.file.arrayBuffer()) };
    } catch (error) {
      note('Could not read ' + entry.path + ': ' + error.message);
    }
  }
  if (skipped.length === 1) note('Not a database name, so not used: ' + skipped[0] + '.');
  else if (skipped.length > 1) note(skipped.length + ' files without a database name were not used.');
  if (!found.size) note('None of the files is named like a database.');
  showPicked();
  if (found.size) checkDatabases();
}

function showPicked() {
  page.picked.replaceChildren();
  for (const db of DATABASES) {
    const item = document.createElement('li');
    const entry = picked[db.key];
    if (entry) {
      item.textContent = db.label + ': ' + entry.path + ', ' + formatBytes(entry.bytes.length);
    } else {
      item.className = 'missing';
      item.textContent = db.label + ': not picked yet';
    }
    page.picked.append(item);
  }
}

// What the tool makes of the databases as soon as they are picked: the dry
// run of the repair opens all three and says what is wrong with them.
function checkDatabases() {
  noteMissingDatabases();
  runAndShow(['-c', '-n']);
}

// The files of a drop, folders walked through.
async function droppedFiles(transfer) {
  const files = [...transfer.files];
  const entries = [...transfer.items]
    .filter((item) => item.kind === 'file' && item.webkitGetAsEntry)
    .map((item) => item.webkitGetAsEntry())
    .filter(Boolean);
  if (!entries.length) return files.map((file) => ({ file, path: file.name }));
  const found = [];
  const walk = async (entry, folder) => {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      found.push({ file, path: folder + entry.name });
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (!batch.length) break;
        for (const inner of batch) await walk(inner, folder + entry.name + '/');
      }
    }
  };
  for (const entry of entries) await walk(entry, '');
  return found;
}

function pickFromInput(input) {
  const files = [...input.files].map((file) => ({ file, path: file.webkitRelativePath || file.name }));
  // The same files picked again must fire a change again.
  input.value = '';
  takeFiles(files);
}

page.databases.addEventListener('change', () => pickFromInput(page.databases));
page.folder.addEventListener('change', () => pickFromInput(page.folder));

// Files dropped anywhere on the page are taken, rather than opened by the
// browser in place of the page.
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  page.drop.classList.add('over');
});
document.addEventListener('dragleave', (event) => {
  if (!event.relatedTarget) page.drop.classList.remove('over');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  page.drop.classList.remove('over');
  droppedFiles(event.dataTransfer).then(takeFiles, (error) => note('Could not read the dropped files: ' + error.message));
});

for (const button of document.querySelectorAll('[data-export]')) {
  button.addEventListener('click', () => runExport(button.dataset.export));
}

// ---- start

(function start() {
  showPicked();
  if (typeof WebAssembly !== 'object') {
    note('This browser cannot run WebAssembly, which the page needs.');
    return;
  }
  const run = runTool(['--version']);
  if (run.status === 0 && run.lines.length) {
    page.version.textContent = new TextDecoder().decode(run.lines[0].bytes).replace(/^tallyvale2csv /, '');
  } else {
    showRun(['--version'], run);
  }
})();
