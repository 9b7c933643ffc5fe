// The page reads a cell's text without a layout where it can; what it reads
// must still be what the cell shows (its innerText), for the export and for
// the highlight.  Cells are filled with text that renders differently from
// how it is written, and the results are compared with innerText's.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const LISTING = [
  'C:\\Users\\ann\\secret plan.docx',
  'D:\\secret\\budget.xlsx',
];

// Text set into cells as a text node; each renders as innerText says.
const TEXTS = [
  '',
  'plain',
  'two words',
  'a  b',
  ' leading',
  'trailing ',
  '  both  ',
  'a\tb',
  'tab at end\t',
  'line\nbreak',
  'cr\rin the middle',
  'crlf\r\n',
  'a\u00a0b',
  '\u00a0nbsp around\u00a0',
  'em\u2003space',
  'zero\u200bwidth',
  'soft\u00adhyphen',
  '<b>markup</b> & "quotes"',
  'Prüfung Ωmega',
];

// Marks, as text of the third cell; whether each reads yes is for
// innerText to say.
const MARKS = [
  'yes', 'YES', ' yes', 'yes ', '  Yes  ', 'yes\n', '\nyes', 'ye s', 'ye\ns',
  'y\tes', 'yes\t', '\tyes', '\u00a0yes\u00a0', 'yes\u2003', 'ye\u200bs',
  'yes\r', 'no', '',
];

describe('text read from cells', () => {
  const fx = h.useReport({ listing: LISTING, keywords: ['secret'], hits: 2 });

  test('exports what innerText shows, row by row', async () => {
    await fx.withPage(async (page) => {
      // One marked row per text, the text in the snippet and notes cells,
      // then one row per mark with that mark in the third cell.
      const expected = await page.evaluate(([texts, marks]) => {
        window.clearTable();
        const table = document.getElementById('hitsTable');
        const add = (fields) => {
          const row = table.insertRow(-1);
          for (const f of fields) {
            const cell = row.insertCell(-1);
            cell.contentEditable = 'true';
            cell.textContent = f;
          }
        };
        // Rows enough to put the rest far out of view, and the rest in a
        // table body of their own, as a long report has them: the page
        // does not lay out such a body while it is out of view.
        for (let i = 0; i < 200; i++) add([`f${i}`, 'filler', 'no', '']);
        table.appendChild(document.createElement('tbody'));
        texts.forEach((t, i) => add([String(i), t, 'yes', t]));
        marks.forEach((m, i) => add([`m${i}`, 'x', m, '']));
        // What the export wrote before it read any cell without innerText,
        // with every row laid out: innerText reads the cells of a row that
        // is not (one out of view, under content-visibility: auto) as empty.
        const laidOut = document.createElement('style');
        laidOut.textContent =
            '#hitsTable tr { content-visibility: visible !important; }';
        document.head.appendChild(laidOut);
        const lines = [];
        for (let i = 1; i < table.rows.length; i++) {
          const cells = Array.from(table.rows[i].cells, (c) => c.innerText);
          if (cells[2].trim().toLowerCase() === 'yes') {
            lines.push(cells.join('\t'));
          }
        }
        laidOut.remove();
        return lines.join('\n');
      }, [TEXTS, MARKS]);
      assert.ok(expected.includes('\tyes\t'));
      const { bytes } = await h.exportRows(page);
      assert.equal(bytes.toString('utf8'), expected);
    });
  });

  test('highlights a row when the third cell shows yes', async () => {
    await fx.withPage(async (page) => {
      for (const mark of MARKS) {
        const state = await page.evaluate((m) => {
          const cell = document.getElementById('hitsTable').rows[1].cells[2];
          cell.textContent = m;
          cell.dispatchEvent(new InputEvent('input', { bubbles: true }));
          return {
            highlighted: cell.parentElement.classList.contains('yes-highlight'),
            shown: cell.innerText.trim().toLowerCase() === 'yes',
          };
        }, mark);
        assert.equal(state.highlighted, state.shown, JSON.stringify(mark));
      }
    });
  });
});
