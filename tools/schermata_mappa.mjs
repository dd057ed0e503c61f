// Schermate della pagina della mappa nel Chromium headless, per il README.
// La rete è bloccata, quindi non arriva nessuna tile: si vedono i contorni dei
// paesi disegnati dalla pagina, i paesi visitati, i marcatori e il pannello.
// Uso: node schermata_mappa.mjs PAGINA PNG [telefono|striscia|telefono-striscia|viaggi]
//   senza modo: 1280 × 800, il viaggio più lungo scelto nel pannello e il
//   selettore dei livelli aperto;
//   con "telefono": 390 × 844, il pannello chiuso com'è all'avvio e il popup di una foto;
//   con "striscia": 1280 × 800, la striscia delle anteprime del cluster più grande;
//   con "telefono-striscia": 390 × 844, la striscia del cluster più grande fra quelli
//   che la aprono;
//   con "viaggi": 1366 × 768, l'elenco dei viaggi aperto in fondo, con i viaggi in casa
//   raccolti, e l'elenco dei paesi chiuso.
import { pathToFileURL } from 'node:url';
import { avviaBrowser, nuovaScheda } from '../tests/browser/chromium.mjs';

const [pagina, immagine, modo] = process.argv.slice(2);
const telefono = modo === 'telefono' || modo === 'telefono-striscia';
const misura = telefono ? { width: 390, height: 844 } : modo === 'viaggi' ? { width: 1366, height: 768 } : null;
const browser = await avviaBrowser();
try {
  const { scheda, errori } = await nuovaScheda(browser, misura ? { viewport: misura } : {});
  await scheda.goto(pathToFileURL(pagina).href);
  await scheda.waitForFunction(() => window.mappaFoto);
  await scheda.evaluate(() => Promise.all([window.mappaFoto.pronta, window.mappaFoto.mondo]));
  if (modo === 'striscia' || modo === 'telefono-striscia') {
    const cluster = scheda.locator('.marker-cluster');
    // Si conta solo un cluster che si vede e che nient'altro copre (0 altrimenti).
    const conteggi = await cluster.evaluateAll((c) => c.map((e) => {
      const r = e.getBoundingClientRect();
      return e.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)) ? Number(e.textContent) : 0;
    }));
    const adatti = modo === 'striscia' ? conteggi : conteggi.filter((n) => n <= 50);
    await cluster.nth(conteggi.indexOf(Math.max(...adatti))).click();
    await scheda.locator('.striscia-foto img[src]').first().waitFor();
    await scheda.waitForFunction(() =>
      [...document.querySelectorAll('.striscia-foto img[src]')].every((i) => i.complete));
  } else if (modo === 'viaggi') {
    await scheda.locator('#pannello-statistiche .intestazione').first().click();
    await scheda.locator('#pannello-statistiche .intestazione.con-bordo').click();
    await scheda.locator('#lista-viaggi-scroll').evaluate((l) => { l.scrollTop = l.scrollHeight; });
  } else if (telefono) {
    await scheda.locator('.leaflet-marker-icon:not(.marker-cluster)').first().click();
    await scheda.frameLocator('.leaflet-popup iframe').locator('img').waitFor();
  } else {
    // Il viaggio con più chilometri: la sua linea e i suoi paesi colorati.
    await scheda.locator('#pannello-statistiche .intestazione.con-bordo').click();
    const righe = scheda.locator('#lista-viaggi-scroll > div');
    const km = await righe.evaluateAll((r) => r.map((d) => Number((/([\d.]+) km/.exec(d.textContent) || [0, '0'])[1].replace(/\./g, ''))));
    await righe.nth(km.indexOf(Math.max(...km))).click();
    await scheda.waitForTimeout(600);
    await scheda.locator('.leaflet-control-layers').hover();
  }
  await scheda.waitForTimeout(500);
  await scheda.screenshot({ path: immagine });
  if (errori.length) throw new Error(errori.join('; '));
} finally {
  await browser.close();
}
