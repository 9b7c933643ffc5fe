// Clearing the table and loading a yes-rows file into it.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const LISTING = [
  'C:\\Users\\ann\\secret plan.docx',
  'C:\\Windows\\notes.txt',
  'D:\\secret\\budget.xlsx',
  'E:\\Secret\\photo.jpg',
];
const HEADER = ['#', 'Snippet', 'Produce to Client', 'Notes'];

describe('clear and import', () => {
  const fx = h.useReport({ listing: LISTING, keywords: ['secret'], hits: 3 });

  const withPage = fx.withPage;

  // How the cells of the data rows were made: editable, no snippet class,
  // text only.
  function cellMakeup(page) {
    return page.evaluate(() => {
      const rows = Array.from(document.getElementById('hitsTable').rows);
      return rows.slice(1).flatMap((row) => Array.from(row.cells, (c) => ({
        editable: c.isContentEditable,
        className: c.className,
        elements: c.children.length,
      })));
    });
  }

  test('clear leaves the header alone and sets the count to 0', async () => {
    await withPage(async (page) => {
      await h.typeInCell(page, 2, 2, 'yes');
      let state = await h.tableState(page);
      assert.equal(state.rows.length, 3);
      assert.equal(state.count, '3');
      await h.clickClear(page);
      state = await h.tableState(page);
      assert.deepEqual(state, { header: HEADER, rows: [], count: '0' });
      await h.clickClear(page);
      assert.deepEqual(await h.tableState(page),
                       { header: HEADER, rows: [], count: '0' });
    });
  });

  test('loads each non-blank line as a row split at its TABs', async () => {
    // [name, file contents, data rows as cell texts, highlighted rows]
    const cases = [
      ['a yes-rows file',
       '1\tLine 1: ...secret plan.docx...\tyes\tcheck\n' +
           '3\tLine 4: ...photo.jpg...\tno\t',
       [['1', 'Line 1: ...secret plan.docx...', 'yes', 'check'],
        ['3', 'Line 4: ...photo.jpg...', 'no', '']],
       [1]],
      ['a line end after the last line',
       '7\tx\tYes\tn\n',
       [['7', 'x', 'Yes', 'n']],
       [1]],
      ['CR LF line ends: the CR stays in the last field',
       '1\ta\tyes\tnote\r\n2\tb\tYES\r\n3\tc\tno\t\r\n',
       [['1', 'a', 'yes', 'note\r'], ['2', 'b', 'YES\r'],
        ['3', 'c', 'no', '\r']],
       [1, 2]],
      ['a lone CR does not end a line',
       '1\ta\tyes\r2\tb\tyes\r',
       [['1', 'a', 'yes\r2', 'b', 'yes\r']],
       []],
      ['blank and white-space lines are skipped',
       '\n\n1\ta\tyes\tn\n   \n\t\n\r\n \t \r\n2\tb\tno\tm\n\n',
       [['1', 'a', 'yes', 'n'], ['2', 'b', 'no', 'm']],
       [1]],
      ['rows of two, three, four and five fields',
       '1\tonly two\n2\tc\tyes\n3\ta\tyes\tb\tc\n4\t\t\t\n',
       [['1', 'only two'], ['2', 'c', 'yes'], ['3', 'a', 'yes', 'b', 'c'],
        ['4', '', '', '']],
       [2, 3]],
      ['the mark is the third field, trimmed and in any case',
       'yes\n\t\tyes\nyes\tyes\tyes\n' +
           '1\ta\t  Yes \t\n2\ta\ty\t\n3\ta\tyes!\t\n4\ta\tye s\t',
       [['yes'], ['', '', 'yes'], ['yes', 'yes', 'yes'],
        ['1', 'a', '  Yes ', ''],
        ['2', 'a', 'y', ''], ['3', 'a', 'yes!', ''], ['4', 'a', 'ye s', '']],
       [2, 3, 4]],
      ['non-ASCII text',
       '1\tPrüfung_日本.xlsx\tyes\t€ 5\n',
       [['1', 'Prüfung_日本.xlsx', 'yes', '€ 5']],
       [1]],
      ['an empty file', '', [], []],
      ['a file of blank lines only', '\n \r\n\t\n', [], []],
      ['a file that is not a yes-rows file',
       'just some text\nmore, text; here',
       [['just some text'], ['more, text; here']],
       []],
    ];
    for (const [name, content, rows, highlighted] of cases) {
      await withPage(async (page) => {
        await h.importFile(page, content);
        const state = await h.tableState(page);
        assert.deepEqual(state.header, HEADER, name);
        assert.deepEqual(state.rows.map((r) => r.cells), rows, name);
        assert.equal(state.count, String(rows.length), name);
        assert.deepEqual(await h.highlightedRows(page), highlighted, name);
        for (const n of highlighted) {
          assert.equal(state.rows[n - 1].colour, h.HIGHLIGHT_COLOUR, name);
        }
        for (const c of await cellMakeup(page)) {
          assert.deepEqual(c, { editable: true, className: '', elements: 0 },
                           name);
        }
      });
    }
  });

  test('markup in the fields is shown as text and runs nothing', async () => {
    const fields = [
      '<b>1</b>',
      '<img src="x" onerror="window.__ran = 1">',
      'yes',
      '<script>window.__ran = 2</script>&amp; &lt;i&gt;',
    ];
    await withPage(async (page) => {
      await h.importFile(page, fields.join('\t') + '\n' +
          '2\t<svg onload="window.__ran = 3"></svg>\t<i>yes</i>\t');
      await page.waitForTimeout(200);
      const state = await h.tableState(page);
      assert.deepEqual(state.rows.map((r) => r.cells), [
        fields,
        ['2', '<svg onload="window.__ran = 3"></svg>', '<i>yes</i>', ''],
      ]);
      assert.deepEqual(await h.highlightedRows(page), [1]);
      for (const c of await cellMakeup(page)) assert.equal(c.elements, 0);
      assert.equal(await page.evaluate(() => window.__ran), undefined);
      assert.equal(await page.locator('img, svg, i, b').count(), 0);
      // What the reviewer sees is the markup itself.
      assert.equal(await (await h.cell(page, 1, 1)).innerText(), fields[1]);
    });
  });

  test('an import replaces every row, generated and imported', async () => {
    await withPage(async (page) => {
      await h.typeInCell(page, 1, 2, 'yes');
      await h.importFile(page, '9\ta\tno\tb\n');
      let state = await h.tableState(page);
      assert.deepEqual(state.rows.map((r) => [r.cells, r.highlighted]),
                       [[['9', 'a', 'no', 'b'], false]]);
      await h.importFile(page, '1\tx\tyes\n2\ty\tyes\n');
      state = await h.tableState(page);
      assert.deepEqual(state.rows.map((r) => r.cells),
                       [['1', 'x', 'yes'], ['2', 'y', 'yes']]);
      assert.equal(state.count, '2');
      // A cleared table loads the same way.
      await h.clickClear(page);
      await h.importFile(page, '5\tz\tYES\tq');
      state = await h.tableState(page);
      assert.deepEqual(state.rows.map((r) => [r.cells, r.highlighted]),
                       [[['5', 'z', 'YES', 'q'], true]]);
      assert.equal(state.count, '1');
    });
  });

  test('choosing no file changes nothing', async () => {
    await withPage(async (page) => {
      await h.importFile(page, '1\ta\tyes\tb\n2\tc\tno\td\n');
      const before = await h.tableState(page);
      // Count the calls the file input makes, to be sure it made one.
      await page.evaluate(() => {
        const load = window.importFromTxt;
        window.__importCalls = 0;
        window.importFromTxt = function (event) {
          window.__importCalls++;
          return load(event);
        };
      });
      await page.setInputFiles('#importFile', []);
      await page.waitForTimeout(300);
      assert.equal(await page.evaluate(() => window.__importCalls), 1);
      assert.deepEqual(await h.tableState(page), before);
    });
  });
});
