// Lists, as a JSON array, the known media domains open in the browser's tabs.
(function () {
  try {
    var app = Application("__APP_NAME__");
    var knownDomains = ['youtube.com'];
    var found = {};
    var windows = app.windows();
    for (var w = 0; w < windows.length; w++) {
      var tabs = windows[w].tabs();
      for (var t = 0; t < tabs.length; t++) {
        try {
          var url = tabs[t].url();
          if (!url) continue;
          var match = /^https?:\/\/(?:www\.)?([^\/]+)/.exec(String(url));
          if (!match) continue;
          for (var d = 0; d < knownDomains.length; d++) {
            var known = knownDomains[d];
            if (match[1].indexOf(known) >= 0 && !Object.prototype.hasOwnProperty.call(found, known)) {
              found[known] = true;
            }
          }
        } catch (e) {}
      }
    }
    return JSON.stringify(Object.keys(found));
  } catch (e) {
    return '[]';
  }
})();
