#!/usr/bin/env node
// Times the review page in Chromium on reports of 1,000 to 200,000 hits,
// and checks that every row of a report of 1,000,000 can be reached.
//
//   node bench/page_bench.js --program build/bench/bin/pennowick \
//       [--rows 1000,10000,50000,200000] [--runs 3] [--keys 3] \
//       [--filter-keys 20] [--huge 1000000] [--markdown FILE]
//
// For each size pennowick writes the report of a generated listing in which
// every line holds the keyword (lines of the CSV that table parsers export,
// so that snippets are as long as in a real review).  Then, in a fresh
// browser per run:
//
//   load       navigation start to the first frame after the load event
//   answer     navigation start to the first frame after a key typed in a
//              cell as soon as the load event has come
//   produce    one key typed in a Produce to Client cell to the next frame
//              (median of --keys keys)
//   notes      the same in a Notes cell
//   highlight  the third letter of `yes` to the first frame after it, which
//              shows the row marked
//   filter     a key in the filter box to the next frame (median of
//              --filter-keys keys: "project_12" typed, then taken back)
//   continue   Continue Review with a file of every row (all marked) to
//              its alert, every line matching a row
//   import     choosing a yes-rows file of every row (all marked) to the
//              first frame showing the new count
//   export     the export button's click to the file being handed over, with
//              every row marked; the file must hold the imported bytes
//   memory     the page's renderer process: resident after load, and its
//              peak over the whole run
//
// With --huge N (0 for none), one more run on a report of N hits checks
// that its last row is reached by End, by scrolling to the bottom and by
// filtering to its text, and can be clicked and typed in there; it gives
// the time to the first frame showing rows, to the load event, and the
// renderer's memory.
//
// Times are taken inside the page (event time stamps and performance.now())
// so that the driver's round trips do not count.  The next frame is the
// first task after a requestAnimationFrame callback, which runs once style,
// layout and paint of that frame are done.  Each figure is the median over
// --runs runs.  playwright-core comes from tests/browser (npm ci there).
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { execFileSync } = require('node:child_process');

const BROWSER_TESTS = path.join(__dirname, '..', 'tests', 'browser');
// The browser and its switches are those of the browser tests.
let chromium, CHROMIUM, CHROMIUM_ARGS;
try {
  ({ chromium } = require(path.join(BROWSER_TESTS, 'node_modules',
                                    'playwright-core')));
  ({ CHROMIUM, CHROMIUM_ARGS } = require(path.join(BROWSER_TESTS,
                                                   'harness')));
} catch (error) {
  console.error('page_bench needs playwright-core: cd tests/browser && npm ci');
  process.exit(1);
}

const VIEWPORT = { width: 1280, height: 800 };
const NO_TIMEOUT = 0;

function parseArgs(argv) {
  const args = {
    program: null,
    rows: [1000, 10000, 50000, 200000],
    runs: 3,
    keys: 3,
    filterKeys: 20,
    huge: 1000000,
    markdown: null,
  };
  for (let i = 0; i < argv.length; i++) {
    const value = argv[i + 1];
    switch (argv[i]) {
      case '--program': args.program = value; i++; break;
      case '--rows': args.rows = value.split(',').map(Number); i++; break;
      case '--runs': args.runs = Number(value); i++; break;
      case '--keys': args.keys = Number(value); i++; break;
      case '--filter-keys': args.filterKeys = Number(value); i++; break;
      case '--huge': args.huge = Number(value); i++; break;
      case '--markdown': args.markdown = value; i++; break;
      default:
        console.error(`unknown argument ${argv[i]}`);
        process.exit(2);
    }
  }
  if (!args.program) {
    console.error('usage: page_bench.js --program PENNOWICK [--rows N,N] ' +
                  '[--runs N] [--keys N] [--filter-keys N] [--huge N] ' +
                  '[--markdown FILE]');
    process.exit(2);
  }
  return args;
}

