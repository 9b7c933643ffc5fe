// Shared pieces of the browser tests: writing a hits report with the built
// pennowick, driving Debian's Chromium through playwright-core, and the
// reviewer's actions on the page.
//
// Environment:
//   PENNOWICK         the pennowick program to run (required)
//   PENNOWICK_RUNNER  a program to run it through, e.g. tools/wine-run for
//                     the Windows build (optional)
//   CHROMIUM          the browser (default /usr/bin/chromium)
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { before, after } = require('node:test');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

const HIGHLIGHT_COLOUR = 'rgb(212, 237, 218)'; // #d4edda
const STRIPE_COLOUR = 'rgb(249, 249, 249)'; // #f9f9f9
const NO_COLOUR = 'rgba(0, 0, 0, 0)';
const NO_ROWS_ALERT = "No rows marked 'Yes' found.";

function makeTempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Runs pennowick in a folder of its own on a listing with the given lines
// and returns { dir, file, url, hits }: that folder, the report's path and
// file:// URL, and the hit lines as written to the hits file.
function writeReport({ listing, keywords }) {
  assert.ok(process.env.PENNOWICK, 'PENNOWICK must name the pennowick program');
  // pennowick runs in the report's folder, so a relative path would not do.
  const exe = path.resolve(process.env.PENNOWICK);
  const dir = makeTempDir('pennowick-report-');
  try {
    const write = (name, lines) =>
      fs.writeFileSync(path.join(dir, name), lines.join('\n') + '\n');
    write('listing.txt', listing);
    write('keywords.txt', keywords);
    write('pennowick.ini', [
      '[Paths]',
      'mft_file = listing.txt',
      'keywords_file = keywords.txt',
      'hits_file = hits.txt',
      'html_file = report.html',
    ]);

    let runner = process.env.PENNOWICK_RUNNER;
    if (runner && runner.includes('/')) runner = path.resolve(runner);
    const [program, args] = runner ? [runner, [exe]] : [exe, []];
    const out = execFileSync(program, args, { cwd: dir, encoding: 'utf8' });
    assert.match(out, /HTML report generated: report\.html/);

    const hitsText = fs.readFileSync(path.join(dir, 'hits.txt'), 'utf8');
    const hits = hitsText.split(/\r?\n/);
    assert.equal(hits.pop(), '', 'the hits file ends with a line end');
    const file = path.join(dir, 'report.html');
    return { dir, file, url: pathToFileURL(file).href, hits };
  } catch (error) {
    fs.rmSync(dir, { recursive: true, force: true });
    throw error;
  }
}

function removeReport(report) {
  if (report) fs.rmSync(report.dir, { recursive: true, force: true });
}

// Starts Chromium with a profile folder of its own; close it with
// closeBrowser.
async function openBrowser() {
  const profile = makeTempDir('pennowick-chromium-');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    acceptDownloads: true,
  });
  return { context, profile };
}

async function closeBrowser(browser) {
  if (!browser) return;
  await browser.context.close();
  fs.rmSync(browser.profile, { recursive: true, force: true });
}

// Opens the report in a new tab.  Object URLs made and revoked by the page
// are recorded in window.__objectUrls, and dialogs are collected in
// page.alerts and accepted; a beforeunload dialog (leave the page?) is
// dismissed instead while page.stayOnPage is true.  Questions (confirm)
// go to page.questions instead, and are accepted unless page.answer is
// false.
async function openReport(browser, url) {
  const page = await browser.context.newPage();
  await page.addInitScript(() => {
    const made = [];
    const create = URL.createObjectURL;
    const revoke = URL.revokeObjectURL;
    URL.createObjectURL = function (blob) {
      const url = create.call(URL, blob);
      made.push({ url, type: blob.type, size: blob.size, revoked: false });
      return url;
    };
    URL.revokeObjectURL = function (url) {
      for (const entry of made) if (entry.url === url) entry.revoked = true;
      return revoke.call(URL, url);
    };
    window.__objectUrls = made;
  });
  page.alerts = [];
  page.questions = [];
  page.answer = true;
  page.stayOnPage = false;
  page.on('dialog', async (dialog) => {
    if (dialog.type() === 'confirm') {
      page.questions.push(dialog.message());
      await (page.answer ? dialog.accept() : dialog.dismiss());
      return;
    }
    page.alerts.push({ type: dialog.type(), message: dialog.message() });
    if (dialog.type() === 'beforeunload' && page.stayOnPage) {
      await dialog.dismiss();
    } else {
      await dialog.accept();
    }
  });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  page.scriptErrors = errors;
  await page.goto(url);
  return page;
}

// The cell in data row `row` (counted from 1, as the page numbers them;
// 0 is the header) and column `col` (counted from 0).  Taken straight from
// the table: a selector query over a table of 50,000 rows takes minutes.
function cell(page, row, col) {
  return page.evaluateHandle(
      ([r, c]) => document.getElementById('hitsTable').rows[r].cells[c],
      [row, col]);
}

// The button with the given label.
function button(page, label) {
  return page.locator('button', { hasText: label });
}

