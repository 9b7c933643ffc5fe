// The produce-mark highlight: typing in the third cell of a row switches the
// row's highlight, which shows over the row stripe.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const LISTING = [
  'C:\\Users\\ann\\secret plan.docx',
  'C:\\Windows\\notes.txt',
  'D:\\secret\\budget.xlsx',
  'E:\\Secret\\photo.jpg',
  'F:\\archive\\SECRET.zip',
  'G:\\old\\secret.bak',
];

describe('highlight of marked rows', () => {
  const fx = h.useReport({ listing: LISTING, keywords: ['secret'], hits: 5 });

  const withPage = fx.withPage;

  test('the produce cell marks a row only when it reads yes', async () => {
    // [typed text, highlighted]; "\n" is the Enter key.
    const cases = [
      ['yes', true],
      ['Yes', true],
      ['YES', true],
      ['  YES  ', true],
      ['yes\n', true],
      ['\nyes', true],
      ['y', false],
      ['ye', false],
      ['yes!', false],
      ['yess', false],
      ['no', false],
      ['ye s', false],
      ['yes yes', false],
      ['yes\nyes', false],
      // Reads yes as text content, but is rendered on two lines.
      ['ye\ns', false],
    ];
    await withPage(async (page) => {
      for (const [typed, marked] of cases) {
        await h.typeInCell(page, 1, 2, typed, { replace: true });
        const row = (await h.tableState(page)).rows[0];
        assert.equal(row.highlighted, marked, JSON.stringify(typed));
        assert.equal(row.colour, marked ? h.HIGHLIGHT_COLOUR : h.STRIPE_COLOUR,
                     JSON.stringify(typed));
      }
    });
  });

  test('the highlight follows every edit of the produce cell', async () => {
    await withPage(async (page) => {
      await h.typeInCell(page, 3, 2, 'yes');
      assert.deepEqual(await h.highlightedRows(page), [3]);
      await page.keyboard.press('Backspace');
      assert.deepEqual(await h.highlightedRows(page), []);
      await page.keyboard.type('s');
      assert.deepEqual(await h.highlightedRows(page), [3]);
      await page.keyboard.press('ControlOrMeta+A');
      await page.keyboard.press('Backspace');
      assert.deepEqual(await h.highlightedRows(page), []);
      await page.keyboard.type('YES');
      assert.deepEqual(await h.highlightedRows(page), [3]);
    });
  });

  test('the highlight colour wins over the stripe on odd and even rows',
       async () => {
    await withPage(async (page) => {
      // The header is row 1 of the stripe count, so data rows 1, 3 and 5
      // stand on even table rows and are striped.
      let state = await h.tableState(page);
      assert.deepEqual(state.rows.map((r) => r.colour), [
        h.STRIPE_COLOUR, h.NO_COLOUR, h.STRIPE_COLOUR, h.NO_COLOUR,
        h.STRIPE_COLOUR,
      ]);
      for (const row of [1, 2, 5]) await h.typeInCell(page, row, 2, 'yes');
      state = await h.tableState(page);
      assert.deepEqual(state.rows.map((r) => r.colour), [
        h.HIGHLIGHT_COLOUR, h.HIGHLIGHT_COLOUR, h.STRIPE_COLOUR, h.NO_COLOUR,
        h.HIGHLIGHT_COLOUR,
      ]);
      // Unmarking gives each row its own background back.
      await h.typeInCell(page, 1, 2, 'no', { replace: true });
      await h.typeInCell(page, 2, 2, 'no', { replace: true });
      state = await h.tableState(page);
      assert.deepEqual(state.rows.map((r) => r.colour), [
        h.STRIPE_COLOUR, h.NO_COLOUR, h.STRIPE_COLOUR, h.NO_COLOUR,
        h.HIGHLIGHT_COLOUR,
      ]);
    });
  });

  test('typing in the other cells leaves the highlight alone', async () => {
    await withPage(async (page) => {
      // yes in the snippet or the notes marks nothing.
      await h.typeInCell(page, 1, 1, 'yes', { replace: true });
      await h.typeInCell(page, 1, 3, 'yes');
      assert.deepEqual(await h.highlightedRows(page), []);
      // A marked row stays marked whatever is typed beside the mark.
      await h.typeInCell(page, 2, 2, 'yes');
      await h.typeInCell(page, 2, 3, 'no');
      await h.typeInCell(page, 2, 1, 'x', { replace: true });
      assert.deepEqual(await h.highlightedRows(page), [2]);
      const row = (await h.tableState(page)).rows[1];
      assert.deepEqual(row.cells, ['2', 'x', 'yes', 'no']);
    });
  });

  test('rows loaded from a file switch on their third cell alone', async () => {
    await withPage(async (page) => {
      await h.importFile(page, 'a\tb\t\tyes\nc\td\tyes\te\nf\tg\n');
      assert.deepEqual(await h.highlightedRows(page), [2]);
      // Every cell of a loaded row is editable, the first included.
      await h.typeInCell(page, 1, 0, 'yes', { replace: true });
      await h.typeInCell(page, 1, 3, 'yes', { replace: true });
      await h.typeInCell(page, 3, 1, 'yes', { replace: true });
      assert.deepEqual(await h.highlightedRows(page), [2]);
      await h.typeInCell(page, 1, 2, 'Yes');
      await h.typeInCell(page, 2, 2, 'no', { replace: true });
      assert.deepEqual(await h.highlightedRows(page), [1]);
      const state = await h.tableState(page);
      assert.deepEqual(state.rows.map((r) => r.colour),
                       [h.HIGHLIGHT_COLOUR, h.NO_COLOUR, h.STRIPE_COLOUR]);
    });
  });
});
