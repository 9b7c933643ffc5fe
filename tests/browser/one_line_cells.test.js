// Keys and pastes in the cells: Enter moves to the next row instead of
// breaking the line, Tab goes between Produce to Client and Notes past the
// snippet, and pasted text comes in as plain text on one line; so every
// exported row is one line of four fields.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const LISTING = [
  'C:\\Users\\ann\\secret plan.docx',
  'D:\\secret\\budget.xlsx',
  'E:\\Secret\\photo.jpg',
  'F:\\archive\\SECRET.zip',
];
const PRODUCE = 2;
const NOTES = 3;

// [row, column] of the focused cell; row 0 is the header.
function focused(page) {
  return page.evaluate(() => {
    const cell = document.activeElement;
    if (!(cell instanceof HTMLTableCellElement)) return null;
    return [cell.parentElement.rowIndex, cell.cellIndex];
  });
}

// Pastes through the clipboard and the paste key, as a reviewer does.
// `items` maps media types to their text.
async function paste(page, items) {
  await page.evaluate(async (entries) => {
    const blobs = {};
    for (const [type, text] of Object.entries(entries)) {
      blobs[type] = new Blob([text], { type });
    }
    await navigator.clipboard.write([new ClipboardItem(blobs)]);
  }, items);
  await page.keyboard.press('ControlOrMeta+V');
}

describe('keys and pastes keep a cell on one line', () => {
  const fx = h.useReport({ listing: LISTING, keywords: ['secret'], hits: 4 });

  test('moves, pastes and typing end in rows of four fields', async () => {
    await fx.browser.context.grantPermissions(
        ['clipboard-read', 'clipboard-write']);
    await fx.withPage(async (page) => {
      // [what the reviewer does, the cell focused after it]
      const steps = [
        ['type yes in row 1', async () => {
          await (await h.cell(page, 1, PRODUCE)).click();
          await page.keyboard.type('yes');
        }, [1, PRODUCE]],
        ['Enter', () => page.keyboard.press('Enter'), [2, PRODUCE]],
        ['type yes in row 2', () => page.keyboard.type('YES'), [2, PRODUCE]],
        ['Enter again', () => page.keyboard.press('Enter'), [3, PRODUCE]],
        ['Shift+Enter', () => page.keyboard.press('Shift+Enter'),
         [2, PRODUCE]],
        ['Tab to the notes', () => page.keyboard.press('Tab'), [2, NOTES]],
        ['paste two paragraphs', () => paste(page, {
          'text/plain': 'first para\r\n\r\nsecond\npara',
        }), [2, NOTES]],
        ['Tab past the snippet', () => page.keyboard.press('Tab'),
         [3, PRODUCE]],
        ['Shift+Tab back', () => page.keyboard.press('Shift+Tab'),
         [2, NOTES]],
        ['Shift+Tab to Produce', () => page.keyboard.press('Shift+Tab'),
         [2, PRODUCE]],
        ['Shift+Tab to the row above, past its snippet',
         () => page.keyboard.press('Shift+Tab'), [1, NOTES]],
        ['paste a TAB', () => paste(page, { 'text/plain': 'see\tfolder' }),
         [1, NOTES]],
        ['Shift+Enter in the first row stays', async () => {
          await page.keyboard.press('Shift+Enter');
          await page.keyboard.type('!');
        }, [1, NOTES]],
        ['a click still edits the snippet; Tab leaves it for Produce',
         async () => {
           await (await h.cell(page, 3, 1)).click();
           await page.keyboard.press('Tab');
         }, [3, PRODUCE]],
        ['paste marked-up text', () => paste(page, {
          'text/plain': 'yes',
          'text/html': '<b>yes</b><br><i>x</i>',
        }), [3, PRODUCE]],
        ['text from an input method with line breaks', async () => {
          await page.keyboard.press('Tab');
          await page.keyboard.insertText('ime\nline\ttab');
        }, [3, NOTES]],
        ['Enter in the last row stays', async () => {
          await (await h.cell(page, 4, NOTES)).click();
          await page.keyboard.type('end');
          await page.keyboard.press('Enter');
          await page.keyboard.press('Shift+Enter');
          await page.keyboard.press('Enter');
          await page.keyboard.type('.');
        }, [4, NOTES]],
        ['Tab from the last notes leaves the table', async () => {
          await page.keyboard.press('Tab');
        }, null],
      ];
      for (const [name, act, where] of steps) {
        await act();
        assert.deepEqual(await focused(page), where, name);
      }
      const state = await h.tableState(page);
      assert.deepEqual(state.rows.map((r) => r.cells.slice(2)), [
        ['yes', 'see folder!'],
        ['YES', 'first para  second para'],
        ['yes', 'ime line tab'],
        ['', 'end.'],
      ]);
      assert.deepEqual(await h.highlightedRows(page), [1, 2, 3]);
      // Nothing but text went into the cells.
      assert.equal(await page.evaluate(() => document.querySelectorAll(
          '#hitsTable td *').length), 0);

      const { bytes } = await h.exportRows(page);
      const lines = bytes.toString('utf8').split('\n');
      assert.equal(lines.length, 3);
      for (const line of lines) assert.equal(line.split('\t').length, 4, line);
      assert.deepEqual(lines, [
        `1\t${fx.report.hits[0]}\tyes\tsee folder!`,
        // (Shown with white space collapsed, as the export reads it.)
        `2\t${fx.report.hits[1]}\tYES\tfirst para second para`,
        `3\t${fx.report.hits[2]}\tyes\time line tab`,
      ]);
    });
  });
});
