import { test } from 'node:test';
import assert from 'node:assert/strict';
import { linkParts, isImageURL, youtubeId } from '../../ui/links.js';

const url = (u, href = u) => ({ url: u, href });
const chan = (c) => ({ chan: c });
const text = (t) => ({ text: t });

const CASES = [
  ['an address', 'see https://example.com/a?b=1 now', [text('see '), url('https://example.com/a?b=1'), text(' now')]],
  ['closing parenthesis and full stop stay text', '(https://example.com/x).', [text('('), url('https://example.com/x'), text(').')]],
  ['every trailing punctuation mark is cut', 'http://a.b/c.,;:!?)]', [url('http://a.b/c'), text('.,;:!?)]')]],
  ['www. links to http://', 'www.example.org!', [url('www.example.org', 'http://www.example.org'), text('!')]],
  ['scheme in capitals', 'HTTPS://EXAMPLE.COM', [url('HTTPS://EXAMPLE.COM')]],
  ['quotes and angle brackets end an address', `"http://a.b/c"<x>`, [text('"'), url('http://a.b/c'), text('"<x>')]],
  ['no word boundary, no link', 'xhttp://a.b', [text('xhttp://a.b')]],
  ['javascript: is never a link', 'javascript:alert(1)', [text('javascript:alert(1)')]],
  ['channel followed by a comma', 'join #vesk, now', [text('join '), chan('#vesk'), text(', now')]],
  ['channel at the start and after "("', '#a (#b)', [chan('#a'), text(' ('), chan('#b'), text(')')]],
  ['"#chan" names stay text', 'try #chanops or #Channel', [text('try #chanops or #Channel')]],
  ['a # inside a word starts nothing', 'C#sharp a#b', [text('C#sharp a#b')]],
  ['a bare # is text', 'a # b', [text('a # b')]],
  ['channel names are cut at 50 characters', '#' + 'x'.repeat(60), [chan('#' + 'x'.repeat(50)), text('x'.repeat(10))]],
  ['address and channel together', 'https://x.y/#frag and #room', [url('https://x.y/#frag'), text(' and '), chan('#room')]],
];

for (const [name, input, want] of CASES) {
  test(`linkParts: ${name}`, () => assert.deepEqual(linkParts(input), want));
}

const IMAGES = [
  ['http://a.b/x.png', true],
  ['http://a.b/x.JPEG?size=2', true],
  ['http://a.b/x.webp#frag', true],
  ['http://a.b/x.gif?a b', true],
  ['www.a.b/x.png', true],
  ['https://cdn.example.com/a/b.jpg?w=100&h=2', true],
  // the query or fragment does not make a page an image
  ['http://a.b/page?img=x.png', false],
  ['http://a.b/page#x.png', false],
  // no automatic fetch from this machine or the local network
  ['http://127.0.0.1/x.png', false],
  ['http://2130706433/x.png', false],
  ['http://0x7f.1/x.png', false],
  ['http://[::1]/x.png', false],
  ['http://192.168.1.1/x.png', false],
  ['http://169.254.169.254/x.png', false],
  ['http://localhost:8080/x.png', false],
  ['http://api.localhost/x.png', false],
  ['http://LOCALHOST./x.png', false],
  ['http://router/x.png', false],
  ['http://printer.local/x.png', false],
  ['http://nas.home.arpa/x.png', false],
  ['ftp://a.b/x.png', false],
  ['javascript:alert(1)//x.png', false],
  ['http://a.b/x.png.html', false],
  ['http://a.b/x.svg', false],
];
for (const [u, want] of IMAGES) test(`isImageURL ${u}`, () => assert.equal(isImageURL(u), want));

const VIDEOS = [
  ['https://www.youtube.com/watch?v=dQw4w9WgXcQ', 'dQw4w9WgXcQ'],
  ['https://youtube.com/watch?feature=x&v=dQw4w9WgXcQ', 'dQw4w9WgXcQ'],
  ['https://www.youtube.com/shorts/abcdefghijk', 'abcdefghijk'],
  ['https://www.youtube.com/embed/a_b-c_d-e_f', 'a_b-c_d-e_f'],
  ['https://youtu.be/dQw4w9WgXcQ?t=3', 'dQw4w9WgXcQ'],
  ['https://youtube.com/watch?v=short', null],
  ['https://notyoutube.com/watch?v=dQw4w9WgXcQ', null],
];
for (const [u, want] of VIDEOS) test(`youtubeId ${u}`, () => assert.equal(youtubeId(u), want));
