// A test page: asks the test server which scenario to run, runs it through the page API and
// reports what it saw to the server. Served embedded (app-private origin) and remotely alike.
const platform = '__ZORVIA_PLATFORM_DOMAIN__';
const server = location.protocol === 'https:' ? location.origin : `https://${platform}`;

const settle = (promise) =>
  promise.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error }),
  );

const report = (name, results) =>
  fetch(`${server}/__report`, {
    method: 'POST',
    headers: { 'Content-Type': 'text/plain' },
    body: JSON.stringify({ name, href: location.href, ...results }),
  });

const invoke = (cmd, args) => window.zorvia.core.invoke(cmd, args);

const scenarios = {
  async foundation() {
    await report('foundation', {
      greet: await settle(invoke('greet', { name: 'Ada & <Bob>' })),
      greetEmpty: await settle(invoke('greet', { name: '' })),
      greetMissing: await settle(invoke('greet', {})),
      greetNumber: await settle(invoke('greet', { name: 5 })),
      greetCapital: await settle(invoke('Greet', { name: 'x' })),
      unknown: await settle(invoke('no_such_command', {})),
      userAgent: navigator.userAgent,
      inner: [window.innerWidth, window.innerHeight],
      marker: window.isZorviaDesktop,
    });
  },
};

const run = async () => {
  const scenario = await fetch(`${server}/__scenario`).then((response) => response.json());
  document.getElementById('state').textContent = `running ${scenario.name}`;
  await scenarios[scenario.name](scenario);
  document.getElementById('state').textContent = `ran ${scenario.name}`;
};

run().catch((error) => report('probe-error', { error: String(error) }));
