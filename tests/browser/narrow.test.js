// Narrowing a long review: the terms' counts, the filter and its choice,
// "Showing N of M" and "Marked: N", the tools and header kept in view, and
// every row shown by the filter reachable by the keys, by End and by
// scrolling to the bottom.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const ROWS = 400;
const LISTING = ['entry,folder,name'];
for (let i = 1; i <= ROWS; i++) {
  const words = [];
  if (i % 3 === 0) words.push('Secret');
  if (i % 5 === 0) words.push('BUDGET');
  if (i % 7 === 0) words.push('Prüfung');
  if (words.length === 0) words.push('plan');
  LISTING.push(`${i},C:\\Case ${i % 4},${words.join('_')}_no${i}.docx`);
}
const KEYWORDS = ['secret', 'budget', 'prüfung', 'plan', 'absent', 'Secret',
                  'nowhere'];
const PRODUCE = 2;
const NOTES = 3;

function textOf(page, id) {
  return page.evaluate((i) => document.getElementById(i).textContent, id);
}

// The row numbers that Enter walks through from the first row shown,
// following the Produce column.
async function walkShownRows(page) {
  const first = await page.evaluate(() => {
    const row = document.querySelector('#hitsTable tr.in-window');
    return row ? row.rowIndex : null;
  });
  if (first === null) return [];
  await (await h.cell(page, first, PRODUCE)).click();
  const seen = [first];
  for (;;) {
    await page.keyboard.press('Enter');
    const at = await page.evaluate(
        () => document.activeElement.parentElement.rowIndex);
    if (at === seen[seen.length - 1]) return seen;
    seen.push(at);
  }
}

describe('narrowing the rows', () => {
  const fx = h.useReport({ listing: LISTING, keywords: KEYWORDS,
                           hits: ROWS });

  function hitsHolding(text) {
    const t = text.toLowerCase();
    const rows = [];
    fx.report.hits.forEach((hit, i) => {
      if (hit.toLowerCase().includes(t)) rows.push(i + 1);
    });
    return rows;
  }

  test('the terms are counted as in the hits file, and filter the rows',
       async () => {
    await fx.withPage(async (page) => {
      assert.equal(await textOf(page, 'listingHead'), LISTING[0]);
      await page.waitForFunction(() =>
        document.querySelector('#termSummary button.term').dataset.count);
      const terms = await page.evaluate(() => Array.from(
          document.querySelectorAll('#termSummary button.term'),
          (b) => [b.dataset.term, Number(b.dataset.count), b.hidden]));
      // Each keyword once, in the order of the keywords file.
      assert.deepEqual(terms.map((t) => t[0]),
                       ['secret', 'budget', 'prüfung', 'plan', 'absent',
                        'Secret', 'nowhere']);
      for (const [term, count, hidden] of terms) {
        assert.equal(count, hitsHolding(term).length, term);
        assert.equal(hidden, count === 0, term);
      }
      assert.match(await textOf(page, 'termSummary'),
                   /No hits: absent, nowhere$/);

      for (const term of ['budget', 'prüfung']) {
        await page.locator('#termSummary button.term',
                           { hasText: term }).click();
        const expected = hitsHolding(term);
        assert.equal(await textOf(page, 'shownCount'),
                     `Showing ${expected.length} of ${ROWS}`, term);
        assert.deepEqual(await walkShownRows(page), expected, term);
      }
    });
  });

  test('text and choice filter together; Export and Save take every row',
       async () => {
    await fx.withPage(async (page) => {
      await h.typeInCell(page, 3, PRODUCE, 'yes');
      await h.typeInCell(page, 5, PRODUCE, 'Yes');
      await h.typeInCell(page, 5, NOTES, 'check');
      await h.typeInCell(page, 10, NOTES, 'ask');
      await h.typeInCell(page, 7, PRODUCE, 'no');
      assert.equal(await textOf(page, 'markedCount'), '2');
      await h.typeInCell(page, 7, PRODUCE, 'yes', { replace: true });
      assert.equal(await textOf(page, 'markedCount'), '3');

      const box = page.locator('#filterText');
      // [filter text, choice, rows shown]
      const cases = [
        ['', 'all', Array.from({ length: ROWS }, (_, i) => i + 1)],
        ['SECRET_BUDGET', 'all', hitsHolding('secret_budget')],
        ['no1', 'all', hitsHolding('no1')],
        ['', 'marked', [3, 5, 7]],
        ['', 'notes', [5, 10]],
        ['budget', 'notes', [5, 10]],
        ['secret', 'marked', [3]],
        ['check', 'all', [5]],
        ['no3', 'unmarked', hitsHolding('no3').filter((n) => n !== 3)],
        ['zzz', 'all', []],
      ];
      for (const [text, choice, rows] of cases) {
        await page.selectOption('#filterChoice', choice);
        await box.fill(text);
        const name = `${text} / ${choice}`;
        assert.equal(await textOf(page, 'shownCount'),
                     `Showing ${rows.length} of ${ROWS}`, name);
        if (rows.length <= 60) {
          assert.deepEqual(await walkShownRows(page), rows, name);
        }
      }
      // Hidden or not, the export and the save take every row.
      const exported = await h.exportRows(page);
      assert.deepEqual(
          exported.bytes.toString('utf8').split('\n').map((l) => l[0]),
          ['3', '5', '7']);
      const saved = page.waitForEvent('download');
      await page.locator('button', { hasText: 'Save Review' }).click();
      const fs = require('node:fs');
      const text = fs.readFileSync(await (await saved).path(), 'utf8');
      assert.deepEqual(text.split('\n').map((l) => l.split('\t')[0]),
                       ['3', '5', '7', '10']);
    });
  });

  test('the last row is reached by End, by scrolling and by Tab; the tools ' +
       'and the header stay in view', async () => {
    for (const filter of ['', 'no']) {
      await fx.withPage(async (page) => {
        await page.setViewportSize({ width: 1280, height: 600 });
        await page.locator('#filterText').fill(filter);
        const last = ROWS;
        const lastInView = () => page.evaluate((n) => {
          const row = document.getElementById('hitsTable').rows[n];
          const box = row.getBoundingClientRect();
          const header = document.getElementById('hitsTable').rows[0]
              .getBoundingClientRect();
          return box.height > 0 && box.top >= header.bottom - 1 &&
              box.bottom <= innerHeight + 1;
        }, last);
        const stuck = () => page.evaluate(() => {
          const tools = document.getElementById('reviewTools')
              .getBoundingClientRect();
          const header = document.getElementById('hitsTable').rows[0]
              .getBoundingClientRect();
          return [scrollY > 1000, Math.round(tools.top),
                  Math.abs(header.top - tools.bottom) < 1];
        });
        await page.click('h1');
        await page.keyboard.press('End');
        await page.waitForFunction((n) => {
          const box = document.getElementById('hitsTable').rows[n]
              .getBoundingClientRect();
          return box.height > 0 && box.bottom <= innerHeight + 1 &&
              box.bottom > innerHeight - 200;
        }, last);
        assert.ok(await lastInView(), `End, filter "${filter}"`);
        assert.deepEqual(await stuck(), [true, 0, true], filter);

        await page.keyboard.press('Home');
        await page.waitForFunction(() => scrollY === 0);
        await page.evaluate(() => window.scrollTo(0, 1e7));
        await page.waitForFunction((n) => {
          const box = document.getElementById('hitsTable').rows[n]
              .getBoundingClientRect();
          return box.height > 0 && box.bottom <= innerHeight + 1;
        }, last);
        assert.ok(await lastInView(), `scrolled, filter "${filter}"`);
        // Clickable and editable there.
        await (await h.cell(page, last, NOTES)).click();
        await page.keyboard.type('last one');
        assert.equal((await h.tableState(page)).rows[last - 1].cells[NOTES],
                     'last one');

        // Tab from the top reaches far rows, each brought into view.
        await page.click('h1');
        await page.keyboard.press('Home');
        await page.waitForFunction(() => scrollY === 0);
        await (await h.cell(page, 1, NOTES)).click();
        for (let i = 0; i < 120; i++) await page.keyboard.press('Tab');
        const at = await page.evaluate(() => {
          const cell = document.activeElement;
          const box = cell.getBoundingClientRect();
          return [cell.parentElement.rowIndex, cell.cellIndex,
                  box.top >= 0 && box.bottom <= innerHeight];
        });
        assert.deepEqual(at, [61, NOTES, true], filter);
        assert.deepEqual(await stuck(), [true, 0, true], filter);
      });
    }
  });
});

