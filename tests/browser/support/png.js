// Small PNG pictures for the static marks the pages name (the icon, the brand
// mark and the large background mark), which the system does not produce: a
// rounded square in the brand gradient with a white V.
'use strict';

const zlib = require('node:zlib');

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An RGBA picture of size x size whose pixel (u, v), each in [0, 1), is
// paint(u, v) = [r, g, b, a].
function encodePng(size, paint) {
  const row = 1 + size * 4;
  const raw = Buffer.alloc(row * size);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) raw.set(paint((x + 0.5) / size, (y + 0.5) / size), y * row + 1 + x * 4);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);  // 8 bits a channel, RGBA, no interlace
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
                        chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

function distanceToSegment(u, v, [au, av], [bu, bv]) {
  const du = bu - au, dv = bv - av;
  const t = Math.max(0, Math.min(1, ((u - au) * du + (v - av) * dv) / (du * du + dv * dv)));
  return Math.hypot(u - (au + t * du), v - (av + t * dv));
}

function markPixel(u, v) {
  const corner = 0.22;
  const cu = Math.min(Math.max(u, corner), 1 - corner), cv = Math.min(Math.max(v, corner), 1 - corner);
  if (Math.hypot(u - cu, v - cv) > corner) return [0, 0, 0, 0];
  const left = [0.27, 0.3], bottom = [0.5, 0.74], right = [0.73, 0.3];
  if (Math.min(distanceToSegment(u, v, left, bottom), distanceToSegment(u, v, bottom, right)) < 0.075)
    return [255, 255, 255, 255];
  const t = (u + v) / 2;  // from the deep blue at the top left to the light blue
  return [Math.round(10 + 48 * t), Math.round(75 + 85 * t), Math.round(216 + 39 * t), 255];
}

// The three marks by file name.
function markPictures() {
  return { 'mark-16.png': encodePng(16, markPixel), 'mark-64.png': encodePng(64, markPixel),
           'mark-256.png': encodePng(256, markPixel) };
}

module.exports = { encodePng, markPictures };
