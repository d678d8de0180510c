// The node half of bench/vs_sharp.sh: sharp's side of every job, and the
// pictures' measures. Run with the folder sharp was installed into first in
// NODE_PATH.
//
//   node bench/vs_sharp.js run JOB OUTDIR FILE...      sharp's outputs of JOB
//   node bench/vs_sharp.js psnr OUT REF                PSNR and SSIM of OUT
//                                                      against REF, one line
//   node bench/vs_sharp.js measure LIST                the same for every
//                                                      "OUT REF" line of LIST
//
// JOB is one of long320, long1280, fill320, half-png, webp1280 (as the
// shell script's table names them) or jpeg-qQ-W (long edge W, quality Q,
// for the rate-distortion curves).
'use strict';
const sharp = require('sharp');
const fs = require('fs');
const path = require('path');

// One file a thread, as many files at once as there are threads in libuv's
// pool (the script sets it to the number of cores): the fastest of sharp's
// ways through a batch of large files on this machine.
sharp.concurrency(1);
sharp.cache(false);

function job(name, input) {
  const s = sharp(input, { failOn: 'none' });
  switch (name) {
    case 'long320':
      return s.resize(320, 320, { fit: 'inside' }).jpeg({ quality: 75 });
    case 'long1280':
      return s.resize(1280, 1280, { fit: 'inside' }).jpeg({ quality: 85 });
    case 'fill320':
      return s.resize(320, 320, { fit: 'cover' }).jpeg({ quality: 75 });
    case 'webp1280':
      return s.resize(1280, 1280, { fit: 'inside' }).webp({ quality: 80 });
    default: {
      const m = /^jpeg-q(\d+)-(\d+)$/.exec(name);
      if (m) {
        const side = Number(m[2]);
        return s.resize(side, side, { fit: 'inside' }).jpeg({ quality: Number(m[1]) });
      }
      throw new Error(`unknown job ${name}`);
    }
  }
}

const extension = (name) => (name === 'half-png' ? 'png' : name === 'webp1280' ? 'webp' : 'jpg');

async function run(name, outDir, files) {
  await Promise.all(files.map(async (file) => {
    const base = path.basename(file).replace(/\.[^.]*$/, '');
    const out = path.join(outDir, `${base}.${extension(name)}`);
    if (name === 'half-png') {
      const meta = await sharp(file).metadata();
      await sharp(file)
        .resize(Math.max(1, Math.round(meta.width / 2)), Math.max(1, Math.round(meta.height / 2)),
                { kernel: 'nearest', fit: 'fill' })
        .png()
        .toFile(out);
    } else {
      await job(name, file).toFile(out);
    }
  }));
}

async function rgb(file) {
  const { data, info } = await sharp(file).removeAlpha().toColourspace('srgb').raw()
    .toBuffer({ resolveWithObject: true });
  return { data, width: info.width, height: info.height };
}

// PSNR over the three channels, and SSIM of the luma (8 x 8 windows, step 4,
// the usual constants).
async function measure(outFile, refFile) {
  const [a, b] = await Promise.all([rgb(outFile), rgb(refFile)]);
  if (a.width !== b.width || a.height !== b.height)
    throw new Error(`${outFile}: ${a.width}x${a.height}, reference ${b.width}x${b.height}`);
  let se = 0;
  for (let i = 0; i < a.data.length; ++i) {
    const d = a.data[i] - b.data[i];
    se += d * d;
  }
  const mse = se / a.data.length;
  const psnr = mse === 0 ? 99 : 10 * Math.log10((255 * 255) / mse);
  const luma = (img) => {
    const y = new Float64Array(img.width * img.height);
    for (let i = 0, j = 0; i < y.length; ++i, j += 3)
      y[i] = 0.299 * img.data[j] + 0.587 * img.data[j + 1] + 0.114 * img.data[j + 2];
    return y;
  };
  const ya = luma(a), yb = luma(b);
  const c1 = (0.01 * 255) ** 2, c2 = (0.03 * 255) ** 2;
  let ssim = 0, windows = 0;
  for (let y0 = 0; y0 + 8 <= a.height; y0 += 4) {
    for (let x0 = 0; x0 + 8 <= a.width; x0 += 4) {
      let sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (let y = y0; y < y0 + 8; ++y)
        for (let x = x0; x < x0 + 8; ++x) {
          const p = ya[y * a.width + x], q = yb[y * a.width + x];
          sa += p; sb += q; saa += p * p; sbb += q * q; sab += p * q;
        }
      const n = 64, ma = sa / n, mb = sb / n;
      const va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
      ssim += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  }
  return { psnr, ssim: windows ? ssim / windows : 1 };
}

async function main() {
  const [command, ...args] = process.argv.slice(2);
  if (command === 'run') {
    await run(args[0], args[1], args.slice(2));
  } else if (command === 'psnr') {
    const m = await measure(args[0], args[1]);
    console.log(`${m.psnr.toFixed(3)} ${m.ssim.toFixed(5)}`);
  } else if (command === 'measure') {
    const pairs = fs.readFileSync(args[0], 'utf8').split('\n').filter(Boolean)
      .map((line) => line.split(' '));
    const results = [];
    for (let i = 0; i < pairs.length; i += 8) {
      const batch = pairs.slice(i, i + 8);
      results.push(...await Promise.all(batch.map(([o, r]) => measure(o, r))));
    }
    results.forEach((m, i) => console.log(`${pairs[i][0]} ${m.psnr.toFixed(3)} ${m.ssim.toFixed(5)}`));
  } else {
    throw new Error('usage: vs_sharp.js run|psnr|measure ...');
  }
}

main().catch((e) => { console.error(e.message); process.exit(1); });
