// A test page: asks the test server what to do on this page, does it through the page API and
// reports what it saw. Served embedded (app-private origin) and by the test server alike.
const platform = '__ZORVIA_PLATFORM_DOMAIN__';
const server = location.protocol === 'https:' ? location.origin : `https://${platform}`;

const settle = (promise) =>
  Promise.resolve(promise).then(
    (value) => ({ ok: true, value: value === undefined ? null : value }),
    (error) => ({ ok: false, error: typeof error === 'string' ? error : String(error) }),
  );

const report = (name, results) =>
  fetch(`${server}/__report`, {
    method: 'POST',
    headers: { 'Content-Type': 'text/plain' },
    body: JSON.stringify({ name, href: location.href, ...results }),
  });

const invoke = (cmd, args) => window.zorvia.core.invoke(cmd, args);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The scenario this page runs, for checks whose servers answer by it.
let currentScenario = '';

// The menu of the tray checks: a check item first, a separator, then a submenu with one row.
const newTrayMenu = async () => {
  const [menu] = await invoke('plugin:menu|new', {
    kind: 'Menu',
    options: {
      id: 'tray-menu',
      items: [
        { kind: 'Check', id: 'mute', text: 'Mute', checked: false },
        { kind: 'Predefined', item: 'Separator' },
        { kind: 'Submenu', id: 'more', text: 'More', items: [{ kind: 'MenuItem', id: 'leave', text: 'Leave lesson' }] },
      ],
    },
  });
  return menu;
};

