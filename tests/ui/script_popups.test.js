// Popup texts: the standard menus parse to the right trees, and the tree rules at the edges.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { parsePopups } from '../../ui/script_popups.js';

// The standard menus, read from the process's own defaults so the test follows them.
function standardMenus() {
  const src = readFileSync(new URL('../../src/config/defaults.cpp', import.meta.url), 'utf8');
  const menu = (array) => {
    const body = new RegExp(`${array}\\s*=\\s*\\{([\\s\\S]*?)\\n\\};`).exec(src)[1];
    return [...body.matchAll(/R"\((.*)\)"|"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1] ?? JSON.parse(`"${m[2]}"`)).join('\n');
  };
  return { nicklist: menu('kNicklistLines'), channel: menu('kChannelLines'), query: menu('kQueryLines'), status: menu('kStatusLines') };
}

// Entries as short forms: "label=command", ["label", [...]] for submenus, "-" for separators.
const shape = (tree) => tree.map((e) => (e.sep ? '-' : e.sub ? [e.label, shape(e.sub)] : `${e.label}=${e.command}`));

test('the standard menus parse to their trees', () => {
  const m = standardMenus();
  assert.deepEqual(shape(parsePopups(m.nicklist)), [
    'Private message=/query $1',
    'Whois=/whois $1',
    ['DCC', ['Send a file...=/dcc send $1', 'Direct chat=/dcc chat $1']],
    ['CTCP', ['Version=/ctcp $1 version', 'Ping=/ping $1', 'Time=/ctcp $1 time']],
    '-',
    'Op (+o)=/op $1',
    'Deop (-o)=/deop $1',
    'Voice (+v)=/voice $1',
    'Devoice (-v)=/devoice $1',
    '-',
    'Kick...=/kick $1 $?="Reason for kicking $1"',
    'Ban=/ban $1',
    'Kick + Ban...=/kb $1 $?="Reason for banning $1"',
    '-',
    'Add to friends=/notify $1',
    'Ignore=/ignore $1',
    'Copy nick=/copy $1',
  ]);
  assert.deepEqual(shape(parsePopups(m.channel)), [
    'Channel modes & topic...=/channel',
    'Ban list...=/channel bans',
    ['Set mode', [
      '+m Moderated=/mode $chan +m', '-m Unmoderate=/mode $chan -m', '+i Invite only=/mode $chan +i', '-i Open to all=/mode $chan -i',
      '+t Lock topic=/mode $chan +t', '-t Unlock topic=/mode $chan -t', '+s Secret=/mode $chan +s', '-s Not secret=/mode $chan -s',
      '-', 'Show modes=/mode $chan',
    ]],
    'Change topic...=/topic $chan $?="New topic for $chan"',
    'Invite someone...=/invite $?="Nickname to invite to $chan" $chan',
    '-',
    'Part=/part $chan',
    'Rejoin=/cycle $chan',
    '-',
    'Share a file...=/upload',
    'Search...=/search',
    'Copy name=/copy $chan',
    'Clear window=/clear',
  ]);
  assert.deepEqual(shape(parsePopups(m.query)), [
    'Whois=/whois $1',
    ['DCC', ['Send a file...=/dcc send $1', 'Direct chat=/dcc chat $1']],
    ['CTCP', ['Version=/ctcp $1 version', 'Ping=/ping $1', 'Time=/ctcp $1 time']],
    '-',
    'Add to friends=/notify $1',
    'Ignore=/ignore $1',
    '-',
    'Share a file...=/upload',
    'Search...=/search',
    'Clear window=/clear',
    'Close=/close',
  ]);
  assert.deepEqual(shape(parsePopups(m.status)), [
    'Reconnect=/reconnect',
    'Disconnect=/disconnect',
    '-',
    'Join a channel...=/join $?="Channel to join"',
    'List channels=/list',
    'Change nick...=/nick $?="New nickname"',
    'Set away...=/away $?="Away message"',
    'Back from away=/back',
    '-',
    'Server settings...=/servers',
    'Clear window=/clear',
  ]);
});

const EDGES = [
  ['comments and blanks', '; c\n\n  A:/a  \n', ['A=/a']],
  ['label is before the first colon', 'Time: now:/echo a:b', ['Time=now:/echo a:b']],
  ['deep line without an open submenu attaches to the top', 'Top:/t\n..Deep:/cmd', ['Top=/t', 'Deep=/cmd']],
  ['fewer dots close submenus', 'A\n.B\n..C:/c\n.D:/d\nE:/e', [['A', [['B', ['C=/c']], 'D=/d']], 'E=/e']],
  ['a line without ":" is an empty submenu', 'Lonely', [['Lonely', []]]],
  ['separators are kept for the widget to tidy', '-\nA:/a\n-\n-', ['-', 'A=/a', '-', '-']],
  ['carriage returns ignored', 'A:/a\r\nB:/b\r\n', ['A=/a', 'B=/b']],
];

test('popup text edges', () => {
  for (const [name, text, want] of EDGES) assert.deepEqual(shape(parsePopups(text)), want, name);
});
