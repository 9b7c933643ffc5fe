// Export of the marked rows as a yes-rows file, checked byte by byte.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const LISTING = [
  'C:\\Users\\ann\\secret plan.docx',
  'C:\\Windows\\notes.txt',
  'D:\\secret\\<draft> & "final" \'v2\'.txt',
  'E:\\Prüfung\\secret_日本.xlsx',
  'F:\\archive\\SECRET.zip',
  'G:\\old\\secret.bak',
];

describe('export of marked rows', () => {
  const fx = h.useReport({ listing: LISTING, keywords: ['secret'], hits: 5 });

  // The yes-rows line of generated row n with the given mark and note.
  function line(n, mark, note) {
    return [String(n), fx.report.hits[n - 1], mark, note].join('\t');
  }

  const withPage = fx.withPage;

  test('writes the marked rows, TAB-separated, joined by one LF', async () => {
    await withPage(async (page) => {
      await h.typeInCell(page, 2, 2, 'yes');
      await h.typeInCell(page, 3, 2, 'Yes');
      await h.typeInCell(page, 3, 3, 'check owner');
      await h.typeInCell(page, 5, 3, 'not this one');
      const before = await h.tableState(page);

      const result = await h.exportRows(page);
      const expected = line(2, 'yes', '') + '\n' +
          line(3, 'Yes', 'check owner');
      assert.deepEqual(result.bytes, Buffer.from(expected, 'utf8'));
      assert.equal(result.name, 'mft_hits_yes.txt');
      assert.equal(result.urls.length, 1);
      assert.equal(result.urls[0].type, 'text/plain');
      assert.equal(result.urls[0].size, result.bytes.length);
      assert.ok(result.urls[0].revoked, 'the object URL is revoked');
      // Markup-like characters and non-ASCII text come out as shown.
      assert.ok(result.bytes.includes(
          Buffer.from('<draft> & "final" \'v2\'.txt')));
      assert.ok(result.bytes.includes(Buffer.from('Prüfung\\secret_日本')));

      // Exporting changes nothing in the page, and a second export gives
      // the same file.
      assert.deepEqual(await h.tableState(page), before);
      const again = await h.exportRows(page);
      assert.deepEqual(again.bytes, result.bytes);
      assert.equal(again.urls.length, 2);
      assert.ok(again.urls.every((u) => u.revoked));
    });
  });

  test('writes every marked row in table order', async () => {
    await withPage(async (page) => {
      for (const n of [5, 3, 1, 4, 2]) await h.typeInCell(page, n, 2, 'YES');
      const { bytes } = await h.exportRows(page);
      const expected = [1, 2, 3, 4, 5].map((n) => line(n, 'YES', ''));
      assert.equal(bytes.toString('utf8'), expected.join('\n'));
    });
  });

  test('exports what each row shows: marks with spaces, line breaks and TABs',
       async () => {
    await withPage(async (page) => {
      await h.typeInCell(page, 1, 2, '  YES  ');
      await h.typeInCell(page, 1, 3, 'first\tsecond');
      await h.typeInCell(page, 3, 2, 'yes');
      await h.typeInCell(page, 3, 3, 'line one\nline two');
      await h.typeInCell(page, 2, 2, 'y');
      await h.typeInCell(page, 4, 2, 'yes!');
      await h.typeInCell(page, 5, 2, 'yes');
      await h.typeInCell(page, 5, 1, ' edited');
      const shown = await page.evaluate(() => Array.from(
          document.getElementById('hitsTable').rows,
          (row) => Array.from(row.cells, (c) => c.innerText)));

      const { bytes } = await h.exportRows(page);
      const text = bytes.toString('utf8');
      const expected = [1, 3, 5].map((n) => shown[n].join('\t')).join('\n');
      assert.equal(text, expected);
      // The typed mark keeps its spaces, and the notes keep their TAB and
      // line break.
      assert.match(text.split('\t')[2], /^\s+YES\s+$/);
      assert.ok(text.includes('\tfirst\tsecond\n3\t'));
      assert.ok(text.includes('\tline one\nline two\n5\t'));
      assert.ok(text.includes(' edited'));
      assert.ok(!text.includes('\r'));
      assert.ok(!text.endsWith('\n'));
    });
  });

  test('loaded rows export as they stand; rows of fewer than three cells never',
       async () => {
    await withPage(async (page) => {
      await h.importFile(page,
          '1\tyes\n2\ta\tyes\n3\tb\tno\tc\n4\tc\tYES\td\te\n5\n');
      const { bytes } = await h.exportRows(page);
      assert.equal(bytes.toString('utf8'), '2\ta\tyes\n4\tc\tYES\td\te');
      await h.importFile(page, 'yes\n1\tyes\n');
      const result = await h.exportExpectingAlert(page);
      assert.deepEqual(result.alerts,
                       [{ type: 'alert', message: h.NO_ROWS_ALERT }]);
      assert.equal(result.downloads, 0);
    });
  });

  test('without a marked row it alerts and downloads nothing', async () => {
    const cases = [
      ['an untouched page', async () => {}],
      ['marks that do not read yes', async (page) => {
        await h.typeInCell(page, 1, 2, 'y');
        await h.typeInCell(page, 2, 2, 'no');
        await h.typeInCell(page, 3, 2, 'yes please');
        await h.typeInCell(page, 4, 3, 'yes');
        await h.typeInCell(page, 5, 2, 'ye\ns');
      }],
      ['a mark taken back', async (page) => {
        await h.typeInCell(page, 2, 2, 'yes');
        await page.keyboard.press('Backspace');
      }],
      ['a cleared table', async (page) => {
        await h.typeInCell(page, 2, 2, 'yes');
        await h.clickClear(page);
      }],
    ];
    for (const [name, prepare] of cases) {
      await withPage(async (page) => {
        await prepare(page);
        const result = await h.exportExpectingAlert(page);
        assert.deepEqual(result, {
          alerts: [{ type: 'alert', message: h.NO_ROWS_ALERT }],
          downloads: 0,
          urls: 0,
        }, name);
      });
    }
  });
});
