// The page side of the bridge: invoke, callbacks, channels and the event plumbing.
(() => {
  const internals = window.__ZORVIA_INTERNALS__;

  Object.defineProperty(window, '__ZORVIA_PATTERN__', {
    value: Object.freeze({ pattern: 'brownfield' }),
  });

  const randomId = () => window.crypto.getRandomValues(new Uint32Array(1))[0];

  const callbacks = new Map();
  const transformCallback = (callback, once = false) => {
    let id = randomId();
    while (callbacks.has(id)) id = randomId();
    callbacks.set(id, (payload) => {
      if (once) callbacks.delete(id);
      return callback && callback(payload);
    });
    return id;
  };
  const unregisterCallback = (id) => callbacks.delete(id);

  window.addEventListener('zorvia:deliver', (event) => {
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch {
      return;
    }
    const callback = callbacks.get(message.callback);
    if (callback) callback(message.payload);
  });

  const pending = new Map();
  window.addEventListener('zorvia:reply', (event) => {
    let answer;
    try {
      answer = JSON.parse(event.detail);
    } catch {
      return;
    }
    const settle = pending.get(answer.id);
    if (!settle) return;
    pending.delete(answer.id);
    if (answer.ok) settle.resolve(answer.value === undefined ? null : answer.value);
    else settle.reject(answer.error);
  });

  // A page that opens its own menu from its contextmenu handler gets that menu instead of the
  // engine's: the click's default is cancelled while the event is still being dispatched, so
  // the engine never starts a menu of its own beside the page's.
  const takeOverContextMenu = (cmd) => {
    const current = window.event;
    if (cmd === 'plugin:menu|popup' && current?.type === 'contextmenu' && current.cancelable) {
      current.preventDefault();
    }
  };

  // The id leads the call text: the bridge world reads it from there.
  const invoke = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      takeOverContextMenu(cmd);
      let id = randomId();
      while (pending.has(id)) id = randomId();
      let call;
      try {
        call = JSON.stringify({ id, cmd: String(cmd), args });
      } catch (error) {
        reject(String(error && error.message));
        return;
      }
      pending.set(id, { resolve, reject });
      window.dispatchEvent(new CustomEvent('zorvia:invoke', { detail: call }));
    });

  // Streams messages from one native command to the page, in the order they were sent.
  class Channel {
    #onmessage = () => {};
    #next = 0;
    #early = new Map();

    constructor(onmessage) {
      if (onmessage) this.#onmessage = onmessage;
      this.id = transformCallback(({ index, message }) => {
        this.#early.set(index, message);
        while (this.#early.has(this.#next)) {
          const queued = this.#early.get(this.#next);
          this.#early.delete(this.#next);
          this.#next += 1;
          this.#onmessage(queued);
        }
      });
    }

    set onmessage(handler) {
      this.#onmessage = handler;
    }

    get onmessage() {
      return this.#onmessage;
    }

    toJSON() {
      return `__CHANNEL__:${this.id}`;
    }
  }

  const convertFileSrc = (filePath, protocol = 'asset') =>
    `${protocol}://localhost/${encodeURIComponent(filePath)}`;

  Object.assign(internals, {
    invoke,
    transformCallback,
    unregisterCallback,
    convertFileSrc,
    Channel,
    osName: __ZORVIA_OS_NAME__,
  });
})();
