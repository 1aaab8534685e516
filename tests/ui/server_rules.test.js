import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newNetwork, tlsPort, netTitle, netSub, firstSelected, stsNote } from '../../ui/server_rules.js';

test('a new network is named by the time in base 36 and starts on the plain port', () => {
  assert.deepEqual(newNetwork(1700000000000), { id: 'n' + (1700000000000).toString(36), name: 'New server', host: '', port: 6667, tls: false });
});

const PORTS = [
  [6667, true, 6697],
  [6697, false, 6667],
  [6697, true, 6697],
  [6667, false, 6667],
  [7000, true, 7000],
  [9999, false, 9999],
];
for (const [port, tls, want] of PORTS) {
  test(`TLS ${tls ? 'on' : 'off'} at port ${port} gives ${want}`, () => assert.equal(tlsPort(port, tls), want));
}

test('list entries name the network (or its host) over host:port, "+" marking TLS', () => {
  assert.equal(netTitle({ name: 'Libera', host: 'h' }), 'Libera');
  assert.equal(netTitle({ name: '', host: 'irc.x' }), 'irc.x');
  assert.equal(netSub({ host: 'irc.x', port: 6697, tls: true }), 'irc.x:+6697');
  assert.equal(netSub({ host: 'irc.x', port: 6667, tls: false }), 'irc.x:6667');
});

test('opening selects the active connection\'s saved network, else the first', () => {
  const nets = [{ id: 'a' }, { id: 'b' }];
  assert.equal(firstSelected(nets, 'b'), 1);
  assert.equal(firstSelected(nets, 'zz'), 0);
  assert.equal(firstSelected(nets, ''), 0);
  assert.equal(firstSelected([], 'a'), 0);
});

test('an STS policy in force is noted for its host, whatever its case; an expired one is not', () => {
  const policies = { 'irc.example.org': { port: 6697, expires: 2000 } };
  const until = new Date(2000 * 1000).toLocaleDateString();
  assert.equal(stsNote(policies, 'IRC.Example.org', 1999000),
    `This server's STS policy applies until ${until}: Vesk connects with TLS on port 6697 and a valid certificate. Deleting the network forgets it.`);
  assert.equal(stsNote(policies, 'irc.example.org', 2000000), '');
  assert.equal(stsNote(policies, 'other.example.org', 0), '');
  assert.equal(stsNote(undefined, 'irc.example.org', 0), '');
});
