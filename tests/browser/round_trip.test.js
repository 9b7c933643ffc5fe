// A review exported from one page and loaded into a fresh one.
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

describe('export then import', () => {
  const fx = h.useReport({ listing: LISTING, keywords: ['secret'], hits: 5 });

  // Runs `body` with the report open in a tab: it reviews and exports
  // there, and reopens the report in the same tab for the later review.
  async function withReview(body) {
    await fx.withPage((page) => body(page, async () => {
      await page.goto(fx.report.url);
      assert.equal((await h.tableState(page)).rows.length, fx.report.hits.length);
      return page;
    }));
  }

  test('restores the marked rows, highlighted and counted', async () => {
    await withReview(async (first, reopen) => {
      await h.typeInCell(first, 2, 2, 'yes');
      await h.typeInCell(first, 2, 3, 'client asked');
      await h.typeInCell(first, 3, 2, 'YES');
      await h.typeInCell(first, 5, 2, 'yes');
      await h.typeInCell(first, 4, 3, 'unmarked note');
      const marked = (await h.tableState(first)).rows
          .filter((r) => r.highlighted).map((r) => r.cells);
      assert.equal(marked.length, 3);

      const exported = await h.exportRows(first);
      const second = await reopen();
      await h.importFile(second, exported.bytes);
      const state = await h.tableState(second);
      assert.deepEqual(state.rows.map((r) => r.cells), marked);
      assert.ok(state.rows.every((r) => r.highlighted));
      assert.ok(state.rows.every((r) => r.colour === h.HIGHLIGHT_COLOUR));
      assert.equal(state.count, '3');

      // The restored table exports the same file again.
      const again = await h.exportRows(second);
      assert.deepEqual(again.bytes, exported.bytes);
    });
  });

  test('TABs and line breaks in notes become fields and rows', async () => {
    await withReview(async (first, reopen) => {
      await h.typeInCell(first, 1, 2, 'yes');
      await h.typeInCell(first, 1, 3, 'see\talso');
      await h.typeInCell(first, 4, 2, 'yes');
      await h.typeInCell(first, 4, 3, 'part one\npart\ttwo');
      const exported = await h.exportRows(first);
      const second = await reopen();
      await h.importFile(second, exported.bytes);

      const state = await h.tableState(second);
      assert.deepEqual(state.rows.map((r) => r.cells), [
        ['1', fx.report.hits[0], 'yes', 'see', 'also'],
        ['4', fx.report.hits[3], 'yes', 'part one'],
        ['part', 'two'],
      ]);
      assert.deepEqual(await h.highlightedRows(second), [1, 2]);
      assert.equal(state.count, '3');
    });
  });

  test('a yes-rows file saved with CR LF line ends loads', async () => {
    await withReview(async (first, reopen) => {
      await h.typeInCell(first, 1, 2, 'yes');
      await h.typeInCell(first, 1, 3, 'n1');
      await h.typeInCell(first, 3, 2, 'yes');
      const exported = await h.exportRows(first);
      const second = await reopen();
      const crlf = exported.bytes.toString('utf8').replace(/\n/g, '\r\n');
      await h.importFile(second, crlf + '\r\n');

      const state = await h.tableState(second);
      assert.deepEqual(state.rows.map((r) => r.cells), [
        ['1', fx.report.hits[0], 'yes', 'n1\r'],
        ['3', fx.report.hits[2], 'yes', '\r'],
      ]);
      assert.deepEqual(await h.highlightedRows(second), [1, 2]);
      assert.equal(state.count, '2');
    });
  });
});
