/* Tracking report pages: the time table of a period keeps every hour (or
   day) in view. When its columns do not fit the width of the page, the table
   is shown as two, three, four ... tables of fewer columns each, one under the
   other, each with its own heading row; never with a sideways scroll. The
   table is laid out again when the page changes width. */
(function () {
  "use strict";
  var whole = null;   // the table as the report wrote it
  var shown = null;   // what stands in its place

  function fits(element) {
    return element.scrollWidth <= document.documentElement.clientWidth &&
           document.documentElement.scrollWidth <= document.documentElement.clientWidth;
  }

  // The table cut into `parts` tables of the columns after the first.
  function split(parts) {
    var rows = whole.rows;
    var columns = rows.length ? rows[0].cells.length - 1 : 0;
    var each = Math.ceil(columns / parts);
    var box = document.createElement("div");
    box.className = "grid-parts";
    for (var from = 1; from <= columns; from += each) {
      var table = whole.cloneNode(false);
      var body = document.createElement("tbody");
      table.appendChild(body);
      for (var r = 0; r < rows.length; ++r) {
        var cells = rows[r].cells;
        if (cells.length <= from && r > 0) continue;  // a last row of fewer days
        var row = rows[r].cloneNode(false);
        row.appendChild(cells[0].cloneNode(true));
        for (var c = from; c < from + each && c < cells.length; ++c)
          row.appendChild(cells[c].cloneNode(true));
        body.appendChild(row);
      }
      box.appendChild(table);
    }
    return box;
  }

  function layOut() {
    // A page without a view of its own (one being printed) has no width
    // until it is given one: the table waits for it.
    if (!document.documentElement.clientWidth) return;
    if (!whole) {
      whole = document.querySelector("table.grid");
      if (!whole) return;
      shown = whole;
    }
    var columns = whole.rows.length ? whole.rows[0].cells.length - 1 : 0;
    var place = shown;
    if (place !== whole) {
      place.parentNode.replaceChild(whole, place);
      shown = whole;
    }
    for (var parts = 2; !fits(shown) && parts <= columns; ++parts) {
      // Only a count of parts that changes the columns of a table is tried.
      if (Math.ceil(columns / parts) === Math.ceil(columns / (parts - 1)) && parts > 2) continue;
      var next = split(parts);
      shown.parentNode.replaceChild(next, shown);
      shown = next;
    }
  }

  var pending = 0;
  window.addEventListener("resize", function () {
    clearTimeout(pending);
    pending = setTimeout(layOut, 50);
  });
  if (document.readyState === "loading")
    document.addEventListener("DOMContentLoaded", layOut);
  else
    layOut();
  window.reportLayOut = layOut;
})();
