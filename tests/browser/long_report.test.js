// A report longer than the window by far: the page lays out and skips its
// rows in groups, and rows far from the top must look and behave as those
// near it.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const HITS = 250;
const LISTING = Array.from({ length: HITS },
                           (_, i) => `C:\\Users\\ann\\secret_${i + 1}.docx`);

// The colour data row `i` (from 1) should have: the highlight when marked,
// else the stripe of even table rows, the header being row 0.
function expectedColour(i, marked) {
  if (marked) return h.HIGHLIGHT_COLOUR;
  return i % 2 === 1 ? h.STRIPE_COLOUR : h.NO_COLOUR;
}

function checkRows(state, count, marked) {
  assert.equal(state.rows.length, count);
  assert.equal(state.count, String(count));
  state.rows.forEach((row, k) => {
    const i = k + 1;
    assert.equal(row.highlighted, marked.has(i), `row ${i}`);
    assert.equal(row.colour, expectedColour(i, marked.has(i)), `row ${i}`);
  });
}

describe('a long report', () => {
  const fx = h.useReport({ listing: LISTING, keywords: ['secret'],
                           hits: HITS });

  test('rows far down are striped, marked and exported as those on top',
       async () => {
    await fx.withPage(async (page) => {
      let state = await h.tableState(page);
      checkRows(state, HITS, new Set());
      state.rows.forEach((row, k) => {
        assert.equal(row.cells[0], String(k + 1));
        assert.equal(row.cells[1], fx.report.hits[k]);
      });
      await h.typeInCell(page, 230, 2, 'yes');
      await h.typeInCell(page, 5, 2, 'yes');
      await h.typeInCell(page, 101, 3, 'far note');
      state = await h.tableState(page);
      checkRows(state, HITS, new Set([5, 230]));
      const { bytes } = await h.exportRows(page);
      assert.equal(bytes.toString('utf8'), [
        `5\t${fx.report.hits[4]}\tyes\t`,
        `230\t${fx.report.hits[229]}\tyes\t`,
      ].join('\n'));
    });
  });

  test('a column widened at its header is as wide in every row', async () => {
    await fx.withPage(async (page) => {
      const widths = (col) => page.evaluate((c) => Array.from(
          document.getElementById('hitsTable').rows,
          (row) => row.cells[c].getBoundingClientRect().width), col);
      const box = await (await h.cell(page, 0, 2)).boundingBox();
      const x = box.x + box.width - 4, y = box.y + box.height - 4;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + 60, y, { steps: 6 });
      await page.mouse.up();
      for (const col of [0, 1, 2, 3]) {
        const w = await widths(col);
        assert.equal(w.length, HITS + 1);
        for (let i = 1; i <= HITS; i++) {
          assert.ok(Math.abs(w[i] - w[0]) < 0.5,
                    `column ${col}, row ${i}: ${w[i]} against ${w[0]}`);
        }
        if (col === 2) assert.ok(Math.abs(w[0] - 167 - 60) <= 2, `${w[0]}`);
      }
    });
  });

  test('an import of many rows keeps the stripe, the order and the count',
       async () => {
    await fx.withPage(async (page) => {
      const rows = 2 * HITS + 1;
      const lines = Array.from({ length: rows }, (_, k) =>
        `${k + 1}\tline ${k + 1}\t${(k + 1) % 97 === 0 ? 'yes' : 'no'}\t`);
      const marked = new Set();
      for (let i = 97; i <= rows; i += 97) marked.add(i);
      // Twice: the second import replaces what the first loaded.
      for (let round = 0; round < 2; round++) {
        await h.importFile(page, lines.join('\n'));
        const state = await h.tableState(page);
        checkRows(state, rows, marked);
        state.rows.forEach((row, k) => {
          assert.deepEqual(row.cells, lines[k].split('\t'));
        });
      }
      const { bytes } = await h.exportRows(page);
      assert.equal(bytes.toString('utf8'),
                   lines.filter((_, k) => marked.has(k + 1)).join('\n'));
    });
  });
});
