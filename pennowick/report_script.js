// Review script of the hits report.  pennowick embeds this file into every
// page it writes, in a script element placed after the table, so the table
// exists when the script runs.  Everything the reviewer does lives in the
// table of the open page; the script only remembers whether the table was
// edited since it was last saved to a yes-rows file or loaded from one, so
// that the browser asks before that work is thrown away.
//
// A row is marked for production when its third cell reads "yes" (any case,
// white space around it allowed); marked rows carry the class
// "yes-highlight".  The yes-rows file holds one marked row per line: the
// cells' rendered text joined by TAB, lines joined by a single LF, no line
// end after the last one.

(function () {
  "use strict";

  const YES_HIGHLIGHT = "yes-highlight";
  const YES_ROWS_FILE_NAME = "mft_hits_yes.txt";

  function isYes(text) {
    return text.trim().toLowerCase() === "yes";
  }

  // Text with no white space but single spaces between other characters:
  // rendered, it reads exactly as written.
  const PLAIN_TEXT = /^(?:\S+(?: \S+)*)?$/;

  // A cell's rendered text, as innerText gives it.  A cell holding plain
  // text alone shows its text content as it is, and that is read without
  // laying out the page; on a table of many thousand rows the layout that
  // innerText needs first is what the reviewer waits for.  Every other cell
  // (line breaks, TABs, runs of spaces, elements) is asked for innerText.
  //
  // Table bodies out of view are not laid out (their style gives them
  // content-visibility: auto), and innerText reads the cells of such a body
  // as empty.  So before it asks innerText about a cell in one, the table
  // lays out all its bodies, until the current task ends: an export pays
  // for that layout once, however many cells it reads.
  function shownText(cell) {
    if (cell.firstElementChild === null) {
      const text = cell.textContent;
      if (PLAIN_TEXT.test(text)) return text;
    }
    // (A browser without checkVisibility skips no content either.)
    if (typeof cell.checkVisibility === "function" &&
        !cell.checkVisibility({ contentVisibilityAuto: true })) {
      layOutAllRows();
    }
    return cell.innerText;
  }

  const ALL_ROWS_LAID_OUT = "all-rows-laid-out";

  function layOutAllRows() {
    const table = document.getElementById("hitsTable");
    if (table.classList.contains(ALL_ROWS_LAID_OUT)) return;
    table.classList.add(ALL_ROWS_LAID_OUT);
    setTimeout(function () {
      table.classList.remove(ALL_ROWS_LAID_OUT);
    }, 0);
  }

  // A data row with at least three cells whose third cell's rendered text
  // reads "yes".
  function isMarkedRow(row) {
    return row.cells.length >= 3 && isYes(shownText(row.cells[2]));
  }

  // Downloads the marked rows as a yes-rows file, or tells the reviewer
  // that there are none.
  function exportYesRows() {
    const table = document.getElementById("hitsTable");
    const lines = [];
    for (let i = 1; i < table.rows.length; i++) {
      const row = table.rows[i];
      if (!isMarkedRow(row)) continue;
      const fields = [];
      for (const cell of row.cells) fields.push(shownText(cell));
      lines.push(fields.join("\t"));
    }
    if (lines.length === 0) {
      alert("No rows marked 'Yes' found.");
      return;
    }
    const blob = new Blob([lines.join("\n")], { type: "text/plain" });
    const url = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = url;
    link.download = YES_ROWS_FILE_NAME;
    link.click();
    markSaved();
    // The click has handed the blob itself to the download; the URL is not
    // needed once control has gone back to the browser.
    setTimeout(function () {
      URL.revokeObjectURL(url);
    }, 0);
  }

  // Removes every row below the header and sets the count to 0.
  //
  // The rows go in one range deletion.  Deleting them one by one is
  // quadratic on a report of 50,000 hits: the live `rows` collection is
  // counted anew after every deletion, and once the reviewer has typed into
  // a cell, every single removal is slow as well; either way it takes
  // minutes, where the range takes about a second.
  function clearTable() {
    const table = document.getElementById("hitsTable");
    const rows = table.rows;
    if (rows.length > 1) {
      // Focus and caret leave the rows first: a focused cell removed with
      // its row makes the browser check every body that is out of view in
      // each of the next frames, which took minutes on a large table.
      leaveRows(table);
      const range = document.createRange();
      range.setStartBefore(rows[1]);
      range.setEndAfter(rows[rows.length - 1]);
      range.deleteContents();
      // The range leaves the last body in place, emptied: rows imported
      // next go on from the header's body, as they would into one body.
      for (const body of Array.from(table.tBodies)) {
        if (body.rows.length === 0) body.remove();
      }
    }
    document.getElementById("hitCount").textContent = "0";
  }

  // Takes the focus and the selection out of `table`, if they are in it.
  function leaveRows(table) {
    const active = document.activeElement;
    if (active !== null && table.contains(active)) active.blur();
    const selection = getSelection();
    if (selection.rangeCount > 0 &&
        table.contains(selection.getRangeAt(0).commonAncestorContainer)) {
      selection.removeAllRanges();
    }
  }

  // Where table.insertRow(-1) puts a new row: the last table body, else
  // the table itself when rows are its children, else a new body.
  function rowContainer(table) {
    const bodies = table.tBodies;
    if (bodies.length > 0) return bodies[bodies.length - 1];
    for (const child of table.children) {
      if (child instanceof HTMLTableRowElement) return table;
    }
    return table.appendChild(document.createElement("tbody"));
  }

  // Rows per table body, as pennowick writes them: the page lays out, and
  // skips while out of view, whole bodies.  Even, so that each body starts
  // on an odd row and the stripe of even rows falls as in a single body.
  const ROWS_PER_BODY = 100;

  // Appends `rows` where table.insertRow(-1) would put them, in bodies of
  // ROWS_PER_BODY rows: the last body is filled up to that size first.
  function appendRows(table, rows) {
    if (rows.length === 0) return;
    let container = rowContainer(table);
    const held = container.rows.length;
    let room = !(container instanceof HTMLTableSectionElement) ? rows.length
        : held === 0 ? ROWS_PER_BODY
        : (ROWS_PER_BODY - held % ROWS_PER_BODY) % ROWS_PER_BODY;
    let at = 0;
    const bodies = document.createDocumentFragment();
    while (at < rows.length) {
      const part = document.createDocumentFragment();
      for (const end = Math.min(rows.length, at + room); at < end; at++) {
        part.appendChild(rows[at]);
      }
      container.appendChild(part);
      container = bodies.appendChild(document.createElement("tbody"));
      room = ROWS_PER_BODY;
    }
    if (container.firstChild === null) container.remove();
    table.appendChild(bodies);
  }

  // Replaces the table's rows with those of the chosen yes-rows file.  Every
  // non-blank line becomes a row with one editable cell per TAB-separated
  // field.  Only LF ends a line, so the CR of a CR LF file stays at the end
  // of the row's last field.
  function importFromTxt(event) {
    const file = event.target.files[0];
    if (!file) return;
    const reader = new FileReader();
    reader.onload = function () {
      clearTable();
      const table = document.getElementById("hitsTable");
      // The rows are built apart from the page, from copies of one row and
      // one cell, and go into it a body at a time: about half the script
      // time of inserting row by row and cell by cell into the table.
      const rows = [];
      const protoRow = document.createElement("tr");
      const protoCell = document.createElement("td");
      protoCell.setAttribute("contenteditable", "true");
      for (const piece of reader.result.split("\n")) {
        if (piece.trim() === "") continue;
        const fields = piece.split("\t");
        const row = protoRow.cloneNode(false);
        for (let j = 0; j < fields.length; j++) {
          const cell = protoCell.cloneNode(false);
          // Set as text, never as markup: a field holding tags shows them.
          cell.textContent = fields[j];
          row.appendChild(cell);
          if (j === 2 && isYes(fields[j])) row.classList.add(YES_HIGHLIGHT);
        }
        rows.push(row);
      }
      appendRows(table, rows);
      document.getElementById("hitCount").textContent =
        String(table.rows.length - 1);
      markSaved();
    };
    reader.readAsText(file, "UTF-8");
  }

  // Whether cells were edited since the page was opened, since the last
  // export that downloaded a file, or since the last import.  While they
  // were, leaving the page (closing, reloading, going elsewhere) makes the
  // browser ask first.  The listener is registered only while there is
  // something to lose: some browsers keep a page that has one out of their
  // back-forward cache, which a page with nothing unsaved need not suffer.
  let unsaved = false;

  function askBeforeLeaving(event) {
    event.preventDefault();
    // Browsers that predate preventDefault here ask when this is set.
    event.returnValue = true;
  }

  function markUnsaved() {
    if (unsaved) return;
    unsaved = true;
    window.addEventListener("beforeunload", askBeforeLeaving);
  }

  function markSaved() {
    if (!unsaved) return;
    unsaved = false;
    window.removeEventListener("beforeunload", askBeforeLeaving);
  }

  // Any input in a cell is an edit.  Typing in a row's third cell also
  // switches the row's highlight on or off.  The target of an input event
  // in an editable cell is the cell itself.
  function onTableInput(event) {
    markUnsaved();
    const cell = event.target;
    if (!(cell instanceof HTMLTableCellElement) || cell.cellIndex !== 2) {
      return;
    }
    cell.parentElement.classList.toggle(YES_HIGHLIGHT, isYes(shownText(cell)));
  }

  // Each row is laid out on its own, as a grid (typing in a row lays out
  // that row and its body, and bodies out of view are not laid out at
  // all), so the table no longer gives all rows the widths of its header
  // cells: the rows take them from the table's --col-N properties instead,
  // N counted from 1.  Once a
  // reviewer has dragged a header cell's resize grip, that cell has a width
  // of its own, and every row follows it: column N gets that width, and the
  // table widens when the columns need more than the window gives them.  The
  // snippet column takes the rest, never less than its width (or its
  // minimum, 167 px, while nobody has resized it).
  const MIN_COLUMN_WIDTH = 167;
  const SNIPPET_COLUMN = 1;

  // The border-box width that `cell`'s own width gives it.
  function ownWidth(cell) {
    const style = getComputedStyle(cell);
    let width = parseFloat(cell.style.width);
    if (style.boxSizing !== "border-box") {
      width += parseFloat(style.paddingLeft) + parseFloat(style.paddingRight) +
               parseFloat(style.borderLeftWidth) +
               parseFloat(style.borderRightWidth);
    }
    return width;
  }

  function followHeaderWidths(table) {
    const header = table.rows[0];
    if (!header) return;
    const observer = new ResizeObserver(function () {
      const cells = Array.from(header.cells);
      if (cells.every((cell) => cell.style.width === "")) return;
      let total = parseFloat(getComputedStyle(header).borderLeftWidth);
      cells.forEach(function (cell, i) {
        let width;
        if (cell.style.width !== "") {
          width = ownWidth(cell);
          table.style.setProperty("--col-" + (i + 1), width + "px");
        } else {
          width = i === SNIPPET_COLUMN ? MIN_COLUMN_WIDTH
                                       : cell.getBoundingClientRect().width;
        }
        total += width;
      });
      table.style.setProperty("--row-width", total + "px");
    });
    for (const cell of header.cells) observer.observe(cell);
  }

  // The width the Produce to Client column needs for its header on one
  // line, border and padding included, handed to the page's style as
  // --produce-header: in a wide window (WIDE_WINDOW, the media query of the
  // page's rule that reads the property) that column takes at least this.
  // The text is measured in the header cell's font on a canvas, which
  // needs the cell's style but no layout of the table.
  //
  // Setting the property makes the browser style every row of the table
  // again, so it is measured and set only once the window is wide enough
  // for the property to matter: at once if it is (before the first frame,
  // which needs the cell's style anyway), else when it becomes so.
  const PRODUCE_COLUMN = 2;
  const WIDE_WINDOW = "(min-width: 1440px)";

  function measureProduceHeader(table) {
    const header = table.rows[0];
    if (!header || header.cells.length <= PRODUCE_COLUMN) return;
    const cell = header.cells[PRODUCE_COLUMN];
    const style = getComputedStyle(cell);
    const context = document.createElement("canvas").getContext("2d");
    if (context === null) return;
    context.font = [style.fontStyle, style.fontWeight, style.fontSize,
                    style.fontFamily].join(" ");
    const text = context.measureText(cell.textContent.trim()).width;
    const width = text + parseFloat(style.paddingLeft) +
                  parseFloat(style.paddingRight) +
                  parseFloat(style.borderLeftWidth) +
                  parseFloat(style.borderRightWidth);
    table.style.setProperty("--produce-header", Math.ceil(width) + "px");
  }

  function fitProduceHeaderInWideWindows(table) {
    const wide = matchMedia(WIDE_WINDOW);
    if (wide.matches) {
      measureProduceHeader(table);
      return;
    }
    wide.addEventListener("change", function measureOnce() {
      if (!wide.matches) return;
      wide.removeEventListener("change", measureOnce);
      measureProduceHeader(table);
    });
  }

  const hitsTable = document.getElementById("hitsTable");
  hitsTable.addEventListener("input", onTableInput);
  fitProduceHeaderInWideWindows(hitsTable);
  followHeaderWidths(hitsTable);

  // The entry points called by the page's buttons and file input.
  window.exportYesRows = exportYesRows;
  window.clearTable = clearTable;
  window.importFromTxt = importFromTxt;
})();
