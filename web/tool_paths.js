// Appended to the tool's JavaScript (emscripten's --post-js).
//
// The in-memory file system names files by JavaScript strings, and the
// loader makes the path of every system call one by decoding its bytes as
// UTF-8, which loses bytes of a name that is not UTF-8: a QIF file named
// after an account in the handheld's Windows-1252 bytes. Here each byte
// becomes the character of the same code (0 to 255) instead, so that the page
// reads every name back byte for byte. The page itself names its files in
// ASCII, which reads the same either way.
SYSCALLS.getStr = function (ptr) {
  let end = ptr;
  while (HEAPU8[end]) ++end;
  let text = '';
  for (let at = ptr; at < end; at += 4096) {
    text += String.fromCharCode.apply(null, HEAPU8.subarray(at, Math.min(end, at + 4096)));
  }
  return text;
};