// A keywords file of many terms is counted by another route than a few
// are: terms inside, at the start and at the end of others, one term
// twice in a line, two terms with the same lower case, letters whose
// lower case is longer, and the list's fillers, which hit nothing.
describe('counting a long list of terms', () => {
  const WORDS = ['ushers', 'his', 'Secret', 'Prüfung', 'İstanbul', 'hehe'];
  const MANY_ROWS = 90;
  const listing = ['entry,name'];
  for (let i = 1; i <= MANY_ROWS; i++) {
    const words = WORDS.filter((_, w) => i % (w + 2) === 0);
    listing.push(`${i},file_${words.join('_')}_${i}.txt`);
  }
  const fillers = Array.from({ length: 60 },
                             (_, i) => `absent${String(i).padStart(2, '0')}`);
  const keywords = ['file', 'he', 'she', 'his', 'hers', 'ushers', 'sh',
                    'secret', 'Secret', 'prüfung', 'İstanbul', 'stan', 'ehe',
                    ...fillers];
  const fx = h.useReport({ listing, keywords, hits: MANY_ROWS });

  test('each term counts the lines that hold it, once a line', async () => {
    await fx.withPage(async (page) => {
      await page.waitForFunction(() =>
        document.querySelector('#termSummary button.term').dataset.count);
      const counts = await page.evaluate(() => Array.from(
          document.querySelectorAll('#termSummary button.term'),
          (b) => [b.dataset.term, Number(b.dataset.count)]));
      assert.equal(counts.length, keywords.length);
      for (const [term, count] of counts) {
        const t = term.toLowerCase();
        const expected = fx.report.hits.filter(
            (hit) => hit.toLowerCase().includes(t)).length;
        assert.equal(count, expected, term);
      }
      assert.match(await textOf(page, 'termSummary'),
                   new RegExp(`No hits: ${fillers.join(', ')}$`));
    });
  });
});
