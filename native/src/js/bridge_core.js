// Runs in the isolated "zorvia" world of the top frame only. It alone holds the run's bridge key
// and the native message handler; page scripts reach it through DOM events carrying JSON text,
// and cannot change the location it reports.
(() => {
  const key = __ZORVIA_BRIDGE_KEY__;
  const handler = window.webkit.messageHandlers.zorvia;

  const reply = (detail) =>
    window.dispatchEvent(new CustomEvent('zorvia:reply', { detail: JSON.stringify(detail) }));

  window.addEventListener('zorvia:invoke', (event) => {
    let request;
    try {
      request = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (!request || typeof request.id !== 'number') return;
    const frame = JSON.stringify({
      key,
      url: window.location.href,
      cmd: request.cmd,
      args: request.args,
    });
    handler.postMessage(frame).then(
      (answer) => {
        if (typeof answer !== 'string') return; // a dropped call is never answered
        const { ok, value, error } = JSON.parse(answer);
        reply(ok ? { id: request.id, ok, value } : { id: request.id, ok, error });
      },
      (failure) => reply({ id: request.id, ok: false, error: String(failure && failure.message) }),
    );
  });

  // Native-to-page traffic: callbacks, channel messages and events.
  Object.defineProperty(window, '__zorviaDeliver', {
    value: (text) => window.dispatchEvent(new CustomEvent('zorvia:deliver', { detail: text })),
  });
})();