const checks = {
  // The updater through the page API; the release feed answers by the scenario's name.
  updater: async () => {
    const options = { headers: { 'X-Case': currentScenario } };
    const outcome = await settle(window.zorvia.updater.check(options));
    if (!outcome.ok || outcome.value === null) return outcome;
    const update = outcome.value;
    let installFirst = 'installed';
    try {
      await update.install();
    } catch (error) {
      installFirst = error.message;
    }
    const again = await window.zorvia.updater.check(options);
    const rid = update.rid;
    return {
      ok: true,
      value: {
        rid, available: update.available, currentVersion: update.currentVersion,
        version: update.version, date: update.date, body: update.body, rawJson: update.rawJson,
      },
      rawJsonKeys: Object.keys(update.rawJson),
      installFirst,
      distinctRids: again.rid !== rid,
      closed: await settle(update.close()),
      closedAgain: await settle(invoke('plugin:resources|close', { rid })),
      otherStillOpen: await settle(again.close()),
    };
  },


  environment: async () => ({
    userAgent: navigator.userAgent,
    inner: [window.innerWidth, window.innerHeight],
    marker: window.isZorviaDesktop,
    api: window.zorvia ? Object.keys(window.zorvia).sort() : null,
    metadata: window.__ZORVIA_INTERNALS__ ? window.__ZORVIA_INTERNALS__.metadata : null,
    pattern: window.__ZORVIA_PATTERN__ ? window.__ZORVIA_PATTERN__.pattern : null,
    pageSeesHandler: Boolean(window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.zorvia),
    pathConstants: window.__ZORVIA_INTERNALS__ && window.__ZORVIA_INTERNALS__.plugins.path || null,
  }),

  // Code that the page policy must stop: a script made at run time, eval, an inline handler.
  policy: async () => {
    window.dynamicScriptRan = false;
    const script = document.createElement('script');
    script.textContent = 'window.dynamicScriptRan = true;';
    document.body.appendChild(script);
    let evalRan = false;
    try {
      evalRan = eval('true');
    } catch {
      evalRan = false;
    }
    const button = document.createElement('button');
    button.setAttribute('onclick', 'window.inlineHandlerRan = true');
    document.body.appendChild(button);
    button.click();
    await sleep(100);
    return { dynamicScriptRan: window.dynamicScriptRan, evalRan, inlineHandlerRan: Boolean(window.inlineHandlerRan) };
  },

  // A cross-origin frame reports by itself what it can reach.
  iframe: async () => {
    const frame = document.createElement('iframe');
    frame.src = 'https://other-site.test/src/frame.html';
    document.body.appendChild(frame);
    await new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
    return { frameLoaded: true };
  },

  fetchAppOrigin: async () => {
    const fetched = await settle(fetch('zorvia://localhost/index.html').then((response) => response.text()));
    return { fetchedLauncher: fetched.ok && fetched.value.includes('<html') };
  },

  // Bridge round trips, for the benchmark: a small call, a 1 MB echo, 1,000 calls at once.
  roundTrip: async () => {
    // The engine's clock is coarse, so small calls are timed in batches of 50 in sequence; the
    // median batch gives the typical call, free of the odd garbage collection or timer tick.
    const batches = [];
    for (let batch = 0; batch < 20; batch += 1) {
      const started = performance.now();
      for (let i = 0; i < 50; i += 1) {
        await invoke('greet', { name: 'x' });
      }
      batches.push((performance.now() - started) / 50);
    }
    const smallMeanMs = batches.reduce((sum, ms) => sum + ms, 0) / batches.length;
    batches.sort((a, b) => a - b);
    const smallMedianMs = (batches[9] + batches[10]) / 2;
    const megabyte = 'x'.repeat(1 << 20);
    const echoes = [];
    for (let i = 0; i < 5; i += 1) {
      const started = performance.now();
      const answer = await invoke('greet', { name: megabyte });
      if (answer.length !== megabyte.length + 38) throw new Error('echo lost bytes');
      echoes.push(performance.now() - started);
    }
    echoes.sort((a, b) => a - b);
    const concurrent = [];
    for (let round = 0; round < 5; round += 1) {
      const started = performance.now();
      await Promise.all(Array.from({ length: 1000 }, (_, i) => invoke('greet', { name: String(i) })));
      concurrent.push(performance.now() - started);
    }
    concurrent.sort((a, b) => a - b);
    return { smallMedianMs, smallMeanMs, echoMedianMs: echoes[2], concurrentMedianMs: concurrent[2] };
  },

  // An update fetched and installed through the page API; the feed answers by the scenario's
  // name, and package requests carry the page's own download header. "unbundled" and "two-step"
  // download to a handle and install it by hand, wrong ids first, then twice; the others use
  // downloadAndInstall.
  installUpdate: async () => {
    const update = await window.zorvia.updater.check({ headers: { 'X-Case': currentScenario } });
    const events = [];
    const record = (event) => events.push(event);
    const options = { headers: { 'X-Download': currentScenario } };
    if (currentScenario !== 'unbundled' && currentScenario !== 'two-step') {
      return { outcome: await settle(update.downloadAndInstall(record, options)), events };
    }
    const bytesRid = await invoke('plugin:updater|download', {
      rid: update.rid, onEvent: new window.zorvia.core.Channel(), headers: [['x-download', 'raw']],
    });
    const install = (updateRid, bytes) =>
      settle(invoke('plugin:updater|install', { updateRid, bytesRid: bytes }));
    const results = {
      wrongUpdate: await install(7, bytesRid),
      wrongBytes: await install(update.rid, 7),
      first: await install(update.rid, bytesRid),
      second: await install(update.rid, bytesRid),
    };
    results.wrapper = await settle(update.download(record, options).then(() => update.install()));
    results.again = await settle(update.install());
    return { ...results, bytesRid, events };
  },

  // What the program says of itself, asked after the other checks of the page.
  version: async () => settle(invoke('plugin:app|version')),

  // Data the web engine keeps for a site: a lasting cookie and local storage.
  rememberWebData: async () => {
    document.cookie = 'kept=yes; max-age=31536000; path=/; secure; samesite=lax';
    localStorage.setItem('kept', 'yes');
    return { cookie: document.cookie, stored: localStorage.getItem('kept') };
  },
  recallWebData: async () => ({ cookie: document.cookie, stored: localStorage.getItem('kept') }),

  // Update checks and store reads, for the benchmark: checks in sequence against the feed, then
  // store reads on an idle program against the same reads while ten feed requests hang.
  updaterTiming: async () => {
    const median = (list) => {
      const sorted = [...list].sort((a, b) => a - b);
      const middle = sorted.length >> 1;
      return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    };
    const check = (name) => window.zorvia.updater.check({ headers: { 'X-Case': name } });
    await (await check('update')).close();
    const checks = [];
    for (let i = 0; i < 50; i += 1) {
      const started = performance.now();
      const update = await check('update');
      checks.push(performance.now() - started);
      await update.close();
    }
    const store = await window.zorvia.store.load('timing.json');
    await store.set('key', 'value');
    // Reads in batches of 20 in sequence; the engine's clock is too coarse for one read.
    const readTimes = async () => {
      const batches = [];
      for (let batch = 0; batch < 25; batch += 1) {
        const started = performance.now();
        for (let i = 0; i < 20; i += 1) await store.get('key');
        batches.push((performance.now() - started) / 20);
      }
      return median(batches);
    };
    const idleGetMs = await readTimes();
    const hanging = Array.from({ length: 10 }, () => settle(check('held')));
    await fetch(`${server}/__held`); // answers once the feed holds all ten
    const busyGetMs = await readTimes();
    await fetch(`${server}/__release`);
    const released = await Promise.all(hanging);
    return {
      checkMedianMs: median(checks),
      checkMinMs: Math.min(...checks),
      idleGetMs,
      busyGetMs,
      releasedAnswers: released.filter((outcome) => outcome.ok).length,
    };
  },

  // The program's peak memory across a check whose manifest is 50 MB, for the benchmark: the
  // server reads the program's memory at the two marks.
  manifestMemory: async () => {
    const check = (name) => window.zorvia.updater.check({ headers: { 'X-Case': name } });
    await (await check('update')).close();
    await fetch(`${server}/__mark?stage=before`);
    const update = await check('large');
    const notesLength = update.body.length;
    await update.close();
    await fetch(`${server}/__mark?stage=after`);
    return { notesLength };
  },

  // A hostile page tampers with what it can and hand-crafts calls that claim another origin.
  forge: async () => {
    const platformUrl = `https://${platform}/`;
    const attempt = (action) => {
      try {
        action();
        return 'done';
      } catch (error) {
        return `threw ${error.name}`;
      }
    };
    const tampering = {
      replaceState: attempt(() => history.replaceState(null, '', platformUrl)),
      defineLocation: attempt(() => Object.defineProperty(window, 'location', { value: { href: platformUrl } })),
    };
    // Page-world built-ins the bridge would use if it shared them; put back afterwards.
    const originals = [RegExp.prototype.exec, String.prototype.slice, String.prototype.startsWith];
    RegExp.prototype.exec = () => ['{"id":1,', '1'];
    String.prototype.slice = function slice() { return '{"id":1,'; };
    String.prototype.startsWith = () => true;

    const answers = {};
    const listener = (event) => {
      const answer = JSON.parse(event.detail);
      answers[answer.id] = answer.ok ? { value: answer.value } : { error: answer.error };
    };
    window.addEventListener('zorvia:reply', listener);
    const call = (id, extra = {}) => JSON.stringify({ id, cmd: 'plugin:app|name', args: {}, ...extra });
    const send = (detail) => window.dispatchEvent(new CustomEvent('zorvia:invoke', { detail }));
    send(call(901));
    send(call(902, { url: platformUrl, key: 'guess', webview: 'main' }));
    send(`guess\n${platformUrl}\n903\n${call(903)}`);
    send(['guess', platformUrl, 904, call(904)]);
    send(JSON.stringify({ cmd: 'plugin:app|name', args: {}, id: 905 }));
    send(`{"id":906,"cmd":"greet","args":{"name":"forger"}}`);
    await sleep(1000);
    window.removeEventListener('zorvia:reply', listener);
    [RegExp.prototype.exec, String.prototype.slice, String.prototype.startsWith] = originals;
    return { tampering, answers };
  },

  // A page's own context menu: opened from its contextmenu handler where the pointer is, then
  // again at a point; each pick comes back as the "menu" event with the item's id.
  menu: async () => {
    const heard = [];
    let pickedOnce;
    const firstPick = new Promise((resolve) => { pickedOnce = resolve; });
    const stop = await window.zorvia.event.listen('menu', (event) => {
      heard.push(event.payload);
      pickedOnce();
    });
    // A 16 × 16 star-coloured square with a half-transparent border, for the icon row.
    const pixels = [];
    for (let y = 0; y < 16; y += 1) {
      for (let x = 0; x < 16; x += 1) {
        const border = x === 0 || y === 0 || x === 15 || y === 15;
        pixels.push(240, 180, 20, border ? 128 : 255);
      }
    }
    const star = await invoke('plugin:image|new', { rgba: pixels, width: 16, height: 16 });
    const [menu, menuId] = await invoke('plugin:menu|new', { kind: 'Menu', options: { id: 'page-menu', items: [
      { kind: 'MenuItem', id: 'open', text: 'Open' },
      { kind: 'Check', id: 'wrap', text: 'Wrap lines' },
      { kind: 'Predefined', item: 'Separator' },
      { kind: 'Submenu', id: 'more', text: 'More', items: [{ kind: 'MenuItem', id: 'deep', text: 'Deep item' }] },
      { kind: 'Icon', id: 'starred', text: 'Starred', icon: star },
    ] } });
    const [wrap] = await invoke('plugin:menu|get', { rid: menu, id: 'wrap' });
    const popups = [];
    // The page does not cancel the click itself: its call for its own menu does, so that the
    // engine starts no menu beside it.
    const cancelled = [];
    window.addEventListener('contextmenu', (event) => {
      popups.push(settle(invoke('plugin:menu|popup', { rid: menu })));
      cancelled.push(event.defaultPrevented);
    });
    await report('menu-ready', {});
    await firstPick;
    popups.push(settle(invoke('plugin:menu|popup', { rid: [menu, 'Menu'], at: { x: 100, y: 120 } })));
    await report('menu-again', {});
    for (let waited = 0; heard.length < 2 && waited < 20000; waited += 100) await sleep(100);
    popups.push(settle(invoke('plugin:menu|popup', { rid: menu, at: { x: 100, y: 120 } })));
    await report('menu-icon', {});
    for (let waited = 0; heard.length < 3 && waited < 20000; waited += 100) await sleep(100);
    await stop();
    return {
      menuId,
      heard,
      cancelled,
      wrapChecked: await settle(invoke('plugin:menu|is_checked', { rid: wrap })),
      popups: await Promise.all(popups),
    };
  },

  // A window's menu bar: a picked row and the row's shortcut both reach the page.
  menubar: async () => {
    const heard = [];
    const stop = await window.zorvia.event.listen('menu', (event) => heard.push(event.payload));
    const [bar] = await invoke('plugin:menu|new', { kind: 'Menu', options: { items: [
      { kind: 'Submenu', text: 'File', items: [
        { kind: 'MenuItem', id: 'new-doc', text: 'New', accelerator: 'CmdOrCtrl+Shift+N' },
      ] },
    ] } });
    const previous = await settle(invoke('plugin:menu|set_as_window_menu', { rid: bar }));
    await report('menubar-ready', {});
    for (let waited = 0; heard.length < 2 && waited < 20000; waited += 100) await sleep(100);
    await stop();
    return { heard, previous };
  },

  // Images held for the page: made from RGBA, from a PNG the page draws and from files in the
  // app data folder; pixels and sizes come back as made, and a closed image is gone.
  images: async () => {
    const image = (command, args) => settle(invoke(`plugin:image|${command}`, args));
    const readBack = async (made) => (made.ok
      ? { size: await image('size', { rid: made.value }), rgba: await image('rgba', { rid: made.value }) }
      : made);
    const made = await image('new', { rgba: [255, 0, 0, 128, 0, 0, 255, 1], width: 2, height: 1 });

    const canvas = document.createElement('canvas');
    canvas.width = 3;
    canvas.height = 2;
    const context = canvas.getContext('2d');
    context.fillStyle = 'rgb(10, 200, 30)';
    context.fillRect(0, 0, 3, 2);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const png = Array.from(new Uint8Array(await blob.arrayBuffer()));
    const drawn = await image('from_bytes', { bytes: png });

    const results = {
      ridType: typeof made.value,
      made: await readBack(made),
      drawn: await readBack(drawn),
      wordsFile: await image('from_path', { path: 'icons/words.png' }),
      outside: await image('from_path', { path: '../outside.png' }),
    };
    if (made.ok) {
      results.closed = await settle(invoke('plugin:resources|close', { rid: made.value }));
      results.afterClose = await image('size', { rid: made.value });
    }
    return results;
  },

  // A tray icon with a menu. Once it shows, the test picks the check item through the desktop's
  // bus; the page hears the "menu" event, or gets the refusal when the desktop has no tray.
  tray: async () => {
    const heard = [];
    let picked = () => {};
    const pickedOnce = new Promise((resolve) => { picked = resolve; });
    await window.zorvia.event.listen('menu', (event) => {
      heard.push(event.payload);
      picked();
    });
    const menu = await newTrayMenu();
    const created = await settle(invoke('plugin:tray|new', {
      options: { id: 'lessons', menu: [menu, 'Menu'], tooltip: '2 lessons today', title: 'Lessons' },
    }));
    if (!created.ok) return { created };
    await report('tray-shown', { created });
    await Promise.race([pickedOnce, sleep(30000)]);
    const [mute] = await invoke('plugin:menu|get', { rid: menu, id: 'mute' });
    return {
      created,
      heard,
      checked: await settle(invoke('plugin:menu|is_checked', { rid: mute })),
      removed: await settle(invoke('plugin:tray|remove_by_id', { id: 'lessons' })),
    };
  },

  // A tray icon with a picture and a menu, for a real desktop panel: the test finds the picture in
  // the panel and clicks it. The page waits for a pick in the menu, or for the click itself when
  // the scenario keeps the menu off the primary button, and reports all it heard.
  trayHost: async () => {
    const menuOnLeftClick = currentScenario !== 'tray-host-click';
    const heard = [];
    let wanted = () => {};
    const heardWanted = new Promise((resolve) => { wanted = resolve; });
    await window.zorvia.event.listen('menu', (event) => {
      heard.push({ menu: event.payload });
      if (menuOnLeftClick) wanted();
    });
    const handler = new window.zorvia.core.Channel((message) => {
      heard.push({ click: message });
      if (!menuOnLeftClick) wanted();
    });
    // 64 x 64 of one colour no panel draws, so the test can find it at whatever size it shows.
    const side = 64;
    const rgba = [];
    for (let i = 0; i < side * side; i += 1) rgba.push(230, 0, 200, 255);
    const icon = await invoke('plugin:image|new', { rgba, width: side, height: side });
    const menu = await newTrayMenu();
    const created = await settle(invoke('plugin:tray|new', {
      options: { id: 'lessons', icon, menu: [menu, 'Menu'], tooltip: '2 lessons today', title: 'Lessons', menuOnLeftClick },
      handler,
    }));
    if (!created.ok) return { created };
    await report('tray-shown', { created });
    await Promise.race([heardWanted, sleep(60000)]);
    return { created, heard };
  },

  // The desktop's light or dark preference as the page sees it, then one change of it.
  theme: async () => {
    const seen = () => ({
      prefersDark: window.matchMedia('(prefers-color-scheme: dark)').matches,
      theme: null,
    });
    const first = seen();
    first.theme = (await settle(invoke('plugin:window|theme'))).value;
    let changed = () => {};
    const changedOnce = new Promise((resolve) => { changed = resolve; });
    const heard = [];
    await window.zorvia.event.listen('zorvia://theme-changed', (event) => {
      heard.push(event.payload);
      changed();
    });
    await report('theme-first', { first });
    await Promise.race([changedOnce, sleep(30000)]);
    const after = seen();
    after.theme = (await settle(invoke('plugin:window|theme'))).value;
    return { first, heard, after };
  },
  // A bar across the top that moves the window, as a school's own title bar would.
  dragRegion: async () => {
    const bar = document.createElement('div');
    bar.setAttribute('data-zorvia-drag-region', '');
    bar.style.cssText =
      'position:fixed;left:0;top:0;width:100%;height:120px;background:rgb(255,0,128);z-index:9';
    document.body.append(bar);
    // A made-up press on the bar must not move the window.
    bar.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1 }));
    return { added: true };
  },
  // Window and web view queries, answered as the display can truthfully tell them.
  windowQueries: async () => {
    const answers = {};
    for (const [group, command] of [
      ['window', 'outer_position'], ['window', 'inner_position'], ['window', 'inner_size'],
      ['window', 'outer_size'], ['window', 'scale_factor'], ['window', 'is_minimized'],
      ['window', 'is_focused'], ['window', 'current_monitor'], ['window', 'cursor_position'],
      ['webview', 'webview_position'], ['webview', 'webview_size'],
    ]) {
      answers[command] = await settle(invoke(`plugin:${group}|${command}`));
    }
    answers.devicePixelRatio = window.devicePixelRatio;
    answers.viewport = { width: window.innerWidth, height: window.innerHeight };
    return answers;
  },
  // Events reach every listener; channels keep order.
  events: async () => {
    const heard = [];
    const stopA = await window.zorvia.event.listen('probe://ping', (event) => heard.push(['a', event.payload]));
    const stopB = await window.zorvia.event.listen('probe://ping', (event) => heard.push(['b', event.payload]));
    await window.zorvia.event.emit('probe://ping', { n: 1 });
    await sleep(200);
    await stopB();
    await window.zorvia.event.emit('probe://ping', { n: 2 });
    await sleep(200);
    await stopA();
    return { heard };
  },

  // A burst of 100,000 calls at once, then calls with 16 MB arguments. The server reads the
  // program's memory at the two marks.
  burst: async () => {
    const greet = (name) => invoke('greet', { name });
    const greeting = (name) => `Hello, ${name}! You've been greeted from C++!`;
    for (let i = 0; i < 200; i += 1) await greet('warm');
    await fetch(`${server}/__mark?stage=before`);
    const started = performance.now();
    const answers = await Promise.allSettled(Array.from({ length: 100000 }, (_, i) => greet(String(i))));
    const burstMs = performance.now() - started;
    const wrong = answers.filter((answer, i) => answer.status !== 'fulfilled' || answer.value !== greeting(i));
    const next = performance.now();
    const afterBurst = await settle(greet('after'));
    const afterBurstMs = performance.now() - next;
    const big = 'x'.repeat(16 << 20);
    const bigAnswers = [];
    for (let i = 0; i < 3; i += 1) {
      const answer = await settle(greet(big));
      bigAnswers.push(answer.ok ? answer.value === greeting(big) : answer.error);
    }
    await fetch(`${server}/__mark?stage=after`);
    return {
      answered: answers.length, wrong: wrong.length, firstWrong: wrong[0] || null,
      burstMs, afterBurst, afterBurstMs, bigAnswers,
    };
  },

  // Calls the page leaves behind: ten update checks the feed holds, and many calls, some with
  // 16 MB arguments, still in flight when the page reports and goes to the scenario's next page.
  leave: async () => {
    for (let i = 0; i < 10; i += 1) {
      window.zorvia.updater.check({ headers: { 'X-Case': 'held' } }).catch(() => {});
    }
    await fetch(`${server}/__held`);
    const big = 'y'.repeat(16 << 20);
    for (let i = 0; i < 50000; i += 1) invoke('greet', { name: String(i) }).catch(() => {});
    for (let i = 0; i < 2; i += 1) invoke('greet', { name: big }).catch(() => {});
    return { left: true };
  },

  // The page after one that left calls behind: the held checks are answered to a page that is
  // gone, then this page's own calls are answered.
  afterLeave: async () => {
    await fetch(`${server}/__release`);
    await sleep(1000);
    return {
      greet: await settle(invoke('greet', { name: 'next page' })),
      name: await settle(invoke('plugin:app|name')),
    };
  },
};

const run = async () => {
  const scenario = await fetch(`${server}/__scenario?from=${encodeURIComponent(location.href)}`)
    .then((response) => response.json());
  document.getElementById('state').textContent = `running ${scenario.name}`;
  currentScenario = scenario.name;
  const results = { calls: [] };
  for (const [cmd, args] of scenario.calls || []) {
    results.calls.push(await settle(invoke(cmd, args)));
  }
  for (const check of scenario.checks || []) {
    results[check] = await checks[check]();
  }
  await report(scenario.name, results);
  document.getElementById('state').textContent = `ran ${scenario.name}`;
  if (scenario.next) location.href = scenario.next;
};

run().catch((error) => report('probe-error', { error: String(error), stack: error && error.stack }));
