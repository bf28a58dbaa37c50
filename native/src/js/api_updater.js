// window.zorvia.updater: checks for a newer release, downloads it and installs it.
(() => {
  if (!window.zorvia || !window.zorvia.core) return;
  const { invoke, Channel } = window.zorvia.core;

  // Headers given as an object, an array of pairs or a Headers list become sorted
  // [name, value] pairs with lower-case names and repeated names combined.
  const headerPairs = (headers) =>
    headers === undefined || headers === null ? headers : Array.from(new Headers(headers).entries());

  const withHeaders = (options = {}) =>
    options.headers === undefined ? { ...options } : { ...options, headers: headerPairs(options.headers) };

  const closeResource = (rid) => invoke('plugin:resources|close', { rid });

  class Update {
    #downloadedBytes = null;

    constructor(metadata) {
      this.rid = metadata.rid;
      this.available = true;
      this.currentVersion = metadata.currentVersion;
      this.version = metadata.version;
      this.date = metadata.date;
      this.body = metadata.body;
      this.rawJson = metadata.rawJson;
    }

    #channel(onEvent) {
      const channel = new Channel();
      if (onEvent) channel.onmessage = onEvent;
      return channel;
    }

    async download(onEvent, options = {}) {
      const onEventChannel = this.#channel(onEvent);
      this.#downloadedBytes = await invoke('plugin:updater|download', {
        onEvent: onEventChannel,
        rid: this.rid,
        ...withHeaders(options),
      });
    }

    async install() {
      if (this.#downloadedBytes === null) {
        throw new Error('Update.install called before Update.download');
      }
      await invoke('plugin:updater|install', { updateRid: this.rid, bytesRid: this.#downloadedBytes });
      this.#downloadedBytes = null;
    }

    async downloadAndInstall(onEvent, options = {}) {
      const onEventChannel = this.#channel(onEvent);
      await invoke('plugin:updater|download_and_install', {
        onEvent: onEventChannel,
        rid: this.rid,
        ...withHeaders(options),
      });
    }

    async close() {
      if (this.#downloadedBytes !== null) {
        await closeResource(this.#downloadedBytes);
        this.#downloadedBytes = null;
      }
      await closeResource(this.rid);
    }
  }

  const check = async (options) => {
    const metadata = await invoke('plugin:updater|check', withHeaders(options));
    return metadata ? new Update(metadata) : null;
  };

  Object.defineProperty(window.zorvia, 'updater', {
    value: Object.freeze({ check, Update }),
    enumerable: true,
  });
})();
