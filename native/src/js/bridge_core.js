// Runs in the isolated "zorvia" world of the top frame only. It alone holds the run's bridge key
// and the native message handler; page scripts reach it through DOM events carrying text, and
// cannot change the key or the location it reports.
//
// A call arrives as its JSON text, {"id":<n>,"cmd":...,"args":...}. It is passed on unread, next
// to the key, the location and the id, and the native side parses it once. The answer text,
// {"id":<n>,"ok":...}, goes back to the page as it came. Small calls travel as one text, which the
// engine passes fastest; large ones as an array, so that their text is not copied into a joined
// string first.
(() => {
  const key = __ZORVIA_BRIDGE_KEY__;
  const handler = window.webkit.messageHandlers.zorvia;
  const leadingId = /^\{"id":([0-9]{1,10}),/;
  const largeCall = 64 * 1024;

  const reply = (answer) =>
    window.dispatchEvent(new CustomEvent('zorvia:reply', { detail: answer }));

  window.addEventListener('zorvia:invoke', (event) => {
    const call = event.detail;
    if (typeof call !== 'string') return;
    const found = leadingId.exec(call.slice(0, 18));
    if (!found) return;
    const id = Number(found[1]);
    const href = window.location.href;
    const frame = call.length < largeCall ? `${key}\n${href}\n${id}\n${call}` : [key, href, id, call];
    // Answers come back as the reply's message text, the fastest way the engine has for a
    // string; a dropped call is never answered.
    handler.postMessage(frame).catch((failure) => {
      const text = String(failure && failure.message);
      reply(text.startsWith('{"id":') ? text : JSON.stringify({ id, ok: false, error: text }));
    });
  });

  // Native-to-page traffic: callbacks, channel messages and events.
  Object.defineProperty(window, '__zorviaDeliver', {
    value: (text) => window.dispatchEvent(new CustomEvent('zorvia:deliver', { detail: text })),
  });
})();
