// Review script of the hits report.  pennowick embeds this file into every
// page it writes, in a script element placed after the table, so the table
// exists when the script runs.  It keeps no state of its own: everything
// lives in the table of the open page.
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
  function shownText(cell) {
    if (cell.firstElementChild === null) {
      const text = cell.textContent;
      if (PLAIN_TEXT.test(text)) return text;
    }
    return cell.innerText;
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
      const range = document.createRange();
      range.setStartBefore(rows[1]);
      range.setEndAfter(rows[rows.length - 1]);
      range.deleteContents();
    }
    document.getElementById("hitCount").textContent = "0";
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
      // one cell, and go into it at once: about half the script time of
      // inserting row by row and cell by cell into the table.  The layout
      // of the new rows that follows is most of an import all the same.
      const rows = document.createDocumentFragment();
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
        rows.appendChild(row);
      }
      if (rows.firstChild) rowContainer(table).appendChild(rows);
      document.getElementById("hitCount").textContent =
        String(table.rows.length - 1);
    };
    reader.readAsText(file, "UTF-8");
  }

  // Typing in a row's third cell switches the row's highlight on or off.
  // The target of an input event in an editable cell is the cell itself.
  function onTableInput(event) {
    const cell = event.target;
    if (!(cell instanceof HTMLTableCellElement) || cell.cellIndex !== 2) {
      return;
    }
    cell.parentElement.classList.toggle(YES_HIGHLIGHT, isYes(shownText(cell)));
  }

  document.getElementById("hitsTable").addEventListener("input", onTableInput);

  // The entry points called by the page's buttons and file input.
  window.exportYesRows = exportYesRows;
  window.clearTable = clearTable;
  window.importFromTxt = importFromTxt;
})();
