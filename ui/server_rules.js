// The Servers dialog's rules: a new network, the TLS port switch, the list entries and which
// network is selected first. No DOM here.

// Shown as the host field's example.
export const DEFAULT_HOST = 'irc.fernwick.net';

export const newNetwork = (nowMs) => ({ id: 'n' + nowMs.toString(36), name: 'New server', host: '', port: 6667, tls: false });

// Ticking TLS moves the usual plain port to the usual TLS port and back; other ports stay.
export function tlsPort(port, tls) {
  const p = Number(port);
  if (tls && p === 6667) return 6697;
  if (!tls && p === 6697) return 6667;
  return port;
}

export const netTitle = (n) => n.name || n.host || '';
export const netSub = (n) => `${n.host || ''}:${n.tls ? '+' : ''}${n.port ?? ''}`;

// The index selected on opening: the active connection's network when it is saved, else 0.
export function firstSelected(networks, netId) {
  const i = netId ? networks.findIndex((n) => n.id === netId) : -1;
  return i >= 0 ? i : 0;
}

// The note shown for a host with an STS policy in force (policies by lower-case host, expiry in
// Unix seconds); empty when none applies. The policy decides TLS and port whatever the form says.
export function stsNote(policies, host, nowMs) {
  const p = policies?.[String(host ?? '').toLowerCase()];
  if (!p || p.expires * 1000 <= nowMs) return '';
  const until = new Date(p.expires * 1000).toLocaleDateString();
  return `This server's STS policy applies until ${until}: Vesk connects with TLS on port ${p.port} and a valid certificate. Deleting the network forgets it.`;
}
