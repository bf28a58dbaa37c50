// The page-side store API, run against a fake core bridge: which commands it sends, how it
// filters change events, and how the lazy store opens once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(process.env.ZORVIA_API_STORE_JS, 'utf8');

// A window with the core page API whose invoke answers from `answers` (a function of the
// command and its arguments) and records every call.
const makePage = (answers = () => null) => {
  const calls = [];
  const listeners = [];
  const window = {
    zorvia: {
      core: {
        invoke: async (cmd, args) => {
          calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
          return answers(cmd, args);
        },
      },
      event: {
        listen: async (event, handler, options) => {
          listeners.push({ event, handler, options });
          return async () => {};
        },
      },
    },
  };
  vm.runInNewContext(source, { window });
  return { window, calls, listeners, api: window.zorvia.store };
};

const change = (resourceId, key, value, exists) => ({
  event: 'store://change',
  id: 1,
  payload: { path: '/d/settings.json', resourceId, key, value, exists },
});

test('installs load, getStore, Store and LazyStore read-only, only after the core API', () => {
  const { window, api } = makePage();
  assert.deepEqual(Object.keys(api).sort(), ['LazyStore', 'Store', 'getStore', 'load']);
  assert.throws(() => {
    'use strict';
    window.zorvia.store = {};
  });
  assert.equal(window.zorvia.store, api);

  const bare = {};
  vm.runInNewContext(source, { window: bare });
  assert.equal(bare.zorvia, undefined);
});

test('load and getStore wrap the answered id', async () => {
  const { api, calls } = makePage((cmd, args) =>
    cmd === 'plugin:store|get_store' && args.path === 'none.json' ? null : 42,
  );
  const store = await api.load('settings.json', { autoSave: false });
  assert.ok(store instanceof api.Store);
  assert.equal(store.rid, 42);
  assert.equal(await api.getStore('none.json'), null);
  assert.equal((await api.getStore('settings.json')).rid, 42);
  assert.deepEqual(calls, [
    { cmd: 'plugin:store|load', args: { path: 'settings.json', options: { autoSave: false } } },
    { cmd: 'plugin:store|get_store', args: { path: 'none.json' } },
    { cmd: 'plugin:store|get_store', args: { path: 'settings.json' } },
  ]);
});

test('store methods call their command with the id', async () => {
  const { api, calls } = makePage((cmd, args) => {
    if (cmd === 'plugin:store|get') {
      return { absent: [null, false], nulled: [null, true], text: ['demo', true] }[args.key];
    }
    return cmd === 'plugin:store|length' ? 3 : null;
  });
  const store = new api.Store(7);
  assert.equal(await store.get('absent'), undefined);
  assert.equal(await store.get('nulled'), null);
  assert.equal(await store.get('text'), 'demo');
  assert.equal(await store.length(), 3);
  await store.set('k', { b: 1 });
  await store.has('k');
  await store.delete('k');
  await store.clear();
  await store.reset();
  await store.keys();
  await store.values();
  await store.entries();
  await store.reload({ ignoreDefaults: true, rid: 99 });
  await store.reload();
  await store.save();
  await store.close();
  assert.deepEqual(calls.slice(4), [
    { cmd: 'plugin:store|set', args: { rid: 7, key: 'k', value: { b: 1 } } },
    { cmd: 'plugin:store|has', args: { rid: 7, key: 'k' } },
    { cmd: 'plugin:store|delete', args: { rid: 7, key: 'k' } },
    { cmd: 'plugin:store|clear', args: { rid: 7 } },
    { cmd: 'plugin:store|reset', args: { rid: 7 } },
    { cmd: 'plugin:store|keys', args: { rid: 7 } },
    { cmd: 'plugin:store|values', args: { rid: 7 } },
    { cmd: 'plugin:store|entries', args: { rid: 7 } },
    { cmd: 'plugin:store|reload', args: { ignoreDefaults: true, rid: 7 } },
    { cmd: 'plugin:store|reload', args: { rid: 7 } },
    { cmd: 'plugin:store|save', args: { rid: 7 } },
    { cmd: 'plugin:resources|close', args: { rid: 7 } },
  ]);
});

test('change handlers hear only their store and key', async () => {
  const { api, listeners } = makePage();
  const store = new api.Store(5);
  const keyChanges = [];
  const changes = [];
  assert.equal(typeof (await store.onKeyChange('school_key', (v) => keyChanges.push(v))), 'function');
  await store.onChange((key, value) => changes.push([key, value]));
  for (const { event, options } of listeners) {
    assert.equal(event, 'store://change');
    assert.deepEqual(JSON.parse(JSON.stringify(options)), { target: { kind: 'Any' } });
  }
  const events = [
    change(5, 'school_key', 'demo', true),
    change(6, 'school_key', 'other store', true),
    change(null, 'school_key', 'closed store', true),
    change(5, 'theme', 'dark', true),
    change(5, 'school_key', null, false),
    change(5, 'school_key', null, true),
  ];
  for (const event of events) {
    for (const { handler } of listeners) handler(event);
  }
  assert.deepEqual(keyChanges, ['demo', undefined, null]);
  assert.deepEqual(changes, [
    ['school_key', 'demo'],
    ['theme', 'dark'],
    ['school_key', undefined],
    ['school_key', null],
  ]);
});

test('a lazy store opens once, on first use', async () => {
  let release;
  const gate = new Promise((resolve) => {
    release = resolve;
  });
  const { api, calls } = makePage(async (cmd) => {
    if (cmd === 'plugin:store|load') {
      await gate;
      return 9;
    }
    return cmd === 'plugin:store|get' ? ['v', true] : null;
  });
  const lazy = new api.LazyStore('settings.json', { autoSave: 0 });
  assert.equal(calls.length, 0);
  const pending = [lazy.get('k'), lazy.set('k', 1), lazy.init()];
  release();
  const [value] = await Promise.all(pending);
  assert.equal(value, 'v');
  assert.deepEqual(
    calls.map((call) => call.cmd),
    ['plugin:store|load', 'plugin:store|get', 'plugin:store|set'],
  );
  assert.deepEqual(calls[0].args, { path: 'settings.json', options: { autoSave: 0 } });
  await lazy.close();
  assert.deepEqual(calls.at(-1), { cmd: 'plugin:resources|close', args: { rid: 9 } });
});

test('a failed lazy opening fails every call, and close without opening sends nothing', async () => {
  const { api, calls } = makePage(async (cmd) => {
    if (cmd === 'plugin:store|load') throw 'unknown path';
    return null;
  });
  const idle = new api.LazyStore('settings.json');
  await idle.close();
  assert.equal(calls.length, 0);

  const lazy = new api.LazyStore('settings.json');
  await assert.rejects(lazy.get('k'), (error) => error === 'unknown path');
  await assert.rejects(lazy.keys(), (error) => error === 'unknown path');
  await assert.rejects(lazy.close(), (error) => error === 'unknown path');
  assert.equal(calls.filter((call) => call.cmd === 'plugin:store|load').length, 1);
});
