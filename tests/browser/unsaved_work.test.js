// The browser asks before a page with unsaved edits is closed, reloaded or
// left, and only then: edits are unsaved until an export downloads a file
// or an import replaces the rows.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

// Enough rows for the page to scroll over several table bodies.
const LISTING = [];
for (let i = 1; i <= 250; i++) {
  LISTING.push(`C:\\Users\\ann\\Case ${i % 3}\\secret_${i}.docx`);
}

const YES_ROWS = '1\tLine 1: ...secret_1.docx...\tyes\tcheck\n' +
    '2\tLine 2: ...secret_2.docx...\tno\t';

// The ways of leaving the page; each resolves once the page has gone.
const LEAVE = {
  async close(page) {
    const closed = page.waitForEvent('close');
    await page.close({ runBeforeUnload: true });
    await closed;
  },
  async reload(page) {
    await page.reload();
  },
  async navigate(page) {
    await page.goto('about:blank');
  },
};

function leavePrompts(page) {
  return page.alerts.filter((a) => a.type === 'beforeunload').length;
}

describe('asking before unsaved edits are lost', () => {
  const fx = h.useReport({ listing: LISTING, keywords: ['secret'],
                           hits: 250 });

  // [what the reviewer did, whether leaving then asks]
  const cases = [
    ['nothing but open the page', false, async () => {}],
    ['scroll with the wheel and the keys', false, async (page) => {
      await page.mouse.wheel(0, 4000);
      await page.keyboard.press('PageDown');
      await page.keyboard.press('End');
      await page.waitForFunction(() => scrollY > 4000);
    }],
    ['click into cells and move the caret without typing', false,
     async (page) => {
       for (const col of [1, 2, 3]) await (await h.cell(page, 4, col)).click();
       for (const key of ['ArrowLeft', 'ArrowDown', 'Home', 'End']) {
         await page.keyboard.press(key);
       }
     }],
    ['clear a table that was not edited', false, async (page) => {
      await h.clickClear(page);
    }],
    ['import a yes-rows file', false, async (page) => {
      await h.importFile(page, YES_ROWS);
    }],
    ['type a mark', true, async (page) => {
      await h.typeInCell(page, 2, 2, 'yes');
    }],
    ['type a note in a row not marked', true, async (page) => {
      await h.typeInCell(page, 3, 3, 'ask the client');
    }],
    ['edit a snippet', true, async (page) => {
      await h.typeInCell(page, 1, 1, ' x');
    }],
    ['type a mark, then export', false, async (page) => {
      await h.typeInCell(page, 2, 2, 'yes');
      await h.typeInCell(page, 2, 3, 'ask the client');
      await h.exportRows(page);
      await (await h.cell(page, 3, 3)).click();
    }],
    ['export, then type again', true, async (page) => {
      await h.typeInCell(page, 2, 2, 'yes');
      await h.exportRows(page);
      await h.typeInCell(page, 4, 3, 'later');
    }],
    ['type, then export with no row marked (the alert)', true,
     async (page) => {
       await h.typeInCell(page, 2, 2, 'no');
       const result = await h.exportExpectingAlert(page);
       assert.equal(result.alerts.length, 1);
       assert.equal(result.downloads, 0);
     }],
    ['type, then import', false, async (page) => {
      await h.typeInCell(page, 2, 2, 'yes');
      await h.importFile(page, YES_ROWS);
    }],
    ['import, then type', true, async (page) => {
      await h.importFile(page, YES_ROWS);
      await h.typeInCell(page, 2, 3, 'seen');
    }],
    ['type, then clear the table', true, async (page) => {
      await h.typeInCell(page, 2, 2, 'yes');
      await h.clickClear(page);
    }],
  ];

  for (const how of Object.keys(LEAVE)) {
    test(`${how}: asks exactly when edits are unsaved`, async () => {
      for (const [name, asks, prepare] of cases) {
        await fx.withPage(async (page) => {
          // A click gives the page the user activation without which the
          // browser never asks, so that "does not ask" is the page's doing.
          await page.click('h1');
          await prepare(page);
          const shown = page.alerts.length;
          await LEAVE[how](page);
          assert.equal(leavePrompts(page), asks ? 1 : 0, name);
          assert.equal(page.alerts.length, shown + (asks ? 1 : 0), name);
          if (how === 'reload') {
            // The reloaded page holds no edits.
            await page.click('h1');
            await LEAVE.reload(page);
            assert.equal(leavePrompts(page), asks ? 1 : 0, name);
          }
        });
      }
    });
  }

  test('staying on the page keeps the edits and asks again', async () => {
    for (const how of Object.keys(LEAVE)) {
      await fx.withPage(async (page) => {
        await h.typeInCell(page, 2, 2, 'yes');
        await h.typeInCell(page, 2, 3, 'keep me');
        page.stayOnPage = true;
        const prompted = page.waitForEvent('dialog');
        // A reload or a close that the reviewer called off never completes.
        LEAVE[how](page).catch(() => {});
        await prompted;
        await page.waitForTimeout(300);
        assert.equal(leavePrompts(page), 1, how);
        assert.ok(!page.isClosed(), how);
        assert.equal(page.url(), fx.report.url, how);
        const row = (await h.tableState(page)).rows[1];
        assert.deepEqual(row.cells.slice(2), ['yes', 'keep me'], how);
        assert.ok(row.highlighted, how);

        page.stayOnPage = false;
        await LEAVE[how](page);
        assert.equal(leavePrompts(page), 2, how);
      });
    }
  });
});
