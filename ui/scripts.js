// The user-script engine. Until it lands, the page finds an engine that runs nothing.
import { on } from './bus.js';

window.Scripts = {
  reload() {},
  handleEvent() {},
};

// The engine hears the process's script events and reloads with every new state or config.
on('sev', (ev) => window.Scripts?.handleEvent?.(ev));
on('snapshot', () => window.Scripts?.reload?.());
on('settings', ({ from }) => {
  if (from === 'process') window.Scripts?.reload?.();
});
