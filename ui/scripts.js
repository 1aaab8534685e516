// The user-script engine. Until it lands, the page finds an engine that runs nothing.
window.Scripts = {
  reload() {},
  handleEvent() {},
};
