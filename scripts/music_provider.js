// Prints the state of Music's current track as one JSON object; Music gives no cover here.
function run(argv) {
  var request;
  try {
    request = JSON.parse(argv[0]);
  } catch (e) {
    return;
  }
  if (!request || request.param_type !== 'currentTrack') return;

  if (Application('System Events').processes.name().indexOf('Music') < 0) {
    return JSON.stringify({ name: '', artist: '', artwork: '' });
  }

  var music = Application('Music');
  // With no current track there is no record to read: every field is then missing.
  var record;
  try {
    record = music.currentTrack().properties();
  } catch (e) {
    record = null;
  }
  if (!record) record = {};
  var position;
  try {
    position = music.playerPosition();
  } catch (e) {
    position = null;
  }

  return JSON.stringify({
    name: typeof record.name === 'string' ? record.name : '',
    artist: typeof record.artist === 'string' ? record.artist : '',
    artwork: '',
    isPlaying: music.playerState() === 'playing',
    position: typeof position === 'number' ? position : 0,
    duration: typeof record.duration === 'number' ? record.duration : 0,
  });
}
