// The look of the top of the page, compared pixel by pixel with
// look_reference.png: the page as it was before it was made fast on large
// reports.  Style rules may be added for speed only as long as this
// screenshot stays the same.
//
// The one difference allowed: every data cell used to be a scroll box that
// drew a resize grip in its bottom right corner; now only the header cells
// are, so those corners of the data cells are left out of the comparison.
//
// PENNOWICK_LOOK_REFERENCE=FILE writes the screenshot to FILE instead of
// comparing, to make a new reference on purpose.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const h = require('./harness');

const REFERENCE = path.join(__dirname, 'look_reference.png');
const VIEWPORT = { width: 1280, height: 720 };
// The resize grip's square in a cell's bottom right corner, inside the
// borders.
const GRIP = 14;
// A pixel counts as changed when a channel differs by more than this, and
// the screenshots match when no more than MAX_CHANGED pixels changed.
const CHANNEL_TOLERANCE = 8;
const MAX_CHANGED = 200;

function listingLine(i, name) {
  return [1000 + i, 1 + i % 7, 'True', 5 + i % 40,
          `.\\Users\\jmarsh\\Documents\\Case ${i % 4}`, name, '.docx',
          1000 + i * 7919, '2019-05-13 14:43:07', '2021-07-20 15:09:11',
          '2019-05-13 14:43:07', '2021-07-20 15:09:11'].join(',');
}

const LISTING = [
  'Secret_plan.docx',
  'notes.txt',
  '<draft> & "final" secret.docx',
  'Prüfung_secret_Ωmega.docx',
  'secret',
  'budget_SECRET_2024_final_final_really_final_version_with_comments.xlsx',
  'photo.jpg',
  'top secret',
  'secret.bak',
  'x_secret',
  'old_secret_01.doc',
  'secret_02.doc',
  'secret_03.doc',
  'secret_04.doc',
  'secret_05.doc',
  'secret_06.doc',
].map((name, i) => listingLine(i, name));

// Decodes two PNGs in the page and compares them, leaving out `masked`
// rectangles; returns the sizes, the number of changed pixels and the box
// around them [x0, y0, x1, y1].  A pixel of one image has not changed when
// each of its channels lies within `tolerance` of the range the other image
// has at the same place and its left and right neighbours: a column whose
// width was a fraction of a pixel off draws its text a fraction of a pixel
// aside, with other anti-aliasing, and that is not a change of look.
function compareInPage([a, b, masked, tolerance]) {
  async function pixels(base64) {
    const blob = await (await fetch(`data:image/png;base64,${base64}`)).blob();
    const bitmap = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    return context.getImageData(0, 0, bitmap.width, bitmap.height);
  }
  return Promise.all([pixels(a), pixels(b)]).then(([x, y]) => {
    const result = { size: [x.width, x.height, y.width, y.height], changed: 0,
                     box: null };
    if (x.width !== y.width || x.height !== y.height) return result;
    const width = x.width;
    const skip = new Uint8Array(width * x.height);
    for (const r of masked) {
      for (let j = Math.max(0, r.y); j < Math.min(x.height, r.y + r.h); j++) {
        for (let i = Math.max(0, r.x); i < Math.min(width, r.x + r.w); i++) {
          skip[j * width + i] = 1;
        }
      }
    }
    // Whether pixel p of `one` lies within the range of `other` around p.
    const near = (one, other, p) => {
      const i = p % width;
      for (let c = 0; c < 4; c++) {
        let lo = 255, hi = 0;
        for (let q = Math.max(0, i - 1); q <= Math.min(width - 1, i + 1); q++) {
          const v = other.data[4 * (p - i + q) + c];
          lo = Math.min(lo, v);
          hi = Math.max(hi, v);
        }
        const v = one.data[4 * p + c];
        if (v < lo - tolerance || v > hi + tolerance) return false;
      }
      return true;
    };
    let box = null;
    for (let p = 0; p < skip.length; p++) {
      if (skip[p] || (near(x, y, p) && near(y, x, p))) continue;
      result.changed++;
      const i = p % width, j = Math.floor(p / width);
      box = box ? [Math.min(box[0], i), Math.min(box[1], j),
                   Math.max(box[2], i), Math.max(box[3], j)] : [i, j, i, j];
    }
    result.box = box;
    return result;
  });
}

