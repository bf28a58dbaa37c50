// The settings store's page API, window.zorvia.store: stores are named by the resource id that
// "load" answers, and shared by every page that opens the same path.
(() => {
  const zorvia = window.zorvia;
  if (!zorvia || !zorvia.core || !zorvia.event || 'store' in zorvia) return;
  const { invoke } = zorvia.core;
  const { listen } = zorvia.event;
  const command = (name) => `plugin:store|${name}`;

  class Store {
    constructor(rid) {
      this.rid = rid;
    }

    async set(key, value) {
      await invoke(command('set'), { rid: this.rid, key, value });
    }

    async get(key) {
      const [value, exists] = await invoke(command('get'), { rid: this.rid, key });
      return exists ? value : undefined;
    }

    has(key) {
      return invoke(command('has'), { rid: this.rid, key });
    }

    delete(key) {
      return invoke(command('delete'), { rid: this.rid, key });
    }

    async clear() {
      await invoke(command('clear'), { rid: this.rid });
    }

    async reset() {
      await invoke(command('reset'), { rid: this.rid });
    }

    keys() {
      return invoke(command('keys'), { rid: this.rid });
    }

    values() {
      return invoke(command('values'), { rid: this.rid });
    }

    entries() {
      return invoke(command('entries'), { rid: this.rid });
    }

    length() {
      return invoke(command('length'), { rid: this.rid });
    }

    // Members of `options`, such as ignoreDefaults, go next to the id.
    async reload(options) {
      await invoke(command('reload'), { ...options, rid: this.rid });
    }

    async save() {
      await invoke(command('save'), { rid: this.rid });
    }

    async close() {
      await invoke('plugin:resources|close', { rid: this.rid });
    }

    // Change events come from every page; only this store's, and this key's, reach the handler.
    onKeyChange(key, handler) {
      return listen(
        'store://change',
        ({ payload }) => {
          if (payload.resourceId === this.rid && payload.key === key) {
            handler(payload.exists ? payload.value : undefined);
          }
        },
        { target: { kind: 'Any' } },
      );
    }

    onChange(handler) {
      return listen(
        'store://change',
        ({ payload }) => {
          if (payload.resourceId === this.rid) {
            handler(payload.key, payload.exists ? payload.value : undefined);
          }
        },
        { target: { kind: 'Any' } },
      );
    }
  }

  const load = async (path, options) =>
    new Store(await invoke(command('load'), { path, options }));

  const getStore = async (path) => {
    const rid = await invoke(command('get_store'), { path });
    return rid === null ? null : new Store(rid);
  };

  // Opens on first use; every later call waits for that same opening, so a failed opening
  // fails them all.
  class LazyStore {
    #opening = null;

    constructor(path, options) {
      this.path = path;
      this.options = options;
    }

    get store() {
      if (!this.#opening) this.#opening = load(this.path, this.options);
      return this.#opening;
    }

    async init() {
      await this.store;
    }

    async set(key, value) {
      return (await this.store).set(key, value);
    }

    async get(key) {
      return (await this.store).get(key);
    }

    async has(key) {
      return (await this.store).has(key);
    }

    async delete(key) {
      return (await this.store).delete(key);
    }

    async clear() {
      return (await this.store).clear();
    }

    async reset() {
      return (await this.store).reset();
    }

    async keys() {
      return (await this.store).keys();
    }

    async values() {
      return (await this.store).values();
    }

    async entries() {
      return (await this.store).entries();
    }

    async length() {
      return (await this.store).length();
    }

    async reload(options) {
      return (await this.store).reload(options);
    }

    async save() {
      return (await this.store).save();
    }

    async onKeyChange(key, handler) {
      return (await this.store).onKeyChange(key, handler);
    }

    async onChange(handler) {
      return (await this.store).onChange(handler);
    }

    // Closes only a store whose opening was started.
    async close() {
      if (this.#opening) await (await this.#opening).close();
    }
  }

  Object.defineProperty(zorvia, 'store', {
    value: Object.freeze({ load, getStore, Store, LazyStore }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
