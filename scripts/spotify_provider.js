// Prints the state of Spotify's current track as one JSON object.
function run(argv) {
  var request;
  try {
    request = JSON.parse(argv[0]);
  } catch (e) {
    return;
  }
  if (!request || request.param_type !== 'currentTrack') return;

  if (Application('System Events').processes.name().indexOf('Spotify') < 0) {
    return JSON.stringify({ name: '', artist: '', artwork: '' });
  }

  // A property that cannot be read counts as absent.
  function read(get) {
    try {
      var value = get();
      return value === null || value === undefined ? undefined : value;
    } catch (e) {
      return undefined;
    }
  }

  var spotify = Application('Spotify');
  var track = read(function () { return spotify.currentTrack(); });
  var name = track ? read(function () { return track.name(); }) : undefined;
  var artist = track ? read(function () { return track.artist(); }) : undefined;
  var artwork = track ? read(function () { return track.artworkUrl(); }) : undefined;
  var milliseconds = track ? read(function () { return track.duration(); }) : undefined;
  var position = read(function () { return spotify.playerPosition(); });

  return JSON.stringify({
    name: name === undefined ? '' : String(name),
    artist: artist === undefined ? '' : String(artist),
    artwork: artwork === undefined ? '' : String(artwork),
    isPlaying: read(function () { return spotify.playerState(); }) === 'playing',
    position: typeof position === 'number' ? position : 0,
    duration: typeof milliseconds === 'number' ? milliseconds / 1000 : 0,
  });
}