// A listing line of the CSV form with the keyword in its file name.
function listingLine(i) {
  const users = ['jmarsh', 'akowalska', 'tbrandt', 'mokafor'];
  const folders = ['Documents', 'AppData\\Local\\Temp', 'Pictures', 'Desktop'];
  const exts = ['.docx', '.xlsx', '.msg', '.pdf', '.zip'];
  const ext = exts[i % exts.length];
  const day = String(1 + i % 28).padStart(2, '0');
  const stamp = `2019-05-${day} 14:${String(i % 60).padStart(2, '0')}:07`;
  return [i, 1 + i % 7, i % 11 ? 'True' : 'False', 5 + i % 40,
          `.\\Users\\${users[i % 4]}\\${folders[(i >> 2) % 4]}`,
          `Secret_project_${i}${ext}`, ext, 1000 + (i * 7919) % 90000000,
          stamp, stamp, stamp, stamp].join(',');
}

// Writes the report of a listing of `rows` lines, each a hit; returns
// { dir, url, hits } with the hit lines as the hits file gives them.
function writeReport(program, rows) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pennowick-page-bench-'));
  const listing = fs.openSync(path.join(dir, 'listing.csv'), 'w');
  for (let i = 1; i <= rows; i += 10000) {
    const lines = [];
    for (let j = i; j < i + 10000 && j <= rows; j++) lines.push(listingLine(j));
    fs.writeSync(listing, lines.join('\n') + '\n');
  }
  fs.closeSync(listing);
  fs.writeFileSync(path.join(dir, 'keywords.txt'), 'secret\n');
  fs.writeFileSync(path.join(dir, 'pennowick.ini'),
      '[Paths]\nmft_file = listing.csv\nkeywords_file = keywords.txt\n' +
      'hits_file = hits.txt\nhtml_file = report.html\n');
  execFileSync(path.resolve(program), [], { cwd: dir });
  const hits = fs.readFileSync(path.join(dir, 'hits.txt'), 'utf8')
      .split(/\r?\n/);
  assert.equal(hits.pop(), '');
  assert.equal(hits.length, rows);
  return { dir, url: pathToFileURL(path.join(dir, 'report.html')).href, hits };
}

// The processes below `pid`, with their command lines.
function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch (error) {
      // Gone meanwhile.
    }
  }
  const found = [];
  const todo = [pid];
  while (todo.length) {
    for (const child of children.get(todo.pop()) || []) {
      found.push(child);
      todo.push(child);
    }
  }
  return found;
}

// Resident and peak resident MB of the renderer processes of the browser
// whose profile folder is `profile`; the largest of them is the page's.
function rendererMemory(profile) {
  let browserPid = null;
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmd = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      if (cmd.includes(`--user-data-dir=${profile}`) &&
          !cmd.includes('--type=')) {
        browserPid = Number(entry);
      }
    } catch (error) {
      // Gone meanwhile.
    }
  }
  assert.ok(browserPid, 'the browser process is found');
  let best = { rss: 0, peak: 0 };
  for (const pid of descendants(browserPid)) {
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmd.includes('--type=renderer')) continue;
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      const kb = (key) => Number(new RegExp(`${key}:\\s+(\\d+)`)
          .exec(status)[1]);
      const m = { rss: kb('VmRSS') / 1024, peak: kb('VmHWM') / 1024 };
      if (m.rss > best.rss) best = m;
    } catch (error) {
      // Gone meanwhile.
    }
  }
  return best;
}

// Installed before the page's own script: the clock readings that the
// measurements below wait for.
function instrument() {
  window.__bench = { blobAt: null, alertAt: null, shownAt: null };
  const alert = window.alert;
  window.alert = function (message) {
    window.__bench.alertAt = performance.now();
    return alert.call(window, message);
  };
  // The first frame that shows a data row.
  const watch = () => {
    const table = document.getElementById('hitsTable');
    if (table && table.rows.length > 1) {
      requestAnimationFrame(() => setTimeout(() => {
        window.__bench.shownAt = performance.now();
      }, 0));
      return;
    }
    requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
  const create = URL.createObjectURL;
  URL.createObjectURL = function (blob) {
    window.__bench.blobAt = performance.now();
    return create.call(URL, blob);
  };
  // Resolves with the time of the first frame after now.
  window.__afterNextFrame = () => new Promise((resolve) =>
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now()),
                                             0)));
}

