// The help texts under the script and popup editors.
export const CLASSIC_HELP = `Vesk script — example: on *:TEXT:!hello:#:{ msg $chan Hello $nick! }
Events: on [me:]*:TEXT|ACTION|NOTICE:match:target:{ … }   on *:JOIN|PART|KICK|TOPIC|INVITE:target:{ … }   on *:QUIT|NICK:{ … }   on me:*:CONNECT|DISCONNECT:{ … }. Target: * any, # channels, ? private, or #a,#b. "me:" also fires for your own actions.
Aliases: alias [-l] name { commands } makes /name. Menus: menu nicklist,channel,query,status,* { Label:/command } adds right-click items.
Statements: commands without the slash (msg, say, join …), "|" or new lines between them; if (…) { } elseif (…) { } else { }; while (…) { }; halt; ; comment.
Variables: set %x value (global, kept), var %a = 1, %b = 2 (local), unset %x, inc %n [by], dec %n [by]; values that look like sums are calculated. echo [colour] text shows a line; timer reps seconds command repeats a command.
Identifiers: $nick $chan $me $target $network $server $address $site $newnick $knick $1 $2 $1- $2-3 $text $time $date $ctime $active $null $version.
Functions: $calc() $rand(a,b) $upper() $lower() $len() $left(t,n) $right(t,n) $mid(t,s,n) $replace(t,a,b) $strip() $gettok(t,n,c) $numtok(t,c) $chr() $asc() $nick(#chan,n) $iif(cond,a,b).
Operators: == === != > < >= <= isin isincs iswm isnum isletter ison isop isvoice, ! to negate, && and ||.`;

export const JS_HELP = `JavaScript — the script runs once per load with one object, vesk:
vesk.on('text', (e) => { if (e.plain === '!hello') e.reply('Hello ' + e.nick + '!'); })  — events: text action notice join part quit kick nick topic invite connect disconnect; e has type network cid nick user host address target chan text plain args self newnick victim me, reply(text), run(command).
vesk.command('hi', (args, c) => c.say('hi ' + args.join(' ')))  — c has network cid window chan nick, say(text), run(command), echo(text).
vesk.say(target, text, cid)  vesk.run(command, cid, target)  vesk.echo(text, cid, target)  vesk.timer(ms, fn, repeat) → id  vesk.clearTimer(id)  vesk.notify(title, body)  vesk.beep()
vesk.store (this script's saved record; vesk.save() to save now)  vesk.vars (the Vesk scripts' variables)  vesk.active()  vesk.networks()  vesk.users(chan, cid)  vesk.strip(text)  vesk.color(n, text)  vesk.bold(text)  vesk.version
A JavaScript script runs inside Vesk's page with the page's rights (it can use the network and everything Vesk can do): only run scripts you trust.`;

export const POPUPS_HELP = `One item per line: Label:/command. A line without ":" starts a submenu; its items begin with one more "." (".Item:/cmd", "..Deeper:/cmd"); "-" is a separator (".-" inside a submenu); lines starting with ";" are comments.
$1 is the nick (nick list, private chat), $chan the channel, $me your nick, $network the network, %variables and $functions of your scripts work too. Several commands: /cmd1 | /cmd2. Ask for text with $?="Question" — the answer is used as typed.
Extra commands: /channel (modes & topic), /channel bans, /upload, /search, /copy text, /servers, /options. Tab inserts a ".".`;
