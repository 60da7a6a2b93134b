// The page relay: runs in the bridge world of the top frame of the program's own
// pages only, and relays the page's requests (posted to its own window) to the
// message handler `ipc`, posting each reply back to the page.
(() => {
  const ipc = window.webkit.messageHandlers.ipc;
  window.addEventListener('message', (event) => {
    const data = event.data;
    if (event.source !== window || !data || data.quavelyIpc !== 'request' ||
        typeof data.message !== 'string') return;
    const id = data.id;
    const answer = (reply) => window.postMessage(Object.assign({ quavelyIpc: 'reply', id }, reply), '*');
    // The shell's error texts come as JSON strings, so a NUL in one survives the C string.
    const text = (error) => {
      const message = String(error && error.message !== undefined ? error.message : error);
      try {
        const parsed = JSON.parse(message);
        if (typeof parsed === 'string') return parsed;
      } catch {}
      return message;
    };
    ipc.postMessage(data.message).then(
      (value) => answer({ ok: true, value }),
      (error) => answer({ ok: false, error: text(error) }));
  });
})();