// Milliseconds from navigation start to the first frame after the load
// event.
async function measureLoad(page, url) {
  await page.goto(url, { waitUntil: 'load', timeout: NO_TIMEOUT });
  return page.evaluate(() => window.__afterNextFrame());
}

// Focuses cell (row, col) with the caret at its end, then waits a frame.
async function focusCell(page, row, col) {
  await page.evaluate(([r, c]) => {
    const cell = document.getElementById('hitsTable').rows[r].cells[c];
    cell.scrollIntoView({ block: 'center' });
    cell.focus();
    const range = document.createRange();
    range.selectNodeContents(cell);
    range.collapse(false);
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }, [row, col]);
  await page.evaluate(() => window.__afterNextFrame());
}

// Presses `key` in the focused cell; milliseconds from the key's event to
// the first frame after its input event was handled.
async function measureKey(page, key) {
  const done = page.evaluate(() => new Promise((resolve) => {
    let down = null;
    document.addEventListener('keydown', (e) => { down = e.timeStamp; },
                              { capture: true, once: true });
    // Bubbling listener on the document: runs after the table's own.
    document.addEventListener('input', () => {
      window.__afterNextFrame().then((t) => resolve(t - down));
    }, { once: true });
  }));
  // The listeners are in place once evaluate has started the promise.
  await page.evaluate(() => 0);
  await page.keyboard.press(key);
  return done;
}

async function measureImport(page, file) {
  const done = page.evaluate(() => new Promise((resolve) => {
    const input = document.getElementById('importFile');
    const count = document.getElementById('hitCount');
    let start = null;
    input.addEventListener('change', (e) => { start = e.timeStamp; },
                           { capture: true, once: true });
    const seen = new MutationObserver(() => {
      seen.disconnect();
      window.__afterNextFrame().then((t) => resolve(t - start));
    });
    seen.observe(count, { childList: true, characterData: true,
                          subtree: true });
  }));
  await page.evaluate(() => 0);
  await page.setInputFiles('#importFile', file);
  return done;
}

// Chooses `file` in Continue Review: milliseconds from the change event to
// the alert that tells how many lines matched.
async function measureContinue(page, file) {
  await page.evaluate(() => {
    window.__bench.alertAt = null;
    document.getElementById('continueFile').addEventListener('change', (e) => {
      window.__bench.changeAt = e.timeStamp;
    }, { capture: true, once: true });
  });
  const alert = page.waitForEvent('dialog', { timeout: NO_TIMEOUT });
  await page.setInputFiles('#continueFile', file);
  const message = (await alert).message();
  const ms = await page.evaluate(
      () => window.__bench.alertAt - window.__bench.changeAt);
  return { ms, message };
}

// Keys typed into the filter box and taken back, one at a time; returns
// each key's time to the next frame.
async function measureFilterKeys(page, count) {
  await page.locator('#filterText').click();
  const text = 'project_12';
  const times = [];
  for (let k = 0; k < count; k++) {
    const typing = k % (2 * text.length) < text.length;
    const key = typing ? text[k % text.length] : 'Backspace';
    times.push(await measureKey(page, key));
  }
  await page.locator('#filterText').fill('');
  return times;
}

// Waits until the page has read every row (the terms are counted then).
function indexRead(page) {
  return page.waitForFunction(() => {
    const term = document.querySelector('#termSummary button.term');
    return term === null || term.dataset.count !== undefined;
  }, null, { polling: 50, timeout: NO_TIMEOUT });
}

async function measureExport(page) {
  await page.evaluate(() => {
    window.__bench.blobAt = null;
    const button = document.querySelector("button[onclick='exportYesRows()']");
    button.addEventListener('click', (e) => {
      window.__bench.clickAt = e.timeStamp;
    }, { capture: true, once: true });
  });
  const download = page.waitForEvent('download', { timeout: NO_TIMEOUT });
  await page.locator('button', { hasText: "Export Only 'Yes' Rows" })
      .click({ timeout: NO_TIMEOUT });
  const bytes = fs.readFileSync(await (await download).path());
  const ms = await page.evaluate(
      () => window.__bench.blobAt - window.__bench.clickAt);
  return { ms, bytes };
}

