// Address cases for the connection page's check, shared by every suite that drives the page
// in a real engine (Chromium and WebKit), which must agree on every one of them. Each refused
// case names the message the user must see; each accepted case names the address that is saved
// and visited. A case whose input is too long to print carries a `label` to report it by.

export const messages = {
  empty: "Enter your server's HTTPS address.",
  prefix: "The address must start with https://.",
  queryOrFragment: "Remove the question mark or # part from the address, then try again.",
  unparsable: "That address does not look right. Check it and try again.",
  credentials: "Enter a server address without a username or password.",
  blockedPort: "That port is kept for other services, and no browser connects to it. Check your server's port and try again.",
  saveFailed: "Couldn't save this address on the device, but you can still connect.",
  cleared: "Saved server address cleared.",
};

// The longest address, in its normal form, that the page saves and visits.
export const maxAddressLength = 65536;

const longBase = "https://media.example.com/";

// Refused addresses. `why` says which check should catch it; several rows also hold a fault
// that a later check would report, to pin the order of the checks.
export const refused = [
  { input: "", message: messages.empty, why: "nothing typed" },
  { input: "    ", message: messages.empty, why: "spaces only" },
  { input: "\t\n \r\n", message: messages.empty, why: "tabs and line breaks only" },
  { input: "\u00a0\u3000\ufeff\u2028", message: messages.empty, why: "Unicode white space and line separators only" },

  { input: "http://media.example.com", message: messages.prefix, why: "plain http" },
  { input: "media.example.com", message: messages.prefix, why: "no scheme" },
  { input: "ftp://media.example.com", message: messages.prefix, why: "other scheme" },
  { input: "https:/media.example.com", message: messages.prefix, why: "one slash" },
  { input: "https:\\\\media.example.com", message: messages.prefix, why: "backslashes after the scheme, though the parser would take them" },
  { input: "https//media.example.com", message: messages.prefix, why: "no colon" },
  { input: "http://media.example.com/?page=1", message: messages.prefix, why: "prefix checked before the query" },
  { input: "http://user:secret@media.example.com", message: messages.prefix, why: "prefix checked before credentials" },
  { input: "  http://[bad", message: messages.prefix, why: "prefix checked before parsing" },

  { input: "https://media.example.com/?page=1", message: messages.queryOrFragment, why: "query" },
  { input: "https://media.example.com/#top", message: messages.queryOrFragment, why: "fragment" },
  { input: "https://media.example.com?", message: messages.queryOrFragment, why: "empty query" },
  { input: "https://#", message: messages.queryOrFragment, why: "query check before parsing" },
  { input: "https://[bad?x", message: messages.queryOrFragment, why: "query check before parsing" },
  { input: "https://user:secret@media.example.com/?x", message: messages.queryOrFragment, why: "query check before credentials" },

  { input: "https://", message: messages.unparsable, why: "no host" },
  { input: "  HTTPS://  ", message: messages.unparsable, why: "no host after trimming" },
  { input: "https://media.example.com:99999", message: messages.unparsable, why: "port out of range" },
  { input: "https://media.example.com:port", message: messages.unparsable, why: "port not a number" },
  { input: "https://media<example.com", message: messages.unparsable, why: "forbidden host character" },
  { input: "https://[::1", message: messages.unparsable, why: "unclosed IPv6 address" },
  { input: "https://999.1.1.1", message: messages.unparsable, why: "IPv4 part out of range" },
  { input: "https://user@", message: messages.unparsable, why: "parser refusal reported before credentials" },
  { input: "https://@", message: messages.unparsable, why: "parser refusal reported before credentials" },
  { input: "https://media example.com", message: messages.unparsable, why: "space in the host, which Chromium's parser would write as %20" },
  { input: "https://media.example.com /web", message: messages.unparsable, why: "space after the host" },
  { input: "https:// media.example.com", message: messages.unparsable, why: "space before the host" },
  { input: "https://media%20example.com", message: messages.unparsable, why: "percent-encoded space in the host" },
  { input: "https://media%25example.com", message: messages.unparsable, why: "percent-encoded % in the host" },
  {
    input: longBase + "a".repeat(maxAddressLength - longBase.length + 1),
    label: `an address of ${maxAddressLength + 1} characters`,
    message: messages.unparsable,
    why: "one character longer than the page takes",
  },
  {
    input: longBase + "a".repeat(2 * 1024 * 1024),
    label: "an address over 2 MiB",
    message: messages.unparsable,
    why: "longer than Chromium navigates to",
  },
  {
    input: "https://user@media.example.com/" + "a".repeat(maxAddressLength),
    label: `an address with a user name, over ${maxAddressLength} characters`,
    message: messages.unparsable,
    why: "length checked with the parser, before credentials",
  },

  { input: "https://user@media.example.com", message: messages.credentials, why: "user name" },
  { input: "https://user:secret@media.example.com", message: messages.credentials, why: "user name and password" },
  { input: "https://:secret@media.example.com", message: messages.credentials, why: "password only" },
  { input: "HTTPS://Admin@Media.Example.com/web", message: messages.credentials, why: "user name with capital scheme" },
  { input: "https://@media.example.com", message: messages.credentials, why: "bare @, which the parser drops" },
  { input: "https://:@media.example.com", message: messages.credentials, why: "bare :@, which the parser drops" },
  { input: "https://media.example.com\\@other.example", message: messages.credentials, why: "@ in the typed authority, though the parser reads it as path" },

  { input: "https://127.0.0.1:9/", message: messages.blockedPort, why: "a port every engine refuses, which WebKit drops without a word" },
  { input: "https://media.example.com:6000", message: messages.blockedPort, why: "the last bad port below the common server ports" },
  { input: "https://media.example.com:10080/web", message: messages.blockedPort, why: "the highest bad port" },
  { input: "https://media.example.com:0009", message: messages.blockedPort, why: "a bad port written with leading zeros" },
  { input: "https://user@media.example.com:9", message: messages.credentials, why: "credentials checked before the port" },
];