describe('look of the page', () => {
  const fx = h.useReport({ listing: LISTING, keywords: ['secret'],
                           hits: 14 });

  test('the top of the page looks as it did', async () => {
    await fx.withPage(async (page) => {
      await page.setViewportSize(VIEWPORT);
      // A marked row, a note, and an unmarked row with text in Produce.
      await h.typeInCell(page, 2, 2, 'yes');
      await h.typeInCell(page, 2, 3, 'ask the client');
      await h.typeInCell(page, 3, 2, 'no');
      await h.typeInCell(page, 5, 2, 'YES');
      await page.evaluate(() => {
        document.activeElement.blur();
        getSelection().removeAllRanges();
      });
      const shot = await page.screenshot({ animations: 'disabled' });
      if (process.env.PENNOWICK_LOOK_REFERENCE) {
        fs.writeFileSync(process.env.PENNOWICK_LOOK_REFERENCE, shot);
        return;
      }
      // The grip corners of the data cells, in page pixels.
      const grips = await page.evaluate((size) => {
        const rows = Array.from(document.getElementById('hitsTable').rows);
        return rows.slice(1).flatMap((row) => Array.from(row.cells, (c) => {
          const r = c.getBoundingClientRect();
          return { x: Math.floor(r.right) - size, y: Math.floor(r.bottom) - size,
                   w: size, h: size };
        }));
      }, GRIP);
      const blank = await fx.browser.context.newPage();
      try {
        const result = await blank.evaluate(compareInPage, [
          fs.readFileSync(REFERENCE).toString('base64'),
          shot.toString('base64'), grips, CHANNEL_TOLERANCE,
        ]);
        if (result.changed > MAX_CHANGED) {
          const kept = path.join(os.tmpdir(), 'pennowick-look-actual.png');
          fs.writeFileSync(kept, shot);
          assert.fail(`${result.changed} pixels changed within ` +
                      `${JSON.stringify(result.box)} [x0, y0, x1, y1]; ` +
                      `screenshot kept in ${kept}`);
        }
        assert.deepEqual(result.size, [VIEWPORT.width, VIEWPORT.height,
                                       VIEWPORT.width, VIEWPORT.height]);
      } finally {
        await blank.close();
      }
    });
  });
  test('dragging a header cell\'s grip widens its column', async () => {
    for (const col of [0, 1, 2, 3]) {
      await fx.withPage(async (page) => {
        await page.setViewportSize(VIEWPORT);
        const widths = () => page.evaluate((c) => Array.from(
            document.getElementById('hitsTable').rows,
            (row) => row.cells[c].getBoundingClientRect().width), col);
        const before = await widths();
        const box = await (await h.cell(page, 0, col)).boundingBox();
        // The grip is in the bottom right corner, inside the border.
        const x = box.x + box.width - 4, y = box.y + box.height - 4;
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.move(x + 40, y, { steps: 4 });
        await page.mouse.move(x + 80, y, { steps: 4 });
        await page.mouse.up();
        const after = await widths();
        assert.ok(Math.abs(after[0] - before[0] - 80) <= 2,
                  `column ${col}: ${before[0]} -> ${after[0]}`);
        for (const w of after) assert.ok(Math.abs(w - after[0]) < 0.5, col);
      });
    }
  });
  // Resolves after the page has drawn its next frame.
  function afterNextFrame(page) {
    return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(
        () => setTimeout(resolve, 0))));
  }

  // Checks the columns' widths in every row and whether the produce header
  // stands on one line (`wide`) or the column keeps its 167 px.
  async function checkColumns(page, name, wide) {
    const got = await page.evaluate(() => {
      const table = document.getElementById('hitsTable');
      const produce = table.rows[0].cells[2];
      const style = getComputedStyle(produce);
      // The header text on one line, measured in the page: a copy
      // that does not wrap, in the cell's font.
      const probe = document.createElement('span');
      probe.style.cssText = 'position: absolute; white-space: nowrap; ' +
          `font: ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      probe.textContent = produce.textContent;
      document.body.appendChild(probe);
      const text = probe.getBoundingClientRect().width;
      probe.remove();
      const range = document.createRange();
      range.selectNodeContents(produce);
      const lines = new Set(Array.from(range.getClientRects(),
                                       (r) => Math.round(r.top))).size;
      return {
        text,
        lines,
        widths: Array.from(table.rows, (row) => Array.from(
            row.cells, (c) => c.getBoundingClientRect().width)),
        table: table.getBoundingClientRect().width,
        window: window.innerWidth,
      };
    });
    const [header, ...rows] = got.widths;
    // Padding and right border: what the cell adds to its text.
    const needed = got.text + 17;
    if (wide) {
      assert.equal(got.lines, 1, name);
      assert.ok(header[2] >= needed && header[2] < needed + 2,
                `${name}: produce column ${header[2]}, text ${got.text}`);
    } else {
      assert.equal(header[2], 167, name);
    }
    // The number as before; notes at 167 px, and in a wide window with
    // half the room past 1440 px; the snippet taking the rest (the
    // table's left border is the rows').
    assert.equal(header[0], 167, name);
    const notes = wide ? 167 + (got.window - 1440) / 2 : 167;
    assert.ok(Math.abs(header[3] - notes) < 0.5,
              `${name}: notes column ${header[3]}, wanted ${notes}`);
    assert.ok(Math.abs(header.reduce((a, b) => a + b) + 1 - got.table) <
                  0.5, name);
    for (const row of rows) assert.deepEqual(row, header, name);
  }
  test('in a wide window the produce header stands on one line and notes widen', async () => {
    // A copy of the report whose header cells use a larger font: the
    // column follows the text, whatever its font.
    const large = path.join(fx.report.dir, 'large_header.html');
    fs.writeFileSync(large, fs.readFileSync(fx.report.file, 'utf8').replace(
        '</style>', '#hitsTable th { font-size: 24px; }\n  </style>'));
    // [report, window width, whether the header stands on one line]
    const cases = [
      [fx.report.file, 1440, true],
      [fx.report.file, 1700, true],
      [fx.report.file, 2400, true],
      [large, 1440, true],
      [large, 1700, true],
      // Narrower windows keep the columns as they were.
      [fx.report.file, 1439, false],
      [large, 1280, false],
    ];
    for (const [file, width, wide] of cases) {
      const name = `${path.basename(file)} at ${width} px`;
      const page = await h.openReport(fx.browser, pathToFileURL(file).href);
      try {
        // The window widened after the page was opened, then the page
        // opened in that window.
        await page.setViewportSize({ width, height: 720 });
        await afterNextFrame(page);
        await checkColumns(page, name, wide);
        await page.reload();
        await afterNextFrame(page);
        await checkColumns(page, name, wide);
        assert.deepEqual(page.scriptErrors, [], name);
      } finally {
        await page.close();
      }
    }
  });
  test('in a narrow window the snippet column stays readable', async () => {
    // Before, the columns followed the content and the page scrolled
    // sideways rather than squeeze the snippets; it still does.
    await fx.withPage(async (page) => {
      await page.setViewportSize({ width: 600, height: 720 });
      const widths = await page.evaluate(() => Array.from(
          document.getElementById('hitsTable').rows[1].cells,
          (c) => c.getBoundingClientRect().width));
      assert.ok(widths[1] >= 600, `snippet column ${widths[1]}`);
      for (const col of [0, 2, 3]) assert.equal(widths[col], 167, col);
    });
  });
});