async function oneRun(report, yesRowsFile, yesRowsText, keys, filterKeys) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'page-bench-chrome-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    acceptDownloads: true,
    viewport: VIEWPORT,
  });
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(NO_TIMEOUT);
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    page.on('dialog', (dialog) => dialog.accept());
    await page.addInitScript(instrument);
    const r = {};
    const rows = report.hits.length;
    const middle = Math.ceil(rows / 2);
    // A key typed in a cell as soon as the page has loaded.
    await page.goto(report.url, { waitUntil: 'load', timeout: NO_TIMEOUT });
    await focusCell(page, middle, 3);
    const answered = page.evaluate(() => new Promise((resolve) => {
      document.addEventListener('input', () => {
        window.__afterNextFrame().then(resolve);
      }, { once: true });
    }));
    await page.evaluate(() => 0);
    await page.keyboard.press('x');
    r.answer = await answered;
    await page.goto('about:blank');
    r.load = await measureLoad(page, report.url);
    r.memoryAfterLoad = rendererMemory(profile).rss;

    const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
    const typeKeys = async (col) => {
      const times = [];
      await focusCell(page, middle, col);
      for (let k = 0; k < keys; k++) times.push(await measureKey(page, 'x'));
      return median(times);
    };
    r.produce = await typeKeys(2);
    r.notes = await typeKeys(3);

    const marked = Math.max(1, middle - 2);
    await focusCell(page, marked, 2);
    await page.keyboard.type('ye');
    await page.evaluate(() => window.__afterNextFrame());
    r.highlight = await measureKey(page, 's');
    assert.ok(await page.evaluate((n) => {
      const row = document.getElementById('hitsTable').rows[n];
      return row.classList.contains('yes-highlight') &&
          getComputedStyle(row).backgroundColor === 'rgb(212, 237, 218)';
    }, marked), 'the row is shown marked');

    await indexRead(page);
    r.filter = median(await measureFilterKeys(page, filterKeys));
    const merged = await measureContinue(page, yesRowsFile);
    assert.match(merged.message, new RegExp(`\\b${rows} lines matched\\b.*\\b0 added`));
    r.continue = merged.ms;

    r.import = await measureImport(page, yesRowsFile);
    assert.equal(await page.evaluate(
        () => document.getElementById('hitCount').textContent), String(rows));
    const exported = await measureExport(page);
    assert.equal(exported.bytes.toString('utf8'), yesRowsText,
                 'the export holds the imported rows');
    r.export = exported.ms;
    r.memoryPeak = rendererMemory(profile).peak;
    assert.deepEqual(errors, []);
    return r;
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// The report of `report.hits.length` rows: when rows are first shown, the
// load event, memory, and the last row reached by End, by scrolling to the
// bottom and by the filter, each checked to be in view, clickable and
// editable.
async function hugeRun(report) {
  const rows = report.hits.length;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'page-bench-chrome-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: VIEWPORT,
  });
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(NO_TIMEOUT);
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    await page.addInitScript(instrument);
    await page.goto(report.url, { waitUntil: 'load', timeout: NO_TIMEOUT });
    const r = await page.evaluate(() => ({
      shown: window.__bench.shownAt,
      load: performance.getEntriesByType('navigation')[0].loadEventStart,
    }));
    r.memoryAfterLoad = rendererMemory(profile).rss;
    const lastInView = () => page.waitForFunction((n) => {
      const row = document.getElementById('hitsTable').rows[n];
      const box = row.getBoundingClientRect();
      return box.height > 0 && box.top >= 0 && box.bottom <= innerHeight;
    }, rows, { polling: 50, timeout: NO_TIMEOUT });
    // Clicks the last row's Notes cell and types; checks the cell holds it.
    const edit = async (text) => {
      const cell = await page.evaluateHandle(
          (n) => document.getElementById('hitsTable').rows[n].cells[3], rows);
      await cell.click();
      await page.keyboard.press('End');  // the caret to the end of the cell
      await page.keyboard.type(text);
      const now = await cell.textContent();
      assert.ok(now.replace(/\u00a0/g, ' ').endsWith(text),
                `${JSON.stringify(now)} ends with ${JSON.stringify(text)}`);
    };
    const timed = async (action) => {
      const start = performance.now();
      await action();
      await lastInView();
      return performance.now() - start;
    };
    await page.click('h1');
    r.end = await timed(() => page.keyboard.press('End'));
    await edit('end');
    await page.click('h1');
    await page.keyboard.press('Home');
    r.bottom = await timed(() => page.evaluate(() => window.scrollTo(0, 1e9)));
    await edit(' bottom');
    await page.click('h1');
    await page.keyboard.press('Home');
    const last = report.hits[rows - 1].match(/Secret_project_\d+\.\w+/)[0];
    r.filter = await timed(() => page.locator('#filterText').fill(last));
    assert.equal(await page.evaluate(
        () => document.getElementById('shownCount').textContent),
        `Showing 1 of ${rows.toLocaleString('en-US')}`);
    await edit(' filtered');
    r.memoryPeak = rendererMemory(profile).peak;
    assert.deepEqual(errors, []);
    return r;
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

