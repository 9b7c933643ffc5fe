// A review kept across sittings: Clear Table and loading a file ask before
// work not yet exported or saved is lost; Save Review writes every row with
// a mark or a note, and Continue Review merges such a file, or a yes-rows
// file, into the rows on a fresh page.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const LISTING = [
  'C:\\Users\\ann\\secret plan.docx',
  'C:\\Windows\\notes.txt',
  'D:\\secret\\<draft> & "final".txt',
  'E:\\Prüfung\\secret_日本.xlsx',
  'F:\\archive\\SECRET.zip',
  'G:\\old\\secret.bak',
];
const PRODUCE = 2;
const NOTES = 3;

async function saveReview(page) {
  const downloadSeen = page.waitForEvent('download');
  await page.locator('button', { hasText: 'Save Review' }).click();
  const download = await downloadSeen;
  const fs = require('node:fs');
  return { text: fs.readFileSync(await download.path(), 'utf8'),
           name: download.suggestedFilename() };
}

// Chooses `content` in the Continue Review input; returns the alert.
async function continueReview(page, content) {
  const shown = page.waitForEvent('dialog');
  await page.setInputFiles('#continueFile', {
    name: 'review.txt', mimeType: 'text/plain',
    buffer: Buffer.from(content, 'utf8'),
  });
  const dialog = await shown;
  return dialog.message();
}

describe('a review over two sittings', () => {
  const fx = h.useReport({ listing: LISTING, keywords: ['secret'], hits: 5 });

  // Marks and notes of a day's work: [row, mark, note].
  const WORK = [
    [2, 'yes', 'client asked'],
    [3, 'no', 'ASK COUNSEL: privileged?'],
    [4, 'maybe', ''],
    [5, '', 'seen twice'],
  ];

  async function doWork(page) {
    for (const [row, mark, note] of WORK) {
      if (mark) await h.typeInCell(page, row, PRODUCE, mark);
      if (note) await h.typeInCell(page, row, NOTES, note);
    }
  }

  test('Clear and Load ask exactly when work is not exported or saved',
       async () => {
    const yesRows = '1\tx\tyes\tn\n2\ty\tno\t';
    const clear = (page) => h.clickClear(page);
    const load = (page) => page.setInputFiles('#importFile', {
      name: 'mft_hits_yes.txt', mimeType: 'text/plain',
      buffer: Buffer.from(yesRows),
    });
    // [what was done, the action, whether it asks]
    const cases = [
      ['nothing', async () => {}, clear, false],
      ['nothing', async () => {}, load, false],
      ['a mark typed', (p) => h.typeInCell(p, 2, PRODUCE, 'yes'), clear, true],
      ['a note typed', (p) => h.typeInCell(p, 3, NOTES, 'n'), load, true],
      ['a mark typed, then exported', async (p) => {
        await h.typeInCell(p, 2, PRODUCE, 'yes');
        await h.exportRows(p);
      }, clear, false],
      ['a note typed, then saved', async (p) => {
        await h.typeInCell(p, 3, NOTES, 'n');
        await saveReview(p);
      }, load, false],
      ['saved, then typed again', async (p) => {
        await saveReview(p);
        await h.typeInCell(p, 4, NOTES, 'later');
      }, clear, true],
      ['a file loaded', (p) => h.importFile(p, yesRows), clear, false],
    ];
    for (const [name, prepare, action, asks] of cases) {
      for (const answer of asks ? [false, true] : [true]) {
        const label = `${name}, ${action === clear ? 'clear' : 'load'}, ` +
                      `answered ${answer}`;
        await fx.withPage(async (page) => {
          await prepare(page);
          const before = await h.tableState(page);
          page.answer = answer;
          await action(page);
          await page.waitForTimeout(300);
          assert.equal(page.questions.length, asks ? 1 : 0, label);
          const after = await h.tableState(page);
          if (!answer) {
            // Called off: every row, mark, note and highlight stays.
            assert.deepEqual(after, before, label);
          } else {
            assert.equal(after.count,
                         action === clear ? '0' : '2', label);
          }
        });
      }
    }
  });

  test('Save Review, reload, Continue Review restores the work',
       async () => {
    await fx.withPage(async (page) => {
      await doWork(page);
      const worked = await h.tableState(page);
      const saved = await saveReview(page);
      assert.equal(saved.name, 'report.html.review.txt');
      const lines = saved.text.split('\n');
      assert.deepEqual(lines, WORK.map(([row, mark, note]) =>
        [row, fx.report.hits[row - 1], mark, note].join('\t')));
      // Saved work counts as exported: clearing does not ask.
      await page.reload();
      assert.equal(page.alerts.filter((a) => a.type === 'beforeunload')
          .length, 0);
      const alert = await continueReview(page, saved.text);
      assert.match(alert, /\b4 lines matched\b.*\b0 added\b/);
      assert.deepEqual(await h.tableState(page), worked);
      assert.deepEqual(await h.highlightedRows(page), [2]);
      // Continuing with the same file again matches the same rows.
      const again = await continueReview(page, saved.text + '\r\n');
      assert.match(again, /\b4 lines matched\b.*\b0 added\b/);
      assert.deepEqual(await h.tableState(page), worked);
      assert.equal(await page.evaluate(() =>
        document.getElementById('markedCount').textContent), '1');
    });
  });

  test('a yes-rows file and foreign lines merge; no row is removed',
       async () => {
    await fx.withPage(async (page) => {
      await h.typeInCell(page, 1, PRODUCE, 'yes');
      await h.typeInCell(page, 1, NOTES, 'old');
      await h.typeInCell(page, 4, PRODUCE, 'YES');
      const { bytes } = await h.exportRows(page);
      await page.reload();
      await h.typeInCell(page, 2, NOTES, 'kept');
      // A note with a TAB, as an earlier page exported it, comes in on one
      // line.
      const tabbed = `3\t${fx.report.hits[2]}\tyes\tsee\talso`;
      const foreign = [
        'just some text',
        `7\t${fx.report.hits[0]}\tyes\twrong number`,
        `1\tLine 1: edited\tyes\t`,
        '9\tother\tyes\tnote\tmore',
      ];
      const alert = await continueReview(page,
          bytes.toString('utf8') + '\n\n' + tabbed + '\n' +
          foreign.join('\r\n'));
      assert.match(alert, /\b3 lines matched\b.*\b4 added\b/);
      const state = await h.tableState(page);
      assert.equal(state.count, '9');
      assert.deepEqual(state.rows.map((r) => r.cells.slice(2)).slice(0, 5), [
        ['yes', 'old'], ['', 'kept'], ['yes', 'see also'], ['YES', ''],
        ['', ''],
      ]);
      assert.deepEqual(state.rows.slice(5).map((r) => r.cells), [
        ['just some text'],
        ['7', fx.report.hits[0], 'yes', 'wrong number'],
        ['1', 'Line 1: edited', 'yes', ''],
        ['9', 'other', 'yes', 'note', 'more'],
      ]);
      assert.deepEqual(await h.highlightedRows(page), [1, 3, 4, 7, 8, 9]);
      assert.equal(await page.evaluate(() =>
        document.getElementById('markedCount').textContent), '6');
    });
  });
});