// Clicks into a cell and types `text` key by key.  Neither a line break nor
// a TAB can be typed or pasted into a cell (Enter and Tab move to another
// cell; pasted text comes in on one line), yet a cell may hold them, set by
// a script or by an earlier page: "\n" and "\t" are put in at the caret by
// the editor's own command (document.execCommand), which the page leaves
// alone, as an input event like typing's.
async function typeInCell(page, row, col, text, { replace = false } = {}) {
  await (await cell(page, row, col)).click();
  if (replace) {
    await page.keyboard.press('ControlOrMeta+A');
    await page.keyboard.press('Backspace');
  }
  const parts = text.split(/(\n|\t)/);
  for (const part of parts) {
    if (part === '\n') {
      await page.evaluate(() => document.execCommand('insertLineBreak'));
    } else if (part === '\t') {
      await page.evaluate(() => document.execCommand('insertText', false, '\t'));
    } else if (part) {
      await page.keyboard.type(part);
    }
  }
}

// Per data row: its cells' text content, whether it carries the highlight
// class, and its computed background colour.
async function tableState(page) {
  return page.evaluate(() => {
    const table = document.getElementById('hitsTable');
    const rows = [];
    for (let i = 1; i < table.rows.length; i++) {
      const row = table.rows[i];
      rows.push({
        cells: Array.from(row.cells, (c) => c.textContent),
        highlighted: row.classList.contains('yes-highlight'),
        colour: getComputedStyle(row).backgroundColor,
      });
    }
    return {
      header: Array.from(table.rows[0].cells, (c) => c.textContent),
      rows,
      count: document.getElementById('hitCount').textContent,
    };
  });
}

async function highlightedRows(page) {
  const state = await tableState(page);
  const rows = [];
  state.rows.forEach((r, i) => { if (r.highlighted) rows.push(i + 1); });
  return rows;
}

// Clicks the export button and returns the downloaded file's bytes along
// with its offered name and the object URL record.
async function exportRows(page) {
  const downloadSeen = page.waitForEvent('download');
  await button(page, "Export Only 'Yes' Rows").click();
  const download = await downloadSeen;
  const bytes = fs.readFileSync(await download.path());
  // The URL is revoked from a task queued after the click.
  await page.waitForFunction(
      () => window.__objectUrls.every((u) => u.revoked), null, { polling: 50 });
  const urls = await page.evaluate(() => window.__objectUrls);
  return { bytes, name: download.suggestedFilename(), urls };
}

// Clicks the export button where no row is marked; returns the alerts
// shown and whether anything was offered for download.
async function exportExpectingAlert(page) {
  let downloads = 0;
  const onDownload = () => { downloads++; };
  page.on('download', onDownload);
  await button(page, "Export Only 'Yes' Rows").click();
  // Give a download, had one been started, time to be reported.
  await page.waitForTimeout(300);
  page.off('download', onDownload);
  const urls = await page.evaluate(() => window.__objectUrls.length);
  return { alerts: page.alerts.splice(0), downloads, urls };
}

async function clickClear(page) {
  await button(page, 'Clear Table').click();
}

// Chooses a file in the file input and waits until the page has read it.
// `content` is a string (written as UTF-8) or a Buffer.
async function importFile(page, content, name = 'mft_hits_yes.txt') {
  await page.evaluate(() => {
    document.getElementById('hitCount').textContent = 'pending';
  });
  await page.setInputFiles('#importFile', {
    name,
    mimeType: 'text/plain',
    buffer: Buffer.isBuffer(content) ? content : Buffer.from(content, 'utf8'),
  });
  await page.waitForFunction(
      () => document.getElementById('hitCount').textContent !== 'pending',
      null, { polling: 50 });
}

// Sets up the suite it is called in: before its tests, writes a report of
// `listing` and `keywords` (checking it has `hits` rows) and opens the
// browser; after them, closes both.  `withPage(body)` runs `body(page)` on
// the report in a new tab, then checks that the page's script raised no
// error.
function useReport({ listing, keywords, hits }) {
  const fixture = {
    report: null,
    browser: null,
    async withPage(body) {
      const page = await openReport(fixture.browser, fixture.report.url);
      try {
        await body(page);
        assert.deepEqual(page.scriptErrors, []);
      } finally {
        await page.close();
      }
    },
  };
  before(async () => {
    fixture.report = writeReport({ listing, keywords });
    assert.equal(fixture.report.hits.length, hits);
    fixture.browser = await openBrowser();
  });
  after(async () => {
    await closeBrowser(fixture.browser);
    removeReport(fixture.report);
  });
  return fixture;
}

module.exports = {
  CHROMIUM,
  CHROMIUM_ARGS,
  HIGHLIGHT_COLOUR,
  STRIPE_COLOUR,
  NO_COLOUR,
  NO_ROWS_ALERT,
  useReport,
  writeReport,
  removeReport,
  openBrowser,
  closeBrowser,
  openReport,
  cell,
  typeInCell,
  tableState,
  highlightedRows,
  exportRows,
  exportExpectingAlert,
  clickClear,
  importFile,
};
