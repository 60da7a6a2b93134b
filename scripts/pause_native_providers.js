// Pauses Spotify and Music where they run, in the order System Events lists them.
(function () {
  var processes = Application('System Events').processes();
  for (var i = 0; i < processes.length; i++) {
    var name = processes[i].name();
    if (name === 'Spotify') {
      Application('Spotify').pause();
    } else if (name === 'Music') {
      Application('Music').pause();
    }
  }
})();