// Accepted addresses with the normalised form that is saved and visited.
export const accepted = [
  { input: "https://media.example.com", expected: "https://media.example.com/", why: "empty path becomes /" },
  { input: "HTTPS://MEDIA.EXAMPLE.COM", expected: "https://media.example.com/", why: "scheme and host in lower case" },
  { input: "HtTpS://Media.Example.COM/Library/TV", expected: "https://media.example.com/Library/TV", why: "path keeps its case" },
  { input: "https://media.example.com:443", expected: "https://media.example.com/", why: "default port dropped" },
  { input: "https://media.example.com:0443/web", expected: "https://media.example.com/web", why: "default port with a leading zero dropped" },
  { input: "https://media.example.com:8920", expected: "https://media.example.com:8920/", why: "other port kept" },
  { input: "https://media.example.com:80/", expected: "https://media.example.com:80/", why: "http's default port kept for https" },
  { input: "https://media.example.com:6001", expected: "https://media.example.com:6001/", why: "a port beside a bad one" },
  { input: "https://media.example.com\\media\\web", expected: "https://media.example.com/media/web", why: "backslashes after the host" },
  { input: "https://media.example.com/a/./b/../c", expected: "https://media.example.com/a/c", why: "dot segments" },
  { input: "https://media.example.com/%2e%2E/web", expected: "https://media.example.com/web", why: "percent-encoded dot segments" },
  { input: "https://media.example.com/my library", expected: "https://media.example.com/my%20library", why: "space in the path percent-encoded" },
  { input: "https://media.example.com/a@b", expected: "https://media.example.com/a@b", why: "@ in the path is not in the authority" },
  { input: "https://bücher.example", expected: "https://xn--bcher-kva.example/", why: "internationalised host to ASCII" },
  { input: "https://МЕДИА.рф/Фильмы", expected: "https://xn--80ahcnr.xn--p1ai/%D0%A4%D0%B8%D0%BB%D1%8C%D0%BC%D1%8B", why: "Cyrillic host and path" },
  { input: "https://ｍｅｄｉａ.example", expected: "https://media.example/", why: "full-width letters mapped" },
  { input: "https://m%45dia.example.com", expected: "https://media.example.com/", why: "percent-encoded host decoded" },
  { input: "https:///media.example.com", expected: "https://media.example.com/", why: "extra slash before the host" },
  { input: "https://0x7f.1:8920", expected: "https://127.0.0.1:8920/", why: "IPv4 address in short hex form" },
  { input: "https://[0:0::1]:8920", expected: "https://[::1]:8920/", why: "IPv6 address compressed" },
  { input: "https://media.example.com.", expected: "https://media.example.com./", why: "trailing dot kept" },
  { input: "   https://media.example.com/web  ", expected: "https://media.example.com/web", why: "surrounding spaces" },
  { input: "\n\thttps://media.example.com\r\n", expected: "https://media.example.com/", why: "surrounding tabs and line breaks" },
  { input: "\u00a0https://media.example.com\u2028", expected: "https://media.example.com/", why: "surrounding Unicode white space" },
  {
    input: longBase + "x/../".repeat(maxAddressLength / 4) + "a".repeat(maxAddressLength - longBase.length),
    expected: longBase + "a".repeat(maxAddressLength - longBase.length),
    label: `an address typed longer than ${maxAddressLength} characters that is that long in normal form`,
    why: "the limit counts the normal form",
  },
];
