// window.zorvia.sql: the database API. This build registers no database service, so every
// call is answered by the bridge's "not found" error.
(() => {
  if (!window.zorvia || !window.zorvia.core) return;
  const { invoke } = window.zorvia.core;

  class Database {
    constructor(path) {
      this.path = path;
    }

    static async load(path) {
      const loaded = await invoke('plugin:sql|load', { db: path });
      return new Database(loaded);
    }

    static get(path) {
      return new Database(path);
    }

    select(query, bindValues = []) {
      return invoke('plugin:sql|select', { db: this.path, query, values: bindValues });
    }

    close(db) {
      return invoke('plugin:sql|close', { db: db === undefined ? this.path : db });
    }
  }

  Object.defineProperty(window.zorvia, 'sql', {
    value: Object.freeze({ Database }),
    enumerable: true,
  });
})();
