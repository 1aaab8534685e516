// Placeholder page: shows that the event stream is alive until the real interface lands.
const token = new URLSearchParams(location.search).get('t') || '';
const state = document.getElementById('state');
const events = new EventSource('/api/events?t=' + encodeURIComponent(token));
events.onmessage = (e) => {
  const ev = JSON.parse(e.data);
  if (ev.t === 'snapshot') state.textContent = `Vesk ${ev.version}: ${ev.conns.length} connection(s)`;
};
events.onerror = () => { state.textContent = 'Disconnected from Vesk; retrying…'; };
