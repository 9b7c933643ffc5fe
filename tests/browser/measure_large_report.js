// Times the review page on a report of 50,000 hits: loading it, marking one
// row, exporting, and (for scale) loading a yes-rows file of 50,000 rows and
// exporting that.  A measurement to read, not a test; ctest does not run it.
//
//   PENNOWICK=build/browser-linux/bin/pennowick \
//       node tests/browser/measure_large_report.js [hits]
'use strict';

const assert = require('node:assert/strict');
const h = require('./harness');

const HITS = Number(process.argv[2] || 50000);

function seconds(ms) {
  return `${(ms / 1000).toFixed(2)} s`;
}

async function timed(label, action) {
  const start = performance.now();
  const result = await action();
  const ms = performance.now() - start;
  console.log(`${label.padEnd(48)} ${seconds(ms).padStart(9)}`);
  return result;
}

// Resolves once the page has rendered a frame after everything so far.
function nextFrame(page) {
  return page.evaluate(() => new Promise(
      (resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

async function main() {
  const listing = [];
  for (let i = 1; i <= HITS; i++) {
    listing.push(`C:\\Data\\Project ${i % 97}\\secret report ${i}.docx`);
  }
  const report = await timed(`pennowick writes ${HITS} hits`,
      () => h.writeReport({ listing, keywords: ['secret'] }));
  assert.equal(report.hits.length, HITS);
  const browser = await h.openBrowser();
  try {
    const page = await h.openReport(browser, 'about:blank');
    page.setDefaultTimeout(600000);

    await timed('load: navigation to load event',
        () => page.goto(report.url, { waitUntil: 'load', timeout: 600000 }));
    await timed('load: then to the first rendered frame',
        () => nextFrame(page));

    const row = Math.ceil(HITS / 2);
    await timed(`mark row ${row}: scroll to it and click`,
        async () => (await h.cell(page, row, 2)).click());
    await timed('mark: type "yes" until highlighted', async () => {
      await page.keyboard.type('yes');
      await page.waitForFunction(
          (n) => document.getElementById('hitsTable').rows[n]
              .classList.contains('yes-highlight'), row, { polling: 10 });
    });

    const one = await timed('export one marked row (click to file)',
        () => h.exportRows(page));
    assert.equal(one.bytes.toString('utf8').split('\t')[0], String(row));

    const all = report.hits
        .map((hit, i) => `${i + 1}\t${hit}\tyes\t`).join('\n');
    await timed(`import a yes-rows file of ${HITS} rows`,
        () => h.importFile(page, all));
    const many = await timed(`export ${HITS} marked rows`,
        () => h.exportRows(page));
    assert.equal(many.bytes.toString('utf8'), all);
    await timed('clear the table', () => h.clickClear(page));
  } finally {
    await h.closeBrowser(browser);
    h.removeReport(report);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