function formatMs(ms) {
  return ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${Math.round(ms)} ms`;
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const lines = [
    `Chromium, viewport ${VIEWPORT.width}x${VIEWPORT.height}; medians of ` +
        `${args.runs} runs (a fresh browser each), keys: median of ` +
        `${args.keys} per run`,
    '',
    '| rows | load to first frame | answers a key | key in Produce | ' +
        'key in Notes | highlight after `yes` | key in the filter | ' +
        'continue review | import all rows | export all rows | ' +
        'renderer MB after load | renderer MB peak |',
    '|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|',
  ];
  console.log(lines.join('\n'));
  for (const rows of args.rows) {
    const report = writeReport(args.program, rows);
    try {
      const yesRowsText = report.hits
          .map((hit, i) => `${i + 1}\t${hit}\tyes\t`).join('\n');
      const yesRowsFile = path.join(report.dir, 'mft_hits_yes.txt');
      fs.writeFileSync(yesRowsFile, yesRowsText);
      const runs = [];
      for (let i = 0; i < args.runs; i++) {
        runs.push(await oneRun(report, yesRowsFile, yesRowsText, args.keys,
                               args.filterKeys));
        console.error(`  ${rows} rows, run ${i + 1}: ` +
                      JSON.stringify(runs[i], (k, v) =>
                          typeof v === 'number' ? Math.round(v) : v));
      }
      const med = (key) => {
        const v = runs.map((r) => r[key]).sort((a, b) => a - b);
        return v[v.length >> 1];
      };
      const line = `| ${rows.toLocaleString('en-US')} | ` +
          ['load', 'answer', 'produce', 'notes', 'highlight', 'filter',
           'continue', 'import', 'export']
              .map((k) => formatMs(med(k))).join(' | ') +
          ` | ${Math.round(med('memoryAfterLoad'))} | ` +
          `${Math.round(med('memoryPeak'))} |`;
      lines.push(line);
      console.log(line);
    } finally {
      fs.rmSync(report.dir, { recursive: true, force: true });
    }
  }
  if (args.huge > 0) {
    const report = writeReport(args.program, args.huge);
    try {
      const r = await hugeRun(report);
      const huge = [
        '',
        `${args.huge.toLocaleString('en-US')} rows: first rows shown ` +
            `${formatMs(r.shown)}, load event ${formatMs(r.load)}, ` +
            `renderer ${Math.round(r.memoryAfterLoad)} MB after load, ` +
            `${Math.round(r.memoryPeak)} MB peak; last row reached by End ` +
            `${formatMs(r.end)}, by scrolling to the bottom ` +
            `${formatMs(r.bottom)}, by the filter ${formatMs(r.filter)}; ` +
            'clicked and typed in there each time',
      ];
      console.log(huge.join('\n'));
      lines.push(...huge);
    } finally {
      fs.rmSync(report.dir, { recursive: true, force: true });
    }
  }
  if (args.markdown) fs.writeFileSync(args.markdown, lines.join('\n') + '\n');
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
