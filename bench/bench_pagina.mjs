// Benchmark della pagina: tempo dal caricamento all'aggiunta dell'ultimo marcatore
// nel Chromium headless, per 1200 foto incorporate e 20000 con anteprime esterne,
// e dimensioni delle pagine. Uso: node bench_pagina.mjs GENERATORE
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { avviaBrowser, nuovaScheda } from '../tests/browser/chromium.mjs';

const RIPETIZIONI = 5;
const cartella = mkdtempSync(join(tmpdir(), 'bench_pagina_'));
try {
  const pagine = execFileSync(process.argv[2], [cartella], { encoding: 'utf8' }).trim().split('\n');
  const browser = await avviaBrowser();
  for (const pagina of pagine) {
    const tempi = [];
    for (let i = 0; i < RIPETIZIONI; i++) {
      const { contesto, scheda, errori } = await nuovaScheda(browser);
      const inizio = Date.now();
      await scheda.goto(pathToFileURL(pagina).href, { waitUntil: 'commit' });
      await scheda.waitForFunction(() => window.mappaFoto, null, { timeout: 60000 });
      await scheda.evaluate(() => window.mappaFoto.pronta);
      tempi.push(Date.now() - inizio);
      if (errori.length) throw new Error(pagina + ': ' + errori.join('; '));
      await contesto.close();
    }
    tempi.sort((a, b) => a - b);
    const nome = pagina.split('/').pop();
    const cartellaFoto = join(cartella, nome.replace(/\.html$/, '_foto'));
    let esterne = 0;
    try { for (const f of readdirSync(cartellaFoto)) esterne += statSync(join(cartellaFoto, f)).size; } catch {}
    console.log(`${nome}: mediana ${tempi[RIPETIZIONI >> 1]} ms (min ${tempi[0]}, max ${tempi.at(-1)}), ` +
                `pagina ${(statSync(pagina).size / 1048576).toFixed(1)} MiB` +
                (esterne ? `, anteprime esterne ${(esterne / 1048576).toFixed(1)} MiB` : ''));
  }
  await browser.close();
} finally {
  rmSync(cartella, { recursive: true, force: true });
}
