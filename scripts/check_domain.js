// Answers "true" when a tab of the browser on the domain shows the track's title.
(function () {
  var appName = "__APP_NAME__";
  var domain = "__DOMAIN__";
  var title = "__TITLE__";
  if (title === '') return 'false';
  var wanted = title.toLowerCase();
  try {
    var windows = Application(appName).windows();
    for (var w = 0; w < windows.length; w++) {
      var tabs = windows[w].tabs();
      for (var t = 0; t < tabs.length; t++) {
        var tab = tabs[t];
        // A tab that cannot be read is skipped, not the search.
        try {
          var url = tab.url();
          if (!url || String(url).indexOf(domain) < 0) continue;
          var shown;
          try {
            shown = tab.title();
          } catch (e) {
            shown = tab.name();
          }
          if (shown && String(shown).toLowerCase().indexOf(wanted) >= 0) return 'true';
        } catch (e) {}
      }
    }
  } catch (e) {}
  return 'false';
})();
