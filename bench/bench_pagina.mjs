// Benchmark della pagina nel Chromium headless: tempo dall'inizio della
// navigazione all'aggiunta dell'ultimo marcatore e al disegno dei contorni dei
// paesi, che viene subito dopo (i due momenti li registra la pagina stessa), e
// dimensioni delle pagine, per 1200 foto incorporate e 20000 e 100000 con
// anteprime esterne; ogni pagina anche senza i contorni dei paesi, con quanto
// questi aggiungono. Le pagine si alternano a ogni giro, così un carico della
// macchina che cambia pesa su tutte allo stesso modo; il carico medio si stampa
// prima e dopo. Sulle pagine con la cartella delle anteprime si apre anche un
// popup e si controlla che la sua anteprima arrivi dal file, e si misura il
// filtro degli anni: nascondere e rimostrare le foto del primo anno.
// Uso: node bench_pagina.mjs GENERATORE
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, readdirSync } from 'node:fs';
import { loadavg, tmpdir, cpus } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { avviaBrowser, nuovaScheda } from '../tests/browser/chromium.mjs';

const RIPETIZIONI = 5;

function carico() {
  return loadavg().map((x) => x.toFixed(1)).join(' ') + ` su ${cpus().length} core`;
}

async function carica(browser, pagina) {
  const { contesto, scheda, errori } = await nuovaScheda(browser);
  await scheda.goto(pathToFileURL(pagina).href, { waitUntil: 'commit' });
  await scheda.waitForFunction(() => window.mappaFoto, null, { timeout: 120000 });
  // I due momenti registrati dalla pagina, dall'inizio della navigazione: tutti
  // i marcatori aggiunti, e poi anche i contorni disegnati.
  const ms = Math.round(await scheda.evaluate(() => window.mappaFoto.pronta));
  const mondo = Math.round(await scheda.evaluate(() => window.mappaFoto.mondo));
  if (errori.length) throw new Error(pagina + ': ' + errori.join('; '));
  return { contesto, scheda, ms, mondo };
}

// Millisecondi per nascondere e per rimostrare le foto del primo anno del
// filtro, fino al fotogramma dopo; niente se la pagina non ha il filtro.
async function filtroAnni(scheda) {
  return scheda.evaluate(async () => {
    const pulsante = document.querySelector('.filtro-anni button');
    if (!pulsante) return [];
    const fotogramma = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const tempi = [];
    for (let k = 0; k < 2; k++) {
      const inizio = performance.now();
      pulsante.click();
      await fotogramma();
      tempi.push(Math.round(performance.now() - inizio));
    }
    return tempi;
  });
}

// Apre il popup dell'ultimo marcatore dell'ultimo gruppo e aspetta la sua anteprima.
async function anteprimaDalFile(scheda) {
  await scheda.evaluate(() => new Promise((risolvi) => {
    const c = window.mappaFoto.gruppi.at(-1).cluster[0];
    const m = c.getLayers().at(-1);
    c.zoomToShowLayer(m, () => { m.openPopup(); risolvi(); });
  }));
  const frame = await (await scheda.locator('.leaflet-popup iframe').elementHandle()).contentFrame();
  await frame.waitForFunction(() => document.querySelector('img') && document.querySelector('img').complete);
  return frame.evaluate(() => ({
    src: document.querySelector('img').getAttribute('src'),
    larghezza: document.querySelector('img').naturalWidth,
  }));
}

const cartella = mkdtempSync(join(tmpdir(), 'bench_pagina_'));
try {
  const pagine = execFileSync(process.argv[2], [cartella], { encoding: 'utf8' }).trim().split('\n');
  console.log(`carico prima: ${carico()}`);
  const browser = await avviaBrowser();
  const tempi = new Map(pagine.map((p) => [p, []]));
  const filtro = new Map();
  const tempiMondo = new Map(pagine.map((p) => [p, []]));
  for (let i = 0; i < RIPETIZIONI; i++) {
    for (const pagina of pagine) {
      const { contesto, scheda, ms, mondo } = await carica(browser, pagina);
      tempi.get(pagina).push(ms);
      tempiMondo.get(pagina).push(mondo);
      const nome = pagina.split('/').pop();
      if (!pagina.endsWith('_senza_contorni.html')) {
        if (!filtro.has(pagina)) filtro.set(pagina, []);
        filtro.get(pagina).push(...await filtroAnni(scheda));
      }
      if (i === 0 && statoCartella(cartella, nome)) {
        const a = await anteprimaDalFile(scheda);
        if (!a.src.startsWith(nome.replace(/\.html$/, '_foto/')) || !(a.larghezza > 0))
          throw new Error(`${nome}: anteprima del popup non caricata dalla cartella (${a.src})`);
      }
      await contesto.close();
    }
  }
  await browser.close();
  for (const pagina of pagine) {
    const t = tempi.get(pagina).sort((a, b) => a - b);
    const nome = pagina.split('/').pop();
    const esterne = statoCartella(cartella, nome);
    const m = tempiMondo.get(pagina).sort((a, b) => a - b);
    console.log(`${nome}: mediana ${t[RIPETIZIONI >> 1]} ms (min ${t[0]}, max ${t.at(-1)}), ` +
                `mondo disegnato a ${m[RIPETIZIONI >> 1]} ms, ` +
                `pagina ${(statSync(pagina).size / 1048576).toFixed(1)} MiB` +
                (esterne ? `, anteprime esterne ${(esterne / 1048576).toFixed(1)} MiB, popup dal file` : '') +
                (filtro.get(pagina)?.length ? `, filtro degli anni (nascondi, mostra) ${filtro.get(pagina).join(' ')} ms` : ''));
  }
  for (const pagina of pagine) {
    const intera = pagina.replace(/_senza_contorni\.html$/, '.html');
    if (intera === pagina || !tempi.has(intera)) continue;
    const mediana = (p) => tempi.get(p)[RIPETIZIONI >> 1];
    const byte = statSync(intera).size - statSync(pagina).size;
    const ms = mediana(intera) - mediana(pagina);
    console.log(`contorni in ${intera.split('/').pop()}: +${(byte / 1024).toFixed(1)} KiB ` +
                `(+${(100 * byte / statSync(pagina).size).toFixed(2)} %), ` +
                `${ms >= 0 ? '+' : ''}${ms} ms (${(100 * ms / mediana(pagina)).toFixed(1)} %) sulla mediana`);
  }
  console.log(`carico dopo: ${carico()}`);
} finally {
  rmSync(cartella, { recursive: true, force: true });
}

// I byte della cartella delle anteprime accanto alla pagina; 0 se non c'è.
function statoCartella(cartella, nome) {
  let byte = 0;
  try {
    const dir = join(cartella, nome.replace(/\.html$/, '_foto'));
    for (const f of readdirSync(dir)) byte += statSync(join(dir, f)).size;
  } catch {}
  return byte;
}
