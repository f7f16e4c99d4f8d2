// Renders each page of an OFD document with ofd.js in headless Chromium, an independent reader of
// the layout: OUTDIR/page-N.png at the page's size in pixels at DPI, and on standard output a JSON
// object {"pages": N, "texts": [the text of each page's text objects]}.
//   node render_ofd.js FILE.ofd OUTDIR DPI
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

// Every wait of the browser (its start, the page's load, each call into it) ends only a hung render:
// a loaded machine takes many times an idle one's time.
const HANG_GUARD_MS = 300000;

// The blank page the document is rendered on, served from this machine (ofd.js wants an origin).
async function blankPage(page) {
  const server = http.createServer((req, res) => {
    res.setHeader('Content-Type', 'text/html');
    res.end('<html><body style="margin:0;background:#fff"></body></html>');
  });
  await new Promise(done => server.listen(0, '127.0.0.1', done));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  server.close();
}

async function main() {
  const [ofdFile, outDir, dpiText] = process.argv.slice(2);
  const dpi = Number(dpiText);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ofd-render-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: '/usr/bin/chromium', headless: true, args,
                                         timeout: HANG_GUARD_MS, protocolTimeout: HANG_GUARD_MS});
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(HANG_GUARD_MS);
    page.on('pageerror', e => process.stderr.write(`page error: ${e}\n`));
    await blankPage(page);
    await page.addScriptTag(
        {content: fs.readFileSync(path.join(__dirname, 'node_modules/ofd.js/lib/ofd.umd.min.js'), 'utf8')});
    // ofd.js places image objects at 96 CSS pixels an inch whatever its page scale: the page is
    // laid out at 96 and the device pixels make up the resolution.
    const factor = dpi / 96;
    const b64 = fs.readFileSync(ofdFile).toString('base64');
    const result = await page.evaluate(async b64 => {
      const bytes = Uint8Array.from(atob(b64), c => c.charCodeAt(0));
      const doc = await new Promise((resolve, reject) => window.ofd.parseOfdDocument(
          {ofd: bytes.buffer, success: r => resolve(r[0]), fail: e => reject(String(e))}));
      window.ofd.setPageScale(96 / 25.4);
      const divs = window.ofd.renderOfdByScale(doc);
      divs.forEach((d, i) => {
        d.id = 'page-' + i;
        d.style.marginBottom = '0';
        document.body.appendChild(d);
      });
      // ofd.js turns an image object's CTM into CSS pixels with 0.2642 mm a pixel for 25.4 / 96
      // (0.15 % too large: 0.6 px over a 424-px page, which blurs a noisy page's pixels); its matrix
      // is scaled back by that factor, so that the page shows the file's own geometry.
      const fix = 0.2642 * 96 / 25.4;
      document.querySelectorAll('image[transform]').forEach(image => {
        const m = image.getAttribute('transform').match(/^matrix\(([^)]*)\)$/);
        if (!m) return;
        const v = m[1].trim().split(/[\s,]+/).map(Number);
        for (let k = 0; k < 4; ++k) v[k] *= fix;
        image.setAttribute('transform', `matrix(${v.join(' ')})`);
      });
      // Every image decoded, then two frames drawn.
      await Promise.all(Array.from(document.querySelectorAll('image')).map(svgImage => {
        const img = new Image();
        img.src = svgImage.getAttribute('xlink:href') || svgImage.getAttribute('href');
        return img.decode().catch(() => {});
      }));
      await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
      const texts = divs.map(d => Array.from(d.querySelectorAll('text')).map(t => t.textContent).join(''));
      return {pages: divs.length, texts};
    }, b64);
    for (let i = 0; i < result.pages; ++i) {
      const element = await page.$('#page-' + i);
      const box = await element.boundingBox();
      await page.setViewport(
          {width: Math.ceil(box.width) + 1, height: Math.ceil(box.height) + 1, deviceScaleFactor: factor});
      await element.screenshot({path: path.join(outDir, `page-${i + 1}.png`)});
    }
    process.stdout.write(JSON.stringify(result) + '\n');
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

main().catch(e => {
  process.stderr.write(`${e && e.stack || e}\n`);
  process.exit(1);
});
